// Reads a fuzz input as a few fixed-size fields followed by the rest: fields past the end read as
// zero, so every input means something and short inputs stay cheap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace Fuzz {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // The next sizeof(T) bytes, little-endian; zero past the end.
    template <typename T>
    T Take() {
        T value{};
        uint8_t bytes[sizeof(T)] = {};
        const size_t n = size_ - at_ < sizeof(T) ? size_ - at_ : sizeof(T);
        if (n) std::memcpy(bytes, data_ + at_, n);
        at_ += n;
        for (size_t i = sizeof(T); i-- > 0;) value = static_cast<T>((uint64_t(value) << 8) | bytes[i]);
        return value;
    }
    // Up to the next line feed (not included), or the rest.
    std::string TakeLine() {
        const size_t start = at_;
        while (at_ < size_ && data_[at_] != '\n') ++at_;
        std::string line(reinterpret_cast<const char*>(data_ + start), at_ - start);
        if (at_ < size_) ++at_;
        return line;
    }
    // At most `n` bytes.
    std::string TakeString(size_t n) {
        if (n > size_ - at_) n = size_ - at_;
        std::string text(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return text;
    }
    std::string_view Rest() const {
        return std::string_view(reinterpret_cast<const char*>(data_ + at_), size_ - at_);
    }
    size_t Left() const { return size_ - at_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace Fuzz
