#include "Packages/Pakvane/Compression/ErrorReport.h"

namespace System_SComp::Detail {

namespace {
constexpr int kErrorLevel = 4;
// A thread's chain keeps at most this many entries, the oldest dropped first.
constexpr size_t kMaxEntries = 16;

std::vector<ReportedError>& ThreadEntries() {
    thread_local std::vector<ReportedError> entries;
    return entries;
}
}  // namespace

void ReportError(uint32_t code, const std::string& text) {
    auto& entries = ThreadEntries();
    if (entries.size() == kMaxEntries) entries.erase(entries.begin());
    entries.push_back({code, text, kErrorLevel});
}

const std::vector<ReportedError>& ReportedErrors() {
    return ThreadEntries();
}

void ClearReportedErrors() {
    ThreadEntries().clear();
}

}  // namespace System_SComp::Detail
