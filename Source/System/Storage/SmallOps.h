// Small shared operations handed out as callbacks.
#pragma once

#include <cstdint>

namespace Vexmoor::Util {

// A 32-bit value whose top bit is the sign and whose other 31 bits are the magnitude.
inline int64_t SignMagnitudeToInt64(const int32_t* value) {
    const uint32_t bits = uint32_t(*value);
    const int64_t magnitude = int64_t(bits & 0x7FFFFFFFu);
    return (bits & 0x80000000u) ? -magnitude : magnitude;
}

// Stores the larger of *field and value in *field.
inline void KeepMaximum(double* field, double value) {
    if (value > *field) *field = value;
}

}  // namespace Vexmoor::Util
