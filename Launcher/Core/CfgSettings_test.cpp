/*
 * Runs CfgSettings on real files in a temporary game folder made anew for each test. The tests
 * cover which file wins, what is marked for writing back, how odd texts are read, the defaults by
 * locale and processor, and reset. The last one kills a writing process again and again to show
 * that the run-once file stays whole. The defaults depend on the current game and on a processor
 * setting outside the object, so the fixture sets the locale before each test and resets both
 * afterwards.
 */
#include "Launcher/Core/CfgSettings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Launcher/Core/Game.h"

namespace {

namespace fs = std::filesystem;
using Kestrin::CfgSettings;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes the parent folder too, so a test gets its "Cfg" folder by writing the first file into it.
void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class CfgSettingsTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "cfg-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        game_ = pattern;
        Kestrin::GameRegistry::Teardown();
        Kestrin::GetCurrentGame()->gameLocale = "enUS";
    }
    void TearDown() override {
        // The override outlasts any one settings object, so it is taken back here, or the Defaults
        // test would decide what later tests see.
        CfgSettings::SetProcessor64BitSeam(-1);
        Kestrin::GameRegistry::Teardown();
        fs::remove_all(game_);
    }
    fs::path Cfg(const char* name) const { return game_ / "Cfg" / name; }
    // "(none)" tells a missing key from one with an empty value, which GetValue also answers with
    // true.
    std::string Value(CfgSettings& settings, const char* key) {
        char value[100];
        return settings.GetValue(key, value) ? std::string(value) : std::string("(none)");
    }

    fs::path game_;
};

TEST_F(CfgSettingsTest, TheLaunchersFileWinsAndIsWrittenBackAlone) {
    WriteText(Cfg("Config.cfg"), "SET gxWindow \"1\"\nSET gxApi \"D3D9\"\n");
    WriteText(Cfg("RunOnce_Launcher.cfg"), "SET gxWindow \"0\"\n");
    CfgSettings settings(game_.string());
    EXPECT_EQ(Value(settings, "gxWindow"), "0");
    EXPECT_EQ(Value(settings, "gxApi"), "D3D9");
    ASSERT_TRUE(settings.WriteRunOnce());
    // The file comes back though nothing was set: its entry was marked on loading. gxApi came from
    // "Config.cfg", is not marked and so stays out.
    EXPECT_EQ(ReadText(Cfg("RunOnce_Launcher.cfg")), "SET gxWindow \"0\"\n");
    EXPECT_EQ(ReadText(Cfg("Config.cfg")), "SET gxWindow \"1\"\nSET gxApi \"D3D9\"\n");
}

TEST_F(CfgSettingsTest, OnlyChangedValuesAreWritten) {
    WriteText(Cfg("Config.cfg"), "SET gxApi \"D3D9\"\n");
    CfgSettings settings(game_.string());
    EXPECT_TRUE(settings.SetValue("gxApi", "D3D9"));  // as the game has it
    ASSERT_TRUE(settings.WriteRunOnce());
    EXPECT_FALSE(fs::exists(Cfg("RunOnce_Launcher.cfg")));
    EXPECT_TRUE(settings.SetValue("gxApi", "D3D11"));
    EXPECT_FALSE(settings.SetValue("locale", "deDE"));  // a new key: added, answered false
    ASSERT_TRUE(settings.WriteRunOnce());
    // Entries are written in key order, not in the order they were set, so gxApi stands before
    // locale.
    EXPECT_EQ(ReadText(Cfg("RunOnce_Launcher.cfg")), "SET gxApi \"D3D11\"\nSET locale \"deDE\"\n");
}

// The extra file changes the value to D3D11 but neither the spelling nor the mark. SetValue then
// marks the entry, and the line is written with "gxApi", the spelling from "Config.cfg", which was
// read first.
TEST_F(CfgSettingsTest, KeysDifferingInCaseAreOneAndKeepTheirFirstSpelling) {
    WriteText(Cfg("Config.cfg"), "SET gxApi \"D3D9\"\n");
    WriteText(Cfg("RunOnce_Extra.cfg"), "set GXAPI \"D3D11\"\n");
    CfgSettings settings(game_.string());
    EXPECT_EQ(Value(settings, "gxapi"), "D3D11");
    EXPECT_TRUE(settings.SetValue("GxApi", "D3D12"));
    ASSERT_TRUE(settings.WriteRunOnce());
    EXPECT_EQ(ReadText(Cfg("RunOnce_Launcher.cfg")), "SET gxApi \"D3D12\"\n");
}

// Each text becomes a "Config.cfg" of its own and is read back through GetValue, which is why the
// 150-character value comes out as 99. In the "bind" case a tab follows the word, so no setting is
// found. The text with the zero byte is built with its length, 15, since it would otherwise end at
// the zero before the file is written.
TEST_F(CfgSettingsTest, HowTextsRead) {
    const std::string longValue(150, 'v');
    struct Case {
        const char* name;
        std::string text;
        const char* key;
        std::string value;
    } cases[] = {
        {"unquoted as quoted", "SET gxWindow 1\n", "gxWindow", "1"},
        {"a blank ends a quoted value", "SET path \"a b\"\n", "path", "a"},
        {"anything between lines is skipped", "# comment\r\nbind x\tSET\tlocale  frFR junk\n", "locale",
         "(none)"},
        {"the word in any case", "sEt locale frFR", "locale", "frFR"},
        {"a key at the end has an empty value", "SET lonely", "lonely", ""},
        {"a long value is read in part", "SET big \"" + longValue + "\"", "big", longValue.substr(0, 99)},
        {"a zero byte ends the text", std::string("SET a 1\0SET b 2", 15), "b", "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game_ / "Cfg");
        WriteText(Cfg("Config.cfg"), c.text);
        CfgSettings settings(game_.string());
        EXPECT_EQ(Value(settings, c.key), c.value);
    }
    char key[200], value[200];
    const std::string tooLongKey(250, 'k');
    const char* after = CfgSettings::ParseSetLine(("SET " + tooLongKey).c_str(), key, value);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(std::strlen(key), 199u);
    // 250 characters less the 199 that fit in the key.
    EXPECT_EQ(std::strlen(value), 51u);  // the key's remainder becomes the value
    EXPECT_EQ(CfgSettings::ParseSetLine("no settings here", key, nullptr), nullptr);
}

// Nothing is loaded or set before the write, so there is no entry to save, and the file that was
// there goes.
TEST_F(CfgSettingsTest, NoMarkedEntryLeavesNoRunOnceFile) {
    WriteText(Cfg("RunOnce_Launcher.cfg"), "");
    CfgSettings settings(game_.string());
    ASSERT_TRUE(settings.WriteRunOnce());
    EXPECT_FALSE(fs::exists(Cfg("RunOnce_Launcher.cfg")));
    EXPECT_TRUE(fs::is_empty(game_ / "Cfg"));  // no temporary left either
}

// Only zhCN and enCN count as Chinese; enTW is there to show that the rest of the locale does not
// matter. The 32-bit client is the default just when the processor is not 64-bit capable.
TEST_F(CfgSettingsTest, Defaults) {
    struct Case {
        const char* locale;
        int capable;
        const char* window;
        const char* maximize;
        const char* overrideArchive;
        const char* thirtyTwoBit;
    } cases[] = {
        {"enUS", 1, "0", "0", "(none)", "0"}, {"zhCN", 1, "1", "1", "1", "0"},
        {"enCN", 1, "1", "1", "1", "0"},      {"enTW", 1, "0", "0", "(none)", "0"},
        {"enUS", 0, "0", "0", "(none)", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + std::to_string(c.capable));
        Kestrin::GetCurrentGame()->gameLocale = c.locale;
        CfgSettings::SetProcessor64BitSeam(c.capable);
        // A new object for each case, made after the locale and processor are set, because an
        // object applies its defaults once, when it loads.
        CfgSettings settings(game_.string());
        EXPECT_EQ(Value(settings, "gxWindow"), c.window);
        EXPECT_EQ(Value(settings, "gxMaximize"), c.maximize);
        EXPECT_EQ(Value(settings, "overridearchive"), c.overrideArchive);
        EXPECT_EQ(Value(settings, "launchThirtyTwoBitClient"), c.thirtyTwoBit);
        EXPECT_EQ(Value(settings, "gxApi"), "D3D11");
        EXPECT_EQ(Value(settings, "Sound_EnableHardware"), "0");
        // Defaults are not written.
        ASSERT_TRUE(settings.WriteRunOnce());
        EXPECT_FALSE(fs::exists(Cfg("RunOnce_Launcher.cfg")));
    }
    // A file's value beats the default.
    WriteText(Cfg("Config.cfg"), "SET gxApi D3D9");
    CfgSettings settings(game_.string());
    EXPECT_EQ(Value(settings, "gxApi"), "D3D9");
}

// "runonce_alpha.CFG" matches in any case and sorts before "RunOnce_Launcher.cfg", a before l, so
// deDE wins at first. Reset leaves the alpha file in place: its frFR shows through afterwards, and
// gxApi falls back to the default.
TEST_F(CfgSettingsTest, ResetDeletesTheTwoFilesAndLoadsAgain) {
    WriteText(Cfg("Config.cfg"), "SET gxApi D3D9");
    WriteText(Cfg("RunOnce_Launcher.cfg"), "SET locale deDE");
    WriteText(Cfg("runonce_alpha.CFG"), "SET locale frFR");
    CfgSettings settings(game_.string());
    EXPECT_EQ(Value(settings, "locale"), "deDE");  // later in name order, letters of any case
    settings.Reset();
    EXPECT_FALSE(fs::exists(Cfg("Config.cfg")));
    EXPECT_FALSE(fs::exists(Cfg("RunOnce_Launcher.cfg")));
    EXPECT_EQ(Value(settings, "locale"), "frFR");
    EXPECT_EQ(Value(settings, "gxApi"), "D3D11");
}

// With a plain file named "Cfg" the folder cannot be made, so the temporary file cannot be opened
// and the write answers false.
TEST_F(CfgSettingsTest, AnUnwritableFolderFailsTheWrite) {
    WriteText(game_ / "Cfg", "a file where the folder belongs");
    CfgSettings settings(game_.string());
    settings.SetValue("locale", "deDE");
    EXPECT_FALSE(settings.WriteRunOnce());
}

// Killed at any moment while it writes, the run-once file is the old one or the new one, whole.
TEST_F(CfgSettingsTest, AKilledWriteLeavesAWholeFile) {
    // Long values of a single letter make a cut or mixed file easy to tell from a whole one.
    // SetValue does not shorten them, so the child's files match these texts byte for byte.
    const std::string first = "SET locale \"" + std::string(3000, 'a') + "\"\n";
    const std::string second = "SET locale \"" + std::string(3000, 'b') + "\"\n";
    WriteText(Cfg("RunOnce_Launcher.cfg"), first);
    for (int round = 0; round < 20; ++round) {
        const pid_t child = fork();
        // The child loops until it is killed, so it never returns into the test framework. A
        // ".new" file left by a killed child does no harm to the next: its name does not match
        // "RunOnce*.cfg", and the next write opens it empty.
        if (child == 0) {
            CfgSettings settings(game_.string());
            for (int i = 0;; ++i) {
                settings.SetValue("locale", std::string(3000, i % 2 ? 'a' : 'b').c_str());
                settings.WriteRunOnce();
            }
        }
        // Waits of 1 to 7 milliseconds let the kill fall at different points of the loading and
        // writing.
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + round % 7));
        kill(child, SIGKILL);
        // Waiting for the child's end makes sure that it is no longer writing when the file is
        // read.
        waitpid(child, nullptr, 0);
        const std::string now = ReadText(Cfg("RunOnce_Launcher.cfg"));
        // Either text may be found: a child killed before its first rename leaves what the round
        // before it left.
        ASSERT_TRUE(now == first || now == second) << round << ": " << now.size() << " bytes";
    }
}

}  // namespace
