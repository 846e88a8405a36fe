// The install screen on each product's form: the install button that asks once, the skin's
// background rule, and the manual link with its sound; drawn and clicked on a real X server once.
#include "Launcher/Screens/InstallScreen.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Launcher/Core/Game.h"
#include "Launcher/Forms/Forms.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Sound/Sound.h"
#include "Launcher/Widgets/FramelessDialog.h"
#include "Platform/Carbon/MemoryDevice.h"
#include "WidgetTestSupport.h"

namespace {

namespace Carbon = Vexmoor::Platform::Carbon;

// Handed to the test WAV and looked for as the first byte of a played buffer, which ties the
// recorded output to this sound.
constexpr uint8_t kLinkSound = 0x5a;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One product current with its resource root, a recording "xdg-open" first on the PATH and the
// interface sounds played into memory.
class InstallScreenTest : public ::testing::Test {
protected:
    // Prepares everything outside the screen that a test touches: a private folder, the PATH, the
    // sound output, the skin index and the current product. DRV is the product unless a test calls
    // Use() again.
    void SetUp() override {
        WidgetTest::App();
        std::string pattern = (std::filesystem::temp_directory_path() / "installscreen-XXXXXX").string();
        // mkdtemp writes the final name into the pattern itself, so the folder is read back from
        // it afterwards.
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        folder_ = pattern;
        std::filesystem::create_directories(folder_ + "/bin");
        opened_ = folder_ + "/opened";
        // The script appends its first argument as one line for each call, so the record shows
        // both which link was opened and how often.
        std::ofstream(folder_ + "/bin/xdg-open") << "#!/bin/sh\necho \"$1\" >> '" << opened_ << "'\n";
        std::filesystem::permissions(folder_ + "/bin/xdg-open", std::filesystem::perms(0755));
        savedPath_ = ::getenv("PATH") ? ::getenv("PATH") : "";
        ::setenv("PATH", (folder_ + "/bin:" + savedPath_).c_str(), 1);
        device_ = std::make_shared<Carbon::MemoryDevice>();
        Carbon::SetOutputDevicesForTesting({device_});
        Kestrin::SetDynamicSkinIndex(0);
        Use("DRV", "/drv");
    }
    void TearDown() override {
        // Sound is shut down before its memory device is taken away, so nothing is still playing
        // into it.
        Sound::Shutdown();
        Carbon::ClearOutputDevicesForTesting();
        ::setenv("PATH", savedPath_.c_str(), 1);
        Kestrin::SetDynamicSkinIndex(0);
        Kestrin::GameRegistry::Teardown();
        QDir::setSearchPaths(QStringLiteral("kestrin"), QStringList());
        std::filesystem::remove_all(folder_);
    }
    // Makes another product current, also in the middle of a test. The registry is torn down
    // first, so no game state carries over from the product before.
    static void Use(const char* code, const char* root) {
        Kestrin::GameRegistry::Teardown();
        Kestrin::InstallProductSpecificFactory();
        Kestrin::GameRegistry::Instance().SetCurrentProductCode(code);
        Kestrin::Game* game = Kestrin::GetCurrentGame();
        game->uiLocale = game->gameLocale = "enUS";
        // The search path is emptied before the new root goes in. Otherwise a form could still be
        // found under the previous product's root.
        QDir::setSearchPaths(QStringLiteral("kestrin"), QStringList());
        Kestrin::AddResourceSearchPath(root);
    }
    static QWidget* Background(InstallScreen& screen) {
        return screen.findChild<QWidget*>("backgroundWidget");
    }
    static QPushButton* Button(InstallScreen& screen, const char* name) {
        return screen.findChild<QPushButton*>(name);
    }

    std::string folder_, opened_, savedPath_;
    std::shared_ptr<Carbon::MemoryDevice> device_;
};

// Runs the same round on three products' forms, since each brings its own buttons and the screen
// finds them only by name.
TEST_F(InstallScreenTest, InstallAsksOnceUntilASetupErrorGivesTheButtonBack) {
    for (const auto& [code, root] : {std::pair{"DRV", "/drv"}, {"T2", "/tx2"}, {"M3", "/m3"}}) {
        SCOPED_TRACE(code);
        Use(code, root);
        InstallScreen screen;
        EXPECT_EQ(screen.getScreenType(), 0);
        QPushButton* install = Button(screen, "installButton");
        ASSERT_NE(install, nullptr);
        ASSERT_NE(Button(screen, "manualButton"), nullptr);
        ASSERT_NE(Button(screen, "exitButton"), nullptr);
        EXPECT_EQ(screen.getDefaultButton(), install);
        QSignalSpy asked(&screen, &InstallScreen::userRequestedInstall);
        install->click();
        // The first click has disabled the button, and Qt ignores click() on a disabled one, so
        // the count stays at 1.
        install->click();
        EXPECT_EQ(asked.count(), 1);
        EXPECT_FALSE(install->isEnabled());
        screen.onInstallSetupError();
        EXPECT_TRUE(install->isEnabled());
        // The second request proves that the button really works again after the error, not merely
        // that it looks enabled.
        install->click();
        EXPECT_EQ(asked.count(), 2);

        QSignalSpy exit(&screen, &InstallScreen::userRequestedExit);
        Button(screen, "exitButton")->click();
        EXPECT_EQ(exit.count(), 1);
    }
}

TEST_F(InstallScreenTest, CaptionsComeTranslatedInCapitals) {
    struct Case {
        const char* locale;
        const char* install;
        const char* manual;
        const char* exit;
    };
    const Case cases[] = {{"en_US", "INSTALL", "MANUAL", "EXIT"},
                          {"de_DE", "INSTALLIEREN", "HANDBUCH", "BEENDEN"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        QVTranslator translator;
        ASSERT_TRUE(translator.load(c.locale, ":/loc"));
        // Installed before the screen is built, because the captions are read straight after
        // construction with no later re-translation.
        QCoreApplication::installTranslator(&translator);
        InstallScreen screen;
        EXPECT_EQ(Button(screen, "installButton")->text(), c.install);
        EXPECT_EQ(Button(screen, "manualButton")->text(), c.manual);
        EXPECT_EQ(Button(screen, "exitButton")->text(), c.exit);
        // Removed at the end of each round, so the next locale is not looked up on top of this
        // one.
        QCoreApplication::removeTranslator(&translator);
    }
}

// Checks that the sheet holds the current skin's rule once and the other's not at all, whatever
// the order of changes and whichever method is called.
TEST_F(InstallScreenTest, TheSkinsBackgroundRuleIsThereExactlyOnce) {
    InstallScreen screen;
    QWidget* background = Background(screen);
    ASSERT_NE(background, nullptr);
    const QString image0 = background->property("image0").toString();
    const QString image1 = background->property("image1").toString();
    // Both texts must be non-empty, or counting them in the sheet below would prove nothing.
    ASSERT_FALSE(image0.isEmpty());
    ASSERT_FALSE(image1.isEmpty());
    struct Step {
        int skin;
        bool viaSlot;
    };
    // The steps mix real changes with repeats: the first repeats the skin set at construction and
    // the last repeats skin 1. A repeat would show a rule being appended twice.
    for (const Step& step : {Step{0, false}, Step{1, true}, Step{0, true}, Step{1, false}, Step{1, true}}) {
        SCOPED_TRACE(step.skin);
        Kestrin::SetDynamicSkinIndex(step.skin);
        if (step.viaSlot)
            screen.onDynamicSkinIndexChanged();
        else
            screen.retranslate();
        const QString sheet = background->styleSheet();
        EXPECT_EQ(sheet.count(image0), step.skin == 0 ? 1 : 0) << sheet.toStdString();
        EXPECT_EQ(sheet.count(image1), step.skin == 0 ? 0 : 1) << sheet.toStdString();
        // The form's own base rule stays in front, as only the picture rules are removed and the
        // new one goes to the end.
        EXPECT_TRUE(sheet.startsWith("QWidget#backgroundWidget { background: transparent; }"));
    }
}

// Builds two variants of the DRV form, each with one picture property cut out, and holds them and
// the M3 form to the same rule: a skin change leaves the sheet exactly as it was.
TEST_F(InstallScreenTest, AFormWithoutBothPicturesKeepsItsSheet) {
    const std::string form = ReadFile(VEXMOOR_SOURCE_DIR "/Launcher/Resources/drv/InstallScreen.ui");
    auto without = [&](const char* property) {
        std::string text = form;
        // Cuts from the property's opening tag to the end of its first closing tag, so the rest of
        // the form, the other picture included, stays as it is.
        const size_t at = text.find(std::string("<property name=\"") + property + "\"");
        const size_t end = text.find("</property>", at) + std::string("</property>").size();
        text.erase(at, end - at);
        return std::vector<uint8_t>(text.begin(), text.end());
    };
    WidgetTest::Resources forms({{"uitest-no0/InstallScreen.ui", without("image0")},
                                 {"uitest-no1/InstallScreen.ui", without("image1")}});
    ASSERT_TRUE(forms.ok());
    for (const char* root : {"/uitest-no0", "/uitest-no1", "/m3"}) {
        SCOPED_TRACE(root);
        QDir::setSearchPaths(QStringLiteral("kestrin"), QStringList());
        Kestrin::AddResourceSearchPath(root);
        InstallScreen screen;
        QWidget* background = Background(screen);
        ASSERT_NE(background, nullptr);
        // Skin 1 comes first because the screen was built with skin 0, so both rounds are real
        // changes. Ending on 0 also gives the next root the same start.
        for (int skin : {1, 0}) {
            Kestrin::SetDynamicSkinIndex(skin);
            const QString before = background->styleSheet();
            screen.onDynamicSkinIndexChanged();
            EXPECT_EQ(background->styleSheet(), before);
        }
    }
}

TEST_F(InstallScreenTest, ManualPlaysTheLinkSoundAndOpensTheManual) {
    WidgetTest::Resources sounds({{"ExternalLink.wav", WidgetTest::Wav(kLinkSound)}});
    ASSERT_TRUE(sounds.ok());
    InstallScreen screen;
    QPushButton* manual = Button(screen, "manualButton");
    ASSERT_NE(manual, nullptr);
    // Sets the hover state by hand, since click() moves no pointer. Without it the check that the
    // click clears the state would pass on its own.
    manual->setAttribute(Qt::WA_UnderMouse, true);
    manual->click();
    EXPECT_FALSE(manual->testAttribute(Qt::WA_UnderMouse));
    // Waits for the sound instead of looking once. The predicate skips empty buffers before it
    // reads their first byte.
    EXPECT_TRUE(device_->WaitFor(
        [](const std::vector<Carbon::MemoryEvent>& events) {
            for (const Carbon::MemoryEvent& e : events)
                if (e.kind == Carbon::MemoryEvent::Kind::Buffer && !e.bytes.empty() &&
                    e.bytes[0] == kLinkSound)
                    return true;
            return false;
        },
        60000));
    // The browser is another process: its record appears when it has run.
    const std::string link = Kestrin::GetProductLink(5).toStdString();
    // An empty link would be found in any text, even an empty record, and the wait below would end
    // at once.
    ASSERT_FALSE(link.empty());
    // Polls every 10 ms for at most 60 s and stops as soon as the link appears, so only a failing
    // run takes the full time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ReadFile(opened_).find(link) == std::string::npos && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Comparing the whole record, not just searching it, also shows that the manual was opened
    // exactly once.
    EXPECT_EQ(ReadFile(opened_), link + "\n");
}

TEST_F(InstallScreenTest, OnTheXServerAClickOnInstallAsksForTheInstall) {
    // When this returns true, the present process leaves the rest of the test alone.
    if (WidgetTest::RerunOnXServer()) return;
    for (int skin : {0, 1}) {
        // Set before the screen is made, so the constructor already picks this skin's background
        // and no change signal is needed.
        Kestrin::SetDynamicSkinIndex(skin);
        InstallScreen screen;
        screen.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
        QSignalSpy asked(&screen, &InstallScreen::userRequestedInstall);
        QPushButton* install = Button(screen, "installButton");
        ASSERT_NE(install, nullptr);
        // Sends mouse press and release events to the shown button, unlike the other tests, which
        // call click() directly. The window must be exposed first, hence the wait above.
        QTest::mouseClick(install, Qt::LeftButton);
        EXPECT_EQ(asked.count(), 1);
        EXPECT_FALSE(install->isEnabled());
        WidgetTest::SaveShot(&screen, QStringLiteral("install-screen-skin%1").arg(skin));
    }
}

}  // namespace
