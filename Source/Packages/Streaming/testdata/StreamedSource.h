// Test fixture: a source file published on a test nginx whole and split into
// pieces with per-block digests, the way the mirrors store streamed files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "System/Hash/MD5.h"

namespace Vexmoor::Streaming::Testing {

inline std::string MakeSource(std::size_t size, std::uint32_t seed = 7) {
    std::string data(size, '\0');
    std::uint32_t x = seed;
    for (char& c : data) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return data;
}

// The digest-interleaved stream of `data` with blocks of `block` bytes.
inline std::string Interleave(const std::string& data, std::size_t block, bool upperCase = false) {
    std::string out;
    for (std::size_t at = 0; at < data.size(); at += block) {
        const std::string payload = data.substr(at, block);
        std::uint8_t digest[16];
        MD5Digest(payload.data(), payload.size(), digest);
        char hex[33];
        for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, upperCase ? "%02X" : "%02x", digest[i]);
        out += payload;
        out.append(hex, 32);
    }
    return out;
}

// Publishes `name` whole and as pieces "name.N" of `split` payload bytes.
template <typename Server>
void Publish(const Server& server, const std::string& name, const std::string& data, std::size_t block,
             std::size_t split) {
    server.WriteDocument(name, data);
    const std::string stream = Interleave(data, block);
    const std::size_t pieceBytes = split + (split / block) * 32;
    for (std::size_t at = 0, n = 0; at < stream.size(); at += pieceBytes, ++n)
        server.WriteDocument(name + "." + std::to_string(n), stream.substr(at, pieceBytes));
}

}  // namespace Vexmoor::Streaming::Testing
