#include "System/String/String.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "System/Memory/Memory.h"
#include "System/String/XmlEscape.h"

namespace {

using namespace Vexmoor::String;

// A buffer with guard bytes on both sides, so any write outside the given
// size shows up.
struct Guarded {
    static constexpr size_t kGuard = 8;
    char bytes[64 + 2 * kGuard];
    size_t size;
    explicit Guarded(size_t n, char fill = '#') : size(n) { std::memset(bytes, fill, sizeof bytes); }
    char* data() { return bytes + kGuard; }
    bool Intact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (bytes[i] != '#' || bytes[kGuard + size + i] != '#') return false;
        return true;
    }
};

TEST(StringCopyTest, BoundsAndNulls) {
    struct Case {
        const char* source;
        size_t size;
        size_t copied;
        const char* result;
    };
    const Case cases[] = {
        {"hello", 10, 5, "hello"}, {"hello", 6, 5, "hello"}, {"hello", 5, 4, "hell"},
        {"hello", 1, 0, ""},       {nullptr, 4, 0, ""},      {"", 4, 0, ""},
    };
    for (const auto& c : cases) {
        Guarded g(c.size);
        EXPECT_EQ(Copy(g.data(), c.source, c.size), c.copied);
        EXPECT_STREQ(g.data(), c.result);
        EXPECT_TRUE(g.Intact()) << c.size;
    }
    Guarded g(0);
    EXPECT_EQ(Copy(g.data(), "abc", 0), 0u);
    EXPECT_TRUE(g.Intact());
    EXPECT_EQ(Copy(nullptr, "abc", 5), 0u);

    char buffer[8];
    char* end = nullptr;
    EXPECT_EQ(CopyEnd(buffer, sizeof buffer, "abcdefghij", &end), 7u);
    EXPECT_EQ(end, buffer + 7);
    EXPECT_EQ(CopyEnd(nullptr, 8, "abc", &end), 0u);
    EXPECT_EQ(end, nullptr);
}

TEST(StringCopyTest, AppendStaysWithinSize) {
    Guarded g(8);
    Copy(g.data(), "abc", 8);
    EXPECT_EQ(Append(g.data(), "defgh", 8), 7u);
    EXPECT_STREQ(g.data(), "abcdefg");
    EXPECT_EQ(Append(g.data(), "xyz", 8), 7u);
    EXPECT_EQ(Append(g.data(), nullptr, 8), 7u);
    EXPECT_TRUE(g.Intact());

    // No terminator within the size: nothing appended, the size returned.
    Guarded full(4, '#');
    std::memset(full.data(), 'x', 4);
    EXPECT_EQ(Append(full.data(), "y", 4), 4u);
    EXPECT_EQ(std::memcmp(full.data(), "xxxx", 4), 0);
    EXPECT_TRUE(full.Intact());
    EXPECT_EQ(Append(nullptr, "y", 4), 0u);
}

TEST(StringCopyTest, LengthDuplicateAndTextRef) {
    EXPECT_EQ(Length(nullptr), 0u);
    EXPECT_EQ(Length("abc"), 3u);
    EXPECT_EQ(TextRef{nullptr}.GetLength(), 0u);
    EXPECT_EQ(TextRef{"abcd"}.GetLength(), 4u);
    EXPECT_EQ(Duplicate(nullptr), nullptr);
    char* copy = Duplicate("text");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "text");
    Vexmoor::Memory::Free(copy);
}

TEST(StringSearchTest, CharacterSearches) {
    const char* text = "aXbx";
    EXPECT_EQ(FindChar(text, 'b', 4), text + 2);
    EXPECT_EQ(FindChar(text, 'b', 2), nullptr);
    EXPECT_EQ(FindChar(text, '\0', 4), nullptr);
    EXPECT_EQ(FindChar(nullptr, 'a', 4), nullptr);
    EXPECT_EQ(FindChar("ab", 'z', 100), nullptr);  // stops at the terminator
    EXPECT_EQ(FindCharN(text, 'x', 4), text + 3);
    const char* path = "a/b/c";
    EXPECT_EQ(ReverseFindN(path, '/', 5), path + 3);
    EXPECT_EQ(ReverseFindN(path, '/', 3), path + 1);

    EXPECT_EQ(FindLastCharNoCase(text, 'x', 4), text + 3);
    EXPECT_EQ(FindLastCharNoCase(text, 'x', 2), text + 1);
    EXPECT_EQ(FindCharNoCase(text, 'x', 4), text + 1);
    EXPECT_EQ(FindCharNoCase(nullptr, 'x', 4), nullptr);

    const char* aab = "aab";
    EXPECT_EQ(FindFirstNotOf(aab, "a", 3), aab + 2);
    const char* aaa = "aaa";
    EXPECT_EQ(FindFirstNotOf(aaa, "a", 3), aaa);
    EXPECT_EQ(FindFirstNotOf(aab, "", 3), aab);
    EXPECT_EQ(FindFirstNotOf(aab, "a", 0), aab);
    EXPECT_EQ(FindFirstNotOf(nullptr, "a", 3), nullptr);

    const char* csv = "key=value;x";
    EXPECT_EQ(FindAnyChar(csv, ";=", 20), csv + 3);
    EXPECT_EQ(FindAnyChar(csv, ";=", 3), nullptr);
    EXPECT_EQ(FindAnyChar(csv, "", 20), nullptr);
    EXPECT_EQ(FindAnyChar(csv, ";", -1), nullptr);
}

TEST(StringSearchTest, PatternSearches) {
    const char* hello = "Hello";
    EXPECT_EQ(FindNoCaseN(hello, "LL", 5), hello + 2);
    EXPECT_EQ(FindNoCaseN(hello, "LL", 2), nullptr);
    EXPECT_EQ(FindNoCaseN(hello, "LL", 3), hello + 2);  // starts within n, may end beyond
    EXPECT_EQ(FindNoCaseN(hello, "", 5), hello);
    EXPECT_EQ(FindNoCaseN(hello, "lloo", 5), nullptr);
    EXPECT_EQ(FindNoCaseN(nullptr, "a", 5), nullptr);

    EXPECT_EQ(FindN(hello, "ll", 5), hello + 2);
    EXPECT_EQ(FindN(hello, "ll", 3), nullptr);  // must lie wholly within n
    EXPECT_EQ(FindN(hello, "LL", 5), nullptr);
    EXPECT_EQ(FindN(hello, "", 5), hello);
    EXPECT_EQ(FindN(hello, "lo!", 100), nullptr);

    const char* twice = "abcABCabc";
    EXPECT_EQ(ReverseFindNoCaseN(twice, "abc", 100), twice + 6);
    EXPECT_EQ(ReverseFindNoCaseN(twice, "abc", 6), twice + 3);
    EXPECT_EQ(ReverseFindNoCaseN(twice, "abc", 1), twice);
    EXPECT_EQ(ReverseFindNoCaseN(twice, "abc", 0), nullptr);
    EXPECT_EQ(ReverseFindNoCaseN("ab", "abc", 5), nullptr);
}

TEST(StringSearchTest, FindLastNSearchesBackwardsWithinTheBound) {
    const char* path = "a/b/c";
    struct {
        const char* text;
        const char* pattern;
        uint32_t n;
        ptrdiff_t at;  // -1: null
    } cases[] = {
        {path, "/", 100, 3},
        {path, "/", 3, 1},  // only "a/b" is searched
        {path, "/", 1, -1},
        {path, "b/c", 5, 2},   // ends exactly at the bound
        {path, "b/c", 4, -1},  // would pass the bound
        {path, "a/b/c/", 100, -1},
        {path, "", 100, 5},  // the end of the searched region: the terminator
        {path, "", 2, 2},
        {"xAx", "a", 3, -1},  // exact bytes only
        {"", "", 0, 0},
        {"aaaa", "aa", 100, 2},
    };
    for (const auto& c : cases) {
        const char* found = FindLastN(c.text, c.pattern, c.n);
        EXPECT_EQ(found, c.at < 0 ? nullptr : c.text + c.at) << c.text << " / " << c.pattern << " / " << c.n;
    }
    EXPECT_EQ(FindLastN(nullptr, "/", 10), nullptr);
    EXPECT_EQ(FindLastN(path, nullptr, 10), nullptr);
}

TEST(StringSearchTest, WholeWords) {
    const char* grid = "grid id";
    EXPECT_EQ(FindWord(grid, "id", 7), grid + 5);
    EXPECT_EQ(FindWord(grid, "ID", 7), grid + 5);
    EXPECT_EQ(FindWord("id_x", "id", 4), nullptr);
    EXPECT_EQ(FindWord(grid, "id", 6), nullptr);  // the match must lie within n
    EXPECT_EQ(FindWordExact(grid, "ID", 7), nullptr);
    const char* punct = "(id)";
    EXPECT_EQ(FindWordExact(punct, "id", 4), punct + 1);
    EXPECT_EQ(FindWord(grid, "", 7), nullptr);
}

TEST(StringReplaceTest, Cases) {
    struct Case {
        const char* source;
        const char* pattern;
        const char* replacement;
        bool caseSensitive, wholeWord;
        size_t size;
        const char* expected;
    };
    const Case cases[] = {
        {"line\n", "\n", "", true, false, 64, "line"},
        {"a-b-c", "-", "+-+", true, false, 64, "a+-+b+-+c"},
        {"Cat cat CAT", "cat", "dog", true, false, 64, "Cat dog CAT"},
        {"Cat cat CAT", "cat", "dog", false, false, 64, "dog dog dog"},
        {"cat catalog", "cat", "dog", true, true, 64, "dog catalog"},
        {"Cat catalog", "cat", "dog", false, true, 64, "dog catalog"},
        {"aaaa", "a", "bb", true, false, 6, "bbbbb"},   // cut to size - 1
        {"abc", nullptr, "x", true, false, 64, "abc"},  // empty pattern replaces nothing
        {"abc", "b", nullptr, true, false, 64, "ac"},
        {nullptr, "b", "x", true, false, 64, ""},
        {"abcabc", "bc", "", true, false, 4, "aa"},
    };
    for (const auto& c : cases) {
        Guarded g(c.size);
        const ReplaceResult r =
            ReplaceAllEx(c.source, g.data(), c.size, c.pattern, c.replacement, c.caseSensitive, c.wholeWord);
        EXPECT_STREQ(g.data(), c.expected) << (c.source ? c.source : "(null)");
        EXPECT_EQ(r.destinationEnd, g.data() + std::strlen(c.expected));
        EXPECT_TRUE(g.Intact());
    }
    char out[16];
    const char* source = "x\ny\n";
    const ReplaceResult r = ReplaceAll(source, out, sizeof out, "\n", " ");
    EXPECT_STREQ(out, "x y ");
    EXPECT_EQ(r.sourceEnd, source + 4);
    EXPECT_EQ(ReplaceAll("abc", nullptr, 4, "a", "b").destinationEnd, nullptr);
}

TEST(StringCompareTest, NullRules) {
    EXPECT_EQ(CompareNoCase(nullptr, nullptr), 0);
    EXPECT_EQ(CompareNoCase(nullptr, "a"), -1);
    EXPECT_EQ(CompareNoCase("a", nullptr), 1);
    EXPECT_EQ(CompareNoCase("abc", "ABC"), 0);
    EXPECT_LT(CompareNoCase("abc", "ABD"), 0);
    EXPECT_GT(CompareNoCase("abcd", "ABC"), 0);
    EXPECT_EQ(CompareNoCaseN("abcX", "ABCy", 3), 0);
    EXPECT_LT(CompareNoCaseN(nullptr, "", 3), 0);

    EXPECT_TRUE(LessThan(nullptr, ""));
    EXPECT_TRUE(LessThan("", "a"));
    EXPECT_FALSE(LessThan("", nullptr));
    EXPECT_FALSE(LessThan(nullptr, nullptr));
    const char* same = "x";
    EXPECT_FALSE(LessThan(same, same));
    EXPECT_TRUE(LessNoCase(nullptr, "a"));
    EXPECT_FALSE(LessNoCase("B", "a"));
    EXPECT_TRUE(LessNoCase("a", "B"));

    EXPECT_TRUE(Equal("a", "a"));
    EXPECT_FALSE(Equal(nullptr, nullptr));
    EXPECT_TRUE(EqualN("abcx", "abcy", 3));
    EXPECT_FALSE(EqualN("abcx", nullptr, 3));
    EXPECT_TRUE(EqualsNoCase("Agent", "aGENT"));
    EXPECT_FALSE(EqualsNoCase("Agent", "Agents"));
    EXPECT_FALSE(EqualsNoCase(nullptr, nullptr));
    EXPECT_TRUE(EqualNoCaseN("AGENTx", "agenty", 5));
    EXPECT_TRUE(EqualsNoCaseFn()(0, "x", "X"));

    // Map keyed by names without regard to case.
    std::map<std::string, int, LessNoCaseFn> names;
    names["Update"] = 1;
    names["UPDATE"] = 2;
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(names["update"], 2);

    char lower[] = "MiXeD 123";
    ToLower(lower);
    EXPECT_STREQ(lower, "mixed 123");
    ToLower(nullptr);
}

TEST(StringPathTest, Helpers) {
    char buffer[8];
    EXPECT_EQ(CopyPath("a\\b\\c", buffer, sizeof buffer), buffer);
    EXPECT_STREQ(buffer, "a/b/c");
    CopyPath("a\\bcdefgh", buffer, sizeof buffer);  // fills the buffer: loses the last character
    EXPECT_STREQ(buffer, "a/bcdef");
    CopyPath(nullptr, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");

    struct Case {
        const char* path;
        int skip;
        const char* expected;
    };
    const Case cases[] = {
        {"dir/file.tar.gz", 0, ".gz"},
        {"dir/file.tar.gz", 1, "gz"},
        {"dir.d/file", 0, ""},
        {"dir.d\\file", 0, ""},
        {"name.", 1, ""},
        {"name.", 5, ""},
        {"", 0, ""},
    };
    for (const auto& c : cases) EXPECT_STREQ(GetExtension(c.path, c.skip), c.expected) << c.path;
    const char* noext = "dir/file";
    EXPECT_EQ(GetExtension(noext, 0), noext + 8);  // the terminator
    EXPECT_STREQ(GetExtension(nullptr, 0), "");

    EXPECT_EQ(GetPathSeparator("C:\\x/y"), '\\');
    EXPECT_EQ(GetPathSeparator("a/b\\c"), '/');
    EXPECT_EQ(GetPathSeparator("plain"), '/');
    EXPECT_EQ(GetPathSeparator(nullptr), '/');
}

TEST(WildcardTest, Patterns) {
    struct Case {
        const char* text;
        const char* pattern;
        bool matches;
    };
    const Case cases[] = {
        {"file.txt", "*.txt", true},
        {"FILE.TXT", "*.txt", true},
        {"file.txt", "*.bin", false},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"abc", "*", true},
        {"", "*", true},
        {"", "", true},
        {"a", "", false},
        {"a*b", "a\\*b", true},
        {"axb", "a\\*b", false},
        {"a?b", "a\\?b", true},
        {"Data\\x.pkv", "data\\\\*", true},
        {"aaab", "*a*b", true},
        {"abcbxd", "*b?d", true},
        {"abcbd", "*b?d", false},
        {"mississippi", "m*iss*pi", true},
        {"mississippi", "m*iss*px", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WildcardMatch(c.text, c.pattern), c.matches) << c.text << " ~ " << c.pattern;
    EXPECT_FALSE(WildcardMatch(nullptr, "*"));
    EXPECT_FALSE(WildcardMatch("a", nullptr));
}

}  // namespace

TEST(XmlEscapeTest, MarkupCharactersBecomeReferences) {
    const struct {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"a&b", "a&amp;b"},
        {"<v a=\"1\">", "&lt;v a=&quot;1&quot;&gt;"},
        {"&amp;", "&amp;amp;"},  // escaping twice is not undone
        {"it's", "it's"},
    };
    for (const auto& c : cases) EXPECT_EQ(Vexmoor::String::XmlEscaped(c.text), c.escaped) << c.text;
    std::string out = "x=";
    Vexmoor::String::AppendXmlEscaped(out, "\"");
    EXPECT_EQ(out, "x=&quot;");
}
