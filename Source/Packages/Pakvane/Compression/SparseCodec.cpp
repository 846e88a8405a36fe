// Sparse blocks, type 0x20: zero runs. A 4-byte big-endian expanded length,
// then runs: a control byte with the high bit set is followed by
// (c & 0x7F) + 1 literal bytes; one without it stands for (c & 0x7F) + 3
// zero bytes. The expander cuts every run to the output still missing.
#include <cstring>

#include "Packages/Pakvane/Compression/SComp.h"

namespace System_SComp {

namespace {
constexpr uint32_t kMaxLiteralRun = 128;
constexpr uint32_t kMinZeroRun = 3;
constexpr uint32_t kMaxZeroRun = 130;

// Writes into a bounded area; any write that would reach the capacity sets
// the failed flag and is dropped.
class RunWriter {
public:
    RunWriter(uint8_t* out, uint32_t capacity) : out_(out), capacity_(capacity) {}

    bool Put(const uint8_t* bytes, uint32_t count) {
        if (failed_ || count >= capacity_ - used_) {
            failed_ = true;
            return false;
        }
        std::memcpy(out_ + used_, bytes, count);
        used_ += count;
        return true;
    }
    bool PutByte(uint8_t byte) { return Put(&byte, 1); }
    bool Literals(const uint8_t* bytes, uint32_t count) {
        return PutByte(static_cast<uint8_t>(0x80 | (count - 1))) && Put(bytes, count);
    }
    bool Zeros(uint32_t count) { return PutByte(static_cast<uint8_t>(count - kMinZeroRun)); }

    bool failed() const { return failed_; }
    uint32_t used() const { return used_; }

private:
    uint8_t* out_;
    uint32_t capacity_;
    uint32_t used_ = 0;
    bool failed_ = false;
};

bool EmitLiterals(RunWriter& out, const uint8_t* bytes, uint32_t count) {
    while (count > kMaxLiteralRun + 1) {
        if (!out.Literals(bytes, kMaxLiteralRun)) return false;
        bytes += kMaxLiteralRun;
        count -= kMaxLiteralRun;
    }
    if (count == kMaxLiteralRun + 1) {
        if (!out.Literals(bytes, 1)) return false;
        ++bytes;
        --count;
    }
    return count == 0 || out.Literals(bytes, count);
}

bool EmitZeros(RunWriter& out, uint32_t count) {
    while (count > kMaxZeroRun + kMinZeroRun) {
        if (!out.Zeros(kMaxZeroRun)) return false;
        count -= kMaxZeroRun;
    }
    if (count > kMaxZeroRun) {
        if (!out.Zeros(kMinZeroRun)) return false;
        count -= kMinZeroRun;
    }
    return out.Zeros(count);
}
}  // namespace

bool CompressSparse(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength, int32_t* extra,
                    uint8_t /*parameter*/) {
    if (extra) *extra = 0;
    const auto* in = static_cast<const uint8_t*>(src);
    RunWriter out(static_cast<uint8_t*>(dst), *dstLength);
    const uint8_t length[4] = {static_cast<uint8_t>(srcLength >> 24), static_cast<uint8_t>(srcLength >> 16),
                               static_cast<uint8_t>(srcLength >> 8), static_cast<uint8_t>(srcLength)};
    out.Put(length, 4);

    uint32_t pos = 0;
    while (!out.failed() && srcLength - pos > 3) {
        // The next zero run of at least 3 bytes, or a shorter one that ends
        // the input (left for the finish below).
        uint32_t zeroStart = srcLength;
        uint32_t zeroEnd = srcLength;
        for (uint32_t i = pos; i < srcLength;) {
            if (in[i] != 0) {
                ++i;
                continue;
            }
            uint32_t j = i;
            while (j < srcLength && in[j] == 0) ++j;
            if (j - i >= kMinZeroRun || j == srcLength) {
                zeroStart = i;
                zeroEnd = j;
                break;
            }
            i = j;
        }
        if (!EmitLiterals(out, in + pos, zeroStart - pos)) break;
        pos = zeroStart;
        if (zeroEnd - zeroStart < kMinZeroRun) break;
        if (!EmitZeros(out, zeroEnd - zeroStart)) break;
        pos = zeroEnd;
    }

    // At most 3 bytes are left; the expander cuts either control byte to them.
    const uint32_t left = srcLength - pos;
    if (!out.failed() && left > 0) {
        bool allZero = true;
        for (uint32_t i = pos; i < srcLength; ++i) allZero = allZero && in[i] == 0;
        if (allZero) {
            out.PutByte(0x7F);
        } else if (out.PutByte(0xFF)) {
            out.Put(in + pos, left);
        }
    }
    if (out.failed()) {
        *dstLength = srcLength > *dstLength ? srcLength : *dstLength;
        return false;
    }
    *dstLength = out.used();
    return true;
}

bool DecompressSparse(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength) {
    if (srcLength < 5) return false;
    const auto* in = static_cast<const uint8_t*>(src);
    const uint32_t length =
        (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | in[3];
    if (length > *dstLength) return false;

    auto* out = static_cast<uint8_t*>(dst);
    uint32_t produced = 0;
    uint32_t pos = 4;
    while (pos < srcLength && produced < length) {
        const uint8_t control = in[pos++];
        uint32_t count;
        if (control & 0x80) {
            count = (control & 0x7Fu) + 1;
            if (count > srcLength - pos) count = srcLength - pos;
            if (count > length - produced) count = length - produced;
            std::memcpy(out + produced, in + pos, count);
            pos += count;
        } else {
            count = (control & 0x7Fu) + kMinZeroRun;
            if (count > length - produced) count = length - produced;
            std::memset(out + produced, 0, count);
        }
        produced += count;
    }
    // Runs that stop short of the stated length mean a damaged block: the
    // rest of the output would be whatever the buffer held before.
    if (produced != length) return false;
    *dstLength = length;
    return true;
}

}  // namespace System_SComp
