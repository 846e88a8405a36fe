// Owned byte and element arrays of the core: a counted byte block, arrays
// with inline room that move to the heap only when they outgrow it, the word
// array of the big-number code, reference-counted buffers and a singly linked
// list helper.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "System/Memory/Memory.h"

namespace Vexmoor::Util {

// A counted, owned byte block (null when the count is 0).
struct ByteArray {
    ByteArray() = default;
    ~ByteArray() { Memory::FreeIfSet(bytes); }
    ByteArray(const ByteArray&) = delete;
    ByteArray& operator=(const ByteArray&) = delete;

    // To 0 frees the block; to the same count does nothing; otherwise a new
    // block keeps the first min(old, new) bytes. Returns the count now held
    // (the old one when the allocation fails).
    int32_t Resize(int32_t newCount);

    int32_t count = 0;
    uint8_t* bytes = nullptr;
};

// Elements of a trivially copyable type with inline room for N of them;
// growing past N moves them to the heap, shrinking to N or fewer moves them
// back inline. Resizing keeps the first min(old, new) elements; new ones are zero.
template <typename T, size_t N>
class InlineArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    InlineArray() = default;
    ~InlineArray() {
        if (data_ != inline_) Memory::FreeIfSet(data_);
    }
    InlineArray(const InlineArray&) = delete;
    InlineArray& operator=(const InlineArray&) = delete;

    // False (contents unchanged) when the heap block cannot be had.
    bool Resize(size_t newCount) {
        if (newCount == count_) return true;
        const size_t keep = newCount < count_ ? newCount : count_;
        if (newCount <= N) {
            if (data_ != inline_) {
                std::memcpy(inline_, data_, keep * sizeof(T));
                Memory::FreeIfSet(data_);
                data_ = inline_;
            }
        } else {
            if (newCount > SIZE_MAX / sizeof(T)) return false;
            T* block = static_cast<T*>(Memory::Allocate(newCount * sizeof(T), 0));
            if (block == nullptr) return false;
            std::memcpy(static_cast<void*>(block), data_, keep * sizeof(T));
            if (data_ != inline_) Memory::FreeIfSet(data_);
            data_ = block;
        }
        if (newCount > keep) std::memset(static_cast<void*>(data_ + keep), 0, (newCount - keep) * sizeof(T));
        count_ = newCount;
        return true;
    }

    size_t Count() const { return count_; }
    T* Data() { return data_; }
    const T* Data() const { return data_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    bool IsInline() const { return data_ == inline_; }

private:
    size_t count_ = 0;
    T* data_ = inline_;
    T inline_[N]{};
};

using ByteArray4 = InlineArray<uint8_t, 4>;
using ByteArray256 = InlineArray<uint8_t, 256>;
using ByteArray4096 = InlineArray<uint8_t, 4096>;
using Element16Array = InlineArray<std::array<uint8_t, 16>, 1>;

// 32-bit words, least significant first, with a minimum length. The value is
// the words from the start index upward (long division moves the start to
// work on the upper part of a number); none there is zero. Each number keeps
// a pool of scratch numbers, made on first use, from which the big-number
// routines draw their temporaries, and a text buffer for its decimal form:
// neither is part of the value, so a copy takes neither.
struct WordArray {
    static constexpr size_t kScratchCount = 16;

    WordArray() = default;
    WordArray(std::vector<uint32_t> w, size_t min = 0) : words(std::move(w)), minimum(min) {}
    WordArray(const WordArray& other) : words(other.words), minimum(other.minimum), start(other.start) {}
    WordArray(WordArray&& other) noexcept = default;
    WordArray& operator=(const WordArray& other) {
        if (this != &other) {
            words = other.words;
            minimum = other.minimum;
            start = other.start;
        }
        return *this;
    }
    WordArray& operator=(WordArray&& other) noexcept {
        words = std::move(other.words);
        minimum = other.minimum;
        start = other.start;
        return *this;
    }

    // Drops high-order zero words while longer than the minimum; true when
    // the array is then at its minimum length.
    bool Normalize() {
        while (words.size() > minimum && words.back() == 0) words.pop_back();
        return words.size() == minimum;
    }

    // Scratch number i (below kScratchCount); it keeps its room between calls.
    WordArray& Scratch(size_t i) {
        if (!scratch) scratch = std::make_unique<std::array<WordArray, kScratchCount>>();
        return (*scratch)[i];
    }
    bool HasScratch() const { return scratch != nullptr; }

    std::vector<uint32_t> words;
    size_t minimum = 0;
    size_t start = 0;
    std::string text;            // the decimal form, when asked for into the number's own buffer
    std::vector<uint8_t> bytes;  // the byte form, when asked for into the number's own buffer

private:
    std::unique_ptr<std::array<WordArray, kScratchCount>> scratch;
};

// Reference-counted heap buffer: the count sits in the first word, the data
// follows. Create gives count 1; Release frees at 0.
void* CreateSharedBuffer(size_t dataSize);
void RetainSharedBuffer(void* data);
void ReleaseSharedBuffer(void* data);
int32_t SharedBufferCount(const void* data);

// A node of a singly linked list.
struct ListNode {
    ListNode* next = nullptr;
};
// Frees every node after head (head's successor first), then empties head's link.
void FreeListAfter(ListNode* head, void (*freeNode)(ListNode*));

}  // namespace Vexmoor::Util
