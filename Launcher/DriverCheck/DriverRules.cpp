// The driver-information file's rules: splitting, parsing and matching a device against them.
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Launcher/Core/SystemInfo.h"
#include "Launcher/DriverCheck/DriverCheck.h"

namespace DriverCheck {

namespace {

// One row of a word table: a word as the rules file spells it and the code it stands for.
struct Word {
    const char* text;
    int code;
};

// Case-insensitive scan in which the first matching row wins. 0 is the answer for an unknown word,
// so no table may give that code to a real word.
int Lookup(const Word* words, size_t count, const std::string& text) {
    for (size_t i = 0; i < count; ++i)
        if (strcasecmp(words[i].text, text.c_str()) == 0) return words[i].code;
    return 0;
}

// Both "unsupported" words share one code, so later steps can't tell a refused driver from refused
// hardware.
constexpr Word kVerdicts[] = {
    {"GOOD", kGood},
    {"DRIVER_OUT_OF_DATE", kDriverOutOfDate},
    {"DRIVER_INCOMPATIBLE", kDriverIncompatible},
    {"DRIVER_INCOMPATIBLE_OLDER_CARDS", kDriverIncompatibleOlderCards},
    {"DRIVER_UNSUPPORTED", kUnsupported},
    {"HARDWARE_UNSUPPORTED", kUnsupported},
    {"POOR_PERFORMANCE", kPoorPerformance},
};

constexpr Word kKinds[] = {
    {"DRIVER", kKindDriver}, {"RAM", kKindRam},           {"SHADER_MODEL", kKindShaderModel},
    {"DEVICE", kKindDevice}, {"RENDERER", kKindRenderer},
};

constexpr int kOsThisSystem = 1;
// RuleApplies only asks whether the code equals kOsThisSystem, so the other codes just have to
// differ from it and from 0.
constexpr Word kSystems[] = {
    {"OSX", kOsThisSystem}, {"WIN", 2},      {"WIN32", 2},   {"WINXP", 3},    {"WINXP32", 4},
    {"WINXP64", 5},         {"VISTA", 6},    {"VISTA32", 7}, {"VISTA64", 8},  {"WIN7", 9},
    {"WIN7_32", 10},        {"WIN7_64", 11}, {"WIN8", 12},   {"WIN8_32", 13}, {"WIN8_64", 14},
};

// The system's platform kind, read once: 4 here, 5 is the other kind that counts as this system.
bool OnThisSystem() {
    // A function-local static runs its lambda on the first call only; later calls reuse the
    // answer.
    static const bool applies = [] {
        Kestrin::OsVersion version;
        Kestrin::GetOsVersion(&version);
        return version.platform == 4 || version.platform == 5;
    }();
    return applies;
}

// "%d" or "%X" of the text; 0 when nothing can be read.
uint32_t ReadNumber(const std::string& text, bool hex) {
    // Reading stops at the first character that doesn't fit: "0A29" in hex gives 0xA29 (2601),
    // "nvidia" gives 0.
    if (hex) {
        unsigned int value = 0;
        return std::sscanf(text.c_str(), "%X", &value) == 1 ? value : 0;
    }
    int value = 0;
    return std::sscanf(text.c_str(), "%d", &value) == 1 ? static_cast<uint32_t>(value) : 0;
}

// The second bound counts only for kRange, where both ends are included. An operator outside the
// list never holds.
template <typename T>
bool Compare(const T& actual, const T& first, const T& second, int op) {
    switch (op) {
        case kAtLeast:
            return actual >= first;
        case kAtMost:
            return actual <= first;
        case kNot:
            return actual != first;
        case kRange:
            return first <= actual && actual <= second;
        case kExactly:
            return actual == first;
        default:
            return false;
    }
}

// A zero reading means the device's value is unknown, and then neither the operator nor the rule's
// numbers are looked at. An unreadable bound becomes 0, so "+" alone holds for every known value.
bool NumberHolds(uint32_t actual, const Condition& condition, bool hex, bool unknownHolds) {
    if (actual == 0) return unknownHolds;
    return Compare(actual, ReadNumber(condition.firstValue, hex), ReadNumber(condition.secondValue, hex),
                   condition.op);
}

// The value with ".0" for every part it lacks: "10.6" is 10.6.0.0. An empty value reads as -1
// numbers and gets five, which no version parses from.
Quad CompleteVersion(const std::string& value) {
    // Only the count of numbers read matters, not a to d themselves: "1.6.18" reads 3 and gains
    // one ".0", while four numbers leave the text as it is.
    int a, b, c, d;
    const int read = std::sscanf(value.c_str(), "%d.%d.%d.%d", &a, &b, &c, &d);
    std::string completed = value;
    for (int i = read; i < 4; ++i) completed += ".0";
    return Quad::Parse(completed);
}

bool VersionHolds(const Quad& actual, const Condition& condition, bool unknownHolds) {
    if (actual == Quad(0, 0, 0, 0)) return unknownHolds;
    return Compare(actual, CompleteVersion(condition.firstValue), CompleteVersion(condition.secondValue),
                   condition.op);
}

}  // namespace

// The loop ends once start reaches the end of the text, so a trailing separator adds no empty
// piece: "a||b" gives "a", "", "b", but "a|" gives just "a". ParseRule's field counts depend on
// this.
std::vector<std::string> SplitText(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// An unknown verdict gives 0 and doesn't by itself make the rule invalid.
int VerdictCode(const std::string& word) {
    return Lookup(kVerdicts, std::size(kVerdicts), word);
}

int ConditionKind(const std::string& key) {
    return Lookup(kKinds, std::size(kKinds), key);
}

int OsCode(const std::string& word) {
    return Lookup(kSystems, std::size(kSystems), word);
}

// The rule is reset first and marked valid last, so every early return leaves it invalid, even
// when the caller reuses an object. Callers must check valid, since some fields may already be
// filled in by then.
void ParseRule(Rule* rule, const std::string& line) {
    *rule = Rule();
    const std::vector<std::string> fields = SplitText(line, '|');
    if (fields.size() != 3) return;
    // Only the first field is split at colons, so those in the link do no harm. The five pieces
    // are system, device class, condition keys, vendor and values.
    const std::vector<std::string> head = SplitText(fields[0], ':');
    if (head.size() != 5) return;
    rule->osCode = OsCode(head[0]);
    rule->deviceClass = strcasecmp(head[1].c_str(), "VIDEO") == 0 ? kClassVideo : 0;
    rule->vendor = head[3] == "*" ? kAnyVendor : static_cast<int>(ReadNumber(head[3], true));
    rule->verdict = VerdictCode(fields[1]);
    rule->link = fields[2];
    const std::vector<std::string> keys = SplitText(head[2], '/');
    // Keys and values pair up by position: "DEVICE/RAM" with "1234/128+" asks for device 1234 or
    // at least 128 of memory.
    const std::vector<std::string> values = SplitText(head[4], '/');
    // A rule holds five conditions; a longer line is not one the file's makers meant as a rule.
    if (keys.size() != values.size() || keys.size() > size_t(kMaxConditions)) return;
    rule->conditionCount = static_cast<int>(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        Condition& condition = rule->conditions[i];
        condition.kind = ConditionKind(keys[i]);
        std::string value = values[i];
        struct Mark {
            char character;
            int op;
        };
        // The order of this table decides, not the position in the value: the first mark listed
        // that occurs anywhere wins. "1_2-" is therefore "at most" with the value "1_2", not a
        // range.
        constexpr Mark kMarks[] = {{'*', kNot}, {'-', kAtMost}, {'+', kAtLeast}, {'_', kRange}};
        condition.op = kExactly;
        for (const Mark& mark : kMarks) {
            const size_t at = value.find(mark.character);
            if (at == std::string::npos) continue;
            condition.op = mark.op;
            // The upper bound has to be copied before the cut below removes it: "0A20_0A29" leaves
            // "0A20" as first and "0A29" as second value.
            if (mark.op == kRange) condition.secondValue = value.substr(at + 1);
            value.resize(at);
            break;
        }
        condition.firstValue = value;
    }
    rule->valid = true;
}

// Decides whether the rule concerns this system, class and vendor at all; the conditions are left
// to AnyConditionHolds.
bool RuleApplies(const Rule& rule, const DeviceStatus& status) {
    if (rule.osCode != kOsThisSystem || !OnThisSystem()) return false;
    if (rule.deviceClass != status.deviceClass) return false;
    return rule.vendor == kAnyVendor || rule.vendor == status.vendorId;
}

bool AnyConditionHolds(const Rule& rule, const DeviceStatus& status) {
    // What this platform cannot read of a device (0, driver 0.0.0.0) may warn but never refuses
    // the game: every "unsupported" rule of a vendor would otherwise hold for all its devices.
    const bool unknownHolds = rule.verdict != kUnsupported;
    // Conditions are alternatives, so the first that holds settles it. The second bound keeps the
    // index inside the array whatever count the rule carries.
    for (int i = 0; i < rule.conditionCount && i < kMaxConditions; ++i) {
        const Condition& condition = rule.conditions[i];
        bool holds = false;
        switch (condition.kind) {
            case kKindDriver:
                holds = VersionHolds(status.driverVersion, condition, unknownHolds);
                break;
            case kKindRam:
                holds =
                    NumberHolds(static_cast<uint32_t>(status.videoMemory), condition, false, unknownHolds);
                break;
            case kKindShaderModel:
                holds = VersionHolds(status.shaderModel, condition, unknownHolds);
                break;
            // Device and renderer ids are compared as hexadecimal, unlike the decimal memory size:
            // "24400" means 0x24400.
            case kKindDevice:
                holds = NumberHolds(static_cast<uint32_t>(status.deviceId), condition, true, unknownHolds);
                break;
            case kKindRenderer:
                holds = NumberHolds(static_cast<uint32_t>(status.rendererId), condition, true, unknownHolds);
                break;
            // An unknown key never holds, but the rule's other conditions still get their turn.
            default:
                break;
        }
        if (holds) return true;
    }
    return false;
}

}  // namespace DriverCheck
