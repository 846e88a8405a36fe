// Folders and files for the log tests: the file module's temporary folder and
// reading, and whether a log file was made at all.
#pragma once

#include <unistd.h>

#include <string>

#include "System/File/FileTestSupport.h"

namespace Vexmoor::Log::Testing {

using TempFolder = File::Testing::TempDir;
using File::Testing::ReadText;

inline bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

}  // namespace Vexmoor::Log::Testing
