#include "Launcher/Screens/OptionsScreen.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QStringList>
#include <QWebEngineHistory>
#include <QWebEnginePage>

#include "Launcher/AgentClient/AgentErrors.h"
#include "Launcher/Core/Browser.h"
#include "Launcher/Core/Game.h"
#include "Launcher/Core/Locales.h"
#include "Launcher/Core/LogPaths.h"
#include "Launcher/Core/Sizes.h"
#include "Launcher/Core/Text.h"
#include "Launcher/Dialogs/LanguageSelectionDialog.h"
#include "Launcher/Forms/Forms.h"
#include "Launcher/Forms/Prompt.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Sound/Sound.h"
#include "Launcher/Widgets/FramelessDialog.h"
#include "Launcher/Widgets/PushButton.h"
#include "Launcher/Widgets/TextFitting.h"
#include "Launcher/Widgets/WebView.h"
#include "Launcher/Widgets/WindowStyle.h"

namespace {

constexpr int kPollMilliseconds = 100;

// Process-wide: a later options screen starts with its agreement read; one chooser at a time.
bool agreementRead = false;
bool folderChooserOpen = false;

OptionsScreen::FolderChooser& Chooser() {
    static OptionsScreen::FolderChooser chooser;
    return chooser;
}

QString ChooseFolder(QWidget* parent, const QString& caption, const QString& start) {
    if (Chooser()) return Chooser()(parent, caption, start);
    return QFileDialog::getExistingDirectory(parent, caption, start,
                                             QFileDialog::ShowDirsOnly | QFileDialog::HideNameFilterDetails);
}

Kestrin::Game& CurrentGame() {
    return *Kestrin::GetCurrentGame();
}

QString ReadResource(const QString& name) {
    QFile file(Kestrin::ResolveResource(name));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    // A resource stored compressed reads back uncompressed.
    return QString::fromUtf8(file.readAll());
}

bool ResourceExists(const QString& name) {
    return QFile::exists(Kestrin::ResolveResource(name));
}

QString LanguageDisplayNames(const std::vector<std::string>& codes) {
    QStringList names;
    for (const std::string& code : codes)
        names << Kestrin::GetLanguageDisplayName(QLocale(Kestrin::ToQtLocaleName(code)), code);
    return names.join(QStringLiteral(", "));
}

QString NativeInstallDir() {
    return QDir::toNativeSeparators(Kestrin::ToQString(CurrentGame().installDir));
}

// Whether the install folder can be made and written: the nearest folder of the path that exists
// takes a folder of our own, which is removed again. Asked by trying, since neither the mode bits
// nor access() know of immutable folders, read-only mounts or what root may not do either.
bool CanCreateAndWrite(const QString& path) {
    if (path.isEmpty()) return false;
    QFileInfo at(QDir::cleanPath(QDir::fromNativeSeparators(path)));
    while (!at.exists()) {
        const QString parent = at.absolutePath();
        if (parent == at.absoluteFilePath()) return false;
        at = QFileInfo(parent);
    }
    if (!at.isDir()) return false;
    std::string pattern = (at.absoluteFilePath() + QStringLiteral("/.install-check-XXXXXX")).toStdString();
    if (!::mkdtemp(pattern.data())) return false;
    const std::string file = pattern + "/probe";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && ::write(fd, "x", 1) == 1;
    if (fd >= 0) ::close(fd);
    ::unlink(file.c_str());
    ::rmdir(pattern.c_str());
    return written;
}

}  // namespace

namespace Kestrin {

QString LoadAgreementPage() {
    const QString locale = ToQString(CurrentGame().gameLocale);
    const BaseProductSpecific* product = GetCurrentProductSpecific();
    QString name = QStringLiteral(":eula_%1.html").arg(locale);
    if (product && product->IsBeta())
        name = QStringLiteral(":eula_%1_beta.html").arg(locale);
    else if (product && product->IsPublicTest())
        name = QStringLiteral(":eula_%1_ptr.html").arg(locale);
    if (!ResourceExists(name)) name = QStringLiteral(":eula_%1.html").arg(locale);
    if (!ResourceExists(name)) name = QStringLiteral(":eula_enUS.html");
    if (!ResourceExists(name)) return QString();

    // The bar stays even when the text fits, so that the page does not change width once it
    // grows; the product's style follows and may override it.
    QString head = QStringLiteral("<style>html { overflow-y: scroll; }</style>");
    if (ResourceExists(QStringLiteral(":eula_style.css")))
        head += QStringLiteral("<style>") + ReadResource(QStringLiteral(":eula_style.css")) +
                QStringLiteral("</style>");
    return QStringLiteral("<html><head>") + head + QStringLiteral("</head>") + ReadResource(name) +
           QStringLiteral("</html>");
}

}  // namespace Kestrin

OptionsScreen::OptionsScreen() : Screen(0) {
    Kestrin::LoadForm(this, QStringLiteral("OptionsScreen"), false);
    acceptEulaButton = findChild<QVPushButton*>(QStringLiteral("acceptEulaButton"));
    changeFolderButton = findChild<QVPushButton*>(QStringLiteral("changeFolderButton"));
    changeLanguagesButton = findChild<QVPushButton*>(QStringLiteral("changeLanguagesButton"));
    agreeLabel = findChild<QLabel*>(QStringLiteral("agreeLabel"));
    spaceRequiredLabel = findChild<QLabel*>(QStringLiteral("spaceRequiredLabel"));
    eulaBrowser = findChild<QVWebView*>(QStringLiteral("eulaBrowser"));
    frontEulaWidget = findChild<QWidget*>(QStringLiteral("frontEulaWidget"));
    installLocationLineEdit = findChild<QLineEdit*>(QStringLiteral("installLocationLineEdit"));
    installLanguagesLineEdit = findChild<QLineEdit*>(QStringLiteral("installLanguagesLineEdit"));
    const Kestrin::Game& game = CurrentGame();
    if (changeFolderButton && game.forceInstall) changeFolderButton->hide();

    Kestrin::ApplyProductStyleSheets(this);

    if (installLocationLineEdit)
        connect(installLocationLineEdit, &QLineEdit::selectionChanged, this,
                &OptionsScreen::deselectLineEdits);
    if (installLanguagesLineEdit)
        connect(installLanguagesLineEdit, &QLineEdit::selectionChanged, this,
                &OptionsScreen::deselectLineEdits);
    if (frontEulaWidget) frontEulaWidget->setAttribute(Qt::WA_TransparentForMouseEvents);

    if (acceptEulaButton) {
        acceptEulaButton->disableClickSound();
        setDefaultButton(acceptEulaButton);
        acceptEulaButton->setEnabled(agreementRead);
    }
    // An agreement read on an earlier screen (an install that failed and is set up again) needs
    // no scrolling: the hint and the enabled Agree say the same.
    agreeTextCleared_ = agreementRead;
    if (installLocationLineEdit) installLocationLineEdit->setText(NativeInstallDir());
    if (installLanguagesLineEdit)
        installLanguagesLineEdit->setText(LanguageDisplayNames(game.installLanguages));
    if (changeLanguagesButton) {
        changeLanguagesButton->setVisible(game.displayLanguages.size() >= 2);
        connect(changeLanguagesButton, &QAbstractButton::clicked, this,
                &OptionsScreen::onChangeLanguagesButton_clicked);
    }

    connect(this, &OptionsScreen::eulaRead, this, &OptionsScreen::onEulaRead);
    scrollPoll_.setObjectName(QStringLiteral("OptionsScreenScrollBarThread"));
    scrollPoll_.setInterval(kPollMilliseconds);
    connect(&scrollPoll_, &QTimer::timeout, this, &OptionsScreen::pollScrollPosition);
    if (eulaBrowser) {
        // Links leaving the document come here; the engine moves to the page's own anchors itself.
        connect(eulaBrowser, &QVWebView::linkClicked, this, &OptionsScreen::onWebLinkClicked);
        connect(eulaBrowser, &QWebEngineView::loadFinished, this, [this](bool) {
            agreementLoaded_ = true;
            // The page's history would let Back leave the agreement for the empty start page.
            eulaBrowser->history()->clear();
            checkAgreementFits();
        });
        // Set from the resources with no base URL, so that the page can reach no local file.
        eulaBrowser->setHtml(Kestrin::LoadAgreementPage(), QUrl());
    }

    retranslate();
}

OptionsScreen::~OptionsScreen() {
    // The page answers its pending questions while it is destroyed with the screen's children,
    // when the screen is no longer one: a QPointer would still point at it then.
    *alive_ = false;
    scrollPoll_.stop();
}

void OptionsScreen::SetFolderChooser(FolderChooser chooser) {
    Chooser() = std::move(chooser);
}

bool OptionsScreen::IsAgreementRead() {
    return agreementRead;
}

void OptionsScreen::SetAgreementRead(bool read) {
    agreementRead = read;
}

void OptionsScreen::retranslate() {
    if (spaceRequiredLabel) {
        const uint64_t bytes = uint64_t(std::max<int64_t>(0, CurrentGame().requiredSpace));
        // In the size's own unit: a small install in GB would read "0.00GB".
        spaceRequiredLabel->setText(tr("%1 required", "8GB required").arg(Kestrin::FormatSize(bytes)));
    }
    if (!agreeLabel) return;
    // The form's own re-translation brings the request to scroll back; it stays answered.
    if (agreeTextCleared_) agreeLabel->setText(QString());
    Kestrin::ElideLabelText(agreeLabel);
}

void OptionsScreen::deselectLineEdits() {
    if (installLocationLineEdit) installLocationLineEdit->deselect();
    if (installLanguagesLineEdit) installLanguagesLineEdit->deselect();
}

void OptionsScreen::onWebLinkClicked(const QUrl& url) {
    // Only http and https leave; anything else is refused there.
    Kestrin::OpenUrlInSystemBrowser(url);
}

void OptionsScreen::SetFolderFromCommandLine(const std::string& folder) {
    folderFromCommandLine_ = true;
    if (changeFolderButton) changeFolderButton->hide();
    if (installLocationLineEdit)
        installLocationLineEdit->setText(QDir::toNativeSeparators(Kestrin::ToQString(folder)));
    modificationPending = true;
    acceptPending = true;
}

void OptionsScreen::on_changeFolderButton_clicked() {
    if (acceptPending || folderChooserOpen || folderFromCommandLine_) return;
    folderChooserOpen = true;
    modificationPending = true;
    if (changeFolderButton) changeFolderButton->setAttribute(Qt::WA_UnderMouse, false);

    const QString start = QFileInfo(Kestrin::ToQString(CurrentGame().installDir)).path();
    const QString chosen = ChooseFolder(this, tr("Choose a Folder"), start);
    if (chosen.isEmpty()) {
        modificationPending = false;
    } else {
        // The install always goes into a folder of the product's own name inside the chosen one.
        const QByteArray source = QByteArray::fromStdString(CurrentGame().defaultGameDirName);
        const QString folderName =
            QCoreApplication::translate("OptionsScreen", source.constData(), "Install folder name");
        const QString path = QDir(chosen + QDir::separator() + folderName).absolutePath();
        if (!refuseUnwritableFolder(path)) {
            if (installLocationLineEdit) installLocationLineEdit->setText(QDir::toNativeSeparators(path));
            Q_EMIT installFolderUpdated(Kestrin::ToStdString(path));
        } else {
            modificationPending = false;
        }
    }
    folderChooserOpen = false;
}

void OptionsScreen::onChangeLanguagesButton_clicked() {
    const Kestrin::Game& game = CurrentGame();
    LanguageSelectionDialog dialog(this, game.availableLanguages, game.displayLanguages,
                                   game.installLanguages);
    if (dialog.exec() != QDialog::Accepted) return;
    std::vector<std::string> chosen;
    dialog.selectedLanguages(chosen);
    if (installLanguagesLineEdit) installLanguagesLineEdit->setText(LanguageDisplayNames(chosen));
    Q_EMIT installLanguagesSelected(chosen);
}

bool OptionsScreen::refuseUnwritableFolder(const QString& path) {
    if (CanCreateAndWrite(path)) return false;
    Kestrin::WriteLauncherLog("[Options Screen] The folder %s cannot be made or written.\n",
                              path.toUtf8().constData());
    Sound::PlayOnce(":InstallFailed.wav", 100);
    Prompt error(Kestrin::GetFolderNotWritableText(QDir::toNativeSeparators(path)), Prompt::Ok);
    error.exec();
    return true;
}

void OptionsScreen::on_acceptEulaButton_clicked() {
    // The folder the installer proposed is checked as a chosen one is (a change under way was
    // checked when it was chosen): the player picks another before anything starts.
    const QString proposed = NativeInstallDir();
    if (!modificationPending && !proposed.isEmpty() &&
        refuseUnwritableFolder(QDir::fromNativeSeparators(proposed)))
        return;
    Sound::PlayOnce(":BeginInstall.wav", 100);
    acceptPending = true;
    if (!modificationPending) submitInstallTicket();
}

void OptionsScreen::onEulaRead() {
    agreementRead = true;
    if (acceptEulaButton) acceptEulaButton->setEnabled(true);
    // Read to its end: the request to scroll has been answered.
    agreeTextCleared_ = true;
    if (agreeLabel) agreeLabel->setText(QString());
}

void OptionsScreen::submitInstallTicket() {
    Q_EMIT installTicketSubmitted(
        new Kestrin::InstallTicket{Kestrin::ToQString(CurrentGame().productCode), NativeInstallDir()});
}

void OptionsScreen::onInstallModifyOk() {
    Kestrin::WriteLauncherLog("[Options Screen] Install modification ok!\n");
    if (acceptPending) submitInstallTicket();
    modificationPending = false;
    acceptPending = false;
}

void OptionsScreen::onInstallModifyHasWarning(int) {
    onInstallModifyOk();
}

void OptionsScreen::onInstallModifyHasError(int code, QString, std::string folder) {
    Kestrin::WriteLauncherLog("[Options Screen] Install modification failed with error [%d]\n", code);
    // Done: the same folder went out again and its answer is awaited (still pending).
    if (handleInstallError(code, folder, false) == ErrorOutcome::Done) return;
    if (installLocationLineEdit) installLocationLineEdit->setText(NativeInstallDir());
    if (CurrentGame().unattended)
        Q_EMIT userRequestedExit();
    else
        on_changeFolderButton_clicked();
}

void OptionsScreen::onInstallTicketFailed(int code, QString, std::string folder) {
    Kestrin::WriteLauncherLog("[Options Screen] Install ticket failed with error [%d]\n", code);
    const bool resubmitted = handleInstallError(code, folder, true) == ErrorOutcome::Done;
    // Past a shown error the player decides: the folder can be changed and Agree is theirs.
    if (folderFromCommandLine_ && !resubmitted) {
        folderFromCommandLine_ = false;
        if (changeFolderButton && !CurrentGame().forceInstall) changeFolderButton->show();
    }
}

OptionsScreen::ErrorOutcome OptionsScreen::handleInstallError(int code, const std::string& folder,
                                                              bool resubmit) {
    if (acceptEulaButton) acceptEulaButton->setEnabled(agreementRead);
    acceptPending = false;

    const Kestrin::Game& game = CurrentGame();
    QString text = tr("Could not install.") + QLatin1Char('\n');
    switch (code) {
        case 800:
            text = Kestrin::GetInvalidFolderText();
            break;
        case 801:
            text = Kestrin::GetInsufficientSpaceText() + QLatin1Char('\n') +
                   (spaceRequiredLabel ? spaceRequiredLabel->text() : QString());
            break;
        case 802:
            text = Kestrin::GetInsertDiscText(Kestrin::GetProductName());
            break;
        case 803:
            text = Kestrin::GetUpdateDownloadFailedText();
            break;
        case 804:
            text = Kestrin::GetFolderUnusableText();
            break;
        case 805:
            text = Kestrin::GetFolderExistsText(Kestrin::ToQString(game.defaultGameDirName));
            break;
        case 806:
            text = Kestrin::GetNoFolderPermissionText();
            break;
        case 807:
            text = Kestrin::GetInstallDataMissingText(Kestrin::GetProductName());
            break;
        case 808:
            text = Kestrin::GetPathTooLongText(QStringLiteral("1023"));
            break;
        case 2511:
            text = Kestrin::GetOsBelowMinimumText(Kestrin::GetProductName());
            break;
        default:
            text += tr("Invalid installation options. Please try again.");
            break;
    }

    // A folder the Agent cannot use is named, so the player knows which one to change.
    if (code == 800 || code == 804 || code == 806 || code == 808) {
        const QString named =
            folder.empty() ? NativeInstallDir() : QDir::toNativeSeparators(Kestrin::ToQString(folder));
        if (!named.isEmpty()) text += QLatin1Char('\n') + named;
    }

    if (code == 805) {
        Prompt question(text, Prompt::Yes | Prompt::No);
        if (question.exec() != QDialog::Accepted) return ErrorOutcome::ChooseAgain;
        if (resubmit) {
            submitInstallTicket();
            return ErrorOutcome::Done;
        }
        // The same folder goes out again, and its answer is awaited like the first one's; an
        // unattended install still goes on by itself once it is accepted.
        modificationPending = true;
        acceptPending = folderFromCommandLine_;
        Q_EMIT installFolderUpdated(folder);
        return ErrorOutcome::Done;
    }

    Kestrin::WriteLauncherLog("[OptionsScreen] Error [%d] occurred: %s...\n", code,
                              text.toUtf8().constData());
    if (Kestrin::MainWindowInstance && game.migrate) Kestrin::MainWindowInstance->hide();
    Sound::PlayOnce(":InstallFailed.wav", 100);
    Prompt error(text, Prompt::Ok);
    error.exec();
    return ErrorOutcome::ChooseAgain;
}

void OptionsScreen::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_A:
        case Qt::Key_C:
            if (eulaBrowser) {
                // The engine takes its keys on a widget of its own inside the view.
                QWidget* target = eulaBrowser->focusProxy() ? eulaBrowser->focusProxy() : eulaBrowser;
                QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(),
                               event->isAutoRepeat(), ushort(event->count()));
                QCoreApplication::sendEvent(target, &copy);
                event->accept();
                return;
            }
            break;
        default:
            break;
    }
    Screen::keyPressEvent(event);
}

void OptionsScreen::showEvent(QShowEvent* event) {
    Screen::showEvent(event);
    // A page that loaded while the screen was hidden is measured once it is on the screen.
    if (agreementLoaded_ && !fitDecided_) QTimer::singleShot(0, this, &OptionsScreen::checkAgreementFits);
}

void OptionsScreen::checkAgreementFits() {
    if (fitDecided_ || !agreementLoaded_ || !eulaBrowser || !eulaBrowser->isVisible()) return;
    // Asked of the page itself: the view's own figures may still be those of the empty page it
    // showed before the agreement.
    OptionsScreen* self = this;
    eulaBrowser->page()->runJavaScript(
        QStringLiteral("[document.documentElement.scrollHeight, window.innerHeight]"),
        [self, alive = alive_](const QVariant& result) {
            if (!*alive || self->fitDecided_) return;
            const QVariantList figures = result.toList();
            const double contents = figures.value(0).toDouble();
            const double viewport = figures.value(1).toDouble();
            if (figures.size() != 2 || viewport <= 0) {
                // Not laid out yet: the poll asks again.
                if (!self->scrollPoll_.isActive()) self->scrollPoll_.start();
                return;
            }
            self->fitDecided_ = true;
            if (contents <= viewport) {
                self->scrollPoll_.stop();
                self->onEulaRead();
                self->agreeTextCleared_ = true;
                if (self->agreeLabel) self->agreeLabel->setText(QString());
                return;
            }
            if (!self->scrollPoll_.isActive()) self->scrollPoll_.start();
        });
}

void OptionsScreen::askAgreementAtEnd() {
    if (!eulaBrowser || !eulaBrowser->isVisible()) return;
    // Asked of the page itself, as the fit is: the view's own scroll position can stay at the top
    // while the page scrolls (a software-drawn view may never report the page's scrolling), so
    // an agreement read to its end would never count as read.
    OptionsScreen* self = this;
    eulaBrowser->page()->runJavaScript(
        QStringLiteral("[window.scrollY, window.innerHeight, document.documentElement.scrollHeight]"),
        [self, alive = alive_](const QVariant& result) {
            // A later answer after the end was seen, or one of a screen that is gone, counts no more.
            if (!*alive || !self->scrollPoll_.isActive()) return;
            const QVariantList figures = result.toList();
            if (figures.size() != 3) return;
            const double position = figures.value(0).toDouble();
            const double viewport = figures.value(1).toDouble();
            const double contents = figures.value(2).toDouble();
            if (viewport <= 0 || position + viewport < contents - 1.0) return;
            self->scrollPoll_.stop();
            Q_EMIT self->eulaRead();
        });
}

void OptionsScreen::pollScrollPosition() {
    if (!fitDecided_) {
        checkAgreementFits();
        return;
    }
    askAgreementAtEnd();
}
