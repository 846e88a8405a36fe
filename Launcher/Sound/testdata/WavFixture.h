// RIFF/WAVE images from their parts, written byte by byte from the format, for the sound room's
// tests and the WAV reader's fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace SoundTest {

// A RIFF/WAVE image: chunks in order, each (id, bytes); `claimedLast` non-zero is the size the last
// chunk claims instead of its own.
inline std::vector<uint8_t> Riff(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks,
                                 uint32_t claimedLast = 0) {
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    for (size_t i = 0; i < chunks.size(); ++i) {
        out.insert(out.end(), chunks[i].first.begin(), chunks[i].first.end());
        put32(i + 1 == chunks.size() && claimedLast ? claimedLast : uint32_t(chunks[i].second.size()));
        out.insert(out.end(), chunks[i].second.begin(), chunks[i].second.end());
    }
    return out;
}

// A PCM "fmt " chunk body of `size` bytes (16, or 18 for the extended form).
inline std::vector<uint8_t> Fmt(uint16_t channels, uint32_t rate, uint16_t bits, size_t size = 16) {
    std::vector<uint8_t> f(size, 0);
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n && at + i < f.size(); ++i) f[at + i] = uint8_t(v >> (8 * i));
    };
    put(0, 1, 2);
    put(2, channels, 2);
    put(4, rate, 4);
    put(8, rate * channels * bits / 8, 4);
    put(12, channels * bits / 8, 2);
    put(14, bits, 2);
    return f;
}

}  // namespace SoundTest
