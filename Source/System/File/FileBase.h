// Private to the file module: the few clock and random readings it needs.
#pragma once

#include <cstdint>

#include "System/File/FileTypes.h"

namespace Vexmoor::File {

// The current wall-clock time as a library time stamp.
Timestamp NowTimestamp();

// A fresh 32-bit pseudo-random value for unique names.
std::uint32_t RandomValue();

}  // namespace Vexmoor::File
