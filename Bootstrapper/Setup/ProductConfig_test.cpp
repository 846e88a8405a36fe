/*
 * Checks channel detection, the names and addresses derived from the channel, the reading of the
 * product locale and the search for an installed game. The ProductConfig tests work on
 * process-wide state, which their fixture puts back after each test. The ProductLocale tests build
 * real archives and bundles in a scratch folder and pass its paths to the functions under test.
 * Most tests run a table of cases, each with its expected result.
 */
#include "Bootstrapper/Setup/ProductConfig.h"

#include <gtest/gtest.h>

#include <string>

#include "System/Prefs/Registry.h"
#include "testdata/SetupTestSupport.h"

namespace {

using namespace Bootstrapper;
using SetupTest::ScratchFolder;

class ProductConfig : public ::testing::Test {
protected:
    // The channel and settings outlive a test, so without this a later test would start with
    // whatever the last case left behind.
    void TearDown() override {
        SetReleaseChannel(kChannelRetail);
        SetProductSettings(ProductSettings());
    }
};

TEST_F(ProductConfig, ChannelFromTheSetupName) {
    struct Case {
        const char* name;
        int32_t channel;
        bool found;
    };
    // Covers each word alone, both test words together, wrong case, empty and null. The last entry
    // holds all three words and pins down that beta is tested before public test.
    const Case cases[] = {
        {"Tharvex II Beta Setup", kChannelBeta, true},
        {"Tharvex II Public Test Setup", kChannelPublicTest, true},
        {"Tharvex II Public Setup", kChannelRetail, false},
        {"Tharvex II Test Setup", kChannelRetail, false},
        {"", kChannelRetail, false},
        {nullptr, kChannelRetail, false},
        {"tharvex ii beta setup", kChannelRetail, false},
        {"Public Beta Test", kChannelBeta, true},
    };
    for (const Case& c : cases) {
        // Starts from a channel that is not the default, so the retail cases pass only if
        // detection really writes retail and does not merely leave the old value.
        SetReleaseChannel(kChannelPublicTest);
        // A null name is replaced for the message, because a null C string must not be streamed.
        EXPECT_EQ(DetectReleaseChannel(c.name), c.found) << (c.name ? c.name : "(null)");
        EXPECT_EQ(GetReleaseChannel(), c.channel) << (c.name ? c.name : "(null)");
    }
}

TEST_F(ProductConfig, ChannelDependentNames) {
    struct Case {
        int32_t channel;
        const char* code;
        const char* prefix;
        const char* option;
        const char* app;
    };
    // Only beta changes the prefix and only public test has a launch option, so each row differs
    // from the retail row in another way.
    const Case cases[] = {
        {kChannelRetail, "BT2R", "t2", "", "Tharvex II Setup.app"},
        {kChannelBeta, "BT2B", "t2_beta", "", "Tharvex II Beta Setup.app"},
        {kChannelPublicTest, "BT2T", "t2", "--ptr", "Tharvex II Public Test Setup.app"},
    };
    for (const Case& c : cases) {
        SetReleaseChannel(c.channel);
        EXPECT_EQ(GetProgramCode(), c.code);
        EXPECT_EQ(GetProductPrefix(), c.prefix);
        EXPECT_EQ(GetChannelLaunchOption(), c.option);
        EXPECT_EQ(GetSetupAppName(), c.app);
    }
}

TEST_F(ProductConfig, PatchServiceAddress) {
    // All three values differ from the defaults, so a label or domain that ignored the settings
    // would show up in the address.
    ProductSettings settings;
    settings.patchServiceDomain = "patch.example.test";
    settings.testLabel = "qa";
    settings.chinaTestLabel = "qa-cn";
    SetProductSettings(settings);
    struct Case {
        int32_t channel;
        const char* locale;
        const char* url;
    };
    // The locale is the label on retail, even for "zhCN". On the other channels it only selects
    // between the two test labels: "ENCN" shows that case is ignored, "zhTW" that other Chinese
    // locales get the general label.
    const Case cases[] = {
        {kChannelRetail, "deDE", "http://deDE.patch.example.test:1119/patch"},
        {kChannelRetail, "zhCN", "http://zhCN.patch.example.test:1119/patch"},
        {kChannelBeta, "deDE", "http://qa.patch.example.test:1119/patch"},
        {kChannelBeta, "zhCN", "http://qa-cn.patch.example.test:1119/patch"},
        {kChannelBeta, "ENCN", "http://qa-cn.patch.example.test:1119/patch"},
        {kChannelPublicTest, "enCN", "http://qa-cn.patch.example.test:1119/patch"},
        {kChannelPublicTest, "zhTW", "http://qa.patch.example.test:1119/patch"},
    };
    for (const Case& c : cases) {
        SetReleaseChannel(c.channel);
        EXPECT_EQ(BuildPatchServiceUrl(c.locale), c.url) << c.channel << " " << c.locale;
    }
    // The channel is still public test from the last case, so the address checked here is built
    // from the default test label and the default domain.
    SetProductSettings(ProductSettings());
    EXPECT_NE(BuildPatchServiceUrl("enUS").find(".invalid:1119/patch"), std::string::npos)
        << "the default names no real host";
}

class ProductLocale : public ::testing::Test {
protected:
    // The ASSERT leaves only this helper; the calling test goes on and fails at its own
    // expectation as well.
    void WriteLocaleFile(const std::string& bytes) {
        ASSERT_TRUE(SetupTest::WriteArchiveFile(scratch_ / "game/Mods/Core.TX2Mod/Base.TX2Data",
                                                {{"ProductLocale.txt", bytes}}, scratch_ / "work"));
    }
    std::string Game() { return scratch_ / "game"; }
    ScratchFolder scratch_;
};

// Writes the low byte first, so U+FEFF comes out as FF FE, the two bytes LocaleOfContent looks
// for.
std::string Utf16(const std::u16string& text) {
    std::string bytes;
    for (char16_t unit : text) {
        bytes += char(unit & 0xFF);
        bytes += char(unit >> 8);
    }
    return bytes;
}

TEST_F(ProductLocale, ReadsUtf16And8BitTexts) {
    struct Case {
        const char* name;
        std::string content;
        const char* locale;
    };
    // Only the form of the text is judged, so "xxXX" is accepted although it names no real locale.
    // The odd-length case has 2 + 8 + 1 bytes, and its last byte must be dropped. The accented
    // letters take two bytes each in UTF-8, so what is left of them is not ASCII and "enUS" stays.
    const Case cases[] = {
        {"UTF-16 with mark", Utf16(u"\uFEFFfrFR"), "frFR"},
        {"UTF-16 with line end", Utf16(u"\uFEFFkoKR\r\n"), "koKR"},
        {"8-bit", "frFR", "frFR"},
        {"8-bit with more", "esMX\nsecond line", "esMX"},
        {"the caller's marker", "xxXX", "xxXX"},
        {"too short", "fr", "enUS"},
        {"empty", "", "enUS"},
        {"no letters", "../x", "enUS"},
        {"UTF-16 without text", Utf16(u"\uFEFF"), "enUS"},
        {"UTF-16 odd length", Utf16(u"\uFEFFdeDE") + "\x01", "deDE"},
        {"UTF-16 not letters", Utf16(u"\uFEFF\u00e9\u00e9\u00e9\u00e9"), "enUS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the archive of the previous case, so a failed write cannot pass with an old
        // locale.
        SetupTest::fs::remove_all(Game());
        WriteLocaleFile(c.content);
        EXPECT_EQ(ReadProductLocale(Game().c_str()), c.locale);
    }
}

TEST_F(ProductLocale, MissingOrBrokenArchiveGivesEnglish) {
    // The three checks stop at successive stages: no archive at all, a file that does not open as
    // an archive, and an archive without the locale file.
    EXPECT_EQ(ReadProductLocale(Game().c_str()), "enUS");
    SetupTest::WriteFile(Game() + "/Mods/Core.TX2Mod/Base.TX2Data", "not an archive at all");
    EXPECT_EQ(ReadProductLocale(Game().c_str()), "enUS");
    SetupTest::fs::remove_all(Game());
    // The entry holds a valid locale under another name, so "deDE" as the result would mean the
    // wrong file was read.
    ASSERT_TRUE(SetupTest::WriteArchiveFile(Game() + "/Mods/Core.TX2Mod/Base.TX2Data",
                                            {{"Other.txt", "deDE"}}, scratch_ / "work"));
    EXPECT_EQ(ReadProductLocale(Game().c_str()), "enUS");
}

TEST_F(ProductLocale, LegacyGameFolderTwoUpWinsOverThePreference) {
    const std::string top = scratch_ / "Games";
    // Cutting the bundle's name, "Installer" and "Tharvex II" from this path leaves top, the
    // folder where the game is looked for first.
    const std::string bundle = top + "/Tharvex II/Installer/Tharvex II Setup.app";
    SetupTest::MakeBundle(bundle, "1.0.0.7");
    const std::string stored = scratch_ / "Elsewhere";
    SetupTest::fs::create_directories(stored + "/Tharvex II.app");
    // Moves the preference store into the scratch folder before anything is written to it.
    Vexmoor::Registry::SetFolders(scratch_ / "prefs", scratch_ / "shared");
    ASSERT_TRUE(Vexmoor::Registry::SetAliasPath(kRetailPrefsKey, kRetailPrefsValue,
                                                Vexmoor::Registry::RootLocalMachine, stored.c_str()));

    // Nothing two up: the preference's folder.
    EXPECT_EQ(FindLegacyGameFolder(bundle), stored);
    // A trailing slash must not use up one of the three cuts.
    EXPECT_EQ(FindLegacyGameFolder(bundle + "/"), stored);
    // The game two up wins.
    SetupTest::fs::create_directories(top + "/Tharvex II.app");
    EXPECT_EQ(FindLegacyGameFolder(bundle), top);
    // The preference's folder no longer holds the game, and nothing is two up: none.
    SetupTest::fs::remove_all(top + "/Tharvex II.app");
    SetupTest::fs::remove_all(stored + "/Tharvex II.app");
    EXPECT_EQ(FindLegacyGameFolder(bundle), "");
    // Removes the stored path and resets the store's folders, so tests that follow do not depend
    // on this scratch folder.
    Vexmoor::Registry::DeleteValue(kRetailPrefsKey, kRetailPrefsValue, Vexmoor::Registry::RootLocalMachine);
    Vexmoor::Registry::SetFolders("", "");
}

}  // namespace
