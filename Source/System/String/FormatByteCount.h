// Localized byte-count texts such as "1.50 KB" for progress and size displays.
#pragma once

#include <cstdint>
#include <string>

// The count in bytes, kilobytes, megabytes or gigabytes (1024 each) with three
// significant digits, formatted with the application's localized unit text
// ("Bytes", "Kilobytes", "Megabytes", "Gigabytes"); 0 is "0.00" kilobytes, or
// "--" when dashForZero is set. In the "deDE" locale the point becomes a comma.
std::string FormatByteCount(uint64_t count, bool dashForZero);
