/*
 * Checks byte-count texts with the default English table and with two substitute tables. A test
 * installs its table through SetApplicationTextTable, which changes state shared by the whole
 * program, and puts the default back by passing nullptr. The English cases rely on that reset,
 * since they install no table themselves.
 */
#include "System/String/FormatByteCount.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "System/Locale/TextTable.h"

namespace {

using namespace Vexmoor::Locale;

class GermanTable : public TextTable {
public:
    const char* Find(std::string_view key) const override {
        // Static storage keeps the returned c_str() pointers valid after Find returns, and
        // std::less<> lets find take the string_view without building a std::string.
        static const std::map<std::string, std::string, std::less<>> texts = {
            {"Bytes", "%s Byte"}, {"Kilobytes", "%s KB"}, {"Megabytes", "%s MB"}, {"Gigabytes", "%s GB"}};
        auto it = texts.find(key);
        return it != texts.end() ? it->second.c_str() : nullptr;
    }
    const char* LocaleCode() const override { return "deDE"; }
};

class PartialTable : public TextTable {
public:
    // Knows a single key, so looking up any other unit takes the missing-text path.
    const char* Find(std::string_view key) const override { return key == "Bytes" ? "%s o" : nullptr; }
    const char* LocaleCode() const override { return "frFR"; }
};

TEST(FormatByteCountTest, EnglishUnitsAndDigits) {
    struct Case {
        uint64_t count;
        bool dash;
        const char* expected;
    };
    const Case cases[] = {
        {0, true, "--"},
        {0, false, "0.00 KB"},
        {1, false, "1.00 bytes"},
        {999, false, "999 bytes"},
        {1023, false, "1023 bytes"},
        {1024, false, "1.00 KB"},
        {1536, false, "1.50 KB"},
        {12634, false, "12.3 KB"},    // 12.337...
        {1048575, false, "1024 KB"},  // 1023.999 prints as 1024.00
        {1048576, false, "1.00 MB"},
        {5ull << 30, true, "5.00 GB"},
        {1ull << 40, false, "1024 GB"},  // no unit above gigabytes
        {UINT64_MAX, false, "17179869184 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatByteCount(c.count, c.dash), c.expected) << c.count;
}

TEST(FormatByteCountTest, GermanDecimalComma) {
    GermanTable german;
    SetApplicationTextTable(&german);
    EXPECT_EQ(FormatByteCount(1536, false), "1,50 KB");
    EXPECT_EQ(FormatByteCount(12, false), "12,0 Byte");
    EXPECT_EQ(ApplyDecimalSeparator("1.2.3"), "1,2,3");
    // The table is a local object, so it is uninstalled before it goes out of scope. The next
    // check shows that the point is then left alone.
    SetApplicationTextTable(nullptr);
    EXPECT_EQ(ApplyDecimalSeparator("1.2.3"), "1.2.3");
}

TEST(FormatByteCountTest, MissingKeysShowInBraces) {
    PartialTable partial;
    SetApplicationTextTable(&partial);
    EXPECT_EQ(FormatByteCount(10, false), "10.0 o");
    // The braced key contains no "%s", so the number does not appear in the output at all.
    EXPECT_EQ(FormatByteCount(4096, false), "{Kilobytes}");
    EXPECT_EQ(LocalizedText("Nothing"), "{Nothing}");
    EXPECT_EQ(ApplicationLocale(), "frFR");
    SetApplicationTextTable(nullptr);
    EXPECT_EQ(LocalizedText("Gigabytes"), "%s GB");
    EXPECT_EQ(ApplicationLocale(), "enUS");
    EXPECT_STREQ(EnglishTextTable().Find("Megabytes"), "%s MB");
    EXPECT_EQ(EnglishTextTable().Find("Terabytes"), nullptr);
}

}  // namespace
