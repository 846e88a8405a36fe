/*
 * Runs the parser over byte strings held in memory, then checks lookups against a small bundle
 * written to a temporary folder. The lookup tests steer the user's preference through the LANGUAGE
 * environment variable, which the fixture saves and sets back. The chosen language belongs to the
 * whole process, so the test that sets it also clears it at the end.
 */
#include "Platform/Foundation/StringsTable.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace Vexmoor::Platform::Foundation;
namespace fs = std::filesystem;

// The bytes are a std::string rather than a C string because the UTF-16 cases contain zero bytes,
// which need an explicit length. A case that fails expects an empty table.
struct ParseCase {
    const char* name;
    std::string bytes;
    bool ok;
    StringsTable table;
};

TEST(StringsTable, ParsesEntriesCommentsAndEscapes) {
    const ParseCase cases[] = {
        {"empty", "", true, {}},
        {"one", "\"a\" = \"b\";", true, {{"a", "b"}}},
        {"comments and blanks",
         "/* c */ \"a\"\t=\n\"b\" ; // line\n\"c\"=\"d\";",
         true,
         {{"a", "b"}, {"c", "d"}}},
        {"bare words", "key_1 = value.x;", true, {{"key_1", "value.x"}}},
        {"key alone", "\"same\";", true, {{"same", "same"}}},
        {"later wins", "\"a\"=\"1\";\"a\"=\"2\";", true, {{"a", "2"}}},
        {"escapes", R"("k"="q\"b\\n\n\t\101";)", true, {{"k", "q\"b\\n\n\tA"}}},
        {"unicode escape", R"("k"="\U00e9\u20AC";)", true, {{"k", "\xC3\xA9\xE2\x82\xAC"}}},
        {"surrogate pair", R"("k"="\UD83D\UDE00";)", true, {{"k", "\xF0\x9F\x98\x80"}}},
        {"lone surrogate", R"("k"="\UDE00x";)", true, {{"k", "\xEF\xBF\xBDx"}}},
        {"utf-8 mark", "\xEF\xBB\xBF\"a\"=\"\xC3\xA9\";", true, {{"a", "\xC3\xA9"}}},
        {"utf-16 le", std::string("\xFF\xFE\"\0a\0\"\0=\0\"\0\xE9\0\"\0;\0", 18), true, {{"a", "\xC3\xA9"}}},
        {"utf-16 be", std::string("\xFE\xFF\0\"\0a\0\"\0;", 10), true, {{"a", "a"}}},
        {"missing semicolon", "\"a\"=\"b\"", false, {}},
        {"unclosed quote", "\"a\"=\"b;", false, {}},
        {"unclosed comment", "\"a\"=\"b\"; /* x", false, {}},
        {"no value", "\"a\"=;", false, {}},
        {"escape at end", "\"a\"=\"\\", false, {}},
        {"stray character", "\"a\"=\"b\"; #", false, {}},
        {"bad unicode escape", R"("a"="\Uzz";)", false, {}},
    };
    for (const ParseCase& c : cases) {
        // Starts with an old entry, so every case also shows that the parser empties the table,
        // whether it succeeds or not.
        StringsTable table{{"old", "entry"}};
        EXPECT_EQ(ParseStringsTable(c.bytes.data(), c.bytes.size(), &table), c.ok) << c.name;
        EXPECT_EQ(table, c.table) << c.name;
    }
}

// A bundle with two localisations; the user's preference picks one.
class LocalizedStringTest : public testing::Test {
protected:
    // Builds the bundle with three localisations. Only the English table has the key "Only
    // English", which lets the tests tell a missing key from a missing table.
    LocalizedStringTest() {
        // mkdtemp writes the folder's final name over the X characters, so the pattern must be a
        // string that can be changed.
        std::string pattern = (std::filesystem::temp_directory_path() / "stringstableXXXXXX").string();
        root_ = mkdtemp(pattern.data());
        bundle_ = root_ / "Game.app";
        Write("en.lproj/Switcher.strings", "\"Hello\" = \"Hello\";\n\"Only English\" = \"yes\";\n");
        Write("de.lproj/Switcher.strings", "/* German */ \"Hello\" = \"Hallo\";\n");
        Write("fr.lproj/Switcher.strings", "\"Hello\" = \"Bonjour\"");  // broken: no semicolon
        // getenv returns null for an unset variable, and a std::string must not be built from
        // null.
        saved_ = getenv("LANGUAGE") ? getenv("LANGUAGE") : "";
        // Removed so that these variables do not compete with the LANGUAGE value a test sets.
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
    }
    ~LocalizedStringTest() override {
        setenv("LANGUAGE", saved_.c_str(), 1);
        fs::remove_all(root_);
    }
    // The folders are made first because ofstream does not create them. The temporary stream
    // closes at the end of its statement, so the file is complete when this returns.
    void Write(const std::string& relative, const std::string& text) {
        const fs::path path = bundle_ / "Contents" / "Resources" / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    fs::path root_, bundle_;
    std::string saved_;
};

TEST_F(LocalizedStringTest, ThePreferredLocalizationAnswersAndMissingPiecesFallBack) {
    // English was written first; the expected order shows the sorting.
    EXPECT_EQ(BundleLocalizations(bundle_), (std::vector<std::string>{"de", "en", "fr"}));
    // The path "../de.lproj/Switcher" would reach a real table that has the key, so its "default"
    // shows that the '/' itself is refused.
    const struct {
        const char* language;
        const char* key;
        const char* table;
        const char* expected;
    } cases[] = {
        {"de_DE", "Hello", "Switcher", "Hallo"},       {"en_US", "Hello", "Switcher", "Hello"},
        {"de", "Only English", "Switcher", "default"},  // not in the German table
        {"fr", "Hello", "Switcher", "default"},         // the table does not parse
        {"de", "Hello", "Missing", "default"},         {"de", "Hello", "../de.lproj/Switcher", "default"},
    };
    for (const auto& c : cases) {
        setenv("LANGUAGE", c.language, 1);
        EXPECT_EQ(LocalizedString(bundle_, c.key, "default", c.table), c.expected)
            << c.language << " " << c.key;
    }
    EXPECT_EQ(LocalizedString((root_ / "None.app").string(), "Hello", "default", "Switcher"), "default");
}

// A language the program chose answers before the user's preference; a key its table lacks, or a
// language the bundle does not have, falls back to the preference.
TEST_F(LocalizedStringTest, AChosenLanguageAnswersFirst) {
    // English is the preference, so any answer of "Hallo" below must come from the chosen
    // language.
    setenv("LANGUAGE", "en_US", 1);
    // With "de" chosen, "Only English" is missing from the German table and the English one
    // supplies "yes". No localisation fits "it", so that case goes straight to the preference.
    const struct {
        const char* chosen;
        const char* key;
        const char* expected;
    } cases[] = {
        {"de", "Hello", "Hallo"},
        {"de", "Only English", "yes"},
        {"it", "Hello", "Hello"},
        {"", "Hello", "Hello"},
    };
    for (const auto& c : cases) {
        SetChosenLanguage(c.chosen);
        EXPECT_EQ(LocalizedString(bundle_, c.key, "default", "Switcher"), c.expected)
            << c.chosen << " " << c.key;
    }
    // The choice outlives the fixture and would otherwise affect tests that run later in the same
    // process.
    SetChosenLanguage("");
}

}  // namespace
