/*
 * Checks the mapping tables against layouts compiled from names, and the lookups that go through
 * the current record. Layout builds a source and its mapping together, so most tests only read the
 * finished tables. Tests of the current-record lookups set the global pointer to a local record,
 * and the fixture clears it afterwards.
 */
#include "GameStub/Shell/KeyMapping.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "GameStub/Shell/Keyboard.h"

namespace {

namespace Carbon = Vexmoor::Platform::Carbon;

// A source compiled from names with its mapping record built.
struct Layout {
    // Owns what record.sources points to, so it has to live as long as record is used.
    std::unique_ptr<Carbon::KeyboardSources> sources;
    OsInputSourceRecord record;
    OsKeyMappingRecord mapping{};

    // Names that don't compile leave sources null and the mapping zeroed and not valid, so each
    // test asserts sources before reading the tables.
    Layout(const char* model, const char* layout, const char* variant) {
        sources = Carbon::KeyboardSources::FromNames(model, layout, variant);
        if (!sources) return;
        record.sources = sources.get();
        record.language = sources->Language(0);
        record.layoutType = sources->LayoutType();
        OsBuildKeyMapping(&mapping, &record);
    }
};

class KeyMappingTest : public testing::Test {
protected:
    // Runs even when an assertion ends a test early, so no pointer to a dead local record reaches
    // the next test.
    void TearDown() override { OsSetKeyMapping(nullptr); }
};

TEST_F(KeyMappingTest, OnAUsLayoutTheTablesAreTheUsTables) {
    Layout us("pc104", "us", "");
    ASSERT_TRUE(us.sources);
    EXPECT_TRUE(us.mapping.valid);
    for (uint32_t s = 0; s < kScanCodeCount; ++s) {
        EXPECT_EQ(us.mapping.scanCodeToVk[s], OsUsVkForScanCode(s)) << s;
        const uint32_t vk = us.mapping.scanCodeToVk[s];
        if (vk) {
            EXPECT_EQ(us.mapping.vkToScanCode[vk], OsUsScanCodeForVk(vk)) << "VK " << vk;
        }
    }
    // VK 16 is skipped, for example: it leads to scan code 56, which produces 160. A VK without a
    // key is skipped too, since kNoScanCode gives VK 0.
    for (uint32_t vk = 1; vk < kVkCount; ++vk)
        // VKs the US table produces; the others stand for a key that produces another VK.
        if (OsUsVkForScanCode(OsUsScanCodeForVk(vk)) == vk) {
            EXPECT_EQ(us.mapping.usVkToVk[vk], vk) << vk;
        }
}

TEST_F(KeyMappingTest, KeysFollowTheCharacterTheyTypeInEveryLayout) {
    // The cases cover both the character lookup and the corrections. German key 16 types 'z', the
    // US key 6, hence 90; French key 41 gets 77 from its correction; pc105 exchanges the VKs of 10
    // and 50, while pc104 leaves 10 at 226.
    const struct {
        const char* model;
        const char* layout;
        const char* variant;
        uint32_t scanCode;
        uint32_t vk;
    } cases[] = {
        {"pc104", "fr", "", 12, 65},        {"pc104", "fr", "", 0, 81},
        {"pc104", "fr", "", 41, 77},        {"pc104", "fr", "", 46, 188},
        {"pc104", "us", "dvorak", 1, 79},   {"pc104", "us", "dvorak", 41, 83},
        {"pc104", "us", "dvorak", 12, 222}, {"pc105", "us", "", 10, 192},
        {"pc105", "us", "", 50, 226},       {"pc104", "us", "", 10, 226},
        {"pc104", "de", "", 16, 90},        {"pc104", "de", "", 6, 89},
    };
    for (const auto& c : cases) {
        Layout layout(c.model, c.layout, c.variant);
        ASSERT_TRUE(layout.sources) << c.layout;
        EXPECT_EQ(layout.mapping.scanCodeToVk[c.scanCode], c.vk)
            << c.model << " " << c.layout << "(" << c.variant << ") scan code " << c.scanCode;
        EXPECT_EQ(layout.mapping.vkToScanCode[c.vk], c.scanCode) << c.layout << " VK " << c.vk;
    }
    Layout dvorak("pc104", "us", "dvorak");
    EXPECT_EQ(OsTranslateKey(&dvorak.record, 1, 0), "o");
}

TEST_F(KeyMappingTest, DigitKeysKeepTheirPlaceAndHighCodesHaveNone) {
    const uint32_t digits[] = {18, 19, 20, 21, 23, 22, 26, 28, 25, 29};  // 1 to 9, then 0
    for (const char* layout : {"us", "fr", "de", "us(dvorak)", "it"}) {
        const std::string name(layout);
        // Splits "us(dvorak)" at index 2 into "us" and the 6 characters "dvorak"; a name without a
        // bracket is used whole, with an empty variant.
        const size_t open = name.find('(');
        Layout l("pc105", name.substr(0, open).c_str(),
                 open == std::string::npos ? "" : name.substr(open + 1, name.size() - open - 2).c_str());
        ASSERT_TRUE(l.sources) << layout;
        for (int d = 0; d < 10; ++d)
            EXPECT_EQ(l.mapping.scanCodeToVk[digits[d]], uint32_t(d < 9 ? 49 + d : 48));
        OsSetKeyMapping(&l.mapping);
        EXPECT_EQ(OsGameKeyForScanCode(12), l.mapping.scanCodeToVk[12]);
        EXPECT_EQ(OsGameKeyForScanCode(127), 0u);
        EXPECT_EQ(OsGameKeyForScanCode(1000), 0u);
        // The mapping dies with this iteration, so it must stop being the current one first.
        OsSetKeyMapping(nullptr);
    }
}

TEST_F(KeyMappingTest, CharactersGiveTheVkOfTheUsKeyThatTypesThem) {
    EXPECT_EQ(OsGameKeyForCharacter('2'), 0xFFFFu);  // no mapping record yet
    // Zeroed and never built: enough for the character lookup, which needs only a record to be
    // set, but not for scan codes, which need valid.
    OsKeyMappingRecord record{};
    OsSetKeyMapping(&record);
    const struct {
        uint32_t character;
        uint32_t vk;
    } cases[] = {{'2', 50}, {'@', 50}, {'\r', 13}, {'\n', 13}, {0xE9, 0}, {'a', 65},  {'A', 65},
                 {' ', 32}, {'\t', 9}, {27, 27},   {127, 8},   {1, 0},    {'~', 192}, {'?', 191}};
    for (const auto& c : cases) EXPECT_EQ(OsGameKeyForCharacter(c.character), c.vk) << c.character;
    // Not yet built: scan codes give nothing.
    EXPECT_EQ(OsGameKeyForScanCode(0), 0u);
}

}  // namespace
