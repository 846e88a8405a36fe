#include "Core/Basics/Text/CString.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Core/Basics/Memory/Mem.h"
#include "Core/Basics/Text/TextSearch.h"
#include "Core/Basics/Text/Utf8.h"
#include "Core/Basics/Value/ValueText.h"
#include "System/String/String.h"

namespace {

constexpr uint32_t kDestroyedFlags = 20;

uint32_t Clamp(size_t n) {
    return n > CString::kMaxCapacity ? CString::kMaxCapacity : uint32_t(n);
}

// A range inside the string's own characters, copied out first: growing may move the buffer, and
// prepending or replacing moves the characters under it.
class OwnTextCopy {
public:
    OwnTextCopy(bool inside, TextRange* text) {
        if (!inside) return;
        const size_t length = text->Length();
        char* copy = length <= sizeof local_ ? local_ : static_cast<char*>(MemAlloc(length, 0));
        std::memcpy(copy, text->begin, length);
        if (copy != local_) heap_ = copy;
        *text = {copy, copy + length};
    }
    ~OwnTextCopy() { MemFree(heap_); }
    OwnTextCopy(const OwnTextCopy&) = delete;
    OwnTextCopy& operator=(const OwnTextCopy&) = delete;

private:
    char local_[512];
    char* heap_ = nullptr;
};

}  // namespace

const char* TextRange::EmptyLiteral() {
    static const char empty[1] = {0};
    return empty;
}

CString::CString() : CString(8, 1) {}

CString::CString(uint32_t capacity, int growable) {
    flags_ = capacity * 8 + (growable == 1 ? kGrowable : 0) + kLive;
    if (capacity > 0) storage_.bytes[0] = '\0';
}

CString::CString(uint32_t capacity, TextRange text, int growable) : CString(capacity, growable) {
    Set(text);
}

CString::CString(TextRange text) : CString() {
    if (!text.Empty()) Set(text);
}

CString::CString(const char* text) : CString(TextRange::Of(text)) {}

CString::CString(const CString& other) : CString() {
    if (other.length_ != 0) Set(other.Range());
}

CString::CString(char* buffer, uint32_t capacity, TextRange text) {
    flags_ = capacity * 8 + kBehindPointer + kLive;
    storage_.external.pointer = buffer;
    storage_.external.second = 0;
    if (text.begin == buffer) {
        length_ = capacity == 0 ? 0 : uint32_t(std::min<size_t>(text.Length(), capacity - 1));
    } else {
        if (capacity > 0) buffer[0] = '\0';
        Set(text);
    }
}

CString::~CString() {
    if (OwnsHeapBuffer()) MemFree(storage_.external.pointer);
    // Left recognisable for whoever uses the string after its end; written through volatile
    // pointers, as stores to an object that ends here would otherwise be dropped.
    *reinterpret_cast<volatile uint32_t*>(&length_) = 1;
    *reinterpret_cast<volatile uint32_t*>(&flags_) = kDestroyedFlags;
    *reinterpret_cast<char* volatile*>(&storage_.external.pointer) = reinterpret_cast<char*>(0xBAD);
    *reinterpret_cast<volatile uintptr_t*>(&storage_.external.second) = 0;
}

CString& CString::operator=(const CString& other) {
    if (this != &other) Set(other.Range());
    return *this;
}

const char* CString::Text() const {
    if (flags_ & kBehindPointer) return storage_.external.pointer;
    return Capacity() == 0 ? TextRange::EmptyLiteral() : storage_.bytes;
}

char* CString::Text() {
    return flags_ & kBehindPointer ? storage_.external.pointer : storage_.bytes;
}

bool CString::Holds(TextRange text) const {
    const char* own = Text();
    return !text.Empty() && text.begin >= own && text.begin < own + Capacity();
}

uint32_t CString::Room(uint32_t n) {
    n = std::min(n, kMaxCapacity);
    const uint32_t capacity = Capacity();
    if (n <= capacity) return n;
    if ((flags_ & kGrowable) == 0) return capacity;
    const uint32_t grown = (n + 15) & ~15u;
    if (OwnsHeapBuffer()) {
        storage_.external.pointer =
            static_cast<char*>(MemRealloc(storage_.external.pointer, grown, kMemZeroFill));
    } else {
        char* buffer = static_cast<char*>(MemAlloc(grown, kMemZeroFill));
        if (capacity > 0) std::memcpy(buffer, Text(), length_ + 1);
        storage_.external.pointer = buffer;
        storage_.external.second = 0;
        flags_ |= kBehindPointer;
    }
    flags_ = (flags_ & 7) | (grown << 3);
    return n;
}

void CString::Set(TextRange text) {
    OwnTextCopy copy(Holds(text), &text);
    const uint32_t n = Room(Clamp(text.Length() + 1));
    if (n == 0) return;
    std::memmove(Text(), text.begin, n - 1);
    Text()[n - 1] = '\0';
    length_ = n - 1;
}

void CString::Append(TextRange text) {
    if (text.Empty()) return;
    OwnTextCopy copy(Holds(text), &text);
    const uint32_t n = Room(Clamp(size_t(length_) + text.Length() + 1));
    if (n == 0) return;
    const uint32_t length = n - 1;
    if (length == length_) return;
    std::memcpy(Text() + length_, text.begin, length - length_);
    Text()[length] = '\0';
    length_ = length;
}

CString& CString::Prepend(TextRange text) {
    OwnTextCopy copy(Holds(text), &text);
    const uint32_t r = Clamp(text.Length());
    const uint32_t n = Room(Clamp(size_t(r) + length_ + 1));
    if (n == 0) return *this;
    const uint32_t length = n - 1;
    if (length == length_) return *this;
    char* characters = Text();
    if (r < length) std::memmove(characters + r, characters, std::min(length_, length - r));
    std::memcpy(characters, text.begin, std::min(r, length));
    characters[length] = '\0';
    length_ = length;
    return *this;
}

CString& CString::Replace(uint32_t start, uint32_t end, TextRange text) {
    OwnTextCopy copy(Holds(text), &text);
    end = std::min(end, length_);
    start = std::min(start, end);
    const uint32_t r = Clamp(text.Length());
    // The text after the replacement: what stays before start, the new text, and the tail.
    const uint32_t n = Room(Clamp(size_t(length_) - (end - start) + r + 1));
    if (n == 0) return *this;
    const uint32_t length = n - 1;
    char* characters = Text();
    const uint32_t inserted = std::min(r, length - start);
    const uint32_t tail = length_ - end;
    const uint32_t tailAt = start + r;
    if (tailAt < length) std::memmove(characters + tailAt, characters + end, std::min(tail, length - tailAt));
    characters[length] = '\0';
    std::memcpy(characters + start, text.begin, inserted);
    length_ = length;
    return *this;
}

bool CString::ReplaceAll(TextRange pattern, TextRange replacement, int caseSensitive, int maxCount) {
    if (pattern.Empty()) return false;
    // Pattern and replacement may be part of this string's own text, which replacing changes.
    OwnTextCopy patternCopy(Holds(pattern), &pattern);
    OwnTextCopy replacementCopy(Holds(replacement), &replacement);
    uint32_t position = 0;
    int count = 0;
    while (position < length_) {
        const TextRange found = TextFind({Text() + position, Text() + length_}, pattern, caseSensitive, 0);
        if (found.Empty()) break;
        const uint32_t start = uint32_t(found.begin - Text());
        Replace(start, start + uint32_t(found.Length()), replacement);
        position = std::min<uint32_t>(start + uint32_t(replacement.Length()), length_);
        ++count;
        if (maxCount > 0 && count >= maxCount) break;
    }
    return count > 0;
}

int CString::Reserve(uint32_t size, uint32_t* available) {
    size = std::min(size, kMaxCapacity);
    Room(size);
    const int answer = int(std::min(size, Capacity()));
    if (available) *available = uint32_t(answer);
    return answer;
}

void CString::Clear() {
    if ((flags_ & kGrowable) && Capacity() == 0) Room(16);
    if (Capacity() == 0) return;
    length_ = 0;
    Text()[0] = '\0';
}

int CString::Printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int length = VPrintf(format, arguments);
    va_end(arguments);
    return length;
}

int CString::VPrintf(const char* format, va_list arguments) {
    // Measured with the format as it is written (its "%I64" read as "%ll"), from a copy of the list.
    va_list measuring;
    va_copy(measuring, arguments);
    char scratch[1];
    const int measured = Vexmoor::String::VPrintf(scratch, 1, format, measuring);
    va_end(measuring);
    if (measured < 0) return measured;
    const uint32_t room = Room(Clamp(size_t(measured) + 1));
    if (room == 0) return 0;
    if (room > 1) {
        va_list writing;
        va_copy(writing, arguments);
        Vexmoor::String::VPrintf(Text(), room, format, writing);
        va_end(writing);
    }
    length_ = room - 1;
    Text()[length_] = '\0';
    return int(length_);
}

CString& CString::AppendUInt32(uint32_t value) {
    char digits[32];
    char* at = digits + sizeof digits;
    do {
        *--at = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    Append({at, digits + sizeof digits});
    return *this;
}

CString& CString::AppendInt(int32_t value) {
    char digits[32];
    char* at = digits + sizeof digits;
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    do {
        *--at = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--at = '-';
    Append({at, digits + sizeof digits});
    return *this;
}

CString& CString::AppendFourCC(uint32_t code) {
    CStringN<16> text;
    FourCCToText(code, text, '?', true);
    Append(text.Range());
    return *this;
}

void CString::ToLower() {
    char* characters = Text();
    for (uint32_t i = 0; i < length_; ++i)
        if (characters[i] >= 'A' && characters[i] <= 'Z') characters[i] = char(characters[i] + 32);
}

int CString::FindLastChar(char character, uint32_t before) const {
    const uint32_t limit = std::min<uint32_t>(before, length_ + 1);
    const char* characters = Text();
    for (uint32_t i = limit; i > 0; --i)
        if (characters[i - 1] == character) return int(i - 1);
    return -1;
}

uint32_t CString::CountCharacters() const {
    const char* p = Text();
    const char* end = p + length_;
    while (p < end && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) ++p;
    uint32_t count = 0;
    for (uint32_t code = 0; p < end; ++count) p = Utf8Decode(p, end, &code);
    return count;
}

int TextCompare(TextRange a, TextRange b, int caseSensitive) {
    const size_t n = std::min(a.Length(), b.Length());
    const int result = caseSensitive ? std::strncmp(a.begin, b.begin, n) : strncasecmp(a.begin, b.begin, n);
    if (result != 0) return result;
    if (a.Length() == b.Length()) return 0;
    return a.Length() < b.Length() ? -1 : 1;
}
