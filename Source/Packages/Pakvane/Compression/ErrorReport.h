// Where the compression code reports its errors: the thread's error chain.
#pragma once

#include <cstdint>
#include <string>

namespace System_SComp::Detail {

// Adds one entry (code, text) at level 4 to the calling thread's error chain.
void ReportError(uint32_t code, const std::string& text);

}  // namespace System_SComp::Detail
