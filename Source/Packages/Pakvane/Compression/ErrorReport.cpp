/*
 * Passes compression errors on to the file system's error chain, always at the same fixed level.
 */
#include "Packages/Pakvane/Compression/ErrorReport.h"

#include "System/File/FileError.h"

namespace System_SComp::Detail {

namespace {
constexpr int32_t kErrorLevel = 4;
}

void ReportError(uint32_t code, const std::string& text) {
    Vexmoor::File::AddErrorInfo(static_cast<int32_t>(code), text.c_str(), kErrorLevel);
}

}  // namespace System_SComp::Detail
