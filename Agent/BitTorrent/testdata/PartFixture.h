// ".part" chunk logs written byte by byte from the record layout (start
// offset, length, both 8 bytes little-endian, then the data), so that the
// reader and the writer under test cannot agree on a wrong layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Shared::BitTorrent::Testing {

struct PartRecord {
    std::int64_t start;
    std::int64_t length;  // as written in the header
    std::string data;
};

inline std::string Little64(std::int64_t value) {
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i));
    return out;
}

inline std::string PartBytes(const std::vector<PartRecord>& records) {
    std::string out;
    for (const PartRecord& r : records) out += Little64(r.start) + Little64(r.length) + r.data;
    return out;
}

// Reads a log back into its records (stops at a header cut short).
inline std::vector<PartRecord> ParsePart(const std::string& bytes) {
    std::vector<PartRecord> records;
    std::size_t at = 0;
    const auto get = [&](std::size_t p) {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[p + i]);
        return static_cast<std::int64_t>(v);
    };
    while (at + 16 <= bytes.size()) {
        PartRecord r{get(at), get(at + 8), {}};
        const std::size_t take = std::min<std::size_t>(
            static_cast<std::size_t>(std::max<std::int64_t>(r.length, 0)), bytes.size() - at - 16);
        r.data = bytes.substr(at + 16, take);
        records.push_back(r);
        at += 16 + take;
    }
    return records;
}

}  // namespace Shared::BitTorrent::Testing
