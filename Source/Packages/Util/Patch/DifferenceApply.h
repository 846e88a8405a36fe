// The application loop of a "BSDIFF40" difference, shared by the flat form
// and the byte-run packed form. The packed form is read where it lies, with
// one cursor per block (control, diff, extra), so no buffer of the unpacked
// size is made: the time stays linear in the size, and a few packed bytes
// cannot ask for gigabytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Vexmoor::Patch::Detail {

inline constexpr size_t kDifferenceHeaderSize = 32;
inline constexpr size_t kControlTripleSize = 12;

// Bits 0-30 magnitude, bit 31 sign; 0x80000000 is zero.
inline int64_t ReadSignMagnitude(const uint8_t* p) {
    const uint32_t word = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    const int64_t magnitude = int64_t(word & 0x7FFFFFFFu);
    return (word & 0x80000000u) ? -magnitude : magnitude;
}

// out[i] = diff[i] + source[i], in vector registers (AVX2 where the
// processor has it).
void AddBytes(uint8_t* out, const uint8_t* diff, const uint8_t* source, size_t n);

// A stretch of a block's bytes: `bytes` is null for a stretch of zeros.
struct Piece {
    const uint8_t* bytes;
    size_t length;
};

// A block of a flat difference.
class FlatReader {
public:
    FlatReader(const uint8_t* data) : at_(data) {}
    template <typename Fn>
    bool Take(size_t n, Fn&& fn) {
        fn(Piece{at_, n});
        at_ += n;
        return true;
    }

private:
    const uint8_t* at_;
};

// A block of byte-run packed data (after its 4-byte length word): a control
// byte c is followed by (c & 0x7F) + 1 literal bytes when bit 7 is set, and
// stands for as many zeros when it is clear. Where the runs end early the rest
// is zeros (packers trim a zero tail).
class RunReader {
public:
    RunReader(const uint8_t* packed, size_t packedLength) : packed_(packed), length_(packedLength) {}

    // Hands the next n unpacked bytes to fn in pieces; false when a literal
    // run needs bytes past the end of the packed data.
    template <typename Fn>
    bool Take(size_t n, Fn&& fn) {
        while (n > 0) {
            if (left_ == 0) {
                if (in_ >= length_) {
                    fn(Piece{nullptr, n});
                    return true;
                }
                const uint8_t c = packed_[in_++];
                left_ = size_t(c & 0x7F) + 1;
                literal_ = (c & 0x80) != 0;
            }
            const size_t k = std::min(n, left_);
            if (literal_) {
                if (k > length_ - in_) return false;
                fn(Piece{packed_ + in_, k});
                in_ += k;
            } else {
                fn(Piece{nullptr, k});
            }
            left_ -= k;
            n -= k;
        }
        return true;
    }
    bool Skip(size_t n) {
        return Take(n, [](Piece) {});
    }

private:
    const uint8_t* packed_;
    size_t length_;
    size_t in_ = 4;
    size_t left_ = 0;  // bytes left in the current run
    bool literal_ = false;
};

// The lengths of a difference's header, and the length of the whole unpacked
// difference (header included).
struct DifferenceLayout {
    int64_t controlLength = 0;
    int64_t diffLength = 0;
    int64_t targetLength = 0;
    int64_t extraLength = 0;
};

// Checks the header against the difference's length and the destination.
inline bool ReadLayout(const uint8_t header[kDifferenceHeaderSize], size_t differenceLength,
                       size_t destinationLength, DifferenceLayout* layout) {
    if (differenceLength < kDifferenceHeaderSize || std::memcmp(header, "BSDIFF40", 8) != 0) return false;
    layout->controlLength = ReadSignMagnitude(header + 8);
    layout->diffLength = ReadSignMagnitude(header + 16);
    layout->targetLength = ReadSignMagnitude(header + 24);
    if (layout->controlLength < 0 || layout->diffLength < 0) return false;
    // Both lengths are below 2^31, so the sum cannot overflow.
    if (uint64_t(kDifferenceHeaderSize) + uint64_t(layout->controlLength) + uint64_t(layout->diffLength) >
        differenceLength)
        return false;
    if (layout->targetLength < 0 || uint64_t(layout->targetLength) != destinationLength) return false;
    layout->extraLength =
        int64_t(differenceLength - kDifferenceHeaderSize) - layout->controlLength - layout->diffLength;
    return true;
}

// Writes diff bytes plus source bytes at [oldPosition, oldPosition + count);
// positions outside the source take the diff byte alone.
inline void PlaceDiff(uint8_t* out, Piece piece, int64_t oldPosition, const uint8_t* source,
                      int64_t sourceLength) {
    const int64_t count = int64_t(piece.length);
    // [head, tail) of the piece lies inside the source; the rest outside.
    const int64_t head = std::clamp<int64_t>(-oldPosition, 0, count);
    const int64_t tail = std::clamp<int64_t>(sourceLength - oldPosition, head, count);
    auto plain = [&](int64_t from, int64_t to) {
        if (to <= from) return;
        if (piece.bytes)
            std::memcpy(out + from, piece.bytes + from, size_t(to - from));
        else
            std::memset(out + from, 0, size_t(to - from));
    };
    plain(0, head);
    if (tail > head) {
        const uint8_t* in = source + (oldPosition + head);
        if (piece.bytes)
            AddBytes(out + head, piece.bytes + head, in, size_t(tail - head));
        else
            std::memcpy(out + head, in, size_t(tail - head));  // a zero diff keeps the source byte
    }
    plain(tail, count);
}

// Runs the control triples over the three blocks. True only when every
// control, diff and extra byte was consumed exactly. A null destination walks
// the blocks without writing: what the difference makes is known before the
// output is allocated.
template <typename Reader>
bool ApplyDifference(const DifferenceLayout& layout, Reader& control, Reader& diff, Reader& extra,
                     uint8_t* destination, const uint8_t* source, size_t sourceLength) {
    const int64_t targetLength = layout.targetLength;
    const int64_t oldLength = int64_t(sourceLength);
    int64_t controlPosition = 0, diffPosition = 0, extraPosition = 0;
    int64_t oldPosition = 0, newPosition = 0;
    while (newPosition < targetLength) {
        if (layout.controlLength - controlPosition < int64_t(kControlTripleSize)) return false;
        uint8_t triple[kControlTripleSize];
        size_t filled = 0;
        const bool read = control.Take(kControlTripleSize, [&](Piece p) {
            if (p.bytes)
                std::memcpy(triple + filled, p.bytes, p.length);
            else
                std::memset(triple + filled, 0, p.length);
            filled += p.length;
        });
        if (!read) return false;
        const int64_t x = ReadSignMagnitude(triple);
        const int64_t y = ReadSignMagnitude(triple + 4);
        const int64_t z = ReadSignMagnitude(triple + 8);
        controlPosition += kControlTripleSize;
        if (x < 0 || y < 0) return false;

        if (x > targetLength - newPosition || x > layout.diffLength - diffPosition) return false;
        const bool diffRead = diff.Take(size_t(x), [&](Piece p) {
            if (destination) PlaceDiff(destination + newPosition, p, oldPosition, source, oldLength);
            newPosition += int64_t(p.length);
            oldPosition += int64_t(p.length);
        });
        if (!diffRead) return false;
        diffPosition += x;

        if (y > targetLength - newPosition || y > layout.extraLength - extraPosition) return false;
        const bool extraRead = extra.Take(size_t(y), [&](Piece p) {
            if (!destination)
                ;
            else if (p.bytes)
                std::memcpy(destination + newPosition, p.bytes, p.length);
            else
                std::memset(destination + newPosition, 0, p.length);
            newPosition += int64_t(p.length);
        });
        if (!extraRead) return false;
        extraPosition += y;

        // z is below 2^31 and there are fewer than 2^30 triples: no overflow.
        oldPosition += z;
    }
    return controlPosition == layout.controlLength && diffPosition == layout.diffLength &&
           extraPosition == layout.extraLength;
}

}  // namespace Vexmoor::Patch::Detail
