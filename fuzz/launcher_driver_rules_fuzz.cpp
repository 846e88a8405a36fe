// The driver check's reading of a downloaded rule file: the split into lines and fields and every
// line's rule, matched against devices whose values are known and unknown. A rule keeps at most
// five conditions with known operators, and nothing reads past what a line holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Launcher/DriverCheck/DriverCheck.h"

namespace {

void CheckSplit(const std::string& text, char separator) {
    const std::vector<std::string> pieces = DriverCheck::SplitText(text, separator);
    // Joined again, the pieces are the text less one separator at its very end.
    std::string joined;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i) joined += separator;
        joined += pieces[i];
    }
    std::string expected = text;
    if (!expected.empty() && expected.back() == separator) expected.pop_back();
    if (joined != expected) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckSplit(text, '\n');
    CheckSplit(text, '|');

    DriverCheck::DeviceStatus known;
    known.deviceClass = DriverCheck::kClassVideo;
    known.vendorId = 0x10DE;
    known.deviceId = 0x0A29;
    known.rendererId = 0x24400;
    known.videoMemory = 256;
    known.driverVersion = Quad(1, 6, 18, 0);
    known.shaderModel = Quad(1, 20, 0, 0);
    DriverCheck::DeviceStatus unknown;
    unknown.deviceClass = DriverCheck::kClassVideo;
    unknown.driverVersion = Quad(0, 0, 0, 0);
    unknown.shaderModel = Quad(0, 0, 0, 0);

    DriverCheck::Rule rule;
    for (const std::string& line : DriverCheck::SplitText(text, '\n')) {
        DriverCheck::ParseRule(&rule, line);
        if (!rule.valid) continue;
        if (rule.conditionCount < 0 || rule.conditionCount > DriverCheck::kMaxConditions) __builtin_trap();
        for (int i = 0; i < rule.conditionCount; ++i)
            if (rule.conditions[i].op < DriverCheck::kAtLeast || rule.conditions[i].op > DriverCheck::kRange)
                __builtin_trap();
        for (const DriverCheck::DeviceStatus* device : {&known, &unknown}) {
            const bool matches =
                DriverCheck::RuleApplies(rule, *device) && DriverCheck::AnyConditionHolds(rule, *device);
            // What the system cannot read of a device never makes it unsupported.
            if (matches && device == &unknown && rule.verdict == DriverCheck::kUnsupported) __builtin_trap();
        }
    }
    return 0;
}
