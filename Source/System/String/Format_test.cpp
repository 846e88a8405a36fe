/*
 * Exercises the formatting and number conversion functions at their edges: truncation, null
 * arguments, overflow and malformed digits. Expected return values matter as much as the text,
 * because the printf family reports the untruncated length while the buffer overloads report
 * failure with nullptr.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "System/String/String.h"

namespace {

using namespace Vexmoor::String;

TEST(PrintfTest, ReadsI64AsLongLong) {
    char buffer[64];
    // The expected count is 11 + 1 + 20 + 1 + 10 = 43 characters.
    EXPECT_EQ(Printf(buffer, sizeof buffer, "%I64d|%I64u|%I64x", -5000000000LL, 18446744073709551615ULL,
                     0x1234567890ULL),
              43);
    EXPECT_STREQ(buffer, "-5000000000|18446744073709551615|1234567890");
    // An escaped percent sign is not the start of "%I64".
    EXPECT_EQ(Printf(buffer, sizeof buffer, "%d%%I64d", 7), 6);
    EXPECT_STREQ(buffer, "7%I64d");
}

TEST(PrintfTest, NeverWritesPastTheSize) {
    char bytes[16];
    // The filler makes a stray write visible: with a size of 8, seven characters and the
    // terminator are written and bytes[8] must still be '#'.
    std::memset(bytes, '#', sizeof bytes);
    EXPECT_EQ(Printf(bytes, 8, "%s", "0123456789"), 10);  // vsnprintf's count
    EXPECT_STREQ(bytes, "0123456");
    EXPECT_EQ(bytes[8], '#');

    EXPECT_EQ(Printf(nullptr, 8, "%d", 1), 0);
    std::memset(bytes, '#', sizeof bytes);
    EXPECT_EQ(Printf(bytes, 0, "%d", 1), 0);
    EXPECT_EQ(bytes[0], '#');
    EXPECT_EQ(Printf(bytes, 8, nullptr), 0);
    EXPECT_STREQ(bytes, "");
}

TEST(PrintfTest, LongFormatIsCutAtTheWorkBuffer) {
    // 2100 literal characters then a conversion that lies beyond the 2048-byte work copy.
    std::string format(2100, 'x');
    format += "%s";
    std::string big(4096, 0);
    // The work copy holds 2047 characters, so the "%s" at position 2100 is gone and its argument
    // is not consumed.
    const int n = Printf(big.data(), big.size(), format.c_str(), "never read");
    EXPECT_EQ(n, 2047);
    EXPECT_EQ(std::string(big.c_str()), std::string(2047, 'x'));

    // A conversion cut in half at the boundary is dropped, not handed to vsnprintf.
    std::string straddle(2045, 'y');
    // After 2045 letters there is room for two more characters, so the copy ends in "%l" before
    // the unfinished conversion is removed.
    straddle += "%lld";
    const int m = Printf(big.data(), big.size(), straddle.c_str(), 12345LL);
    EXPECT_EQ(m, 2045);
    EXPECT_EQ(std::string(big.c_str()), std::string(2045, 'y'));
}

TEST(PrintfTest, FormatAndPlainForms) {
    char buffer[kFormatSize];
    EXPECT_EQ(Format(buffer, "%s-%I64d", "id", 42LL), 5);
    EXPECT_STREQ(buffer, "id-42");
    char small[6];
    // Six bytes hold five characters and the terminator, yet the result is the full length of 8.
    EXPECT_EQ(PrintfPlain(small, sizeof small, "%s", "abcdefgh"), 8);
    EXPECT_STREQ(small, "abcde");
}

TEST(NumberTest, TextToIntegers) {
    struct Case {
        const char* text;
        int64_t as64;
        int32_t as32;
    };
    // Covers leading blanks, trailing letters, text without digits, null, and values beyond each
    // range. 5000000000 fits 64 bits but clamps at 32, while the last entry clamps at both widths.
    const Case cases[] = {
        {"42", 42, 42},
        {"  -17xyz", -17, -17},
        {"+8", 8, 8},
        {"abc", 0, 0},
        {"", 0, 0},
        {nullptr, 0, 0},
        {"5000000000", 5000000000LL, INT32_MAX},
        {"-99999999999999999999", INT64_MIN, INT32_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToInt64(c.text), c.as64) << (c.text ? c.text : "(null)");
        EXPECT_EQ(ToInt(c.text), c.as32) << (c.text ? c.text : "(null)");
    }
    EXPECT_EQ(ToIntFromString("12"), 12);
    EXPECT_EQ(ToInt64FromString("-1234567890123"), -1234567890123LL);
}

TEST(NumberTest, HexDigits) {
    EXPECT_EQ(HexDigitValue('0'), 0);
    EXPECT_EQ(HexDigitValue('9'), 9);
    EXPECT_EQ(HexDigitValue('a'), 10);
    EXPECT_EQ(HexDigitValue('F'), 15);
    EXPECT_EQ(HexDigitValue('g'), 0);
    // Where char is signed these values become negative, and they must still fall outside every
    // digit range.
    for (int c = 0x80; c <= 0xFF; ++c) EXPECT_EQ(HexDigitValue(char(c)), 0) << c;

    EXPECT_EQ(ParseHex64("ff"), 0xFFu);
    EXPECT_EQ(ParseHex64("DeadBeef00112233"), 0xDEADBEEF00112233ull);
    EXPECT_EQ(ParseHex64("1z"), 0x10u);  // a non-digit counts 0
    EXPECT_EQ(ParseHex64(std::string("0x10")), 0x10u);
    EXPECT_EQ(ParseHex64("123456789abcdef01"), 0x23456789abcdef01ull);  // only 16 digits count
    EXPECT_EQ(ParseHex64(static_cast<const char*>(nullptr)), 0u);
}

TEST(NumberTest, NumbersToText) {
    EXPECT_EQ(FromInt64(-42), "-42");
    EXPECT_EQ(FromHex64(0xABCDEFull), "abcdef");
    // The double nearest to 1.005 lies slightly below it, so two decimals round down to 1.00.
    EXPECT_EQ(FromDouble(1.005), "1.00");
    EXPECT_EQ(FromDouble(2.5), "2.50");

    // Four bytes fit three characters and the terminator: "123" and "fff" succeed, while "1234"
    // and "1.00" are refused.
    char buffer[4];
    EXPECT_EQ(FromInt64(123, buffer, sizeof buffer), buffer);
    EXPECT_STREQ(buffer, "123");
    EXPECT_EQ(FromInt64(1234, buffer, sizeof buffer), nullptr);
    EXPECT_EQ(FromHex64(0xfff, buffer, sizeof buffer), buffer);
    EXPECT_EQ(FromDouble(1.0, buffer, sizeof buffer), nullptr);
    EXPECT_EQ(FromInt64(1, nullptr, 10), nullptr);

    struct Case {
        int64_t value;
        const char* grouped;
    };
    // The cases around three and six digits catch a comma placed straight after the sign or at the
    // start.
    const Case cases[] = {{0, "0"},
                          {123, "123"},
                          {-123, "-123"},
                          {1234, "1,234"},
                          {-1234, "-1,234"},
                          {-1234567, "-1,234,567"},
                          {100000, "100,000"},
                          {INT64_MIN, "-9,223,372,036,854,775,808"}};
    for (const auto& c : cases) EXPECT_EQ(FromInt64Grouped(c.value), c.grouped);
}

}  // namespace
