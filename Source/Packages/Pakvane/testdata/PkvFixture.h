// Fixture writer for the archive tests: builds archives byte by byte from
// the format description, with its own cipher, hashes and layout code, so
// that the library's reader (and later its writer) cannot agree with it on
// a wrong format. Only tests include this.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "System/Hash/Hash.h"
#include "System/Hash/MD5.h"

namespace PkvFixture {

using Bytes = std::vector<uint8_t>;

// Deterministic file contents for tests: half text-like stretches (so sectors compress), half noise.
inline Bytes Data(size_t n, uint32_t seed) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = (i / 700) % 2 ? uint8_t(x >> 24) : uint8_t('a' + (i % 13));
    }
    return b;
}

// Deterministic bytes that do not compress.
inline Bytes Noise(size_t n, uint32_t seed) {
    Bytes b(n);
    uint32_t x = seed;
    for (auto& c : b) {
        x = x * 1103515245u + 12345u;
        c = uint8_t(x >> 23);
    }
    return b;
}

inline void Put16(Bytes& b, size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
inline void Put64(Bytes& b, size_t at, uint64_t v) {
    Put32(b, at, uint32_t(v));
    Put32(b, at + 4, uint32_t(v >> 32));
}

// The 24-byte trailer that follows an archive held in a partly present file, little-endian.
inline Bytes Trailer(uint64_t size, uint32_t chunk, const char* magic = "ptv3", uint32_t version = 3) {
    Bytes t(24, 0);
    std::memcpy(t.data(), magic, 4);
    Put32(t, 4, version);
    Put32(t, 8, 77);
    Put64(t, 12, size);
    Put32(t, 20, chunk);
    return t;
}
inline uint32_t Get32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline void Append(Bytes& to, const Bytes& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// The cipher table of FORMAT.md: high words of splitmix64 from 0x504B565F43495048.
inline const std::array<uint32_t, 1280>& Table() {
    static const std::array<uint32_t, 1280> t = [] {
        std::array<uint32_t, 1280> r{};
        uint64_t s = 0x504B565F43495048ull;
        for (auto& w : r) {
            s += 0x9E3779B97F4A7C15ull;
            uint64_t z = s;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            z ^= z >> 31;
            w = uint32_t(z >> 32);
        }
        return r;
    }();
    return t;
}

inline uint32_t Hash(uint32_t kind, const std::string& name) {
    uint32_t a = 0x6A09E667, b = 0xBB67AE85;
    for (unsigned char ch : name) {
        uint32_t c = (ch >= 'a' && ch <= 'z') ? ch - 32 : ch == '/' ? '\\' : ch;
        a = (a + b) ^ Table()[kind * 256 + c];
        b = c + b * 0x01000193u + a + 0x2545F491u;
    }
    return a;
}

inline void Encipher(Bytes& data, uint32_t key) {
    uint32_t second = 0x3C6EF372;
    for (size_t i = 0; i + 4 <= data.size(); i += 4) {
        second += Table()[1024 + (key & 0xFF)];
        uint32_t plain = Get32(data, i);
        Put32(data, i, plain ^ (key + second));
        key = ((key ^ 0xA54FF53A) << 11 | (key ^ 0xA54FF53A) >> 21) + 0x510E527F;
        second = plain + second * 0x01000193u + 0x2545F491u;
    }
}

inline constexpr uint32_t kHashKey = 0x9B05688C;
inline constexpr uint32_t kBlockKey = 0x1F83D9AB;
inline constexpr uint32_t kExists = 0x80000000;

// Type byte 0x02 and a zlib stream.
inline Bytes ZlibStored(const Bytes& in) {
    uLongf n = compressBound(in.size());
    Bytes out(n + 1);
    out[0] = 0x02;
    compress2(out.data() + 1, &n, in.data(), in.size(), 9);
    out.resize(n + 1);
    return out;
}

inline std::array<uint8_t, 16> Md5(const uint8_t* p, size_t n) {
    std::array<uint8_t, 16> d{};
    MD5Digest(p, n, d.data());
    return d;
}

struct HashSlot {
    uint32_t hashA = 0xFFFFFFFF, hashB = 0xFFFFFFFF;
    uint16_t locale = 0xFFFF;
    uint8_t platform = 0xFF, reserved = 0xFF;
    uint32_t blockIndex = 0xFFFFFFFF;
};

struct BlockRow {
    uint64_t position = 0;  // relative to the archive start
    uint32_t storedSize = 0, fileSize = 0, flags = 0;
};

struct FileSpec {
    std::string name;
    Bytes stored;           // the bytes as they lie in the archive
    uint32_t fileSize = 0;  // logical size
    uint32_t flags = kExists;
    uint16_t locale = 0;
    uint8_t platform = 0;
};

struct Options {
    uint16_t version = 1;
    uint32_t headerSize = 0;  // 0: the size of the version (32, 44, 44, 208)
    uint16_t sectorShift = 3;
    uint32_t hashCount = 16;
    bool compressHash = false;
    bool compressBlock = false;
    bool extTable = false;      // write the extended block table
    uint16_t dataHighWord = 0;  // high words written into the extended table
    uint32_t md5ChunkSize = 0;  // version 3: digests of the tables are written when > 0
    bool breakHeaderMd5 = false;
    uint32_t dataAlign = 0;  // pad the data area to this many bytes
    // Version 3: also write a HET and a BET table (after the classic ones).
    bool compact = false;
    uint32_t hetHashWidth = 64;  // bits of the 64-bit name hash the HET keeps
    bool compressCompact = false;
    // Change the HET or BET data (behind the 12-byte header) before it is stored.
    std::function<void(Bytes& het, Bytes& bet)> tweakCompact;
    // With md5ChunkSize > 0, write one MD5 per chunk behind every file's data.
    bool fileChunkMd5s = true;
    // Last chance to change the tables before they are stored.
    std::function<void(std::vector<HashSlot>&, std::vector<BlockRow>&)> tweakTables;
    // Last chance to change the header fields (the whole image, before the digest).
    std::function<void(Bytes&)> tweakHeader;
};

// Lays out: header, file data (each with its chunk MD5s), HET and BET
// tables, hash table, block table, extended table.
class Archive {
public:
    explicit Archive(Options o = {}) : o_(std::move(o)) {}

    void AddStored(const std::string& name, const Bytes& data, uint32_t flags = kExists, uint16_t locale = 0,
                   uint8_t platform = 0) {
        files_.push_back({name, data, uint32_t(data.size()), flags, locale, platform});
    }
    void AddRaw(FileSpec f) { files_.push_back(std::move(f)); }
    // A "(listfile)" naming every file added so far, each name ended by CR LF.
    void AddListFile() {
        std::string text;
        for (const auto& f : files_) text += f.name + "\r\n";
        AddStored("(listfile)", Bytes(text.begin(), text.end()));
    }

    uint32_t HeaderSize() const {
        if (o_.headerSize) return o_.headerSize;
        return o_.version == 0 ? 32 : o_.version < 3 ? 44 : 208;
    }

    Bytes Build() const {
        const uint32_t hs = HeaderSize();
        Bytes out(hs, 0);
        std::vector<BlockRow> blocks;
        for (const auto& f : files_) {
            BlockRow r;
            r.position = out.size();
            r.storedSize = uint32_t(f.stored.size());
            r.fileSize = f.fileSize;
            r.flags = f.flags;
            Append(out, f.stored);
            if (o_.md5ChunkSize && o_.fileChunkMd5s) Append(out, ChunkMd5s(f.stored, o_.md5ChunkSize));
            blocks.push_back(r);
        }
        positions_.clear();
        for (const auto& r : blocks) positions_.push_back(r.position);
        if (o_.dataAlign)
            while (out.size() % o_.dataAlign) out.push_back(0);
        // A full table would leave the search for a free slot below without end.
        if (files_.size() > o_.hashCount) throw std::length_error("PkvFixture: more files than hash slots");
        std::vector<HashSlot> slots(o_.hashCount);
        for (size_t i = 0; i < files_.size(); ++i) {
            uint32_t slot = Hash(0, files_[i].name) & (o_.hashCount - 1);
            while (slots[slot].blockIndex != 0xFFFFFFFF) slot = (slot + 1) & (o_.hashCount - 1);
            slots[slot] = {Hash(1, files_[i].name),
                           Hash(2, files_[i].name),
                           files_[i].locale,
                           files_[i].platform,
                           0,
                           uint32_t(i)};
        }
        if (o_.tweakTables) o_.tweakTables(slots, blocks);

        Bytes hash;
        for (size_t i = 0; i < slots.size(); ++i) {
            Put32(hash, i * 16, slots[i].hashA);
            Put32(hash, i * 16 + 4, slots[i].hashB);
            Put16(hash, i * 16 + 8, slots[i].locale);
            hash.resize(i * 16 + 12);
            hash[i * 16 + 10] = slots[i].platform;
            hash[i * 16 + 11] = slots[i].reserved;
            Put32(hash, i * 16 + 12, slots[i].blockIndex);
        }
        Bytes block;
        for (size_t i = 0; i < blocks.size(); ++i) {
            Put32(block, i * 16, uint32_t(blocks[i].position));
            Put32(block, i * 16 + 4, blocks[i].storedSize);
            Put32(block, i * 16 + 8, blocks[i].fileSize);
            Put32(block, i * 16 + 12, blocks[i].flags);
        }
        if (o_.compressHash) hash = ZlibStored(hash);
        if (o_.compressBlock) block = ZlibStored(block);
        Encipher(hash, kHashKey);
        Encipher(block, kBlockKey);

        uint64_t hetPos = 0, betPos = 0;
        Bytes hetStored, betStored;
        if (o_.compact) {
            Bytes het = HetData(), bet = BetData(blocks);
            if (o_.tweakCompact) o_.tweakCompact(het, bet);
            hetStored = ExtendedTable(0x1A544548, het, kHashKey);
            betStored = ExtendedTable(0x1A544542, bet, kBlockKey);
            hetPos = out.size();
            Append(out, hetStored);
            betPos = out.size();
            Append(out, betStored);
        }
        // The block table (or the extended one) ends the archive: readers
        // take its stored size from its distance to the archive end.
        const uint64_t hashPos = out.size();
        Append(out, hash);
        const uint64_t blockPos = out.size();
        Append(out, block);
        uint64_t extPos = 0;
        Bytes ext;
        if (o_.extTable) {
            extPos = out.size();
            for (size_t i = 0; i < blocks.size(); ++i) Put16(ext, i * 2, o_.dataHighWord);
            Append(out, ext);
        }
        const uint64_t size = out.size();

        Bytes h(208, 0);
        Put32(h, 0, 0x1A564B50);
        Put32(h, 4, hs);
        Put32(h, 8, uint32_t(size));
        Put16(h, 12, o_.version);
        Put16(h, 14, o_.sectorShift);
        Put32(h, 16, uint32_t(hashPos));
        Put32(h, 20, uint32_t(blockPos));
        Put32(h, 24, o_.hashCount);
        Put32(h, 28, uint32_t(blocks.size()));
        if (o_.version >= 1) {
            Put64(h, 32, extPos);
            Put16(h, 40, uint16_t(hashPos >> 32));
            Put16(h, 42, uint16_t(blockPos >> 32));
        }
        if (o_.version >= 2) Put64(h, 44, size);
        if (o_.version >= 3) {
            Put64(h, 68, hash.size());
            Put64(h, 76, block.size());
            Put64(h, 84, ext.size());
            Put64(h, 52, betPos);
            Put64(h, 60, hetPos);
            Put64(h, 92, hetStored.size());
            Put64(h, 100, betStored.size());
            Put32(h, 108, o_.md5ChunkSize);
            if (o_.md5ChunkSize) {
                auto put = [&](size_t at, const Bytes& b) {
                    auto d = Md5(b.data(), b.size());
                    std::memcpy(h.data() + at, d.data(), 16);
                };
                put(112, block);
                put(128, hash);
                put(144, ext);
                put(160, betStored);
                put(176, hetStored);
            }
        }
        if (o_.tweakHeader) o_.tweakHeader(h);
        if (o_.version >= 3) {
            auto d = Md5(h.data(), 192);
            if (o_.breakHeaderMd5) d[0] ^= 0xFF;
            std::memcpy(h.data() + 192, d.data(), 16);
        }
        std::memcpy(out.data(), h.data(), std::min<size_t>(hs, 208));
        return out;
    }

    // Where file i's data begins (relative to the archive start), after Build.
    uint64_t Position(size_t i) const { return positions_.at(i); }

    // Digests of each chunk of `stored`, as they follow a file's data.
    static Bytes ChunkMd5s(const Bytes& stored, uint32_t chunk) {
        Bytes out;
        for (size_t at = 0; at < stored.size(); at += chunk) {
            auto d = Md5(stored.data() + at, std::min<size_t>(chunk, stored.size() - at));
            out.insert(out.end(), d.begin(), d.end());
        }
        return out;
    }

    // The compact-table name hash: lower case, '/' as '\', lookup3 seeds 2 and 1.
    static uint64_t Hash64(const std::string& name) {
        std::string n = name.substr(0, 259);
        for (char& c : n) c = (c >= 'A' && c <= 'Z') ? char(c + 32) : c == '/' ? '\\' : c;
        uint32_t a = 2, b = 1;
        Vexmoor::Hash::hashlittle2(n.data(), n.size(), &a, &b);
        return uint64_t(a) | uint64_t(b) << 32;
    }

private:
    static uint32_t Bits(uint64_t v) {
        uint32_t n = 0;
        for (; v; v >>= 1) ++n;
        return n;
    }
    static void PutBits(Bytes& b, size_t base, uint64_t bit, uint32_t width, uint64_t value) {
        for (uint32_t i = 0; i < width; ++i) {
            uint64_t n = bit + i;
            uint8_t m = uint8_t(1u << (n % 8));
            if ((value >> i) & 1)
                b[base + n / 8] |= m;
            else
                b[base + n / 8] &= uint8_t(~m);
        }
    }
    struct HetSlotPlan {
        uint64_t slot, rest;
        uint8_t tag;
    };
    HetSlotPlan Plan(const std::string& name, uint32_t slots) const {
        const uint32_t w = o_.hetHashWidth;
        const uint64_t andMask = w == 64 ? ~0ull : (1ull << w) - 1;
        const uint64_t v = (Hash64(name) & andMask) | 1ull << (w - 1);
        return {v % slots, v & (andMask >> 8), uint8_t(v >> (w - 8))};
    }
    Bytes HetData() const {
        const uint32_t n = uint32_t(files_.size());
        const uint32_t slots = uint32_t(uint64_t(n) * 100 / 75);
        const uint32_t iw = Bits(n);
        const size_t indexBytes = (size_t(slots) * iw + 7) / 8;
        Bytes d(32 + slots + indexBytes, 0);
        Put32(d, 0, uint32_t(d.size()));
        Put32(d, 4, n);
        Put32(d, 8, slots);
        Put32(d, 12, o_.hetHashWidth);
        Put32(d, 16, iw);
        Put32(d, 20, 0);
        Put32(d, 24, iw);
        Put32(d, 28, uint32_t(indexBytes));
        std::fill(d.begin() + 32 + slots, d.end(), 0xFF);
        for (uint32_t i = 0; i < n; ++i) {
            HetSlotPlan p = Plan(files_[i].name, slots);
            while (d[32 + p.slot] != 0) p.slot = (p.slot + 1) % slots;
            d[32 + p.slot] = p.tag;
            PutBits(d, 32 + slots, p.slot * iw, iw, i);
        }
        return d;
    }
    Bytes BetData(const std::vector<BlockRow>& rows) const {
        const uint32_t n = uint32_t(rows.size());
        uint64_t maxPos = 0, maxStored = 0, maxSize = 0;
        std::vector<uint32_t> flags;
        for (const auto& r : rows) {
            maxPos = std::max(maxPos, r.position);
            maxStored = std::max<uint64_t>(maxStored, r.storedSize);
            maxSize = std::max<uint64_t>(maxSize, r.fileSize);
            if (std::find(flags.begin(), flags.end(), r.flags) == flags.end()) flags.push_back(r.flags);
        }
        const uint32_t wPos = Bits(maxPos), wSize = Bits(maxSize), wStored = Bits(maxStored);
        const uint32_t wFlag = flags.size() >= 2 ? Bits(flags.size()) : 0;
        const uint32_t W = wPos + wSize + wStored + wFlag;
        const uint32_t hw = o_.hetHashWidth - 8;
        const size_t tableBytes = (size_t(n) * W + 7) / 8, hashBytes = (size_t(n) * hw + 7) / 8;
        const size_t tableAt = 76 + 4 * flags.size();
        Bytes d(tableAt + tableBytes + hashBytes, 0);
        Put32(d, 0, uint32_t(d.size()));
        Put32(d, 4, n);
        Put32(d, 8, 0x400);
        Put32(d, 12, W);
        Put32(d, 16, 0);
        Put32(d, 20, wPos);
        Put32(d, 24, wPos + wSize);
        Put32(d, 28, wPos + wSize + wStored);
        Put32(d, 32, W);
        Put32(d, 36, wPos);
        Put32(d, 40, wSize);
        Put32(d, 44, wStored);
        Put32(d, 48, wFlag);
        Put32(d, 52, 0);
        Put32(d, 56, hw);
        Put32(d, 60, 0);
        Put32(d, 64, hw);
        Put32(d, 68, uint32_t(hashBytes));
        Put32(d, 72, uint32_t(flags.size()));
        for (size_t i = 0; i < flags.size(); ++i) Put32(d, 76 + 4 * i, flags[i]);
        const uint32_t slots = uint32_t(uint64_t(files_.size()) * 100 / 75);
        for (uint32_t i = 0; i < n; ++i) {
            uint64_t base = uint64_t(i) * W;
            PutBits(d, tableAt, base, wPos, rows[i].position);
            PutBits(d, tableAt, base + wPos, wSize, rows[i].fileSize);
            PutBits(d, tableAt, base + wPos + wSize, wStored, rows[i].storedSize);
            uint32_t fi = uint32_t(std::find(flags.begin(), flags.end(), rows[i].flags) - flags.begin());
            PutBits(d, tableAt, base + wPos + wSize + wStored, wFlag, fi);
            if (i < files_.size())
                PutBits(d, tableAt + tableBytes, uint64_t(i) * hw, hw, Plan(files_[i].name, slots).rest);
        }
        return d;
    }
    Bytes ExtendedTable(uint32_t signature, const Bytes& data, uint32_t key) const {
        Bytes body = data;
        if (o_.compressCompact) {
            Bytes z = ZlibStored(data);
            if (z.size() < data.size()) body = z;
        }
        Encipher(body, key);
        Bytes t;
        Put32(t, 0, signature);
        Put32(t, 4, 1);
        Put32(t, 8, uint32_t(data.size()));
        Append(t, body);
        return t;
    }

    Options o_;
    std::vector<FileSpec> files_;
    mutable std::vector<uint64_t> positions_;
};

// A user-data header ("PKV" 0x1B, size, distance) with its data, padded so
// that the archive that follows lies `distance` bytes after it.
inline Bytes UserDataHeader(const Bytes& userData, uint32_t distance) {
    Bytes b;
    Put32(b, 0, 0x1B564B50);
    Put32(b, 4, uint32_t(userData.size()));
    Put32(b, 8, distance);
    Append(b, userData);
    if (b.size() < distance) b.resize(distance, 0);
    return b;
}

inline Bytes PadTo(Bytes b, size_t size) {
    if (b.size() < size) b.resize(size, 0);
    return b;
}

}  // namespace PkvFixture

namespace PkvFixture {

// Stored form of a sectored file: offset table (N + 2 entries when a
// checksum block is written, else N + 1), each sector zlib-compressed with
// its type byte when that is smaller, the checksum block behind them.
// With `key` non-zero the table is enciphered with key - 1, sector i with
// key + i.
struct SectorOptions {
    uint32_t sectorSize = 4096;
    uint32_t key = 0;
    bool checksums = false;
    bool compress = true;
};

inline Bytes SectoredFile(const Bytes& data, SectorOptions o) {
    const uint32_t n = data.empty() ? 0 : uint32_t((data.size() - 1) / o.sectorSize + 1);
    const uint32_t entries = n + (o.checksums ? 2 : 1);
    std::vector<Bytes> sectors;
    std::vector<uint32_t> sums;
    for (uint32_t i = 0; i < n; ++i) {
        Bytes plain(data.begin() + size_t(i) * o.sectorSize,
                    data.begin() + std::min<size_t>(data.size(), size_t(i + 1) * o.sectorSize));
        Bytes stored = plain;
        if (o.compress) {
            Bytes z = ZlibStored(plain);
            if (z.size() < plain.size()) stored = z;
        }
        uint32_t sum = uint32_t(adler32(0, stored.data(), uInt(stored.size())));
        sums.push_back(sum ? sum : 0xFFFFFFFF);
        if (o.key) Encipher(stored, o.key + i);
        sectors.push_back(stored);
    }
    Bytes table;
    uint32_t at = entries * 4;
    for (uint32_t i = 0; i < n; ++i) {
        Put32(table, i * 4, at);
        at += uint32_t(sectors[i].size());
    }
    Put32(table, n * 4, at);
    Bytes sumBlock;
    if (o.checksums) {
        for (uint32_t i = 0; i < n; ++i) Put32(sumBlock, i * 4, sums[i]);
        Put32(table, (n + 1) * 4, at + uint32_t(sumBlock.size()));
    }
    if (o.key) Encipher(table, o.key - 1);
    Bytes out = table;
    for (auto& s : sectors) Append(out, s);
    Append(out, sumBlock);
    return out;
}

}  // namespace PkvFixture
