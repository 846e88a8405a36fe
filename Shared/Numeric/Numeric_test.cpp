/*
 * Runs the conversions over tables of inputs and expected results, and the buffer writers with a
 * recording assert handler installed. The handler appends to a global list, which the buffer test
 * clears before use; that test also puts the previous handler back at its end, so that later tests
 * do not record into the list.
 */
#include "Shared/Numeric/Numeric.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "System/Debug/StackCrawl.h"

namespace {

std::vector<std::string> g_asserts;
void RecordAssert(const char* expression, const char*, const char*, int line) {
    g_asserts.push_back(std::string(expression) + "@" + std::to_string(line));
}

TEST(Numeric, HexToUInt64) {
    struct Case {
        const char* text;
        uint64_t value;
    } cases[] = {
        {"FF", 255},
        {"ff", 255},
        {"1g", 16},
        {"", 0},
        {"ffffffffffffffff", UINT64_MAX},
        {"10", 16},
        {"1ffffffffffffffff", UINT64_MAX},  // past 16 digits: the last 16 count
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Numeric::HexToUInt64(c.text), c.value) << c.text;
        EXPECT_EQ(Numeric::HexToUInt64(std::string(c.text)), c.value) << c.text;
    }
    EXPECT_EQ(Numeric::HexToUInt64(static_cast<const char*>(nullptr)), 0u);
}

TEST(Numeric, TextForms) {
    struct Case {
        int64_t value;
        const char* grouped;
        const char* decimal;
        const char* hex;
    } cases[] = {
        {0, "0", "0", "0"},
        {1000, "1,000", "1000", "3e8"},
        {1234567, "1,234,567", "1234567", "12d687"},
        {-1234, "-1,234", "-1234", "fffffffffffffb2e"},
        {-123, "-123", "-123", "ffffffffffffff85"},
        {-100000, "-100,000", "-100000", "fffffffffffe7960"},
        {INT64_MIN, "-9,223,372,036,854,775,808", "-9223372036854775808", "8000000000000000"},
    };
    // The negative values with three and six digits are the ones where counting the sign as a
    // digit would put a comma right after it.
    for (const Case& c : cases) {
        EXPECT_EQ(Numeric::ToGroupedDecimalString(c.value), c.grouped);
        EXPECT_EQ(Numeric::ToDecimalString(c.value), c.decimal);
        EXPECT_EQ(Numeric::ToHexString(c.value), c.hex);
    }
    EXPECT_EQ(Numeric::ToInt32("42abc"), 42);
    EXPECT_EQ(Numeric::ToInt32(std::string("-7")), -7);
    EXPECT_EQ(Numeric::ToInt64("9000000000"), 9000000000);
    const char* text = "12";
    EXPECT_EQ(Numeric::ToInt32(&text), 12);
    // A bare nullptr would fit both pointer overloads equally well and not compile.
    EXPECT_EQ(Numeric::ToInt32(static_cast<const char*>(nullptr)), 0);
}

TEST(Numeric, BuildNumbers) {
    // 4294967297 is 2^32 + 1 and would come out as 1 if the value passed through 32 bits.
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    } cases[] = {
        {"", true, 0},
        {"2040", true, 2040},
        {"4294967297", true, 4294967297},
        {"9223372036854775807", true, INT64_MAX},
        {"9223372036854775808", false, 0},
        {"99999999999999999999999", false, 0},
        {"12x", false, 0},
        {"-1", false, 0},
        {" 1", false, 0},
    };
    for (const Case& c : cases) {
        // No case expects -7, so finding it afterwards shows that a refused text left the output
        // untouched.
        int64_t value = -7;
        EXPECT_EQ(Numeric::ParseBuildNumber(c.text, &value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : -7) << c.text;
    }
}

TEST(Numeric, FormattingIntoABuffer) {
    const auto previous = Vexmoor::Debug::SetAssertHandler(&RecordAssert);
    g_asserts.clear();
    char buffer[8];
    // The eighth byte is the literal's own zero, so the buffer can be compared as a string even
    // when nothing was written to it.
    std::memcpy(buffer, "zzzzzzz", 8);
    // Five digits are not longer than the length of 5, so no assertion is raised, but the copy
    // needs one place for the zero.
    EXPECT_EQ(Numeric::FormatDecimal(12345, buffer, 5), buffer);
    EXPECT_STREQ(buffer, "1234");  // the bounded copy
    EXPECT_TRUE(g_asserts.empty());
    std::memcpy(buffer, "zzzzzzz", 8);
    EXPECT_EQ(Numeric::FormatDecimal(12345, buffer, 4), nullptr);
    EXPECT_STREQ(buffer, "zzzzzzz");
    EXPECT_EQ(Numeric::FormatHex(0x12345, buffer, 4), nullptr);
    // 72 and 87 are the numbers that FormatDecimal and FormatHex pass by hand; they change only
    // when edited there, not when the code moves.
    EXPECT_EQ(g_asserts,
              (std::vector<std::string>{"answer.length() <= length@72", "answer.length() <= length@87"}));
    EXPECT_EQ(Numeric::FormatHex(255, buffer, 8), buffer);
    EXPECT_STREQ(buffer, "ff");
    Vexmoor::Debug::SetAssertHandler(previous);
}

}  // namespace
