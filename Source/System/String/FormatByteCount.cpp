/*
 * Scales a byte count by 1024 until it fits a unit, trims the printed number to about three
 * digits, localizes the decimal point and inserts the result into the unit's localized text, which
 * serves as the printf format.
 */
#include "System/String/FormatByteCount.h"

#include <cstdio>
#include <cstring>

#include "System/Locale/TextTable.h"
#include "System/String/String.h"

std::string FormatByteCount(uint64_t count, bool dashForZero) {
    if (dashForZero && count == 0) return "--";

    const std::string units[4] = {
        Vexmoor::Locale::LocalizedText("Bytes"),
        Vexmoor::Locale::LocalizedText("Kilobytes"),
        Vexmoor::Locale::LocalizedText("Megabytes"),
        Vexmoor::Locale::LocalizedText("Gigabytes"),
    };

    double value = 0;
    // Zero skips the scaling below and so keeps kilobytes as its unit.
    int unit = 1;
    if (count != 0) {
        value = double(count);
        unit = 0;
        while (value >= 1024 && unit < 3) {
            value /= 1024;
            ++unit;
        }
    }

    char number[32];  // 2^64 bytes is 17179869184.00 gigabytes
    std::snprintf(number, sizeof number, "%.2f", value);
    // Three significant digits: cut at the point, or keep one or two decimals.
    if (char* point = std::strchr(number, '.')) {
        // The extra decimal is cut, not rounded again: "12.99" becomes "12.9". This has to come
        // before localization, which may replace the point searched for here.
        const size_t whole = size_t(point - number);
        if (whole >= 3)
            *point = '\0';
        else if (whole == 2)
            point[2] = '\0';
    }

    const std::string localized = Vexmoor::Locale::ApplyDecimalSeparator(number);
    char out[Vexmoor::String::kFormatSize];
    Vexmoor::String::Format(out, units[unit].c_str(), localized.c_str());
    return out;
}
