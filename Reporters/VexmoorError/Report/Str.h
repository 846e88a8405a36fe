// The reporter's text: zero-terminated bytes in an inline buffer of a capacity chosen per use, moved
// to the heap when they outgrow it.
#pragma once

#include <cstddef>
#include <cstdint>

class CStr {
public:
    static constexpr unsigned kMaxInline = 256;

    // The inline capacity is one of 4, 8, 16, 32, 64, 128 or 256 (others are taken as they are, at
    // most 256).
    explicit CStr(unsigned inlineCapacity = 32);
    CStr(unsigned inlineCapacity, const CStr& other);
    CStr(const CStr& other);
    CStr& operator=(const CStr& other);
    ~CStr();

    // Room for `need` bytes (terminator included). Keeps the text when `keep` is set.
    void GrowTo(size_t need, bool keep);

    void Set(const char* text, size_t length);
    void Set(const char* text);
    void Append(const char* text, size_t length);
    void Append(const char* text);
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Clear();
    void ToLower();
    void Replace(char from, char to);
    void Truncate(size_t position);
    // The first occurrence of the byte at or after `from`; on failure `position` is the length.
    bool Find(char byte, bool caseSensitive, size_t& position, size_t from = 0) const;
    // The bytes [begin, end) into `out` (emptied first); false when end is beyond the length or
    // below begin.
    bool Substring(CStr& out, size_t begin, size_t end) const;

    const char* c_str() const { return heap_ != nullptr ? heap_ : inline_; }
    char* Data() { return heap_ != nullptr ? heap_ : inline_; }
    size_t Length() const { return length_; }
    bool IsEmpty() const { return length_ == 0; }

    unsigned InlineCapacity() const { return inlineCapacity_; }
    size_t HeapCapacity() const { return heapCapacity_; }
    bool IsInline() const { return heap_ == nullptr; }

private:
    unsigned inlineCapacity_;
    size_t heapCapacity_ = 0;
    size_t length_ = 0;
    char* heap_ = nullptr;
    char inline_[kMaxInline];
};
