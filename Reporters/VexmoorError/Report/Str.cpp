#include "Reporters/VexmoorError/Report/Str.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

CStr::CStr(unsigned inlineCapacity) : inlineCapacity_(std::clamp(inlineCapacity, 1u, kMaxInline)) {
    inline_[0] = '\0';
}

CStr::CStr(unsigned inlineCapacity, const CStr& other) : CStr(inlineCapacity) {
    Set(other.c_str(), other.Length());
}

CStr::CStr(const CStr& other) : CStr(other.inlineCapacity_, other) {}

CStr& CStr::operator=(const CStr& other) {
    if (this != &other) Set(other.c_str(), other.Length());
    return *this;
}

CStr::~CStr() {
    std::free(heap_);
}

void CStr::GrowTo(size_t need, bool keep) {
    if (heapCapacity_ >= need) return;
    if (heap_ == nullptr && inlineCapacity_ >= need) return;
    const size_t capacity = std::max(need, heapCapacity_ + heapCapacity_ / 2);
    if (keep && heap_ != nullptr) {
        char* grown = static_cast<char*>(std::realloc(heap_, capacity));
        if (grown == nullptr) throw std::bad_alloc();
        heap_ = grown;
    } else {
        char* fresh = static_cast<char*>(std::malloc(capacity));
        if (fresh == nullptr) throw std::bad_alloc();
        if (keep) {
            std::memcpy(fresh, inline_, length_ + 1);
        } else {
            fresh[0] = '\0';
            length_ = 0;
        }
        std::free(heap_);
        heap_ = fresh;
    }
    heapCapacity_ = capacity;
}

namespace {

// True when the bytes lie inside the text's own buffer, which a growth may move or free.
bool Overlaps(const CStr& text, const char* bytes) {
    return bytes >= text.c_str() && bytes <= text.c_str() + text.Length();
}

}  // namespace

void CStr::Set(const char* text, size_t length) {
    if (text == nullptr) length = 0;
    if (text != nullptr && Overlaps(*this, text)) {
        const std::string copy(text, length);
        Set(copy.data(), copy.size());
        return;
    }
    GrowTo(length + 1, false);
    if (length != 0) std::memcpy(Data(), text, length);
    length_ = length;
    Data()[length] = '\0';
}

void CStr::Set(const char* text) {
    Set(text, text != nullptr ? std::strlen(text) : 0);
}

void CStr::Append(const char* text, size_t length) {
    if (text == nullptr || length == 0) return;
    if (Overlaps(*this, text)) {
        const std::string copy(text, length);
        Append(copy.data(), copy.size());
        return;
    }
    GrowTo(length_ + length + 1, true);
    std::memcpy(Data() + length_, text, length);
    length_ += length;
    Data()[length_] = '\0';
}

void CStr::Append(const char* text) {
    if (text != nullptr) Append(text, std::strlen(text));
}

void CStr::Printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list measure;
    va_copy(measure, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) {
        va_end(arguments);
        Clear();
        return;
    }
    // Printed into a buffer of its own, so an argument may be this text itself.
    std::string printed(size_t(length) + 1, '\0');
    std::vsnprintf(printed.data(), printed.size(), format, arguments);
    va_end(arguments);
    Set(printed.data(), size_t(length));
}

void CStr::Clear() {
    std::free(heap_);
    heap_ = nullptr;
    heapCapacity_ = 0;
    length_ = 0;
    inline_[0] = '\0';
}

void CStr::ToLower() {
    char* data = Data();
    for (size_t i = 0; i < length_; ++i) data[i] = char(std::tolower(static_cast<unsigned char>(data[i])));
}

void CStr::Replace(char from, char to) {
    char* data = Data();
    for (size_t i = 0; i < length_; ++i)
        if (data[i] == from) data[i] = to;
}

void CStr::Truncate(size_t position) {
    if (position >= length_) return;
    length_ = position;
    Data()[position] = '\0';
}

bool CStr::Find(char byte, bool caseSensitive, size_t& position, size_t from) const {
    const char* data = c_str();
    const int wanted =
        caseSensitive ? static_cast<unsigned char>(byte) : std::tolower(static_cast<unsigned char>(byte));
    for (size_t i = from; i < length_; ++i) {
        const int c = caseSensitive ? static_cast<unsigned char>(data[i])
                                    : std::tolower(static_cast<unsigned char>(data[i]));
        if (c == wanted) {
            position = i;
            return true;
        }
    }
    position = length_;
    return false;
}

bool CStr::Substring(CStr& out, size_t begin, size_t end) const {
    if (end > length_ || end < begin) {
        out.Set("", 0);
        return false;
    }
    // Copied out first: `out` may be this very text.
    const std::string copy(c_str() + begin, end - begin);
    out.Set(copy.data(), copy.size());
    return true;
}
