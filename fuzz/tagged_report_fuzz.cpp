// The issue reporter's reader of the game's tagged report file over arbitrary bytes: every pair it
// finds goes into a report through AddKeyValuePair, and the report's queries run over the result.
#include <cstddef>
#include <cstdint>

#include "Reporters/VexmoorError/Report/Report.h"
#include "Reporters/VexmoorError/Report/TaggedReport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    CReport report;
    AddTaggedPairs(report, reinterpret_cast<const char*>(data), size);
    for (const CKeyValuePair* pair = report.FirstPair(); pair != nullptr; pair = pair->next)
        if (pair->key.Length() == 0) __builtin_trap();
    report.UserAssignmentCount();
    report.HasAssignment("a");
    report.AddAssignment("b", true);
    report.RemoveUserAssignment(0);
    return 0;
}
