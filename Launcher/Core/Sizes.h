// Byte counts as the launcher shows them.
#pragma once

#include <cstdint>

namespace Kestrin {

// The unit a byte count is shown in: 0 bytes, 1 KB, 2 MB, 3 GB (powers of 1000). 0 bytes shows
// in KB; 10^12 bytes and more fall back to bytes.
int GetSizeUnitIndex(uint64_t bytes);

}  // namespace Kestrin
