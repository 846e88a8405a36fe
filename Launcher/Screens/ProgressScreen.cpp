/*
 * Drives the screen that accompanies an install, update or repair: a numeric screen type picks the
 * status text, the state of the Play button and progress bar, and often the web page beside them.
 * The constructor wires the form's widgets and ends in setScreenType; later type changes, progress
 * records and error reports arrive through the public methods. Progress records go to the
 * presenter, which draws on the bar, while stage changes and recalibration are handled here. Web
 * pages alternate between two stacked views, and a dynamic property on each view remembers the
 * address asked of it. Prompts are answered through signals, and leaving or cancelling is
 * signalled outward, not carried out here. Runs on the GUI thread.
 */
#include "Launcher/Screens/ProgressScreen.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QTimer>
#include <QVariant>
#include <QWebEngineHistory>
#include <QWebEngineSettings>

#include "Launcher/AgentClient/AgentErrors.h"
#include "Launcher/Core/Browser.h"
#include "Launcher/Core/Game.h"
#include "Launcher/Core/LogPaths.h"
#include "Launcher/Forms/Forms.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Screens/Slideshow.h"
#include "Launcher/Sound/Sound.h"
#include "Launcher/Widgets/FramelessDialog.h"
#include "Launcher/Widgets/ProgressBars.h"
#include "Launcher/Widgets/PushButton.h"
#include "Launcher/Widgets/TextFitting.h"
#include "Launcher/Widgets/TransparentLabel.h"
#include "Launcher/Widgets/UpdateUI.h"
#include "Launcher/Widgets/WebView.h"
#include "Launcher/Widgets/WindowStyle.h"
#include "System/Log/Log.h"
#include "System/Time/Time.h"

namespace Kestrin {

namespace {

// GUI thread only, like every screen.
QStringList& PageHosts() {
    // Built on the first call and handed out by reference, so SetLauncherPageHosts changes the
    // same list that IsLauncherPage reads. Each entry is a scheme and host, with a port only where
    // it differs from the scheme's default.
    static QStringList hosts = {
        QStringLiteral("https://launcher-us.vexmoor.invalid"),
        QStringLiteral("https://launcher-eu.vexmoor.invalid"),
        QStringLiteral("https://launcher-kr.vexmoor.invalid"),
        QStringLiteral("https://launcher-tw.vexmoor.invalid"),
        QStringLiteral("https://launcher-cn.vexmoor.invalid"),
        QStringLiteral("https://launcher-sea.vexmoor.invalid"),
        QStringLiteral("https://launcher-drv.vexmoor.invalid"),
    };
    return hosts;
}

// Compares case-sensitively, so the caller passes the scheme in lower case.
bool IsWebScheme(const QString& scheme) {
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// An explicit port wins; otherwise https counts as 443 and everything else as 80. That makes an
// address ending in ":443" equal to a listed https host written without a port.
int PortOf(const QUrl& url) {
    return url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80);
}

}  // namespace

QStringList GetLauncherPageHosts() {
    return PageHosts();
}

// Replaces the whole list. With an empty list IsLauncherPage refuses every address, and a clicked
// link then goes to the system browser path instead of a view.
void SetLauncherPageHosts(const QStringList& hosts) {
    PageHosts() = hosts;
}

namespace {

// The host the web engine goes to for this address: it ends the authority at a backslash as at a
// slash and takes what follows the last '@', where Qt may read the text otherwise.
QString EngineHost(const QString& text) {
    // Works on plain text on purpose, without QUrl. Traced for "https" with the rest
    // "user@host:443/x": the authority is cut at the slash to "user@host:443", the part after the
    // last '@' is "host:443", and the colon leaves "host". Text without "://" gives an empty
    // string, which matches no address that has a host.
    const int start = text.indexOf(QLatin1String("://"));
    if (start < 0) return QString();
    QString authority = text.mid(start + 3);
    const int end = authority.indexOf(QRegularExpression(QStringLiteral("[/\\\\?#]")));
    if (end >= 0) authority.truncate(end);
    // Without an '@' lastIndexOf gives -1, so the cut starts at 0 and keeps the whole authority.
    authority = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
    // An IPv6 host carries colons of its own, so it is taken from between its brackets before the
    // port colon is looked for: "[::1]:443" gives "::1", the same bracketless form QUrl::host
    // returns.
    if (authority.startsWith(QLatin1Char('[')))
        return authority.mid(1, authority.indexOf(QLatin1Char(']')) - 1).toLower();
    const int colon = authority.indexOf(QLatin1Char(':'));
    return (colon >= 0 ? authority.left(colon) : authority).toLower();
}

}  // namespace

// Decides whether an address may open inside the launcher's own web views. It must agree with one
// listed entry in scheme, full host name and effective port; a subdomain of a listed host does not
// match. The checks on the form of the address come first, so a listed host name alone is not
// enough.
bool IsLauncherPage(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || !IsWebScheme(scheme)) return false;
    // A page host's address names no user, holds no backslash, and leads the engine where Qt
    // reads it to lead.
    const QString encoded = url.toString(QUrl::FullyEncoded);
    // A backslash can show up raw, after decoding, or as %5C in either letter case, so three
    // renderings of the address are searched.
    const QString decoded = url.toString(QUrl::FullyDecoded);
    if (url.toString().contains(QLatin1Char('\\')) || decoded.contains(QLatin1Char('\\')) ||
        encoded.contains(QLatin1String("%5C"), Qt::CaseInsensitive) || !url.userInfo().isEmpty())
        return false;
    // Both sides use the encoded form in lower case; comparing an encoded name with a decoded one
    // would refuse international host names.
    if (EngineHost(encoded) != url.host(QUrl::FullyEncoded).toLower()) return false;
    // An entry that does not parse is passed over and the rest still count.
    for (const QString& text : PageHosts()) {
        const QUrl host(text);
        if (host.isValid() && host.scheme().toLower() == scheme && host.host() == url.host() &&
            PortOf(host) == PortOf(url))
            return true;
    }
    return false;
}

}  // namespace Kestrin

namespace {

// How long a page of the link service may take to finish before the launcher's own page shows.
// A test on a loaded machine may give a page more time, so that only the test of the deadline meets it.
int g_pageFinishMilliseconds = 5000;
// How long the bar stays hidden behind the recalibrating text.
constexpr int kRecalibrationMilliseconds = 2000;
// How long a prompt answered with OK keeps the same error code from prompting again.
constexpr uint32_t kImpedimentQuietSeconds = 10;

// The line is passed as an argument to "%s", so a percent sign in it is never read as a format.
void LogLine(const char* line) {
    Vexmoor::Log::Printf(Vexmoor::Log::kChannelAgentClient, Kestrin::GetAgentClientLogPath(), "%s", line);
}

// What the system browser may be given; anything else is refused without a sound.
bool LeavesForBrowser(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString UnknownDownloadErrorText(int code) {
    return ProgressScreen::tr("An unknown error (%1) has occured when attempting to download data.")
        .arg(QString::number(code));
}

// Searches the whole tree below the screen by object name and type. A form that lacks the widget,
// or has it as another type, gives null, which is why the code tests these pointers before use.
template <typename T>
T* Find(QObject* screen, const char* name) {
    return screen->findChild<T*>(QLatin1String(name));
}

}  // namespace

// The limit is read when setUpWebView builds a view's timer, so a new value holds for screens
// constructed afterwards and leaves existing ones as they are.
void ProgressScreen::SetPageFinishLimit(int milliseconds) {
    g_pageFinishMilliseconds = milliseconds;
}

ProgressScreen::ProgressScreen(int type) : Screen(type) {
    Kestrin::LoadForm(this, QStringLiteral("ProgressScreen"), false);
    // Must follow LoadForm, since the widgets looked up here come from the form.
    findWidgets();
    Kestrin::ApplyProductStyleSheets(this);

    // Created ahead of setScreenType at the end, because some types use or replace the presenter
    // at once.
    presenter = new Kestrin::UpdateUI(this, progressBar);

    exitPrompt =
        new Prompt(tr("Install not complete.  Are you sure you wish to cancel?"), Prompt::Yes | Prompt::No);
    // Only acceptance is connected: answering No, or Escape, closes the prompt and the job goes
    // on.
    connect(exitPrompt, &QDialog::accepted, this, &ProgressScreen::onExitVerified);

    if (playButton) playButton->disableClickSound();

    if (webView) {
        setUpWebView(webView);
        webView->setVisible(true);
    }
    // The second view is a sibling with the same geometry as the form's own, so that showWebPage
    // can bring either one to the front in the same place.
    webView2 = new QVWebView(webView ? webView->parentWidget() : this);
    webView2->setObjectName(QStringLiteral("webView2"));
    setUpWebView(webView2);
    if (webView) webView2->setGeometry(webView->geometry());
    webView2->setVisible(true);

    if (slideshowWidget) slideshowWidget->hide();
    if (nextSlideButton) nextSlideButton->hide();
    if (prevSlideButton) prevSlideButton->hide();
    // Clicks on these two pass through to whatever lies beneath them.
    if (slideshowLayout) slideshowLayout->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (progressBarFrame) progressBarFrame->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Empty text also hides the label, so no blank caption is shown before a slideshow runs.
    setSlideText(QString());

    if (updatingProgressBarArt) {
        // Lets eventFilter see the pointer enter and leave the art, which shows and hides the
        // presenter's labels.
        updatingProgressBarArt->installEventFilter(this);
        updatingProgressBarArt->hide();
    }

    setDefaultButton(playButton);
    if (completionPercentageText) completionPercentageText->clear();

    // Both views report clicks to the same slot, so a link behaves alike whichever view is in
    // front.
    for (QVWebView* view : {webView, webView2})
        if (view) connect(view, &QVWebView::linkClicked, this, &ProgressScreen::onWebLinkClicked);

    // Comes last because it may load a page at once, which needs the deadline timers and load
    // handlers set up above.
    setScreenType(type);
}

ProgressScreen::~ProgressScreen() {
    // Deferred deletion lets an object that is still delivering a signal return from it before it
    // goes.
    if (presenter) presenter->deleteLater();
    if (exitPrompt) exitPrompt->deleteLater();
    if (slideshow) slideshow->deleteLater();
    if (impedimentPrompt) impedimentPrompt->deleteLater();
    // Its buttons answer to this screen only: left open it would outlive every use.
    if (failurePrompt) failurePrompt->deleteLater();
}

// The strings are the object names in the form; renaming a widget there without changing it here
// leaves the pointer null.
void ProgressScreen::findWidgets() {
    nextSlideButton = Find<QVPushButton>(this, "nextSlideButton");
    prevSlideButton = Find<QVPushButton>(this, "prevSlideButton");
    slideshowWidget = Find<QWidget>(this, "slideshowWidget");
    slideshowBack = Find<QTransparentLabel>(this, "slideshowBack");
    slideshowFront = Find<QTransparentLabel>(this, "slideshowFront");
    slideshowLabel = Find<QTransparentLabel>(this, "slideshowLabel");
    slideshowLayout = Find<QWidget>(this, "slideshowLayout");
    progressBarFrame = Find<QFrame>(this, "progressBarFrame");
    webView = Find<QVWebView>(this, "webView");
    progressBarWidget = Find<QWidget>(this, "progressBarWidget");
    updatingProgressBarArt = Find<QWidget>(this, "updatingProgressBarArt");
    progressBar = Find<PulsingProgressBar>(this, "progressBar");
    playButton = Find<QVPushButton>(this, "playButton");
    statusText = Find<QLabel>(this, "statusText");
    completionPercentageText = Find<QLabel>(this, "completionPercentageText");
    backgroundWidget = Find<QWidget>(this, "backgroundWidget");
}

QString ProgressScreen::unavailablePageHtml() {
    // The product's own picture from the built-in tree, and one line: never the engine's page
    // about a server that cannot be reached.
    QString picture = Kestrin::ResolveResource(QStringLiteral(":logo.png"));
    // The web engine needs an address where Qt's file classes take a leading colon: ":/a.png"
    // becomes "qrc:/a.png". Other paths stay as they are.
    if (picture.startsWith(QLatin1Char(':'))) picture = QStringLiteral("qrc") + picture;
    // The three values go in through a single arg call, so text such as "%3" inside a product name
    // is not taken for a placeholder. Each is escaped, since it lands in markup.
    return QStringLiteral(
               "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
               "<body id=\"launcherPage\" style=\"margin:0;height:100vh;display:flex;align-items:center;"
               "justify-content:center;background:#161212;color:#e0d6c8;font-family:sans-serif\">"
               "<div style=\"text-align:center\"><img src=\"%2\" alt=\"\"><p>%3</p></div></body></html>")
        .arg(Kestrin::GetProductName().toHtmlEscaped(), picture.toHtmlEscaped(),
             tr("The latest news will appear here once it can be reached.").toHtmlEscaped());
}

// Gives a view its settings and its load deadline. The dynamic property "requestedUrl" carries the
// state: showWebPage sets it before loading, it stays valid after a successful load, and it is
// cleared when the load fails or runs out of time. A cleared property also tells the handlers
// below that what is loading is the launcher's own page.
void ProgressScreen::setUpWebView(QVWebView* view) {
    view->setContextMenuPolicy(Qt::NoContextMenu);
    // Pages are the product's own: no scroll bars, no way back to an earlier one.
    view->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    // A page that cannot be loaded shows the launcher's own page, not the engine's error page.
    view->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    // A server that answers but never finishes its page would leave a blank panel: past the
    // deadline the page counts as failed.
    auto* deadline = new QTimer(view);
    // One shot per load; the timer is a child of the view and goes with it.
    deadline->setSingleShot(true);
    deadline->setInterval(g_pageFinishMilliseconds);
    // The launcher's own page also emits loadStarted, but by then requestedUrl is cleared, so no
    // deadline runs for it.
    connect(view, &QWebEngineView::loadStarted, deadline, [view, deadline] {
        if (view->property("requestedUrl").toUrl().isValid()) deadline->start();
    });
    connect(deadline, &QTimer::timeout, view, [view] {
        if (!view->property("requestedUrl").toUrl().isValid()) return;
        // Cleared before stop and setHtml: a loadFinished caused by either then returns early and
        // does not put the page in a second time.
        view->setProperty("requestedUrl", QVariant());
        view->stop();
        view->setHtml(unavailablePageHtml(), QUrl(QStringLiteral("qrc:/")));
    });
    connect(view, &QWebEngineView::loadFinished, view, [view, deadline](bool ok) {
        // Runs for the launcher's own page as well, so that page leaves no history entry to go
        // back to either.
        view->history()->clear();
        // The finish of the launcher's own page ends here. Handling it as a failed request would
        // set the same page again, and could go on doing so.
        if (!view->property("requestedUrl").toUrl().isValid()) return;
        deadline->stop();
        // requestedUrl is kept on success, so showing the same address again raises the view
        // without another load.
        if (ok) return;
        // Asked again the next time the page is shown: it loads once its server answers.
        view->setProperty("requestedUrl", QVariant());
        view->setHtml(unavailablePageHtml(), QUrl(QStringLiteral("qrc:/")));
    });
}

// Screen types -----------------------------------------------------------------------------------

void ProgressScreen::setStatus(const QString& text) {
    if (statusText) statusText->setText(text);
}

void ProgressScreen::resetBar() {
    if (progressBar) progressBar->reset();
}

// Brings the widgets in line with a type and then passes the type to the base class. A case
// touches only what it needs, so anything it does not set keeps the state left by the type before.
void ProgressScreen::setScreenType(int type) {
    auto enablePlay = [this](bool enabled) {
        if (playButton) playButton->setEnabled(enabled);
    };
    auto showProgressArea = [this](bool shown) {
        if (progressBarWidget) progressBarWidget->setVisible(shown);
    };
    switch (type) {
        case 1:
            setStatus(tr("Installing..."));
            resetBar();
            // Nothing is installed yet: Play waits for the flow to say the game is playable, or a
            // click before the first progress report would launch a game that is not there.
            enablePlay(false);
            showNewsPage();
            break;
        case 2:
        case 9:
            setStatus(tr("Reconfiguring game files. Please wait."));
            // The install and this job share one prompt, so its question is reworded before
            // requestExit can show it.
            if (exitPrompt)
                exitPrompt->setMessage(tr("Are you sure you want to stop the optimization process?"));
            resetBar();
            showProgressArea(true);
            showRebaselinePage();
            break;
        case 3:
            setStatus(tr("Install complete"));
            Sound::PlayOnce(":BuildOptimized.wav", 100);
            enablePlay(true);
            if (progressBar) {
                progressBar->stopPulsing();
                // A maximum of 0 is Qt's sign for a bar of unknown length. It has no full state,
                // so it gets a range of 1000 and the value 1000; a bar with a real range keeps its
                // value.
                if (progressBar->maximum() == 0) {
                    progressBar->setRange(0, 1000);
                    progressBar->setValue(1000);
                }
            }
            break;
        case 4:
            setStatus(tr("Canceling..."));
            enablePlay(false);
            if (progressBar) {
                progressBar->setColor(QStringLiteral("red"));
                // The range 0 to 0 makes the bar a busy indicator, as cancelling has no measurable
                // progress.
                progressBar->setRange(0, 0);
            }
            resetBar();
            break;
        case 5:
            setStatus(tr("Initializing..."));
            showProgressArea(false);
            break;
        case 8:
            // A new update starts, so an earlier cancel must no longer decide what type 16 shows.
            updateGivenUp = false;
            setStatus(tr("Initializing..."));
            resetBar();
            showProgressArea(true);
            if (updatingProgressBarArt) updatingProgressBarArt->show();
            // A news page already on show is kept; otherwise the patch notes take the panel.
            if (!newsPageShown) showPatchNotesPage();
            // Follows the page choice, because it shows again whichever page the flags name, and
            // it replaces the presenter.
            retranslate();
            break;
        case 10:
            Sound::PlayOnce(":BuildOptimized.wav", 100);
            setStatus(tr("Game is up to date"));
            if (progressBar) progressBar->stopPulsing();
            break;
        case 11:
            // Play doubles as the skip button during a repair; type 13 puts its usual text back.
            if (playButton) playButton->setText(tr("Skip"));
            setStatus(tr("Repairing..."));
            resetBar();
            if (updatingProgressBarArt) updatingProgressBarArt->hide();
            showProgressArea(false);
            if (progressBar) progressBar->setValue(0);
            enablePlay(false);
            break;
        case 12:
            setStatus(tr("Repairing..."));
            resetBar();
            showProgressArea(true);
            if (completionPercentageText) completionPercentageText->setText(QStringLiteral("0.0%"));
            enablePlay(true);
            break;
        case 13:
            if (completionPercentageText) completionPercentageText->clear();
            if (playButton) playButton->setText(tr("Play").toUpper());
            enablePlay(false);
            setStatus(tr("Repair complete."));
            resetBar();
            if (progressBar) {
                progressBar->setColor(QStringLiteral("green"));
                progressBar->setValue(progressBar->maximum());
            }
            break;
        case 14:
            enablePlay(true);
            setStatus(tr("Game is up to date"));
            showNewsPage();
            break;
        case 15:
            setStatus(tr("Launching..."));
            break;
        case 16:
            // When the player gave the update up, the game may not be up to date: the status stays
            // empty and Play follows the last onGameIsPlayable report. Otherwise the update counts
            // as done and Play is enabled.
            if (updateGivenUp) {
                setStatus(QString());
                enablePlay(playableReported);
            } else {
                setStatus(tr("Game is up to date"));
                enablePlay(true);
            }
            // Hides labels a hover may have left open; eventFilter does not show them again while
            // the type is 16.
            if (presenter) presenter->ShowLabels(false);
            break;
        case 17:
            setStatus(tr("Downloading data for an upcoming patch."));
            enablePlay(true);
            break;
        default:
            // 6, 7 and any other: the type alone.
            break;
    }
    // Asked while the install ran: once it has ended, or the game is installed, there is nothing
    // left to be unfinished, and an answer would leave for a reason that no longer holds.
    const bool asksBeforeLeaving = (type == 1 && !IsCurrentGameInstalled()) || type == 2 || type == 9;
    // The condition is the one requestExit uses to decide whether to ask. An install going from
    // type 1 to type 3 with the question still open therefore closes it.
    if (exitPrompt && exitPrompt->isVisible() && !asksBeforeLeaving) exitPrompt->hide();
    Screen::setScreenType(type);
}

// Progress ---------------------------------------------------------------------------------------

void ProgressScreen::onUpdateProgress(const Kestrin::UpdateProgressData& data) {
    // While the flow checks versions the records describe nothing the user started.
    if (screenType == 7) return;
    // Three kinds of record: one without data only sets the bar, one with stage bytes goes to the
    // staged display, and one with data but no stage bytes puts the screen back to initializing.
    if (!data.HasData()) {
        LogLine("updateUI.SetProgress\n");
        presenter->UpdateBar(data);
    } else if (data.HasStageBytes()) {
        // Comes before the comparison below, because on the first staged record it makes that
        // record its own predecessor.
        showStagedBar(data);
        // During the pause staged records do not reach the presenter, and no second pause can
        // start on top of the first.
        if (!recalibrating) {
            if (lastProgress.NeedsRecalibration(data)) {
                LogLine("Recalibrating\n");
                beginRecalibration();
            } else {
                LogLine("updateUI.Update\n");
                presenter->Update(data);
            }
        }
    } else {
        showInitializing();
        LogLine("updateUI.SetProgress\n");
        presenter->UpdateBar(data);
    }
    // Kept up to date during the pause too, so the first record after it is compared with its
    // direct predecessor and not with the one that started the pause.
    lastProgress = data;
}

void ProgressScreen::showStagedBar(const Kestrin::UpdateProgressData& data) {
    // Acts once per staged run; showInitializing rearms it when records without stage bytes
    // return.
    if (stagedDisplay) return;
    stagedDisplay = true;
    // Compared with itself: the first staged record never recalibrates.
    lastProgress = data;
    if (updatingProgressBarArt) updatingProgressBarArt->show();
}

void ProgressScreen::showInitializing() {
    // Acts only on leaving the staged display, so repeated records do not overwrite the status
    // text each time.
    if (!stagedDisplay) return;
    stagedDisplay = false;
    setStatus(tr("Initializing..."));
    if (updatingProgressBarArt) updatingProgressBarArt->hide();
}

void ProgressScreen::beginRecalibration() {
    // Holds back staged updates until onRecalibrateComplete clears it two seconds later. The
    // screen is the timer's context object, so nothing is called if it is destroyed first.
    recalibrating = true;
    if (updatingProgressBarArt) updatingProgressBarArt->hide();
    if (progressBar) progressBar->hide();
    setStatus(tr("Recalibrating..."));
    // A coarse timer may fire a little early; the pause is a promise to the user.
    QTimer::singleShot(kRecalibrationMilliseconds, Qt::PreciseTimer, this,
                       &ProgressScreen::onRecalibrateComplete);
}

void ProgressScreen::onRecalibrateComplete() {
    recalibrating = false;
    if (updatingProgressBarArt) updatingProgressBarArt->show();
    if (progressBar) progressBar->show();
}

// Repair records go straight to the bar: they take no part in staging or recalibration and leave
// lastProgress alone.
void ProgressScreen::onRepairProgress(const Kestrin::UpdateProgressData& data) {
    presenter->UpdateBar(data);
}

void ProgressScreen::onToolsPatchText(const Kestrin::UpdateProgressData& data, const QString& toolName) {
    if (progressBarWidget) progressBarWidget->show();
    setStatus(tr("Updating %1").arg(toolName));
    presenter->UpdateBar(data);
}

void ProgressScreen::onInstallCompleted() {}

// False when there is no current game, so requestExit then treats an install as unfinished and
// asks first.
bool ProgressScreen::IsCurrentGameInstalled() {
    const Kestrin::Game* game = Kestrin::GetCurrentGame();
    return game && game->installed;
}

void ProgressScreen::onGameIsPlayable(bool playable) {
    // Remembered as well as applied, because type 16 reads it after an update has been given up.
    playableReported = playable;
    if (playButton && playButton->isEnabled() != playable) playButton->setEnabled(playable);
}

// The name follows Qt's pattern for slots tied to an object name, so slot and widget are renamed
// together.
void ProgressScreen::on_playButton_clicked() {
    Sound::Play(":PlayButton.wav", false, 0, 1, 0, 0, 100, 100, 100);
    // Disabled before the signal, so a second click cannot ask for another launch; a later type
    // change or playable report enables it again.
    if (playButton) playButton->setEnabled(false);
    Q_EMIT userRequestedPlay();
}

// Shows the presenter's labels while the pointer is over the progress art. Events of other objects
// go on to the base class; those of the art end here, whatever their type.
bool ProgressScreen::eventFilter(QObject* watched, QEvent* event) {
    if (!updatingProgressBarArt || watched != updatingProgressBarArt)
        return Screen::eventFilter(watched, event);
    const bool hoverShows = screenType != 5 && screenType != 6 && screenType != 16 && screenType != 17;
    if (hoverShows && presenter) {
        if (event->type() == QEvent::Enter) presenter->ShowLabels(true);
        if (event->type() == QEvent::Leave) presenter->ShowLabels(false);
    }
    return true;
}

// Prompts ----------------------------------------------------------------------------------------

Prompt* ProgressScreen::makePrompt(const QString& text, int buttons, bool modeless) {
    auto* prompt = new Prompt(text, buttons);
    // A modeless prompt leaves the launcher usable while it is open; otherwise the prompt keeps
    // the modality it was built with.
    if (modeless) {
        prompt->setModal(false);
        prompt->setWindowModality(Qt::NonModal);
    }
    return prompt;
}

// True while the code last prompted for comes again within the quiet time after an OK. With an OK
// at second 100, the same code is held back at 109 (9 is below 10) and prompts again at 110. A
// different code is not held back.
bool ProgressScreen::isImpedimentSuppressed(int code) const {
    // All bits set: never answered OK (the difference would otherwise wrap to "just now").
    return code == lastImpedimentCode && lastImpedimentOkTime != UINT32_MAX &&
           Vexmoor::Time::GetSeconds() - lastImpedimentOkTime < kImpedimentQuietSeconds;
}

void ProgressScreen::onUpdateImpeded(int errorCode, const QString& errorMessage) {
    // One impediment prompt at a time: while one is open, further reports are dropped, whatever
    // their code.
    if (impedimentPrompt || isImpedimentSuppressed(errorCode)) return;
    QString text;
    // By default a prompt offers OK and Cancel and does not block the launcher; the cases below
    // change what differs.
    bool retry = true;
    bool modeless = true;
    switch (errorCode) {
        case 801:
            text = Kestrin::GetInsufficientSpaceText();
            break;
        case 802:
            text = Kestrin::GetInsertDiscText(errorMessage);
            // The disc request is the one case that keeps the prompt's own modality.
            modeless = false;
            break;
        case 803:
            text = Kestrin::GetUpdateDownloadFailedText();
            break;
        default:
            text = UnknownDownloadErrorText(errorCode);
            retry = false;
            break;
    }
    impedimentPrompt = makePrompt(text, retry ? Prompt::Ok | Prompt::Cancel : Prompt::Ok, modeless);
    if (retry) {
        // OK closes the prompt and starts the quiet time; Cancel, or Escape, gives up the job in
        // progress.
        connect(impedimentPrompt, &QDialog::accepted, this, &ProgressScreen::onUpdateImpededOk);
        connect(impedimentPrompt, &QDialog::rejected, this, &ProgressScreen::onUpdateImpededCancel);
    } else if (screenType == 1 || isRepairing()) {
        // Its one button, or Escape, gives the install or the repair up; the player is taken back
        // to where either can be started again.
        connect(impedimentPrompt, &QDialog::finished, this, &ProgressScreen::onUpdateImpededCancel);
    } else {
        // Reporting what holds an update up is no reason to leave: the Agent keeps trying, and
        // the prompt comes back once the quiet time has passed.
        connect(impedimentPrompt, &QDialog::finished, this, &ProgressScreen::onUpdateImpededOk);
    }
    // Returns at once; the answer arrives later through the signals connected above.
    impedimentPrompt->show();
    // Recorded when the prompt is shown; the time is added when it is answered with OK, and
    // isImpedimentSuppressed needs both.
    lastImpedimentCode = errorCode;
}

void ProgressScreen::onUpdateImpededOk() {
    // The prompt may be inside its own signal: it goes once that has returned.
    if (impedimentPrompt) impedimentPrompt->deleteLater();
    impedimentPrompt = nullptr;
    // Starts the quiet time. onUpdateNotImpeded comes through here too, so an impediment that
    // clears and soon returns with the same code does not prompt again at once.
    lastImpedimentOkTime = Vexmoor::Time::GetSeconds();
}

void ProgressScreen::onUpdateImpededCancel() {
    if (impedimentPrompt) impedimentPrompt->deleteLater();
    // Cleared before the signals below, so a slot that reports a new impediment finds no prompt in
    // the way.
    impedimentPrompt = nullptr;
    // Giving up what is held up is no reason to leave: the player is taken to where it can be
    // started again.
    if (screenType == 1)
        Q_EMIT userRequestedCancelInstall();
    else if (isRepairing())
        Q_EMIT userRequestedSkipRepair();
    else {
        // Set before the signal, since a directly connected slot may switch to type 16, which
        // reads it. Cancelling in any type other than 7 and 8 clears it.
        updateGivenUp = screenType == 7 || screenType == 8;
        Q_EMIT userRequestedCancelUpdate();
    }
}

// Both repair types count, the one that opens the repair and the one that shows its progress.
bool ProgressScreen::isRepairing() const {
    return screenType == 11 || screenType == 12;
}

void ProgressScreen::onUpdateNotImpeded() {
    if (!impedimentPrompt) return;
    // Hiding a QDialog emits neither finished nor rejected, so no answer slot runs by itself and
    // the cleanup is called directly.
    impedimentPrompt->hide();
    onUpdateImpededOk();
}

void ProgressScreen::onUpdateFailed(int errorCode, const QString&) {
    // One failure prompt at a time; a second failure reported while it is open is dropped.
    if (failurePrompt) return;
    // The flow has already moved on from what failed to where it can be tried again: the prompt
    // only tells, and no answer to it leaves the launcher.
    if (errorCode == 801) {
        failurePrompt = makePrompt(Kestrin::GetInsufficientSpaceText(), Prompt::Ok | Prompt::Cancel, true);
    } else {
        failurePrompt = makePrompt(UnknownDownloadErrorText(errorCode), Prompt::Ok, true);
    }
    // finished covers each button and Escape, so any answer just releases the prompt and lets the
    // next failure show one.
    connect(failurePrompt, &QDialog::finished, this, &ProgressScreen::onUpdateFailedSoReturn);
    failurePrompt->show();
}

void ProgressScreen::onUpdateFailedSoReturn() {
    if (failurePrompt) failurePrompt->deleteLater();
    failurePrompt = nullptr;
}

void ProgressScreen::onUpdateFailedSoExit() {
    onUpdateFailedSoReturn();
    Q_EMIT exitApproved();
}

// Leaving ----------------------------------------------------------------------------------------

void ProgressScreen::requestExit() {
    // Asks first only where leaving would break off a job: an install of a game not yet installed,
    // or types 2 and 9. Elsewhere, and for an install whose game is already there, exit is
    // approved at once. A Yes to the question comes back through onExitVerified.
    if (screenType == 1) {
        if (IsCurrentGameInstalled())
            Q_EMIT exitApproved();
        else if (exitPrompt)
            exitPrompt->show();
    } else if (screenType == 2 || screenType == 9) {
        if (exitPrompt) exitPrompt->show();
    } else {
        Q_EMIT exitApproved();
    }
}

void ProgressScreen::onExitVerified() {
    // Lets the question approve exit once, however often the prompt is accepted.
    if (exitVerified) return;
    exitVerified = true;
    Q_EMIT exitApproved();
}

// Web pages --------------------------------------------------------------------------------------

QString ProgressScreen::buildPageUrl(int linkIndex) {
    // Appends the query with its own question mark, so the product link must not bring one. With
    // neither a product nor a current game the result ends in
    // "?type=retail&ptr=false&beta=false&user=0&target=0".
    const Kestrin::BaseProductSpecific* specific = Kestrin::GetCurrentProductSpecific();
    const Kestrin::Game* game = Kestrin::GetCurrentGame();
    auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    return Kestrin::GetProductLink(linkIndex) + QStringLiteral("?type=") +
           (specific ? specific->GetReleaseType() : QStringLiteral("retail")) + QStringLiteral("&ptr=") +
           flag(specific && specific->IsPublicTest()) + QStringLiteral("&beta=") +
           flag(specific && specific->IsBeta()) + QStringLiteral("&user=") +
           QString::number(game ? game->installedVersion : 0) + QStringLiteral("&target=") +
           QString::number(game ? game->buildNumber : 0);
}

void ProgressScreen::showNewsPage() {
    // Exactly one of the three page flags is set by each of these show methods; retranslate uses
    // them to show the same page again.
    newsPageShown = true;
    patchNotesPageShown = false;
    rebaselinePageShown = false;
    const Kestrin::BaseProductSpecific* specific = Kestrin::GetCurrentProductSpecific();
    showWebPage(QUrl(buildPageUrl(specific && specific->ShowsPublicTestNews() ? 4 : 2)));
}

void ProgressScreen::showPatchNotesPage() {
    newsPageShown = false;
    patchNotesPageShown = true;
    rebaselinePageShown = false;
    showWebPage(QUrl(buildPageUrl(1)));
}

void ProgressScreen::showRebaselinePage() {
    newsPageShown = false;
    patchNotesPageShown = false;
    rebaselinePageShown = true;
    // This page takes the bare product link, without the query buildPageUrl adds.
    showWebPage(QUrl(Kestrin::GetProductLink(3)));
}

void ProgressScreen::showWebPage(const QUrl& url) {
    if (slideshowWidget) slideshowWidget->hide();
    if (nextSlideButton) nextSlideButton->hide();
    if (prevSlideButton) prevSlideButton->hide();
    // The views take turns, so the page shown before stays loaded beneath the new one. Calls for
    // A, B and A again put A in one view and B in the other, then find A still in the first and
    // only raise it.
    QVWebView* view = useFirstWebView ? webView : webView2;
    if (view) {
        // Both tests are needed: while a page loads, or after a redirect, the view's own address
        // may differ from the one asked for. After a failure requestedUrl is empty, so the address
        // is loaded again.
        if (view->url() != url && view->property("requestedUrl").toUrl() != url) {
            view->setProperty("requestedUrl", url);
            view->load(url);
        }
        // The new-player page hides both views; a page shown later must be seen.
        view->show();
        view->raise();
        view->setEnabled(true);
    }
    // Flips on each call, even when nothing had to be loaded.
    useFirstWebView = !useFirstWebView;
}

void ProgressScreen::onSwitchToUpdateUI() {
    Q_EMIT enableMenuBar();
    // Only the rebaseline page is replaced; news or patch notes already on show stay.
    if (rebaselinePageShown) showPatchNotesPage();
}

void ProgressScreen::onWebLinkClicked(const QUrl& url) {
    if (Kestrin::IsLauncherPage(url)) {
        // The page flags are left alone, so a later retranslate goes back to the page that was
        // showing before the link was followed.
        showWebPage(url);
        return;
    }
    // Other schemes (files, programs' own) go nowhere; the browser call logs the refusal.
    if (LeavesForBrowser(url)) Sound::PlayOnce(":ExternalLink.wav", 100);
    Kestrin::OpenUrlInSystemBrowser(url);
}

// Slideshow and new-player page ------------------------------------------------------------------

void ProgressScreen::setupSlideshow(const QStringList& pictures) {
    // A second call replaces the slideshow, and the old one goes once control is back in the event
    // loop.
    if (slideshow) slideshow->deleteLater();
    const Kestrin::BaseProductSpecific* specific = Kestrin::GetCurrentProductSpecific();
    // Without a product the interval falls back to 15.
    slideshow = new Slideshow(specific ? specific->GetSlideInterval() : 15);
    for (const QString& picture : pictures) slideshow->addImage(picture);
    // Requests travel from the buttons through the screen's own signals, and the slideshow answers
    // with the picture, fade and end-of-list signals below. The button slots therefore need not
    // know whether a slideshow exists.
    connect(this, &ProgressScreen::nextSlideRequested, slideshow, &Slideshow::onNextSlideFast);
    connect(this, &ProgressScreen::prevSlideRequested, slideshow, &Slideshow::onPrevSlideFast);
    connect(slideshow, &Slideshow::slideChanged, this, &ProgressScreen::onSlideChanged);
    connect(slideshow, &Slideshow::fadeImage, this, &ProgressScreen::slideshowFadeImage);
    connect(slideshow, &Slideshow::fadeText, this, &ProgressScreen::slideshowFadeText);
    connect(slideshow, &Slideshow::reachedBeginning, this, &ProgressScreen::onFirstSlideReached);
    connect(slideshow, &Slideshow::reachedEnd, this, &ProgressScreen::onLastSlideReached);
}

void ProgressScreen::startSlideshow() {
    // Does nothing until setupSlideshow has been called.
    if (!slideshow) return;
    // Over the page shown before, which was raised above its siblings.
    for (QWidget* widget :
         {slideshowWidget, static_cast<QWidget*>(nextSlideButton), static_cast<QWidget*>(prevSlideButton)}) {
        if (!widget) continue;
        widget->show();
        widget->raise();
    }
    slideshow->start();
}

void ProgressScreen::on_nextSlideButton_clicked() {
    // Moving forward means there is a slide to go back to. The button is enabled before the
    // signal, so if the slideshow answers by reporting an end, its disabling has the last word.
    if (prevSlideButton) prevSlideButton->setEnabled(true);
    Q_EMIT nextSlideRequested();
}

void ProgressScreen::on_prevSlideButton_clicked() {
    if (nextSlideButton) nextSlideButton->setEnabled(true);
    Q_EMIT prevSlideRequested();
}

void ProgressScreen::onFirstSlideReached() {
    if (prevSlideButton) prevSlideButton->setEnabled(false);
}

void ProgressScreen::onLastSlideReached() {
    if (nextSlideButton) nextSlideButton->setEnabled(false);
}

void ProgressScreen::onSlideChanged(const QString& url, const QString& text, bool useFront) {
    // The picture goes to the layer the slideshow names. Fading changes the front layer's opacity
    // only, so the back picture shows through as the front one fades.
    if (QTransparentLabel* layer = useFront ? slideshowFront : slideshowBack) layer->loadPixmap(url);
    setSlideText(text);
}

void ProgressScreen::slideshowFadeImage(qreal opacity) {
    if (slideshowFront) slideshowFront->setOpacity(opacity);
}

void ProgressScreen::slideshowFadeText(qreal opacity) {
    if (slideshowLabel) slideshowLabel->setOpacity(opacity);
}

void ProgressScreen::setSlideText(const QString& text) {
    if (!slideshowLabel) return;
    slideshowLabel->setText(text);
    // An empty caption hides the label instead of leaving an empty strip over the picture.
    slideshowLabel->setVisible(!text.isEmpty());
    // Follows setText, because it shortens the text the label holds at that moment; done for the
    // Korean locale alone.
    if (QLocale().name() == QLatin1String("ko_KR")) Kestrin::ElideLabelText(slideshowLabel);
}

// Shows the new-player widgets in place of the web views and returns true, or changes nothing and
// returns false. It needs type 1 and a form that sets the "showAnyway" property; a form without
// the property reads as false.
bool ProgressScreen::showNewPlayerPage() {
    if (!slideshowWidget || !slideshowWidget->property("showAnyway").toBool() || screenType != 1)
        return false;
    newPlayerPageShown = true;
    // The page can be shown more than once; a unique connection keeps one click from opening the
    // link several times.
    if (auto* story = slideshowWidget->findChild<QVPushButton*>(QStringLiteral("storyButton")))
        connect(story, &QPushButton::clicked, this, &ProgressScreen::onStoryClicked, Qt::UniqueConnection);
    if (auto* guide = slideshowWidget->findChild<QVPushButton*>(QStringLiteral("guideButton")))
        connect(guide, &QPushButton::clicked, this, &ProgressScreen::onGuideClicked, Qt::UniqueConnection);
    slideshowWidget->show();
    if (webView) webView->hide();
    if (webView2) webView2->hide();
    applyBackground();
    return true;
}

void ProgressScreen::onStoryClicked() {
    Kestrin::OpenProductLink(7);
}

void ProgressScreen::onGuideClicked() {
    Kestrin::OpenProductLink(6);
}

// Swaps the skin-dependent part of the style sheet. Both fragments are removed before one is
// appended, so repeated calls do not pile them up: a sheet "S" plus image0 becomes "S" plus image1
// when the index turns from 0 to 1. A widget without both properties is left alone.
void ProgressScreen::applyBackground() {
    if (!backgroundWidget) return;
    const QVariant first = backgroundWidget->property("image0");
    const QVariant second = backgroundWidget->property("image1");
    if (!first.isValid() || !second.isValid()) return;
    const QString image0 = first.toString();
    const QString image1 = second.toString();
    QString sheet = backgroundWidget->styleSheet();
    if (!image0.isEmpty()) sheet.remove(image0);
    if (!image1.isEmpty()) sheet.remove(image1);
    sheet += Kestrin::GetDynamicSkinIndex() != 0 ? image1 : image0;
    backgroundWidget->setStyleSheet(sheet);
}

void ProgressScreen::onDynamicSkinIndexChanged() {
    // Shares the path of a language change, which picks the background or the current page as
    // needed.
    retranslate();
}

// Re-translation ---------------------------------------------------------------------------------

void ProgressScreen::retranslate() {
    // The presenter is replaced, not updated. The pointer moves to the new one at once, while the
    // old one is deleted later from the event loop.
    if (presenter) {
        presenter->deleteLater();
        presenter = new Kestrin::UpdateUI(this, progressBar);
    }
    // The first match wins: the new-player page outranks a slideshow, and a slideshow outranks the
    // web pages. The page branches build the address anew, so a changed product link or version
    // takes effect here.
    if (newPlayerPageShown)
        applyBackground();
    else if (slideshow)
        setSlideText(slideshow->slideText());
    else if (newsPageShown)
        showNewsPage();
    else if (patchNotesPageShown)
        showPatchNotesPage();
    else if (rebaselinePageShown)
        showRebaselinePage();
    else
        applyBackground();
    // Comes after the replacement, so the stage texts are refreshed on the new presenter.
    presenter->RefreshStageTexts();
}
