/*
 * Formats text into bounded buffers through vsnprintf and converts between text and decimal,
 * hexadecimal and floating-point numbers. Printf and Format gather their arguments and go through
 * VPrintf, which first has RewriteFormat build an adjusted copy of the format on the stack;
 * VPrintfPlain and PrintfPlain hand the caller's format straight to vsnprintf. The text-to-integer
 * functions share ParseDecimal, which clamps to the target range. The number-to-text functions
 * build a std::string, and their buffer overloads copy that string out through IntoBuffer.
 */
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "System/String/String.h"

namespace Vexmoor::String {

namespace {

// The terminator is included, so at most 2047 characters of a rewritten format survive.
constexpr size_t kWorkSize = 2048;

// Copies format into work (kWorkSize bytes) with "%I64" read as "%ll". A
// format cut by the work size loses any conversion left unfinished at the cut,
// so vsnprintf never sees half a specification.
bool RewriteFormat(const char* format, char* work) {
    if (format == nullptr) return false;
    size_t out = 0;
    const char* in = format;
    bool cut = false;
    while (*in != '\0') {
        // The pair is copied as a unit so that its second percent sign cannot be taken for the
        // start of "%I64": "%%I64d" stays as it is and prints "%I64d".
        if (in[0] == '%' && in[1] == '%') {
            if (out + 2 > kWorkSize - 1) {
                cut = true;
                break;
            }
            work[out++] = *in++;
            work[out++] = *in++;
            continue;
        }
        // I64 is recognised only directly after the percent sign. Four characters become three, so
        // the copy never grows beyond the input, and && stops at the terminator before reading
        // past it.
        if (in[0] == '%' && in[1] == 'I' && in[2] == '6' && in[3] == '4') {
            if (out + 3 > kWorkSize - 1) {
                cut = true;
                break;
            }
            work[out++] = '%';
            work[out++] = 'l';
            work[out++] = 'l';
            in += 4;
            continue;
        }
        if (out + 1 > kWorkSize - 1) {
            cut = true;
            break;
        }
        work[out++] = *in++;
    }
    work[out] = '\0';
    if (cut) {
        // Find where the last conversion starts and whether it was completed.
        size_t i = 0, open = SIZE_MAX;
        // Example: 2045 letters followed by "%lld" fill the buffer with "%l" at its end. The inner
        // scan meets no conversion letter before out, so open becomes 2045 and the text is cut
        // there.
        while (i < out) {
            if (work[i] != '%') {
                ++i;
                continue;
            }
            if (i + 1 < out && work[i + 1] == '%') {
                i += 2;
                continue;
            }
            size_t j = i + 1;
            while (j < out && std::strchr("diouxXeEfFgGaAcspn", work[j]) == nullptr) ++j;
            if (j >= out) {
                open = i;
                break;
            }
            i = j + 1;
        }
        if (open != SIZE_MAX) work[open] = '\0';
    }
    return true;
}

template <typename Int>
Int ParseDecimal(const char* text) {
    if (text == nullptr) return 0;
    errno = 0;
    const long long value = std::strtoll(text, nullptr, 10);  // saturates on overflow
    // strtoll has already clamped to 64 bits, but a narrower type needs its own clamp: a plain
    // cast would turn 5000000000 into 705032704.
    if constexpr (sizeof(Int) < sizeof(long long)) {
        if (value > (long long)INT32_MAX) return INT32_MAX;
        if (value < (long long)INT32_MIN) return INT32_MIN;
    }
    return Int(value);
}

// All or nothing: the terminator counts towards size, so "123" needs 4 bytes, and a buffer that is
// too small is left untouched. text must be terminated at text[length].
char* IntoBuffer(const char* text, size_t length, char* buffer, size_t size) {
    if (buffer == nullptr || length + 1 > size) return nullptr;
    std::memcpy(buffer, text, length + 1);
    return buffer;
}

}  // namespace

// Returns vsnprintf's count, the length the full output would have had, so a result of size or
// more means the text was truncated. A negative result leaves an empty string. The caller remains
// responsible for va_end.
int VPrintf(char* buffer, size_t size, const char* format, va_list arguments) {
    if (buffer == nullptr || size == 0) return 0;
    char work[kWorkSize];
    if (!RewriteFormat(format, work)) {
        buffer[0] = '\0';
        return 0;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int written = std::vsnprintf(buffer, size, work, arguments);
#pragma GCC diagnostic pop
    buffer[size - 1] = '\0';
    if (written < 0) buffer[0] = '\0';
    return written;
}

int Printf(char* buffer, size_t size, const char* format, ...) {
    if (buffer == nullptr || size == 0) return 0;
    va_list arguments;
    va_start(arguments, format);
    const int written = VPrintf(buffer, size, format, arguments);
    va_end(arguments);
    return written;
}

// With no size parameter to check, buffer must hold at least kFormatSize bytes, because that is
// the limit passed on.
int Format(char* buffer, const char* format, ...) {
    if (buffer == nullptr) return 0;
    va_list arguments;
    va_start(arguments, format);
    const int written = VPrintf(buffer, kFormatSize, format, arguments);
    va_end(arguments);
    return written;
}

// Unlike VPrintf, this sets no limit on the length of the format and does not translate "%I64".
int VPrintfPlain(char* buffer, size_t size, const char* format, va_list arguments) {
    if (buffer == nullptr || size == 0) return 0;
    if (format == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int written = std::vsnprintf(buffer, size, format, arguments);
#pragma GCC diagnostic pop
    if (written < 0) buffer[0] = '\0';
    return written;
}

int PrintfPlain(char* buffer, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int written = VPrintfPlain(buffer, size, format, arguments);
    va_end(arguments);
    return written;
}

int32_t ToInt(const char* text) {
    return ParseDecimal<int32_t>(text);
}
int64_t ToInt64(const char* text) {
    return ParseDecimal<int64_t>(text);
}
int32_t ToIntFromString(const std::string& text) {
    return ToInt(text.c_str());
}
int64_t ToInt64FromString(const std::string& text) {
    return ToInt64(text.c_str());
}

int HexDigitValue(char character) {
    if (character >= '0' && character <= '9') return character - '0';
    if (character >= 'a' && character <= 'f') return character - 'a' + 10;
    if (character >= 'A' && character <= 'F') return character - 'A' + 10;
    return 0;
}

uint64_t ParseHex64(const char* text) {
    if (text == nullptr) return 0;
    const size_t length = std::strlen(text);
    uint64_t value = 0;
    // Digits are taken from the right, the one at distance k landing at bit 4 * k. Stopping after
    // 16 keeps the shift at 60 or less, since shifting by 64 would be undefined. A character that
    // is no hex digit still takes up a place.
    for (size_t k = 0; k < length && k < 16; ++k)
        value |= uint64_t(HexDigitValue(text[length - 1 - k])) << (4 * k);
    return value;
}

uint64_t ParseHex64(const std::string& text) {
    return ParseHex64(text.c_str());
}

std::string FromInt64(int64_t value) {
    // The longest result, INT64_MIN, takes 20 characters, so nothing is truncated and n is the
    // true length.
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%lld", (long long)value);
    return std::string(text, size_t(n));
}

std::string FromHex64(uint64_t value) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%llx", (unsigned long long)value);
    return std::string(text, size_t(n));
}

std::string FromDouble(double value) {
    char text[512];  // "%0.2f" of the largest double needs 312 characters
    const int n = std::snprintf(text, sizeof text, "%0.2f", value);
    return std::string(text, size_t(n));
}

char* FromInt64(int64_t value, char* buffer, size_t size) {
    const std::string text = FromInt64(value);
    return IntoBuffer(text.c_str(), text.size(), buffer, size);
}

char* FromHex64(uint64_t value, char* buffer, size_t size) {
    const std::string text = FromHex64(value);
    return IntoBuffer(text.c_str(), text.size(), buffer, size);
}

char* FromDouble(double value, char* buffer, size_t size) {
    const std::string text = FromDouble(value);
    return IntoBuffer(text.c_str(), text.size(), buffer, size);
}

std::string FromInt64Grouped(int64_t value) {
    const std::string digits = FromInt64(value);
    // Working on the digits as text avoids negating the value, which would overflow for INT64_MIN.
    const size_t first = (digits[0] == '-') ? 1 : 0;
    std::string out = digits.substr(0, first);
    const size_t count = digits.size() - first;
    for (size_t i = 0; i < count; ++i) {
        // A comma goes in where the number of digits left is a multiple of three: for -1234567
        // count is 7, so commas precede i = 1 and i = 4, giving -1,234,567. The test on i keeps
        // 123456 from starting with a comma.
        if (i != 0 && (count - i) % 3 == 0) out += ',';
        out += digits[first + i];
    }
    return out;
}

}  // namespace Vexmoor::String
