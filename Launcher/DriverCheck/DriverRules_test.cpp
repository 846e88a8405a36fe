#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Launcher/DriverCheck/DriverCheck.h"

namespace {

using namespace DriverCheck;

TEST(DriverRuleSplit, PiecesBetweenSeparators) {
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a|b|c", {"a", "b", "c"}},
        {"a|", {"a"}},  // no empty last piece
        {"a||b", {"a", "", "b"}},
        {"|a", {"", "a"}},
        {"||", {"", ""}},
        {"|", {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitText(c.text, '|'), c.pieces) << '"' << c.text << '"';
}

TEST(DriverRuleParse, FieldsOperatorsAndWords) {
    Rule rule;
    ParseRule(&rule,
              "OSX:VIDEO:DRIVER/RAM/SHADER_MODEL/DEVICE/RENDERER:10DE:10.6+/256-/X*/1.2_1.4/24400"
              "|driver_out_of_date|http://support.example/drivers");
    ASSERT_TRUE(rule.valid);
    EXPECT_EQ(rule.osCode, 1);
    EXPECT_EQ(rule.deviceClass, kClassVideo);
    EXPECT_EQ(rule.vendor, 0x10DE);
    EXPECT_EQ(rule.verdict, kDriverOutOfDate);
    EXPECT_EQ(rule.link, "http://support.example/drivers");
    ASSERT_EQ(rule.conditionCount, 5);
    struct Expected {
        int kind;
        int op;
        const char* first;
        const char* second;
    } expected[] = {
        {kKindDriver, kAtLeast, "10.6", ""},    {kKindRam, kAtMost, "256", ""},
        {kKindShaderModel, kNot, "X", ""},      {kKindDevice, kRange, "1.2", "1.4"},
        {kKindRenderer, kExactly, "24400", ""},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rule.conditions[i].kind, expected[i].kind);
        EXPECT_EQ(rule.conditions[i].op, expected[i].op);
        EXPECT_EQ(rule.conditions[i].firstValue, expected[i].first);
        EXPECT_EQ(rule.conditions[i].secondValue, expected[i].second);
    }

    // '*' outranks '-', which outranks '+', which outranks '_'; the value is cut at the first
    // occurrence and what follows is dropped.
    struct OpCase {
        const char* value;
        int op;
        const char* first;
        const char* second;
    } ops[] = {
        {"5-*", kNot, "5-", ""},       {"1_2-", kAtMost, "1_2", ""}, {"3+_", kAtLeast, "3", ""},
        {"4_5_6", kRange, "4", "5_6"}, {"7+8", kAtLeast, "7", ""},
    };
    for (const OpCase& c : ops) {
        ParseRule(&rule, std::string("OSX:VIDEO:RAM:*:") + c.value + "|GOOD|http://x");
        ASSERT_TRUE(rule.valid) << c.value;
        EXPECT_EQ(rule.vendor, kAnyVendor);
        EXPECT_EQ(rule.conditions[0].op, c.op) << c.value;
        EXPECT_EQ(rule.conditions[0].firstValue, c.first) << c.value;
        EXPECT_EQ(rule.conditions[0].secondValue, c.second) << c.value;
    }
}

TEST(DriverRuleParse, WordsIgnoreCase) {
    struct Case {
        const char* word;
        int verdict;
    } verdicts[] = {
        {"GOOD", 1},
        {"Driver_Out_Of_Date", 2},
        {"DRIVER_INCOMPATIBLE", 3},
        {"DRIVER_INCOMPATIBLE_OLDER_CARDS", 4},
        {"driver_unsupported", 5},
        {"HARDWARE_UNSUPPORTED", 5},
        {"POOR_PERFORMANCE", 6},
        {"BAD", 0},
        {"", 0},
    };
    for (const Case& c : verdicts) EXPECT_EQ(VerdictCode(c.word), c.verdict) << c.word;
    struct Os {
        const char* word;
        int code;
    } systems[] = {{"osx", 1}, {"WIN", 2}, {"WIN32", 2}, {"WIN7", 9}, {"win8_64", 14}, {"LINUX", 0}};
    for (const Os& c : systems) EXPECT_EQ(OsCode(c.word), c.code) << c.word;
    EXPECT_EQ(ConditionKind("shader_model"), kKindShaderModel);
    EXPECT_EQ(ConditionKind("VRAM"), kKindNone);
}

TEST(DriverRuleParse, LinesThatAreNotRules) {
    const char* lines[] = {
        "",
        "# a comment",
        "OSX:VIDEO:RAM:*:256",                                            // no verdict or link
        "OSX:VIDEO:RAM:*:256|GOOD",                                       // two fields
        "OSX:VIDEO:RAM:*:256|GOOD|http://x|more",                         // four fields
        "OSX:VIDEO:RAM:256|GOOD|http://x",                                // four head pieces
        "OSX:VIDEO:RAM:*:256:1|GOOD|http://x",                            // six head pieces
        "OSX:VIDEO:RAM/DEVICE:*:256|GOOD|http://x",                       // two keys, one value
        "OSX:VIDEO:RAM:*:256/1|GOOD|http://x",                            // one key, two values
        "OSX:VIDEO:RAM/RAM/RAM/RAM/RAM/RAM:*:1/2/3/4/5/6|GOOD|http://x",  // six conditions
        // A separator at the very end makes no empty last piece: no link is no third field, no
        // values no fifth piece.
        "OSX:VIDEO:RAM:*:256-|GOOD|",
        "OSX:VIDEO::*:|GOOD|http://x",
    };
    for (const char* line : lines) {
        Rule rule;
        rule.valid = true;
        ParseRule(&rule, line);
        EXPECT_FALSE(rule.valid) << line;
    }
    Rule five;
    ParseRule(&five, "OSX:VIDEO:RAM/RAM/RAM/RAM/RAM:*:1/2/3/4/5|GOOD|http://x");
    EXPECT_TRUE(five.valid);
    EXPECT_EQ(five.conditionCount, 5);
}

// A device as the check builds it: class video, driver unknown unless given.
DeviceStatus Device(int vendor, int device, int renderer, int ram, Quad shader = Quad(2, 1, 0, 0),
                    Quad driver = Quad(0, 0, 0, 0)) {
    DeviceStatus d;
    d.deviceClass = kClassVideo;
    d.vendorId = vendor;
    d.deviceId = device;
    d.rendererId = renderer;
    d.videoMemory = ram;
    d.shaderModel = shader;
    d.driverVersion = driver;
    return d;
}

bool Matches(const std::string& line, const DeviceStatus& d) {
    Rule rule;
    ParseRule(&rule, line);
    return rule.valid && RuleApplies(rule, d) && AnyConditionHolds(rule, d);
}

TEST(DriverRuleMatch, MatchDevicesByTheirConditions) {
    const DeviceStatus geforce = Device(0x10DE, 0x0A29, 0x24400, 256);
    struct Case {
        const char* line;
        DeviceStatus device;
        bool matches;
    } cases[] = {
        // Renderer, exactly; an unknown renderer (0) holds for a warning.
        {"OSX:VIDEO:RENDERER:*:24400|DRIVER_OUT_OF_DATE|http://x", geforce, true},
        {"OSX:VIDEO:RENDERER:*:24400|DRIVER_OUT_OF_DATE|http://x", Device(0x10DE, 0x0A29, 0x24401, 256),
         false},
        {"OSX:VIDEO:RENDERER:*:24400|DRIVER_OUT_OF_DATE|http://x", Device(0x10DE, 0x0A29, 0, 256), true},
        // ... but never refuses a device: unsupported needs a known value.
        {"OSX:VIDEO:RENDERER:*:24400|HARDWARE_UNSUPPORTED|http://x", Device(0x10DE, 0x0A29, 0, 256), false},
        {"OSX:VIDEO:RENDERER:*:24400|HARDWARE_UNSUPPORTED|http://x", geforce, true},
        // The driver version is never known here: every device of the vendor gets the warning,
        // none is refused.
        {"OSX:VIDEO:DRIVER:10DE:1.6.18+|DRIVER_INCOMPATIBLE|http://x", geforce, true},
        {"OSX:VIDEO:DRIVER:10DE:1.6.18+|DRIVER_UNSUPPORTED|http://x", geforce, false},
        {"OSX:VIDEO:DRIVER:1002:1.6.18+|DRIVER_INCOMPATIBLE|http://x", geforce, false},  // other vendor
        // Known driver versions, completed to four parts.
        {"OSX:VIDEO:DRIVER:*:1.6+|DRIVER_UNSUPPORTED|http://x",
         Device(1, 1, 1, 1, {2, 1, 0, 0}, {1, 6, 0, 0}), true},
        {"OSX:VIDEO:DRIVER:*:1.6+|DRIVER_UNSUPPORTED|http://x",
         Device(1, 1, 1, 1, {2, 1, 0, 0}, {1, 5, 9, 9}), false},
        {"OSX:VIDEO:DRIVER:*:1.2_1.4|DRIVER_UNSUPPORTED|http://x",
         Device(1, 1, 1, 1, {2, 1, 0, 0}, {1, 4, 0, 0}), true},
        {"OSX:VIDEO:DRIVER:*:1.2_1.4|DRIVER_UNSUPPORTED|http://x",
         Device(1, 1, 1, 1, {2, 1, 0, 0}, {1, 4, 0, 1}), false},
        {"OSX:VIDEO:DRIVER:*:1.2_1.4|DRIVER_UNSUPPORTED|http://x",
         Device(1, 1, 1, 1, {2, 1, 0, 0}, {1, 1, 9, 0}), false},
        // An empty version value is no version: every known version is above it, none equal.
        {"OSX:VIDEO:DRIVER:*:+|DRIVER_UNSUPPORTED|http://x", Device(1, 1, 1, 1, {2, 1, 0, 0}, {0, 0, 0, 1}),
         true},
        {"OSX:VIDEO:DRIVER/RAM:*:/9999+|DRIVER_UNSUPPORTED|http://x",
         Device(1, 1, 1, 1, {2, 1, 0, 0}, {0, 0, 0, 1}), false},
        // Video memory in MiB, decimal: at most, at least.
        {"OSX:VIDEO:RAM:*:256-|POOR_PERFORMANCE|http://x", geforce, true},
        {"OSX:VIDEO:RAM:*:256-|POOR_PERFORMANCE|http://x", Device(0x10DE, 0x0A29, 0x24400, 512), false},
        {"OSX:VIDEO:RAM:*:512+|POOR_PERFORMANCE|http://x", geforce, false},
        {"OSX:VIDEO:RAM:*:256-|POOR_PERFORMANCE|http://x", Device(0x10DE, 0x0A29, 0x24400, 0), true},
        // Shader model as a version: "10.6+" reads as 10.6.0.0.
        {"OSX:VIDEO:SHADER_MODEL:*:10.6+|POOR_PERFORMANCE|http://x", Device(1, 1, 1, 1, {10, 6, 0, 0}), true},
        {"OSX:VIDEO:SHADER_MODEL:*:10.6+|POOR_PERFORMANCE|http://x", Device(1, 1, 1, 1, {10, 5, 0, 0}),
         false},
        {"OSX:VIDEO:SHADER_MODEL:*:3.0-|POOR_PERFORMANCE|http://x", Device(1, 1, 1, 1, {4, 1, 0, 0}), false},
        // Device id, hexadecimal: not, range with both bounds.
        {"OSX:VIDEO:DEVICE:10DE:0A29*|DRIVER_INCOMPATIBLE|http://x", geforce, false},
        {"OSX:VIDEO:DEVICE:10DE:0A28*|DRIVER_INCOMPATIBLE|http://x", geforce, true},
        {"OSX:VIDEO:DEVICE:10de:0A20_0A29|DRIVER_INCOMPATIBLE|http://x", geforce, true},
        {"OSX:VIDEO:DEVICE:10DE:0A2A_0A2F|DRIVER_INCOMPATIBLE|http://x", geforce, false},
        // Conditions are an "or": the second holds.
        {"OSX:VIDEO:DEVICE/RAM:*:1234/128+|DRIVER_INCOMPATIBLE|http://x", geforce, true},
        {"OSX:VIDEO:DEVICE/RAM:*:1234/1024+|DRIVER_INCOMPATIBLE|http://x", geforce, false},
        // Unknown keys never hold.
        {"OSX:VIDEO:VRAM:*:1+|DRIVER_INCOMPATIBLE|http://x", geforce, false},
        // Other systems, an unknown system word, another class never apply.
        {"WIN7:VIDEO:RAM:*:1+|DRIVER_INCOMPATIBLE|http://x", geforce, false},
        {"WIN:VIDEO:RAM:*:1+|DRIVER_INCOMPATIBLE|http://x", geforce, false},
        {"PLAN9:VIDEO:RAM:*:1+|DRIVER_INCOMPATIBLE|http://x", geforce, false},
        {"OSX:AUDIO:RAM:*:1+|DRIVER_INCOMPATIBLE|http://x", geforce, false},
        {"osx:video:ram:*:1+|driver_incompatible|http://x", geforce, true},
        // An unreadable vendor is 0, which no device has.
        {"OSX:VIDEO:RAM:nvidia:1+|DRIVER_INCOMPATIBLE|http://x", geforce, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Matches(c.line, c.device), c.matches) << c.line;
}

}  // namespace
