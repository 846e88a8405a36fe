// Where the compression code reports its errors: the thread's error chain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace System_SComp::Detail {

// Adds one entry (code, text) at level 4 to the calling thread's error chain.
void ReportError(uint32_t code, const std::string& text);

// The entries this thread reported, oldest first, kept until cleared. Lets the
// tests see what was reported.
struct ReportedError {
    uint32_t code;
    std::string text;
    int level;
};
const std::vector<ReportedError>& ReportedErrors();
void ClearReportedErrors();

}  // namespace System_SComp::Detail
