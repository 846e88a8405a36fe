// The dialogs as a user meets them: each product's dialogs on an X server under English, German
// and Turkish, with the product's pictures, fonts and translations, answered by pointer clicks,
// and a screenshot of each under test-artifacts/launcher/.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QtTest/QTest>
#include <cstdlib>
#include <memory>

#include "Launcher/Core/Game.h"
#include "Launcher/Dialogs/ConnectionInfoDialog.h"
#include "Launcher/Dialogs/DownloaderPreferenceDialog.h"
#include "Launcher/Dialogs/LanguageSelectionDialog.h"
#include "Launcher/Dialogs/MinimumSpecificationsDialog.h"
#include "Launcher/Dialogs/testdata/DialogTestSupport.h"
#include "Launcher/Forms/Forms.h"
#include "Launcher/Widgets/PushButton.h"

namespace {

using DialogTest::kBound;

struct Locale {
    const char* code;    // the launcher's
    const char* qtForm;  // Qt's
    QString ok;          // the OK caption in capitals
    QString downloaderTitle;
};

const Locale kLocales[] = {
    {"enUS", "en_US", QStringLiteral("OK"), QStringLiteral("Downloader Preferences")},
    {"deDE", "de_DE", QStringLiteral("OK"), QStringLiteral("Downloader-Einstellungen")},
    {"trTR", "tr_TR", QStringLiteral("TAMAM"), QStringLiteral("İndirici tercihleri")},
};

void Pointer(const std::string& actions) {
    const std::string command = std::string(XDOTOOL_PROGRAM) + " " + actions;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Moves the pointer onto the widget (its centre unless told) and clicks there, as the user does.
void ClickOn(const QWidget* widget, QPoint at = QPoint(-1, -1)) {
    const QPoint centre = widget->mapToGlobal(at.x() < 0 ? widget->rect().center() : at);
    // From outside every dialog first: a pointer already resting there would bring no enter event.
    Pointer("mousemove --sync 5 5");
    Pointer("mousemove --sync " + std::to_string(centre.x()) + " " + std::to_string(centre.y()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget->underMouse(); }, kBound))
        << widget->objectName().toStdString();
    Pointer("click 1");
}

void Show(QDialog& dialog) {
    dialog.move(200, 150);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
}

void ClickAndWaitClosed(QDialog& dialog, const char* button) {
    auto* target = dialog.findChild<QVPushButton*>(QLatin1String(button));
    ASSERT_NE(target, nullptr) << button;
    ClickOn(target);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, kBound)) << button;
}

// The product current, its fonts registered and the launcher's and Qt's translations of the
// locale installed, as the UI controller sets them up.
class Session {
public:
    Session(const char* product, const Locale& locale) {
        DialogTest::UseProduct(product);
        Kestrin::GetCurrentGame()->uiLocale = locale.code;
        Kestrin::GetCurrentProductSpecific()->RegisterFonts();
        QLocale::setDefault(QLocale(QLatin1String(locale.qtForm)));
        EXPECT_TRUE(launcher.load(QStringLiteral(":/loc/") + QLatin1String(locale.qtForm)));
        QCoreApplication::installTranslator(&launcher);
    }
    ~Session() {
        QCoreApplication::removeTranslator(&launcher);
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        Kestrin::GameRegistry::Teardown();
    }

private:
    QVTranslator launcher;
};

// Saves the screenshot and checks the dialog has its background picture: a translucent dialog
// paints none of its own, so without one the form's texts would stand on the desktop.
void SaveShot(QDialog& dialog, const QString& name) {
    WidgetTest::SaveShot(&dialog, name);
    const QImage shot = dialog.grab().toImage();
    EXPECT_GE(qAlpha(shot.pixel(12, shot.height() / 2)), 200) << name.toStdString();
}

QString Shot(const char* product, const Locale& locale, const char* dialog) {
    return QStringLiteral("dialogs-%1-%2-%3")
        .arg(QLatin1String(product), QLatin1String(locale.code), QLatin1String(dialog));
}

class DialogsEndToEnd : public ::testing::TestWithParam<const char*> {};

TEST_P(DialogsEndToEnd, EachDialogShowsInTheProductsStyleAndAnswersThePointer) {
    // The offscreen platform the logic tests chose must not follow the run onto the X server.
    ::unsetenv("QT_QPA_PLATFORM");
    ON_X_SERVER();
    if (::access(XDOTOOL_PROGRAM, X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
    const char* product = GetParam();
    for (const Locale& locale : kLocales) {
        SCOPED_TRACE(locale.code);
        Session session(product, locale);

        {
            DownloaderPreferenceDialog dialog;
            dialog.setPreferences(false, true, true, false);
            EXPECT_EQ(dialog.windowTitle(), locale.downloaderTitle);
            Show(dialog);
            auto* peer = dialog.findChild<QCheckBox*>(QStringLiteral("enablePeerCheckbox"));
            ASSERT_NE(peer, nullptr);
            ClickOn(peer, QPoint(8, peer->height() / 2));
            ASSERT_TRUE(QTest::qWaitFor([&] { return peer->isChecked(); }, kBound));
            EXPECT_EQ(dialog.findChild<QVPushButton*>(QStringLiteral("okButton"))->text(), locale.ok);
            SaveShot(dialog, Shot(product, locale, "downloader"));
            ClickAndWaitClosed(dialog, "okButton");
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_TRUE(dialog.isChanged());
            EXPECT_TRUE(dialog.p2pEnabled());
        }
        {
            ConnectionInfoDialog dialog;
            ConnectionInfo info;
            info.total = 14500000000;
            info.completed = 0.4215;
            info.downloaded = 6100000000;
            info.downloadRate = 2300000;
            info.localAddress = QStringLiteral("192.168.1.20");
            info.p2pDownloaded = 4000000000;
            info.p2pDownloadRate = 1500000;
            info.directDownloaded = 2100000000;
            info.directDownloadRate = 800000;
            info.uploaded = 900000000;
            info.uploadRate = 250000;
            dialog.setConnectionInfo(info);
            Show(dialog);
            EXPECT_TRUE(
                dialog.findChild<QLabel*>(QStringLiteral("completed"))->text().contains(QLatin1String("42")));
            SaveShot(dialog, Shot(product, locale, "connection"));
            ClickAndWaitClosed(dialog, "okButton");
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        }
        {
            MinimumSpecificationsDialog dialog(true);
            dialog.addFailedCheck(QStringLiteral("WindowsRequiredProcessor"));
            dialog.addFailedCheck(QStringLiteral("WindowsVistaRequiredMemory"));
            Show(dialog);
            SaveShot(dialog, Shot(product, locale, "minimum-specifications"));
            ClickAndWaitClosed(dialog, "okButton");
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        }
        if (std::string(product) == "DRV") {
            LanguageSelectionDialog dialog(nullptr, {"deDE"}, {"enUS", "deDE", "frFR", "esES", "itIT"},
                                           {"deDE"});
            Show(dialog);
            QCheckBox* french = nullptr;
            for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
                if (box->property("localestr").toString() == QLatin1String("frFR")) french = box;
            ASSERT_NE(french, nullptr);
            // On its box: a check box wider than its text takes clicks on the box and text only.
            ClickOn(french, QPoint(8, french->height() / 2));
            ASSERT_TRUE(QTest::qWaitFor([&] { return french->isChecked(); }, kBound));
            SaveShot(dialog, Shot(product, locale, "languages"));
            ClickAndWaitClosed(dialog, "okButton");
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            std::vector<std::string> chosen;
            dialog.selectedLanguages(chosen);
            EXPECT_EQ(chosen, (std::vector<std::string>{"deDE", "frFR"}));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Products, DialogsEndToEnd, ::testing::Values("T2", "DRV", "M3"));

}  // namespace
