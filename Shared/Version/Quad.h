// A four-part version number a.b.c.d of signed 32-bit parts, most significant first. The invalid
// quad has every part -1; a quad is valid when every part is 0 or more.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class Quad {
public:
    Quad() : Quad(-1, -1, -1, -1) {}
    Quad(int32_t a, int32_t b, int32_t c, int32_t d) : parts_{a, b, c, d} {}
    // Copies the parts; the text slot starts empty.
    Quad(const Quad& other) : parts_{other.parts_[0], other.parts_[1], other.parts_[2], other.parts_[3]} {}
    Quad& operator=(const Quad& other) { return Assign(other); }
    ~Quad() = default;

    static Quad Invalid() { return Quad(); }
    // A quad from "%d.%d.%d.%d" (text after the fourth number ignored); the invalid quad for a
    // null or empty text, fewer than four numbers, or a negative part.
    static Quad Parse(const char* text);
    static Quad Parse(const std::string& text) { return Parse(text.c_str()); }

    static constexpr int Size() { return 4; }
    Quad& Assign(const Quad& other);
    // Copies the parts into the target and answers it; null does nothing.
    Quad* CopyTo(Quad* target) const;
    // The part at 0 to 3. Any other index is an assertion: reading it gives -1, writing it
    // writes a scratch part that no quad holds.
    int32_t operator[](int index) const;
    int32_t& operator[](int index);
    bool IsValid() const;
    // -1, 0 or 1: the first part that differs decides.
    int Compare(const Quad& other) const;
    // "%d" of each part joined by "."; the invalid quad is "-1.-1.-1.-1".
    std::string ToString() const;

    bool operator==(const Quad& other) const { return Compare(other) == 0; }
    bool operator!=(const Quad& other) const { return Compare(other) != 0; }
    bool operator<(const Quad& other) const { return Compare(other) < 0; }
    bool operator<=(const Quad& other) const { return Compare(other) <= 0; }
    bool operator>(const Quad& other) const { return Compare(other) > 0; }
    bool operator>=(const Quad& other) const { return Compare(other) >= 0; }

private:
    int32_t parts_[4];
    // A text slot that nothing fills; kept empty after every construction and copy.
    std::unique_ptr<char[]> text_;
};
