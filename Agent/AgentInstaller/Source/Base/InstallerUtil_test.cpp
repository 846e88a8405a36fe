/*
 * Checks the text, path, format and random number helpers against fixed results. Most checks sit
 * in one table, where a lambda builds its own input and gives a text to compare with the expected
 * one. Helpers that edit their argument in place run through a small wrapper that also checks the
 * returned copy. The random number test sets the seed first, because the generator keeps its state
 * between calls.
 */
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"

#include <gtest/gtest.h>

#include <functional>

using namespace InstallerUtil;

namespace {

struct Case {
    const char* what;
    std::function<std::string()> run;
    std::string expected;
};

// Takes the text by value, so f edits a copy and a case may pass a literal. The edited text is the
// result; a returned copy that differs from it fails the check.
std::string InPlace(std::string (*f)(std::string&), std::string text) {
    const std::string returned = f(text);
    EXPECT_EQ(returned, text) << "the in-place result and the copy differ";
    return text;
}

}  // namespace

TEST(InstallerUtil, TextAndPathHelpers) {
    const Case cases[] = {
        {"field 0", [] { return GetDelimitedField("a,b,,c", ',', 0); }, "a"},
        {"field 1", [] { return GetDelimitedField("a,b,,c", ',', 1); }, "b"},
        {"empty field 2", [] { return GetDelimitedField("a,b,,c", ',', 2); }, ""},
        {"field 3", [] { return GetDelimitedField("a,b,,c", ',', 3); }, "c"},
        {"field past the end", [] { return GetDelimitedField("a,b,,c", ',', 4); }, ""},
        {"field after a last delimiter", [] { return GetDelimitedField("a,", ',', 1); }, ""},
        {"split skips empty pieces",
         [] {
             // The list starts with one entry to show that the pieces are added behind it. The
             // result 3 is thus the size of the whole list, "x", "a" and "b", and not the two
             // pieces found.
             std::vector<std::string> list{"x"};
             const size_t n = SplitString(",a,,b,", ',', list);
             return std::to_string(n) + ":" + list[1] + list[2];
         },
         "3:ab"},
        {"separator follows backslashes", [] { return InPlace(AddTrailingSeparator, "C:\\Games"); },
         "C:\\Games\\"},
        {"separator follows slashes", [] { return InPlace(AddTrailingSeparator, "/Games"); }, "/Games/"},
        {"slash without any separator", [] { return InPlace(AddTrailingSeparator, "Games"); }, "Games/"},
        {"separator already there", [] { return InPlace(AddTrailingSeparator, "a\\b\\"); }, "a\\b\\"},
        {"mixed trailing separators", [] { return InPlace(RemoveTrailingSeparators, "a/b\\/\\"); }, "a/b"},
        {"lone backslash", [] { return InPlace(RemoveTrailingSeparators, "\\"); }, ""},
        {"volume of an application path", [] { return GetPathVolume("/Applications/Game.app"); }, "/"},
        {"volume under /Volumes", [] { return GetPathVolume("/Volumes/X/Game/Data"); }, "/Volumes/X/"},
        {"volume in install-script form", [] { return GetPathVolume("\\Volumes\\X\\Game"); }, "/Volumes/X/"},
        {"volume of a relative path", [] { return GetPathVolume("Game/Data"); }, "<unknown>"},
        {"XML entities in order",
         [] {
             std::string t = "a\"b&c<d>e'";
             return XMLEscape(t);
         },
         "a&quot;b&amp;c&lt;d&gt;e'"},
        {"URL escapes",
         [] {
             // The byte 0xE9 is negative where char is signed; the expected %e9 shows it escaped
             // as a single byte with lower-case digits.
             std::string t = std::string("\t x%{}\"<>") + char(0xE9) + "z";
             return EscapeURL(t);
         },
         "%09%20x%25%7b%7d%22%3c%3e%e9z"},
        {"hex", [] { return HexEncode(std::string("\x01\xAB", 2)); }, "01ab"},
        {"replace all, no overlap", [] { return ReplaceAll("aaaa", "aa", "b"); }, "bb"},
        {"replace all keeps other text", [] { return ReplaceAll("x.y.z", ".", "::"); }, "x::y::z"},
        {"remove char stops at NUL",
         [] {
             // The length 6 keeps the NUL inside the text, where a plain literal would end. The
             // '-' before the NUL goes and the one after it stays, which leaves 5 characters.
             std::string t("a-b\0-c", 6);
             RemoveChar(t, '-');
             return t;
         },
         std::string("ab\0-c", 5)},
        {"trailing character added once",
         [] {
             std::string t = "a;";
             AddTrailingCharacter(t, ';');
             std::string e;
             AddTrailingCharacter(e, ';');
             return t + e;
         },
         "a;;"},
        {"trailing characters removed",
         [] {
             std::string t = "a;;;";
             return RemoveTrailingCharacter(t, ';');
         },
         "a"},
        {"wide and back", [] { return ToNarrow(ToWide("\xC3\xA9")) + (ToWide("\xE9")[0] < 0 ? "-" : "+"); },
         "\xC3\xA9-"},
        {"format", [] { return FormatString("%lld/%s", (long long)-5000000000LL, "x"); }, "-5000000000/x"},
        {"archive name of no archive", [] { return GetArchiveDisplayName(0); }, "<any>"},
        {"archive name of a closed handle", [] { return GetArchiveDisplayName(0x1234); }, "<unknown>"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the label tells which case it was.
    for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
}

TEST(InstallerUtil, FormatStringCutsAt4095Characters) {
    const std::string longText(5000, 'x');
    EXPECT_EQ(FormatString("%s", longText.c_str()), longText.substr(0, 4095));
}

TEST(InstallerRandom, FixedSeedGivesTheGeneratorsSequence) {
    // One call takes two steps of the generator: the upper half of x1, 0x41C6, and the upper half
    // of x2, 0x967E, give 0x41C6967E.
    SeedInstallerRandom(1);
    // x1 = 1103527590, x2 = 2524885223 (the LCG's own steps from 1).
    EXPECT_EQ(InstallerRandom(), (1103527590u & 0xFFFF0000u) | (2524885223u >> 16));
    const uint32_t next = InstallerRandom();
    // The state left by the first call is x2, so seeding with x2 must give the same number as
    // calling on.
    SeedInstallerRandom(2524885223u);
    EXPECT_EQ(InstallerRandom(), next) << "the second state carries on the sequence";
}
