#include "System/String/UTF.h"

#include <cstring>
#include <string>

namespace Vexmoor::String {

namespace {

inline bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}
inline bool IsHighSurrogate(uint32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
inline bool IsLowSurrogate(uint32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

int EncodedLength(uint32_t cp) {
    if (cp < 0x80) return 1;
    if (cp < 0x800) return 2;
    if (cp < 0x10000) return 3;
    if (cp < 0x200000) return 4;
    if (cp < 0x4000000) return 5;
    return 6;
}

// Lead byte -> sequence length for the decoder, which also takes 5 and 6 bytes.
int DecoderLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    if (lead < 0xFC) return 5;
    if (lead < 0xFE) return 6;
    return 0;
}

// Decodes one sequence; sets *cut when the terminator ends it early.
uint32_t Decode(const char** cursor, bool* cut) {
    *cut = false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(*cursor);
    if (*p == 0) return 0;
    const int length = DecoderLength(*p);
    if (length == 0) {
        *cursor += 1;
        return 0xFFFD;
    }
    if (length == 1) {
        *cursor += 1;
        return *p;
    }
    uint32_t cp = *p & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if (p[i] == 0) {
            *cut = true;
            *cursor += i;
            return 0xFFFD;
        }
        if (!IsContinuation(p[i])) {
            *cursor += i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    *cursor += length;
    return cp;
}

inline int UnitsFor(uint32_t cp) {
    return (cp >= 0x10000 && cp <= 0x10FFFF) ? 2 : 1;
}

}  // namespace

int UTF8SequenceLength(unsigned char lead) {
    if (lead == 0) return 0;
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

bool ValidateUTF8(const char* text, ptrdiff_t n, size_t* count) {
    size_t characters = 0;
    bool ok = true;
    if (text != nullptr) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
        const size_t limit = n < 0 ? SIZE_MAX : size_t(n);
        size_t i = 0;
        while (i < limit && p[i] != 0) {
            const int length = UTF8SequenceLength(p[i]);
            if (length == 0 || size_t(length) > limit - i) {
                ok = false;
                break;
            }
            for (int k = 1; k < length && ok; ++k) ok = p[i + k] >= 0x80 && p[i + k] <= 0xBF;
            if (!ok) break;
            i += size_t(length);
            ++characters;
        }
    }
    if (count != nullptr) *count = characters;
    return ok;
}

size_t UTF16Length(const char16_t* text) {
    size_t n = 0;
    if (text != nullptr)
        while (text[n] != 0) ++n;
    return n;
}

ptrdiff_t MeasureUTF16AsUTF8(const char16_t* text, ptrdiff_t units, size_t* unitsRead) {
    if (unitsRead != nullptr) *unitsRead = 0;
    if (text == nullptr || units == 0) return -1;
    const size_t limit = units < 0 ? SIZE_MAX : size_t(units);
    ptrdiff_t bytes = 0;
    size_t i = 0;
    for (;;) {
        if (i >= limit) return -1;
        const uint32_t u = text[i];
        if (u == 0) {
            if (unitsRead != nullptr) *unitsRead = i + 1;
            return bytes + 1;
        }
        if (IsHighSurrogate(u) && i + 1 < limit && IsLowSurrogate(text[i + 1])) {
            bytes += 4;
            i += 2;
        } else if (IsHighSurrogate(u) && i + 1 >= limit) {
            return -1;
        } else {
            bytes += EncodedLength(u);
            i += 1;
        }
    }
}

int ConvertUTF16ToUTF8(char* destination, size_t size, const char16_t* source, ptrdiff_t units,
                       size_t* bytesWritten, size_t* unitsRead) {
    size_t out = 0, in = 0;
    int status = -1;
    if (destination == nullptr) size = 0;
    if (source != nullptr) {
        const size_t limit = units < 0 ? SIZE_MAX : size_t(units);
        for (;;) {
            if (in >= limit) {
                status = -1;
                break;
            }
            uint32_t cp = source[in];
            size_t used = 1;
            if (IsHighSurrogate(cp)) {
                if (in + 1 >= limit) {
                    status = -1;  // the pair is cut by the unit count
                    break;
                }
                if (IsLowSurrogate(source[in + 1])) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (source[in + 1] - 0xDC00);
                    used = 2;
                }
            }
            if (cp == 0) {
                if (out < size) {
                    destination[out] = '\0';
                    in += 1;
                    status = 0;
                } else {
                    status = 1;
                }
                break;
            }
            char bytes[7];
            const int length = EncodeUTF8(cp, bytes);
            if (out + size_t(length) > size) {
                status = length;
                break;
            }
            std::memcpy(destination + out, bytes, size_t(length));
            out += size_t(length);
            in += used;
        }
    }
    if (bytesWritten != nullptr) *bytesWritten = out;
    if (unitsRead != nullptr) *unitsRead = in;
    return status;
}

int ConvertUTF16ToUTF8(char* destination, size_t size, const char16_t* source) {
    return ConvertUTF16ToUTF8(destination, size, source, -1, nullptr, nullptr);
}

ptrdiff_t CountUTF16Units(const char* text, ptrdiff_t length) {
    if (text == nullptr) return -1;
    const size_t limit = length < 0 ? SIZE_MAX : size_t(length);
    if (std::memchr(text, 0, length < 0 ? std::strlen(text) + 1 : limit) == nullptr) return -1;
    ptrdiff_t units = 0;
    const char* p = text;
    while (*p != '\0') {
        bool cut = false;
        const uint32_t cp = Decode(&p, &cut);
        if (!cut) units += UnitsFor(cp);
    }
    return units + 1;
}

uint32_t DecodeUTF8(const char** cursor) {
    if (cursor == nullptr || *cursor == nullptr) return 0;
    bool cut = false;
    return Decode(cursor, &cut);
}

int EncodeUTF8(uint32_t codePoint, char out[7]) {
    if (codePoint > 0x7FFFFFFF) codePoint = 0xFFFD;
    const int length = EncodedLength(codePoint);
    if (length == 1) {
        out[0] = char(codePoint);
    } else {
        static const unsigned char kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
        for (int i = length - 1; i > 0; --i) {
            out[i] = char(0x80 | (codePoint & 0x3F));
            codePoint >>= 6;
        }
        out[0] = char(kLead[length] | codePoint);
    }
    out[length] = '\0';
    return length;
}

size_t ConvertUTF8ToUTF16(char16_t* destination, size_t capacity, const char* source) {
    if (destination == nullptr || capacity == 0) return 0;
    size_t out = 0;
    if (source != nullptr) {
        const char* p = source;
        while (*p != '\0') {
            bool cut = false;
            uint32_t cp = Decode(&p, &cut);
            if (cut) break;
            if (cp > 0x10FFFF) cp = 0xFFFD;
            if (cp >= 0x10000) {
                if (out + 2 > capacity - 1) break;
                cp -= 0x10000;
                destination[out++] = char16_t(0xD800 + (cp >> 10));
                destination[out++] = char16_t(0xDC00 + (cp & 0x3FF));
            } else {
                if (out + 1 > capacity - 1) break;
                destination[out++] = char16_t(cp);
            }
        }
    }
    destination[out] = 0;
    return out;
}

UTF16Text::UTF16Text(const char* text) {
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    // UTF-16 never needs more units than UTF-8 has bytes.
    capacity_ = int32_t(length + 1);
    units_ = capacity_ > kInlineUnits ? new char16_t[size_t(capacity_)] : inline_;
    ConvertUTF8ToUTF16(units_, size_t(capacity_), text);
}

UTF16Text::~UTF16Text() {
    if (units_ != inline_) delete[] units_;
}

char* ShortenMiddle(const char* text, char* destination, size_t size, int maximum) {
    if (text == nullptr || destination == nullptr || size == 0 || maximum <= 2 || size < size_t(maximum))
        return nullptr;

    // Character boundaries: whole UTF-8 sequences, or bytes when the text is not valid UTF-8.
    size_t characters = 0;
    const bool valid = ValidateUTF8(text, -1, &characters);
    const size_t length = std::strlen(text);
    auto next = [&](size_t at) {
        if (!valid) return at + 1;
        const int n = UTF8SequenceLength(static_cast<unsigned char>(text[at]));
        return at + size_t(n > 0 ? n : 1);
    };
    if (!valid) characters = length;

    std::string result;
    if (characters <= size_t(maximum)) {
        result.assign(text, length);
    } else {
        const size_t head = size_t(maximum - 3) / 2;
        const size_t tail = head + ((maximum % 2 == 0) ? 1 : 0);
        size_t headEnd = 0;
        for (size_t i = 0; i < head; ++i) headEnd = next(headEnd);
        size_t tailStart = 0;
        for (size_t i = 0; i < characters - tail; ++i) tailStart = next(tailStart);
        result.assign(text, headEnd);
        result += "...";
        result.append(text + tailStart, length - tailStart);
    }

    // Keep within size, cutting before a character that would not fit whole.
    size_t keep = 0;
    while (keep < result.size()) {
        size_t after = keep + 1;
        if (valid)
            while (after < result.size() && IsContinuation(static_cast<unsigned char>(result[after])))
                ++after;
        if (after > size - 1) break;
        keep = after;
    }
    std::memcpy(destination, result.data(), keep);
    destination[keep] = '\0';
    return destination;
}

}  // namespace Vexmoor::String
