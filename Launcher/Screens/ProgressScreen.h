// The screen of every long phase (checking the Agent, installing, reconfiguring, updating,
// repairing, background downloading, launching): the staged progress area, above it the
// slideshow, the new-player page or a product web page, the play button, and the prompts for
// impediments, failures and leaving an unfinished install. The UI controller tells it the phase
// through the screen type and forwards the flow's records and events to its slots.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>

#include "Launcher/Core/UpdateProgressData.h"
#include "Launcher/Forms/Prompt.h"
#include "Launcher/Screens/Screen.h"

class QFrame;
class QLabel;
class PulsingProgressBar;
class QTransparentLabel;
class QVPushButton;
class QVWebView;
class Slideshow;

namespace Kestrin {

class UpdateUI;

// The launcher's own page hosts ("https://host" or "http://host:port", one per service region and
// one for DRV's launcher pages): a link to one of them shows inside the screen, any other leaves
// for the system browser. A setting of the deployment, by default on hosts that resolve nowhere.
QStringList GetLauncherPageHosts();
void SetLauncherPageHosts(const QStringList& hosts);
// Whether the URL lies on one of the page hosts: scheme, host and port as parsed, never a prefix
// of the text ("https://news.host.evil" is not on "https://news.host").
bool IsLauncherPage(const QUrl& url);

}  // namespace Kestrin

class ProgressScreen : public Screen {
    Q_OBJECT
public:
    explicit ProgressScreen(int screenType);
    ~ProgressScreen() override;

    // How long a page of the link service may take to finish before the launcher's own page shows
    // (5000 ms); for tests on a loaded machine.
    static void SetPageFinishLimit(int milliseconds);

    void requestExit() override;
    void setScreenType(int type) override;
    void retranslate() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Called by the UI controller while it enters the install.
    void setupSlideshow(const QStringList& pictures);
    void startSlideshow();
    bool showNewPlayerPage();

    // "<link>?type=<channel>&ptr=..&beta=..&user=<installed version>&target=<build number>".
    static QString buildPageUrl(int linkIndex);
    // The launcher's own page, shown in place of a product page that could not be loaded: the
    // product's picture and a line that the news will come.
    static QString unavailablePageHtml();

    // For tests: the state behind what is shown.
    QVWebView* secondWebView() const { return webView2; }
    Prompt* exitPromptForTesting() const { return exitPrompt; }
    Prompt* impedimentPromptForTesting() const { return impedimentPrompt; }
    Prompt* failurePromptForTesting() const { return failurePrompt; }
    Kestrin::UpdateUI* presenterForTesting() const { return presenter; }
    Slideshow* slideshowForTesting() const { return slideshow; }
    const Kestrin::UpdateProgressData& lastProgressForTesting() const { return lastProgress; }
    bool isRecalibrating() const { return recalibrating; }
    bool isStagedDisplay() const { return stagedDisplay; }

Q_SIGNALS:
    void userRequestedPlay();
    void userRequestedCancelInstall();
    // An impediment the player gave up on during a repair: the repair ends, the game stays.
    void userRequestedSkipRepair();
    // An impediment the player gave up on during an update: the update stops, the launcher stays.
    void userRequestedCancelUpdate();
    // Declared for the UI controller; this screen never emits it.
    void userRequestedExit();
    void nextSlideRequested();
    void prevSlideRequested();
    void enableMenuBar();

public Q_SLOTS:
    void onUpdateProgress(const Kestrin::UpdateProgressData& data);
    void onRepairProgress(const Kestrin::UpdateProgressData& data);
    void onToolsPatchText(const Kestrin::UpdateProgressData& data, const QString& toolName);
    void onInstallCompleted();
    void onSwitchToUpdateUI();
    void onUpdateImpeded(int errorCode, const QString& errorMessage);
    void onUpdateNotImpeded();
    void onUpdateFailed(int errorCode, const QString& errorMessage);
    void onGameIsPlayable(bool playable);
    void onDynamicSkinIndexChanged();

    void on_playButton_clicked();
    void on_nextSlideButton_clicked();
    void on_prevSlideButton_clicked();
    void onSlideChanged(const QString& url, const QString& text, bool useFront);
    void slideshowFadeImage(qreal opacity);
    void slideshowFadeText(qreal opacity);
    void onFirstSlideReached();
    void onLastSlideReached();
    void onExitVerified();
    void onUpdateImpededOk();
    void onUpdateImpededCancel();
    void onUpdateFailedSoReturn();
    void onUpdateFailedSoExit();
    void onWebLinkClicked(const QUrl& url);
    void onRecalibrateComplete();
    void onGuideClicked();
    void onStoryClicked();

private:
    void findWidgets();
    void setUpWebView(QVWebView* view);
    void showNewsPage();
    void showPatchNotesPage();
    void showRebaselinePage();
    void showWebPage(const QUrl& url);
    void setSlideText(const QString& text);
    void applyBackground();
    void showStagedBar(const Kestrin::UpdateProgressData& data);
    void showInitializing();
    void beginRecalibration();
    bool isImpedimentSuppressed(int code) const;
    bool isRepairing() const;
    static bool IsCurrentGameInstalled();
    void setStatus(const QString& text);
    void resetBar();
    // A prompt of this screen, shown without blocking the flow's records.
    Prompt* makePrompt(const QString& text, int buttons, bool modeless);

    QVPushButton* nextSlideButton = nullptr;
    QVPushButton* prevSlideButton = nullptr;
    QWidget* slideshowWidget = nullptr;
    QTransparentLabel* slideshowBack = nullptr;
    QTransparentLabel* slideshowFront = nullptr;
    QTransparentLabel* slideshowLabel = nullptr;
    QWidget* slideshowLayout = nullptr;
    QFrame* progressBarFrame = nullptr;
    QVWebView* webView = nullptr;
    QWidget* progressBarWidget = nullptr;
    QWidget* updatingProgressBarArt = nullptr;
    PulsingProgressBar* progressBar = nullptr;
    QVPushButton* playButton = nullptr;
    QLabel* statusText = nullptr;
    QLabel* completionPercentageText = nullptr;
    QWidget* backgroundWidget = nullptr;

    QVWebView* webView2 = nullptr;
    bool useFirstWebView = false;
    bool newsPageShown = false;
    bool patchNotesPageShown = false;
    bool rebaselinePageShown = false;
    Slideshow* slideshow = nullptr;
    bool newPlayerPageShown = false;
    QPointer<Prompt> exitPrompt;
    bool exitVerified = false;
    QPointer<Prompt> impedimentPrompt;
    QPointer<Prompt> failurePrompt;
    Kestrin::UpdateUI* presenter = nullptr;
    Kestrin::UpdateProgressData lastProgress;
    bool recalibrating = false;
    bool stagedDisplay = false;
    int lastImpedimentCode = -1;
    // The player gave the update up: the ready screen that follows does not call the game up to
    // date, and offers Play only as the Agent last said.
    bool updateGivenUp = false;
    bool playableReported = true;
    uint32_t lastImpedimentOkTime = UINT32_MAX;
};
