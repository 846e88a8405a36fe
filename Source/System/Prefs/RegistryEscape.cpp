// The escaped form of string and binary value lines in preference files.
#include "System/Prefs/Registry.h"

namespace Vexmoor::Registry {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Bytes that stand for themselves (the '%' escape aside).
bool IsPlain(uint8_t b) {
    return b >= 0x20 && b <= 0x7F && b != '%';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;  // anything else inside a section counts as the digit 0
}

}  // namespace

std::string EncodeValue(const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::string out;
    out.reserve(length + 8);
    bool inSection = false;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = bytes[i];
        if (inSection) {
            // A lone plain byte between binary bytes stays in the section; two plain bytes in a row
            // (or a plain last byte) are worth closing it for.
            const bool closes = IsPlain(b) && (i + 1 == length || IsPlain(bytes[i + 1]));
            if (closes) {
                out += '%';
                out += static_cast<char>(b);
                inSection = false;
            } else {
                out += kHexDigits[b >> 4];
                out += kHexDigits[b & 15];
            }
            continue;
        }
        if (IsPlain(b)) {
            out += static_cast<char>(b);
        } else if (b == '%') {
            out += "%%";
        } else {
            out += '%';
            out += kHexDigits[b >> 4];
            out += kHexDigits[b & 15];
            inSection = true;
        }
    }
    if (inSection) out += '%';
    return out;
}

std::string DecodeValue(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i++];
        if (c != '%') {
            out += c;
            continue;
        }
        // A section: pairs of digits up to the closing '%' (or the end of the line).
        size_t digits = 0;
        int high = 0;
        while (i < line.size() && line[i] != '%') {
            const int v = HexValue(line[i++]);
            if (digits++ % 2 == 0) {
                high = v;
            } else {
                out += static_cast<char>((high << 4) | v);
            }
        }
        if (i < line.size()) ++i;  // the closing '%'
        if (digits == 0) out += '%';
    }
    return out;
}

}  // namespace Vexmoor::Registry
