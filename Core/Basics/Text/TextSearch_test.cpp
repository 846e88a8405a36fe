#include "Core/Basics/Text/TextSearch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

TextRange R(const std::string& text) {
    return {text.data(), text.data() + text.size()};
}

int64_t Search(const std::string& text, const std::string& pattern, int caseSensitive, int reverse) {
    int64_t position = -7;
    return TextSearch(R(text), R(pattern), &position, caseSensitive, reverse) ? position : -1;
}

TEST(TextSearch, FindsForwardAndBackwardWithAndWithoutCase) {
    const struct {
        std::string text, pattern;
        int caseSensitive, reverse;
        int64_t expected;
    } cases[] = {
        {"xxabxxab", "ab", 1, 0, 2},
        {"xxabxxab", "ab", 1, 1, 6},
        {"xxabc", "ABC", 0, 0, 2},
        {"xxabc", "ABC", 1, 0, -1},
        {"xxabc", "ABC", 2, 0, 2},             // only 1 means case-sensitive
        {"x[y", "{", 0, 0, -1},                // '[' and '{' never fold
        {"x\xC3\xA9y", "\xC3\x89", 0, 0, -1},  // nor accented bytes
        {"abc", "", 1, 0, -1},
        {"ab", "abc", 0, 0, -1},
        {"aaaa", "aa", 1, 1, 2},
        {"the cat sat on the mat", "at", 1, 0, 5},
        {"the cat sat on the mat", "AT", 0, 1, 20},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Search(c.text, c.pattern, c.caseSensitive, c.reverse), c.expected)
            << c.text << " " << c.pattern;
}

// Every variant against a naive search: short and long texts, patterns of 1 to 300 bytes (the
// 32-bit table from 256 on).
TEST(TextSearch, AgreesWithANaiveSearchInEveryVariant) {
    std::mt19937 random(3);
    const auto naive = [](const std::string& text, const std::string& pattern, bool fold,
                          bool reverse) -> int64_t {
        const auto f = [fold](char c) { return fold && c >= 'A' && c <= 'Z' ? char(c ^ 0x20) : c; };
        if (pattern.empty() || pattern.size() > text.size()) return -1;
        std::vector<int64_t> hits;
        for (size_t s = 0; s + pattern.size() <= text.size(); ++s) {
            bool match = true;
            for (size_t i = 0; i < pattern.size() && match; ++i) match = f(text[s + i]) == f(pattern[i]);
            if (match) hits.push_back(int64_t(s));
        }
        if (hits.empty()) return -1;
        return reverse ? hits.back() : hits.front();
    };
    for (int round = 0; round < 400; ++round) {
        const size_t n = 1 + random() % (round % 4 == 0 ? 300 : 12);
        std::string text(n + random() % 2000, 'a');
        for (char& c : text) c = "abAB"[random() % 4];
        std::string pattern = text.substr(random() % (text.size() - n + 1), n);
        if (round % 3 == 0) pattern[random() % n] = "abAB"[random() % 4];
        for (int caseSensitive : {0, 1})
            for (int reverse : {0, 1})
                ASSERT_EQ(Search(text, pattern, caseSensitive, reverse),
                          naive(text, pattern, caseSensitive != 1, reverse))
                    << round << " " << caseSensitive << reverse << " n=" << n;
    }
}

TEST(TextSearch, FindAndIndexOf) {
    const std::string text = "xxabxxAB";
    TextRange found = TextFind(R(text), R("ab"), 1, 0);
    EXPECT_EQ(found.begin, text.data() + 2);
    EXPECT_EQ(found.Length(), 2u);
    found = TextFind(R(text), R("b"), 0, 1);
    EXPECT_EQ(found.begin, text.data() + 7);
    found = TextFind(R(text), R("zz"), 1, 0);
    EXPECT_TRUE(found.Empty());
    EXPECT_EQ(found.begin, TextRange::EmptyLiteral());
    EXPECT_TRUE(found.begin < text.data() || found.begin > text.data() + text.size());
    EXPECT_EQ(TextIndexOf(R(text), R("zz"), 0, 1), -1);
    EXPECT_EQ(TextIndexOf(R(text), R("ab"), 3, 0), 6);
    EXPECT_EQ(TextIndexOf(R(text), R("ab"), 99, 0), -1);
}

TEST(TextParseInt, ReadsOneUnsignedNumberBetweenBlanks) {
    const struct {
        std::string text;
        uint32_t value;
        bool ok;
    } cases[] = {
        {" +42 \r\n", 42, true},
        {"42x", 42, false},
        {"-5", 0, false},
        {"4294967297", 1, true},
        {"", 0, false},
        {"\t7", 7, true},
        {"+", 0, false},
        {"1 2", 1, false},
        {std::string("9\0z", 3), 9, true},
        {"x1", 0, false},
        {std::string("\0"
                     "1",
                     2),
         0, false},
    };
    for (const auto& c : cases) {
        uint32_t value = 99;
        EXPECT_EQ(TextParseInt(R(c.text), &value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(TextTokenizer, SplitsAtDelimitersAndKeepsQuotedParts) {
    const auto tokens = [](const std::string& text, const std::string& delimiters, int quoted) {
        TextTokenizer tokenizer{text.data(), text.data() + text.size(), delimiters.data(),
                                delimiters.data() + delimiters.size()};
        std::vector<std::string> out;
        TextRange token;
        while (tokenizer.Next(&token, quoted)) out.emplace_back(token.begin, token.Length());
        return out;
    };
    EXPECT_EQ(tokens("a \"b c\" d", " ", 1), (std::vector<std::string>{"a", "b c", "d"}));
    EXPECT_EQ(tokens("a \"b c\" d", " ", 0), (std::vector<std::string>{"a", "\"b", "c\"", "d"}));
    EXPECT_EQ(tokens("a \"b c", " ", 1),
              (std::vector<std::string>{"a", "\"b", "c"}));  // unclosed: a character
    EXPECT_EQ(tokens(",,x,,y,", ",", 1), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(tokens("   ", " ", 1).empty());
}

}  // namespace
