/*
 * Drives the game preference dialog through its real form and checks the settings files it leaves
 * on disk. The fixture gives each test a temporary game folder, a fresh product record and the DRV
 * form. Tests write Config.cfg before they build a dialog, since the constructor reads the
 * settings, then operate the widgets and read the run-once file back. The processor answer, the
 * product registry and the resource search path are shared by the whole process, so TearDown()
 * resets them.
 */
#include "Launcher/Dialogs/GamePreferenceDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Launcher/Core/Game.h"
#include "Launcher/Core/SystemInfo.h"
#include "Launcher/Forms/Forms.h"
#include "Launcher/Forms/Prompt.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Widgets/PushButton.h"
#include "WidgetTestSupport.h"

namespace {

// Gives an empty string when the file does not exist, so RunOnce() can be printed in a failure
// message even if nothing was written.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The DRV record on a game folder of its own; the DRV form answers bare resource names.
class GamePreferences : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object has to exist before any widget is created.
        WidgetTest::App();
        ASSERT_TRUE(folder.isValid());
        UseProduct("DRV");
        // Known only now, because the temporary folder gets a new path for each test.
        cfg = folder.path().toStdString() + "/Cfg";
        std::filesystem::create_directories(cfg);
    }
    void TearDown() override {
        // Undoes the 0 or 1 that a test may have set, so that its processor does not carry over
        // into the next test.
        Kestrin::SetProcessor64BitSeam(-1);
        Kestrin::GameRegistry::Teardown();
        QDir::setSearchPaths(QStringLiteral("kestrin"), QStringList());
    }
    void UseProduct(const char* code) {
        // Also called in the middle of a test: the old record is dropped first, so the new one
        // starts without the state of the previous round. In the loops it follows WriteConfig(),
        // with the new file already in place.
        Kestrin::GameRegistry::Teardown();
        Kestrin::InstallProductSpecificFactory();
        Kestrin::GameRegistry::Instance().SetCurrentProductCode(code);
        Kestrin::GetCurrentGame()->gamePath = folder.path().toStdString();
        Kestrin::GetCurrentGame()->gameLocale = "enUS";
        Kestrin::GetCurrentGame()->uiLocale = "enUS";
        // Emptied before the path is added, so repeated calls do not pile up search paths. The DRV
        // form is used for the other product codes too.
        QDir::setSearchPaths(QStringLiteral("kestrin"), QStringList());
        Kestrin::AddResourceSearchPath("/drv");
    }
    void WriteConfig(const std::string& text) { std::ofstream(cfg + "/Config.cfg") << text; }
    std::string RunOnce() { return ReadFile(cfg + "/RunOnce_Launcher.cfg"); }
    bool HasRunOnce() { return std::filesystem::exists(cfg + "/RunOnce_Launcher.cfg"); }

    // Uses EXPECT because ASSERT works only in functions returning void; a missing widget is
    // reported by name and null is returned.
    template <typename T>
    static T* Find(QWidget& dialog, const char* name) {
        T* widget = dialog.findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Answers the question the reset asks, once it is asked.
    static void AnswerPrompt(bool yes) {
        // Must be called before the click that opens the prompt: that click does not return until
        // the prompt is answered. The zero timer waits in the queue and fires inside the prompt's
        // own event loop.
        QTimer::singleShot(0, [yes] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (auto* prompt = qobject_cast<Prompt*>(window)) {
                    prompt->findChild<QPushButton*>(yes ? "yesButton" : "noButton")->click();
                    return;
                }
            }
            // Reached when no top-level window is a Prompt, so a question that was never asked
            // fails the test.
            ADD_FAILURE() << "no prompt";
        });
    }

    // Deletes the folder and the settings files in it when the fixture is destroyed.
    QTemporaryDir folder;
    std::string cfg;
};

// Each row pairs a product, a processor and a Config.cfg with the state the widgets must open in.
// Without game settings the graphics box falls to index 0, because the comparison with "D3D11"
// fails, while an empty DRV file gives index 1 from the settings' own default. A 32-bit processor
// turns the 32-bit box on and disables it whatever the settings say.
TEST_F(GamePreferences, OpensOnWhatTheSettingsSay) {
    struct Case {
        const char* label;
        const char* product;
        // Handed to SetProcessor64BitSeam(): 1 for a 64-bit processor, 0 for a 32-bit one.
        int capable;
        const char* config;
        // Index in fullscreenComboBox: 0 windowed, 1 windowed fullscreen, 2 fullscreen.
        int mode;
        bool sound;
        int api;
        bool thirtyTwo;
        bool thirtyTwoEnabled;
    };
    const Case cases[] = {
        // No settings at all (a product without game settings).
        {"none, 64-bit", "T2", 1, "", 2, false, 0, false, true},
        {"none, 32-bit", "T2", 0, "", 2, false, 0, true, false},
        // A fresh DRV folder: the settings' own defaults.
        {"defaults, 64-bit", "DRV", 1, "", 2, false, 1, false, true},
        {"defaults, 32-bit", "DRV", 0, "", 2, false, 1, true, false},
        {"windowed", "DRV", 1, "SET gxWindow \"1\"\nSET gxMaximize \"0\"\n", 0, false, 1, false, true},
        {"maximised", "DRV", 1, "SET gxWindow \"1\"\nSET gxMaximize \"1\"\n", 1, false, 1, false, true},
        {"maximise alone", "DRV", 1, "SET gxWindow \"0\"\nSET gxMaximize \"1\"\n", 2, false, 1, false, true},
        {"sound, D3D9, 32-bit chosen", "DRV", 1,
         "SET Sound_EnableHardware \"1\"\nSET gxApi \"D3D9\"\nSET launchThirtyTwoBitClient \"1\"\n", 2, true,
         0, true, true},
    };
    for (const Case& c : cases) {
        // The file, the record and the processor are set up before the dialog, whose constructor
        // reads them once.
        WriteConfig(c.config);
        UseProduct(c.product);
        Kestrin::SetProcessor64BitSeam(c.capable);
        GamePreferenceDialog dialog(nullptr, {"enUS"}, "enUS");
        EXPECT_EQ(Find<QComboBox>(dialog, "fullscreenComboBox")->currentIndex(), c.mode) << c.label;
        EXPECT_EQ(Find<QCheckBox>(dialog, "soundAccelerationCheckbox")->isChecked(), c.sound) << c.label;
        EXPECT_EQ(Find<QComboBox>(dialog, "graphicsAPIcomboBox")->currentIndex(), c.api) << c.label;
        EXPECT_EQ(Find<QCheckBox>(dialog, "launch32BitCheckbox")->isChecked(), c.thirtyTwo) << c.label;
        EXPECT_EQ(Find<QCheckBox>(dialog, "launch32BitCheckbox")->isEnabled(), c.thirtyTwoEnabled) << c.label;
    }
}

TEST_F(GamePreferences, FormLooksAndLanguageBox) {
    GamePreferenceDialog one(nullptr, {"enUS"}, "enUS");
    // isHidden() tells whether a widget was hidden explicitly. isVisible() would be false for
    // every widget here, as the dialog is never shown.
    EXPECT_TRUE(Find<QComboBox>(one, "languageComboBox")->isHidden());
    // The graphics-interface row is not for this platform.
    EXPECT_TRUE(Find<QComboBox>(one, "graphicsAPIcomboBox")->isHidden());
    EXPECT_TRUE(Find<QWidget>(one, "graphicsAPILabel")->isHidden());
    EXPECT_FALSE(Find<QCheckBox>(one, "soundAccelerationCheckbox")->isHidden());
    EXPECT_EQ(one.windowTitle(), QStringLiteral("Game Preferences"));

    GamePreferenceDialog three(nullptr, {"enUS", "deDE", "frFR"}, "deDE");
    auto* languages = Find<QComboBox>(three, "languageComboBox");
    EXPECT_FALSE(languages->isHidden());
    ASSERT_EQ(languages->count(), 3);
    // The opening language deDE is second in the list, so index 1 is selected instead of the first
    // entry.
    EXPECT_EQ(languages->currentIndex(), 1);
    EXPECT_EQ(languages->itemText(1), QStringLiteral("Deutsch"));
}

TEST_F(GamePreferences, ShowsTheFormInTheLaunchersLanguage) {
    QVTranslator german;
    ASSERT_TRUE(german.load(QStringLiteral(":/loc/de_DE")));
    // Installed before the dialog is built, so the form's texts are translated while it loads. The
    // inner block destroys the dialog before the translator is removed.
    QCoreApplication::installTranslator(&german);
    {
        GamePreferenceDialog dialog(nullptr, {"enUS"}, "enUS");
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Spieleinstellungen"));
        EXPECT_EQ(Find<QPushButton>(dialog, "resetButton")->text(), QStringLiteral("STANDARD"));
        EXPECT_EQ(Find<QComboBox>(dialog, "fullscreenComboBox")->currentText(), QStringLiteral("Vollbild"));
    }
    QCoreApplication::removeTranslator(&german);
}

TEST_F(GamePreferences, EveryButtonOfTheRowHoldsItsCaptionInsideTheDialog) {
    // Through the launcher's translator, which shows the captions in capitals.
    for (const char* locale : {"en_US", "de_DE"}) {
        // Names the locale in any failure below, since both rounds run the same checks.
        SCOPED_TRACE(locale);
        QVTranslator texts;
        ASSERT_TRUE(texts.load(QStringLiteral(":/loc/") + QLatin1String(locale)));
        QCoreApplication::installTranslator(&texts);
        {
            GamePreferenceDialog dialog(nullptr, {"enUS"}, "enUS");
            dialog.show();
            // A null rectangle intersects nothing, so the check passes for the first button.
            QRect previous;
            for (const char* name : {"resetButton", "okButton", "cancelButton"}) {
                auto* button = Find<QPushButton>(dialog, name);
                const int caption = button->fontMetrics().horizontalAdvance(button->text());
                // The dialog pads captions by 24 pixels; asking for 16 leaves some room for
                // differences in measuring.
                EXPECT_GE(button->width(), caption + 16) << name << " " << button->text().toStdString();
                EXPECT_TRUE(dialog.rect().contains(button->geometry())) << name;
                EXPECT_FALSE(previous.intersects(button->geometry())) << name;
                // Each button is compared with the one before it in the row.
                previous = button->geometry();
            }
            WidgetTest::SaveShot(&dialog,
                                 QStringLiteral("GamePreferences-buttons-%1").arg(QLatin1String(locale)));
        }
        QCoreApplication::removeTranslator(&texts);
    }
}

// savePreferences() sets its keys whether or not they changed, so this holds the settings to
// dropping values that are equal to the current ones. The 32-bit key is not in the file, and
// saving "0" for it must still count as no change.
TEST_F(GamePreferences, OkWithoutAChangeWritesNothingNew) {
    WriteConfig(
        "SET gxWindow \"1\"\nSET gxMaximize \"0\"\nSET Sound_EnableHardware \"1\"\nSET gxApi \"D3D9\"\n");
    // On a 32-bit processor the 32-bit box would be forced on and saved as "1", which would be a
    // change.
    Kestrin::SetProcessor64BitSeam(1);
    GamePreferenceDialog dialog(nullptr, {"enUS", "deDE"}, "enUS");
    QSignalSpy changed(&dialog, &GamePreferenceDialog::languageChanged);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    Find<QPushButton>(dialog, "okButton")->click();
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(HasRunOnce()) << RunOnce();
}

// Starts in windowed fullscreen with sound acceleration off and changes both. The graphics
// interface is set again to the same "D3D9" and must not appear in the file.
TEST_F(GamePreferences, OkWritesOnlyWhatChanged) {
    WriteConfig("SET gxWindow \"1\"\nSET gxMaximize \"1\"\nSET gxApi \"D3D9\"\n");
    Kestrin::SetProcessor64BitSeam(1);
    GamePreferenceDialog dialog(nullptr, {"enUS"}, "enUS");
    Find<QComboBox>(dialog, "fullscreenComboBox")->setCurrentIndex(2);
    Find<QCheckBox>(dialog, "soundAccelerationCheckbox")->setChecked(true);
    Find<QPushButton>(dialog, "okButton")->click();
    const std::string written = RunOnce();
    EXPECT_NE(written.find("SET gxWindow \"0\"\n"), std::string::npos) << written;
    EXPECT_NE(written.find("SET Sound_EnableHardware \"1\"\n"), std::string::npos) << written;
    // Fullscreen leaves the maximise setting as it was; unchanged ones are not written.
    EXPECT_EQ(written.find("gxMaximize"), std::string::npos) << written;
    EXPECT_EQ(written.find("gxApi"), std::string::npos) << written;
    EXPECT_EQ(written.find("locale"), std::string::npos) << written;
}

TEST_F(GamePreferences, AnotherLanguageIsWrittenAndToldBeforeTheDialogCloses) {
    GamePreferenceDialog dialog(nullptr, {"enUS", "deDE", "frFR"}, "enUS");
    // One list for both signals records their order, which two separate spies would not show.
    std::vector<std::string> events;
    QObject::connect(&dialog, &GamePreferenceDialog::languageChanged,
                     [&](const std::string& code) { events.push_back("language " + code); });
    QObject::connect(&dialog, &QDialog::accepted, [&] { events.push_back("accepted"); });
    // Index 2 is frFR, the third code handed to the constructor.
    Find<QComboBox>(dialog, "languageComboBox")->setCurrentIndex(2);
    Find<QPushButton>(dialog, "okButton")->click();
    EXPECT_EQ(events, (std::vector<std::string>{"language frFR", "accepted"}));
    EXPECT_NE(RunOnce().find("SET locale \"frFR\"\n"), std::string::npos) << RunOnce();
}

TEST_F(GamePreferences, CancelRejectsAndWritesNothing) {
    GamePreferenceDialog dialog(nullptr, {"enUS", "deDE"}, "enUS");
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    // A real change from the default fullscreen, index 2, so that pressing OK would have had
    // something to write.
    Find<QComboBox>(dialog, "fullscreenComboBox")->setCurrentIndex(0);
    Find<QPushButton>(dialog, "cancelButton")->click();
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_FALSE(HasRunOnce());
}

// Runs the reset once with No and once with Yes from the same starting files. No must leave both
// files and the widgets as they were. Yes must remove Config.cfg, replace the pending gxApi line
// with the opening locale and show the defaults.
TEST_F(GamePreferences, ResetAsksAfterClosingAndOnYesRestoresTheDefaultsAndTheLanguage) {
    Kestrin::SetProcessor64BitSeam(1);
    for (const bool yes : {false, true}) {
        const std::string config = "SET gxWindow \"1\"\nSET Sound_EnableHardware \"1\"\n";
        WriteConfig(config);
        // A pending entry from earlier: it shows whether the reset clears the run-once file as
        // well.
        std::ofstream(cfg + "/RunOnce_Launcher.cfg") << "SET gxApi \"D3D9\"\n";
        UseProduct("DRV");
        GamePreferenceDialog dialog(nullptr, {"enUS", "deDE"}, "deDE");
        // Shown so that the visibility check after the click proves that the dialog was closed.
        dialog.show();
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        // Queued first, because the click below blocks until the prompt is answered.
        AnswerPrompt(yes);
        Find<QPushButton>(dialog, "resetButton")->click();
        EXPECT_EQ(rejected.count(), 1);
        EXPECT_FALSE(dialog.isVisible());
        if (!yes) {
            EXPECT_EQ(ReadFile(cfg + "/Config.cfg"), config);
            EXPECT_EQ(RunOnce(), "SET gxApi \"D3D9\"\n");
            EXPECT_TRUE(Find<QCheckBox>(dialog, "soundAccelerationCheckbox")->isChecked());
            continue;
        }
        EXPECT_FALSE(std::filesystem::exists(cfg + "/Config.cfg"));
        // Compares the whole file: the locale is the one entry left after the reset.
        EXPECT_EQ(RunOnce(), "SET locale \"deDE\"\n");
        EXPECT_FALSE(Find<QCheckBox>(dialog, "soundAccelerationCheckbox")->isChecked());
        EXPECT_EQ(Find<QComboBox>(dialog, "fullscreenComboBox")->currentIndex(), 2);
    }
}

// As a user meets it: the DRV dialog on the X server, changed by pointer clicks and saved, and
// the game's run-once file read back from disk.
TEST_F(GamePreferences, OnScreenChangedAndSavedByPointer) {
    ON_X_SERVER();
    Kestrin::SetProcessor64BitSeam(1);
    GamePreferenceDialog dialog(nullptr, {"enUS", "deDE", "frFR"}, "enUS");
    dialog.show();
    // Pointer events are sent only after the window has really appeared on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    WidgetTest::SaveShot(&dialog, QStringLiteral("GamePreferenceDialog-drv"));
    auto* sound = Find<QCheckBox>(dialog, "soundAccelerationCheckbox");
    // Aimed near the left end, at the box itself: the centre of a wide check box may lie beyond
    // its text, where a click does not toggle it.
    QTest::mouseClick(sound, Qt::LeftButton, Qt::NoModifier, QPoint(9, sound->height() / 2));
    EXPECT_TRUE(sound->isChecked());
    auto* ok = Find<QPushButton>(dialog, "okButton");
    QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_NE(RunOnce().find("SET Sound_EnableHardware \"1\"\n"), std::string::npos) << RunOnce();
}

}  // namespace
