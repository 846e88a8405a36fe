// The install options of a first install: the product's licence agreement, which must be read to
// its end before it can be accepted, the install folder with the space the install needs, and the
// install languages. Accepting turns them into an install ticket for the flow; the screen talks
// only to the UI controller, which forwards its signals and reports the back end's answers back.
#pragma once

#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Launcher/Screens/Screen.h"

class QLabel;
class QLineEdit;
class QVPushButton;
class QVWebView;

namespace Kestrin {

// What the flow installs: the product code and the target folder in native separators. Made by
// the options screen; whoever receives it owns it.
struct InstallTicket {
    QString productCode;
    QString targetFolder;
};

// The agreement page the options screen shows, from the running product's resources:
// ":eula_<locale>_beta.html" or "_ptr.html" for those releases, else (and when that is missing)
// ":eula_<locale>.html", else ":eula_enUS.html"; ":eula_style.css" in front of it when present,
// and a style of ours that always shows the vertical scroll bar. Empty when none exists.
QString LoadAgreementPage();

}  // namespace Kestrin

class OptionsScreen : public Screen {
    Q_OBJECT
public:
    OptionsScreen();
    ~OptionsScreen() override;

    void retranslate() override;

    // Asks for a folder (caption, start folder); an empty answer means cancelled.
    using FolderChooser =
        std::function<QString(QWidget* parent, const QString& caption, const QString& start)>;
    // Tests answer the chooser in place of the desktop's dialog; an empty function restores it.
    static void SetFolderChooser(FolderChooser chooser);
    // Whether the agreement reached its end once in this process; tests reset it.
    static bool IsAgreementRead();
    static void SetAgreementRead(bool read);

    // An unattended install's folder comes from the command line: the chooser is not offered, the
    // folder is shown, and the start itself stands for the player's acceptance, so the ticket goes
    // out as soon as the Agent accepts the folder change the controller sends next. The first
    // error shown hands the screen back to the player.
    void SetFolderFromCommandLine(const std::string& folder);
    bool folderFromCommandLine() const { return folderFromCommandLine_; }

    // The scroll poll: a 100 ms timer of the GUI thread, running only while the agreement waits
    // to be read to its end.
    const QTimer& scrollPoll() const { return scrollPoll_; }

Q_SIGNALS:
    void eulaRead();
    void installLanguagesSelected(std::vector<std::string>& languages);
    // The chosen install folder: absolute, UTF-8.
    void installFolderUpdated(std::string folder);
    void installTicketSubmitted(Kestrin::InstallTicket* ticket);
    void userRequestedExit();

public Q_SLOTS:
    void deselectLineEdits();
    void onWebLinkClicked(const QUrl& url);
    void on_changeFolderButton_clicked();
    void onChangeLanguagesButton_clicked();
    void on_acceptEulaButton_clicked();
    void onEulaRead();
    // The agent's error code, its message (not shown: the code picks the text) and the folder.
    void onInstallTicketFailed(int code, QString message, std::string folder);
    void onInstallModifyHasError(int code, QString message, std::string folder);
    void onInstallModifyHasWarning(int code);
    void onInstallModifyOk();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Tells the player when the folder cannot be made or written; true when it was refused.
    bool refuseUnwritableFolder(const QString& path);
    // What the error rule leaves the folder change at.
    enum class ErrorOutcome { Done, ChooseAgain };

    void submitInstallTicket();
    ErrorOutcome handleInstallError(int code, const std::string& folder, bool resubmit);
    // Once the laid-out agreement can be measured: read at once when it needs no scrolling, else
    // the poll starts.
    void checkAgreementFits();
    // Asks the page whether it shows the agreement's end; the answer emits eulaRead once.
    void askAgreementAtEnd();
    void pollScrollPosition();

    QVPushButton* acceptEulaButton = nullptr;
    QVPushButton* changeFolderButton = nullptr;
    QVPushButton* changeLanguagesButton = nullptr;
    QLabel* agreeLabel = nullptr;
    QLabel* spaceRequiredLabel = nullptr;
    QVWebView* eulaBrowser = nullptr;
    QWidget* frontEulaWidget = nullptr;
    QLineEdit* installLocationLineEdit = nullptr;
    QLineEdit* installLanguagesLineEdit = nullptr;
    bool modificationPending = false;
    bool acceptPending = false;
    bool folderFromCommandLine_ = false;

    QTimer scrollPoll_;
    // False from the start of the destructor on; the page's answers check it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool agreementLoaded_ = false;
    // The fit of the agreement was decided (read at once, or the poll started).
    bool fitDecided_ = false;
    // The agreement needed no scrolling, so the request to scroll is not shown.
    bool agreeTextCleared_ = false;
};
