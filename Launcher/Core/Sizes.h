// Byte counts as the launcher shows them.
#pragma once

#include <cstdint>

class QString;

namespace Kestrin {

// The unit a byte count is shown in: 0 bytes, 1 KB, 2 MB, 3 GB (powers of 1000). 0 bytes shows
// in KB; 10^12 bytes and more fall back to bytes.
int GetSizeUnitIndex(uint64_t bytes);
inline int SelectSizeUnit(uint64_t bytes) {
    return GetSizeUnitIndex(bytes);
}
// " Bytes" (with its blank), "KB", "MB", "GB" for units 0 to 3, translated in the context "Sizes";
// an empty text for any other unit.
QString GetSizeUnitName(int unit);
// The count divided by 1000 `unit` times, rounded up to `digits` significant digits (whole numbers
// keep every integer digit), in the default locale's digits: (1500, 1, false, 3) "1.50", (12345,
// 1, ...) "12.4", (999999, 1, ...) "1000". "--" for 0 with dashForZero.
QString FormatByteSize(uint64_t bytes, int unit, bool dashForZero, int digits);
// FormatByteSize in the count's own unit with three digits, followed by the unit's name: "13.1MB".
QString FormatSize(uint64_t bytes);
QString FormatByteSizeWithUnit(int64_t bytes);

}  // namespace Kestrin
