/*
 * Runs SetLanguage, CompareVersion and the blueprint form of CompareComponentVersion over tables
 * of inputs and checks the severity, message and output of each row. File versions come from a map
 * in memory, which FakeReader searches with the path the check has built, while the component test
 * writes a real component XML into the fixture's folder. The map is shared state, so the test that
 * fills it also empties it. Expected messages are localisation keys in braces with the versions
 * already filled in.
 */
#include "Agent/ProductSpecific/VersionChecks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "Agent/ProductSpecific/PatcherTestSupport.h"
#include "Packages/Version/ComponentLocator.h"

namespace {

namespace fs = std::filesystem;
using patcher_test::PatcherTest;

// Installed versions by the path the check reads.
std::map<std::string, FourPartVersion>& FakeVersions() {
    // Built on first use and handed out by reference, so the test and FakeReader work on the same
    // map.
    static std::map<std::string, FourPartVersion> versions;
    return versions;
}

// VersionReader is a plain function pointer and cannot capture anything, which is why the versions
// sit in a shared map. The key has to equal the finished path: folder "\\game" with
// "Data\\game.exe" is looked up as "/game/Data/game.exe".
bool FakeReader(const char* path, int32_t* parts) {
    const auto found = FakeVersions().find(path);
    // An unknown path reports failure and leaves the parts untouched; the "missing.app" row
    // depends on this.
    if (found == FakeVersions().end()) return false;
    for (int i = 0; i < 4; ++i) parts[i] = found->second.parts[i];
    return true;
}

}  // namespace

// A value that is too short fails but is still stored: "enU" gives an error and the language
// "enU", and three blanks give an error and an empty language.
TEST(SetLanguageTest, FourCharactersAfterBlanks) {
    struct Case {
        const char* value;
        bool ok;
        const char* language;
    };
    const Case cases[] = {
        {"enUS", true, "enUS"}, {"  deDE", true, "deDE"}, {"enU", false, "enU"},
        {"", false, ""},        {"frFRx", true, "frFR"},  {"   ", false, ""},
    };
    for (const Case& c : cases) {
        // Starting from "old" shows that the output is overwritten on failure too.
        std::string language = "old";
        const InstallerStatus status = SetLanguage(c.value, language);
        EXPECT_EQ(status.Severity() == kSeverityOk, c.ok) << c.value;
        EXPECT_EQ(language, c.language) << c.value;
        if (!c.ok) {
            EXPECT_EQ(status.Code(), 111);
            // The message quotes the value as it was passed, leading blanks included. Only this
            // part of the text is searched for, so more may stand around it.
            EXPECT_NE(status.Message().find(std::string("Locale code not recognized: \"") + c.value + "\"."),
                      std::string::npos);
        }
    }
}

TEST_F(PatcherTest, CompareVersionTable) {
    // The keys use forward slashes although the folder and some values use backslashes, so a row
    // finds its version only after the check has converted the path.
    FakeVersions() = {
        {"/game/Morrik III.app", {{1, 2, 3, 4}}},
        {"/game/Data/game.exe", {{1, 10, 0, 0}}},
        {"/game/plain", {{5, 6, 7, 8}}},
    };
    struct Case {
        const char* value;
        VersionRule rule;
        int32_t severity;
        const char* message;
        const char* sourceVersion;
    };
    const Case cases[] = {
        // A quoted path may hold blanks; the prefix is dropped from the name.
        {"\"$(InstallPath)\\Morrik III.app\" 1.2.3.4 0xFFFFFFFF.0xFFFFFFFF.0xFFFFFFFF.0xFFFFFFFF",
         VersionEqualTo, kSeverityOk, "", "1.2.3.4"},
        // A mask of zeros makes every version 0.0.0.0.
        {"Data\\game.exe 0.0.0.0 0.0.0.0", VersionEqualTo, kSeverityOk, "", "0.0.0.0"},
        // Parts compare as numbers: 1.2 is older than 1.10.
        {"\"Morrik III.app\" 1.10.0.0 -1.-1.-1.-1", VersionLessThan, kSeverityOk, "", "1.2.3.4"},
        {"\"Morrik III.app\" 1.10.0.0 -1.-1.-1.-1", VersionEqualTo, kSeverityError,
         "{Morrik III.appExpectedVersion1.10.0.0ExactlyButYouHaveOlder1.2.3.4}", "1.2.3.4"},
        {"Data\\game.exe 1.2.3.4 -1.-1.-1.-1", VersionEqualTo, kSeverityError,
         "{Data\\game.exeExpectedVersion1.2.3.4ExactlyButYouHaveNewer1.10.0.0}", "1.10.0.0"},
        {"plain 5.6.7.8 -1.-1.-1.-1", VersionLessThan, kSeverityError,
         "{plainExpectedVersion5.6.7.8OrOlderButYouHave5.6.7.8}", "5.6.7.8"},
        {"plain 5.6.7.8 -1.-1.-1.-1", VersionGreaterThanEqual, kSeverityOk, "", "5.6.7.8"},
        {"plain 5.6.7.9 -1.-1.-1.-1", VersionGreaterThanEqual, kSeverityError,
         "{plainExpectedVersion5.6.7.9OrNewerButYouHave5.6.7.8}", "5.6.7.8"},
        {"plain 5.6.7.8 -1.-1.-1.-1", VersionNotEqualTo, kSeverityError, "{plainNotExpectingVersion5.6.7.8}",
         "5.6.7.8"},
        // The mask keeps parts whole or clears them; hexadecimal and octal fields read by their base.
        {"plain 5.0.0x7.0 0xFFFFFFFF.0.0xFF.0", VersionEqualTo, kSeverityOk, "", "5.0.7.0"},
        {"plain 5.06.7.010 -1.-1.-1.-1", VersionEqualTo, kSeverityOk, "", "5.6.7.8"},
        // An unreadable version warns and does not stop the patch.
        {"missing.app 1.0.0.0 -1.-1.-1.-1", VersionEqualTo, kSeverityWarning,
         "{ErrorReading/game/missing.app} {ContactTechSupport} (CompareVersion)", "unchanged"},
        // Fewer than eight version fields.
        {"plain 1.2.3.4 -1.-1.-1", VersionEqualTo, kSeverityError,
         "Unrecognized version parameters: \"plain 1.2.3.4 -1.-1.-1\". {ContactTechSupport}", "unchanged"},
        {"\"unclosed 1.2.3.4 1.1.1.1", VersionEqualTo, kSeverityError,
         "Unrecognized version parameters: \"\"unclosed 1.2.3.4 1.1.1.1\". {ContactTechSupport}",
         "unchanged"},
    };
    for (const Case& c : cases) {
        patcher_test::CountedPatcher patcher(0);
        patcher.sourceVersion = "unchanged";
        const InstallerStatus status = CompareVersion(patcher, "\\game", c.value, FakeReader, c.rule);
        EXPECT_EQ(status.Severity(), c.severity) << c.value;
        EXPECT_EQ(status.Message(), c.message) << c.value;
        EXPECT_EQ(patcher.sourceVersion, c.sourceVersion) << c.value;
        // Warnings and successes both carry 100; just the errors carry 111.
        const int32_t code = c.severity == kSeverityError ? 111 : 100;
        EXPECT_EQ(status.Code(), code) << c.value;
    }
    FakeVersions().clear();
}

TEST_F(PatcherTest, ComponentVersionTable) {
    // An installed "Mac" component of build 40, and a blueprint whose bundle is not there.
    const std::string bundle = dir.File("Launcher.app");
    fs::create_directories(bundle + "/Contents/Resources");
    // Product and name here have to agree with the codes of the first blueprint below, and the
    // rows count on the version being 40.
    installer_test::WriteFile(
        bundle + "/Contents/Resources/VexmoorComponent.xml",
        "<components><component><product>Tool</product><name>Mac</name><version>40</version>"
        "</component></components>");
    std::vector<Version::ComponentBlueprint> blueprints;
    blueprints.emplace_back(Version::FourCC("Tool"), Version::FourCC("Mac"),
                            std::make_unique<Version::AbsolutePathLocator>(bundle, Version::KindBundle));
    // This blueprint matches the "Orvl" row but has no version to give. That is an error here,
    // whereas CompareVersion only warns about a file it cannot read.
    blueprints.emplace_back(
        Version::FourCC("Orvl"), Version::FourCC("Mac"),
        std::make_unique<Version::AbsolutePathLocator>(dir.File("none.app"), Version::KindBundle));
    struct Case {
        const char* value;
        VersionRule rule;
        int32_t severity;
        const char* message;
    };
    const Case cases[] = {
        {"Tool.{Platform} 1.0.0.40", VersionEqualTo, kSeverityOk, ""},
        {"\"Tool.{Platform}\" 1.0.0.40", VersionEqualTo, kSeverityOk, ""},
        {"Tool.Mac 41", VersionLessThan, kSeverityOk, ""},
        {"Tool.Mac 1.40", VersionLessThan, kSeverityError,
         "{\\installExpectedVersion40.0.0.0OrOlderButYouHave40.0.0.0}"},
        {"Tool.Mac 3.39", VersionNotEqualTo, kSeverityOk, ""},
        {"Orvl.{Platform} 1.2", VersionEqualTo, kSeverityError,
         "{ErrorReading/install} {ContactTechSupport} (CompareVersion)"},
        // No blueprint of these codes: the installed version is 0.0.0.0.
        {"Game.Mac 0", VersionEqualTo, kSeverityOk, ""},
        {"Game.Mac 7", VersionEqualTo, kSeverityError,
         "{\\installExpectedVersion7.0.0.0ExactlyButYouHaveOlder0.0.0.0}"},
        {"", VersionEqualTo, kSeverityOk, ""},
    };
    for (const Case& c : cases) {
        // The folder serves as the name in these messages: as given, "\\install", when versions
        // differ, and as "/install" when reading fails.
        const InstallerStatus status = CompareComponentVersion(blueprints, "\\install", c.value, c.rule);
        EXPECT_EQ(status.Severity(), c.severity) << c.value;
        EXPECT_EQ(status.Message(), c.message) << c.value;
    }
}
