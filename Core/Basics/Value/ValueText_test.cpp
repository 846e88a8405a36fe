/*
 * Checks the formatters against tables of inputs and expected texts, including the edges: zero,
 * the largest 64-bit value, an oversized width and codes with zero bytes. Each result is read back
 * through Of and compared as a std::string. The current time can only be checked against bounds.
 */
#include "Core/Basics/Value/ValueText.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/Basics/Text/CString.h"

namespace {

// Uses the string's own length, so surplus characters would fail the comparison.
std::string Of(const CString& text) {
    return std::string(text.Text(), text.Length());
}

TEST(ValueText, GroupedNumbers) {
    const struct {
        uint64_t value;
        uint32_t width;
        int32_t negative;
        const char* expected;
    } cases[] = {
        {0, 0, 0, "0"},
        {999, 0, 0, "999"},
        {1000, 0, 0, "1,000"},
        {4294967296ULL, 0, 0, "4,294,967,296"},
        {UINT64_MAX, 0, 0, "18,446,744,073,709,551,615"},
        {uint64_t(-1234), 10, 1, "    -1,234"},
        {5, 40, 0, "                           5"},
        {123456, 3, 0, "123,456"},
    };
    for (const auto& c : cases) {
        // Made anew for each case, because the function appends and earlier output would otherwise
        // stay in front.
        CStringN<64> text("");
        CStringAppendGrouped(text, {c.value, c.width, c.negative});
        EXPECT_EQ(Of(text), c.expected);
    }
}

TEST(ValueText, LocalTimeByFlags) {
    // Single-digit fields and 42 milliseconds make missing zero padding visible.
    const CoreLocalTime time{2011, 5, 3, 14, 7, 9, 42};
    const struct {
        uint32_t flags;
        char separator;
        const char* expected;
    } cases[] = {
        {7, ':', "2011-05-03 14:07:09.042"},
        {3, ':', "2011-05-03 14:07:09"},
        {1, ':', "2011-05-03"},
        {5, ':', "2011-05-03 042"},
        {2, '.', "14.07.09"},
        {0, ':', ""},
    };
    for (const auto& c : cases) {
        CStringN<80> text;
        FormatLocalTime(text, time, c.flags, c.separator);
        EXPECT_EQ(Of(text), c.expected) << c.flags;
    }
    CoreLocalTime now;
    GetLocalTime(&now);
    EXPECT_GE(now.year, 2020);
    EXPECT_LT(now.millisecond, 1000);
}

TEST(ValueText, FourCharacterCodes) {
    const struct {
        uint32_t code;
        const char* text;
        const char* literal;
    } cases[] = {
        {0x61626364, "abcd", "'abcd'"},       {0x61016263, "a?bc", "'a\\x01bc'"},
        {0x0000000A, "?", "'\\n'"},           {0, "", "'\\0'"},
        {0x0027005C, "'?\\", "'\\'\\0\\\\'"},
    };
    for (const auto& c : cases) {
        CStringN<32> text;
        FourCCToText(c.code, text, '?', true);
        EXPECT_EQ(Of(text), c.text) << c.code;
        // The string still holds the previous result, so this also checks that the contents are
        // replaced, not appended to.
        FourCCToLiteral(c.code, text);
        EXPECT_EQ(Of(text), c.literal) << c.code;
    }
    CStringN<32> untrimmed;
    // Without trim the two leading zero bytes stay, each shown as the replacement character.
    FourCCToText(0x00006162, untrimmed, '.', false);
    EXPECT_EQ(Of(untrimmed), "..ab");
}

}  // namespace
