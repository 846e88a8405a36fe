// The game Core's text: bytes with a terminating zero, held inline in a buffer that follows the two
// header words, in an owned heap buffer once a growable string outgrows its inline one, or in a
// caller's buffer. Fixed-capacity strings never allocate: they cut text at their capacity, which is
// what lets the out-of-memory and corruption paths build their messages without the heap.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "Core/Basics/Text/TextRange.h"

class CString {
public:
    static constexpr uint32_t kLive = 1;
    static constexpr uint32_t kGrowable = 2;
    static constexpr uint32_t kBehindPointer = 4;
    static constexpr uint32_t kMaxCapacity = 0x1FFFFFF0;

    // The default object: 8 inline bytes, growable.
    CString();
    explicit CString(TextRange text);
    explicit CString(const char* text);
    CString(const CString& other);
    // A caller's buffer, never grown: a range that begins at the buffer is taken as the contents
    // without copying.
    CString(char* buffer, uint32_t capacity, TextRange text);
    ~CString();
    CString& operator=(const CString& other);

    uint32_t Length() const { return length_; }
    uint32_t Flags() const { return flags_; }
    uint32_t Capacity() const { return flags_ >> 3; }
    bool IsGrowable() const { return flags_ & kGrowable; }
    bool OwnsHeapBuffer() const {
        return (flags_ & (kGrowable | kBehindPointer)) == (kGrowable | kBehindPointer);
    }
    const char* Text() const;
    char* Text();
    TextRange Range() const { return {Text(), Text() + length_}; }

    void Set(TextRange text);
    void Append(TextRange text);
    void Set(const char* text) { Set(TextRange::Of(text)); }
    void Append(const char* text) { Append(TextRange::Of(text)); }
    CString& Prepend(TextRange text);
    // Replaces [start, end) (end clamped to the length; start must not pass the length).
    CString& Replace(uint32_t start, uint32_t end, TextRange text);
    // Replaces every match (at most maxCount when above 0); replaced text is not searched again.
    bool ReplaceAll(TextRange pattern, TextRange replacement, int caseSensitive, int maxCount);
    // Room for size bytes including the terminator; min(size, capacity after).
    int Reserve(uint32_t size, uint32_t* available = nullptr);
    void Clear();
    // printf formats, "%I64" read as "%ll" (so the compiler does not check them).
    int Printf(const char* format, ...);
    int VPrintf(const char* format, va_list arguments);
    CString& AppendInt(int32_t value);
    CString& AppendUInt8(uint8_t value) { return AppendUInt32(value); }
    CString& AppendUInt16(uint16_t value) { return AppendUInt32(value); }
    CString& AppendUInt32(uint32_t value);
    CString& AppendFourCC(uint32_t code);
    void ToLower();
    // The last occurrence below min(before, length + 1); -1 when none.
    int FindLastChar(char character, uint32_t before) const;
    uint32_t CountCharacters() const;

protected:
    // Inline storage of `capacity` bytes that the derived class provides right behind the header.
    CString(uint32_t capacity, int growable);
    CString(uint32_t capacity, TextRange text, int growable);

private:
    // Makes room for n bytes including the terminator (growing or cutting); the bytes available.
    uint32_t Room(uint32_t n);
    bool Holds(TextRange text) const;

    uint32_t length_ = 0;
    uint32_t flags_ = 0;
    union Storage {
        char bytes[16];
        struct {
            char* pointer;
            uintptr_t second;
        } external;
    } storage_;
};

// A string with N inline bytes: fixed by default, growable when asked.
template <uint32_t N>
class CStringN : public CString {
public:
    explicit CStringN(int growable = 0) : CString(N, growable) {}
    explicit CStringN(TextRange text, int growable = 0) : CString(N, text, growable) {}
    explicit CStringN(const char* text, int growable = 0) : CString(N, TextRange::Of(text), growable) {}
    CStringN(const CStringN& other) : CString(N, other.Range(), other.IsGrowable() ? 1 : 0) {}
    CStringN& operator=(const CStringN& other) {
        Set(other.Range());
        return *this;
    }

private:
    char more_[N > 16 ? N - 16 : 1];
};

// strncmp (or strncasecmp) over the shorter length, then the shorter one first.
int TextCompare(TextRange a, TextRange b, int caseSensitive);
