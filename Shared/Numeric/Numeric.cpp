/*
 * Turns text into integers and integers into text; the overloads for other argument types pass on
 * to one reader, and the buffer writers build on the string writers. Reading is lenient except in
 * ParseBuildNumber, which reports bad input and then leaves its output alone.
 */
#include "Shared/Numeric/Numeric.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "System/Debug/StackCrawl.h"
#include "System/String/String.h"

namespace Numeric {

namespace {

// `line` is a fixed number from the caller that goes into the assertion, not this code's own
// position; the tests compare it.
char* CopyChecked(const std::string& answer, char* buffer, size_t length, int line) {
    if (answer.length() > length) {
        Vexmoor::Debug::AssertFailed("answer.length() <= length", "Shared/Shared/Numeric/Numeric.cpp", line);
        return nullptr;
    }
    Vexmoor::String::Copy(buffer, answer.c_str(), length);
    return buffer;
}

}  // namespace

uint64_t HexToUInt64(const char* text) {
    if (!text) return 0;
    const size_t length = std::strlen(text);
    uint64_t value = 0;
    // Digits past the sixteenth would shift out of the 64 bits.
    for (size_t distance = 0; distance < length && distance < 16; ++distance) {
        // Counts from the last character, whose weight is 1: in "1g" the g adds 0 and the 1 adds
        // 16.
        const int digit = Vexmoor::String::HexDigitValue(text[length - 1 - distance]);
        value += uint64_t(digit < 0 ? 0 : digit) << (4 * distance);
    }
    return value;
}

uint64_t HexToUInt64(const std::string& text) {
    return HexToUInt64(text.c_str());
}

int64_t ToInt64(const char* text) {
    return text ? std::atoll(text) : 0;
}
int64_t ToInt64(const char* const* text) {
    return text ? ToInt64(*text) : 0;
}
int32_t ToInt32(const char* text) {
    return text ? std::atoi(text) : 0;
}
int32_t ToInt32(const char* const* text) {
    return text ? ToInt32(*text) : 0;
}
int32_t ToInt32(const std::string& text) {
    return ToInt32(text.c_str());
}

bool ParseBuildNumber(std::string_view digits, int64_t* out) {
    int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        const int digit = c - '0';
        // Tested before multiplying, since signed overflow is undefined. After 922337203685477580
        // a 7 still passes, as (INT64_MAX - 7) / 10 is that same number; for an 8 the quotient is
        // one less and the text is refused.
        if (value > (INT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    *out = value;
    return true;
}

std::string ToHexString(int64_t value) {
    // Sixteen digits and the zero fit: the unsigned cast prints -1 as sixteen f's, without a sign.
    char text[18];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string ToDecimalString(int64_t value) {
    char text[22];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return text;
}

std::string ToGroupedDecimalString(int64_t value) {
    const std::string text = ToDecimalString(value);
    // The sign stays out of the count, or -123 would become "-,123".
    const size_t first = text[0] == '-' ? 1 : 0;
    const size_t digits = text.size() - first;
    std::string grouped(text, 0, first);
    for (size_t i = 0; i < digits; ++i) {
        // A comma before every group of three that has a digit before it.
        if (i > 0 && (digits - i) % 3 == 0) grouped += ',';
        grouped += text[first + i];
    }
    return grouped;
}

char* FormatDecimal(int64_t value, char* buffer, size_t length) {
    return CopyChecked(ToDecimalString(value), buffer, length, 72);
}

char* FormatHex(int64_t value, char* buffer, size_t length) {
    return CopyChecked(ToHexString(value), buffer, length, 87);
}

}  // namespace Numeric
