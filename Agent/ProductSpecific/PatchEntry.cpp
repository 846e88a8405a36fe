#include "Agent/ProductSpecific/PatchEntry.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>

namespace {

// Where the extension of the last path component starts; the end when it has none.
size_t ExtensionStart(std::string_view path) {
    for (size_t i = path.size(); i-- > 0;) {
        const char c = path[i];
        if (c == '.') return i + 1;
        if (c == '/' || c == '\\') break;
    }
    return path.size();
}

inline unsigned char Fold(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
}

// Without regard to ASCII case; the map compares on every step of every insert and lookup.
int CompareNoCase(const char* a, size_t an, const char* b, size_t bn) {
    const size_t n = an < bn ? an : bn;
    size_t i = 0;
    // Keys next to each other in the map share long beginnings: eight bytes at a time, in lower
    // case only where they differ as they are; the first byte that differs then decides.
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= n; i += 8) {
            uint64_t x;
            uint64_t y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (x == y) continue;
            x = PatchKeyLowerCaseWord(x);
            y = PatchKeyLowerCaseWord(y);
            if (x == y) continue;
            const int shift = __builtin_ctzll(x ^ y) & ~7;  // the first byte in memory that differs
            return ((x >> shift) & 0xff) < ((y >> shift) & 0xff) ? -1 : 1;
        }
    }
    for (; i < n; ++i) {
        const unsigned char x = Fold(a[i]);
        const unsigned char y = Fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return an < bn ? -1 : (an > bn ? 1 : 0);
}

}  // namespace

void PatchText::Release() noexcept {
    if (arena_ == nullptr && data_ != kEmpty) delete[] data_;
    data_ = kEmpty;
    size_ = 0;
    room_ = 0;
}

char* PatchText::Writable(size_t size, size_t keep) {
    if (room_ >= size && room_ > 0) return const_cast<char*>(data_);
    if (size >= UINT32_MAX) throw std::length_error("PatchText: text too long");
    // A text that grows its own bytes doubles them, so that appends one by one stay linear; a
    // text written anew gets what it asks for (in an arena, bytes left over are lost).
    size_t capacity = size;
    if (room_ > 0) capacity = std::min<size_t>(std::max<size_t>(size, size_t(room_) * 2), UINT32_MAX - 1);
    char* fresh =
        arena_ != nullptr ? static_cast<char*>(arena_->allocate(capacity + 1, 1)) : new char[capacity + 1];
    std::memcpy(fresh, data_, keep);
    const uint32_t kept = size_;
    Release();
    data_ = fresh;
    size_ = kept;
    room_ = uint32_t(capacity);
    return fresh;
}

PatchText& PatchText::operator=(const PatchText& other) {
    if (this == &other) return *this;
    if (arena_ != nullptr && other.arena_ == arena_) {
        // Bytes of the same arena are shared; neither text writes them again.
        Release();
        data_ = other.data_;
        size_ = other.size_;
        other.room_ = 0;
        return *this;
    }
    return assign(other.view());
}

void PatchText::TakeOrCopy(PatchText& other) {
    if (other.arena_ != arena_) {
        assign(other.view());
        return;
    }
    Release();
    data_ = other.data_;
    size_ = other.size_;
    room_ = other.room_;
    other.data_ = kEmpty;
    other.size_ = 0;
    other.room_ = 0;
}

PatchText& PatchText::assign(std::string_view text) {
    // A part of this text itself is copied first: making room may let go of its bytes.
    if (!text.empty() && Holds(text)) return assign(std::string(text));
    if (text.empty()) {
        resize(0);
        return *this;
    }
    char* at = Writable(text.size(), 0);
    std::memcpy(at, text.data(), text.size());
    at[text.size()] = 0;
    size_ = uint32_t(text.size());
    return *this;
}

PatchText& PatchText::assign(size_t count, char c) {
    resize(0);
    return append(count, c);
}

PatchText& PatchText::append(std::string_view text) {
    if (text.empty()) return *this;
    if (Holds(text)) return append(std::string(text));
    const size_t size = size_ + text.size();
    char* at = Writable(size, size_);
    std::memcpy(at + size_, text.data(), text.size());
    at[size] = 0;
    size_ = uint32_t(size);
    return *this;
}

PatchText& PatchText::append(size_t count, char c) {
    if (count == 0) return *this;
    resize(size_ + count, c);
    return *this;
}

void PatchText::reserve(size_t capacity) {
    if (capacity <= room_ || capacity <= size_) return;
    char* at = Writable(capacity, size_);
    at[size_] = 0;
}

void PatchText::resize(size_t size, char c) {
    if (size == 0) {
        if (room_ > 0) {
            const_cast<char*>(data_)[0] = 0;
            size_ = 0;
        } else {
            Release();
        }
        return;
    }
    char* at = Writable(size, std::min<size_t>(size, size_));
    if (size > size_) std::memset(at + size_, c, size - size_);
    at[size] = 0;
    size_ = uint32_t(size);
}

std::ostream& operator<<(std::ostream& out, const PatchText& text) {
    return out.write(text.data(), std::streamsize(text.size()));
}

bool PatchKeyLess::operator()(std::string_view a, std::string_view b) const {
    const size_t ea = ExtensionStart(a);
    const size_t eb = ExtensionStart(b);
    const int byExtension = CompareNoCase(a.data() + ea, a.size() - ea, b.data() + eb, b.size() - eb);
    if (byExtension != 0) return byExtension < 0;
    return CompareNoCase(a.data(), a.size(), b.data(), b.size()) < 0;
}

void PatchEntry::SetGroup(std::string_view groupText) {
    std::memset(group, 0, sizeof group);
    std::memcpy(group, groupText.data(), groupText.size() < 4 ? groupText.size() : 4);
    view.clear();
    if (groupText.size() > 4 && (groupText[4] == '\\' || groupText[4] == '/')) {
        view.reserve(groupText.size() - 4);
        view.assign(groupText.substr(5)).push_back('\\');
    }
}

PatchEntry PatchEntry::CarryOver(const char* container, uint32_t size, std::string_view groupText) {
    PatchEntry entry;
    entry.container = container;
    entry.size = size;
    entry.SetGroup(groupText);
    entry.located = true;
    entry.carryOver = true;
    return entry;
}

PatchEntry PatchEntry::DeleteMarker(std::string_view groupText) {
    PatchEntry entry;
    entry.SetGroup(groupText);
    entry.located = true;
    entry.deleteMarker = true;
    return entry;
}
