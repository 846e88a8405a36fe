// An independent reader for the archive tests, written from the format
// description with the fixture writer's cipher and hashes: it checks what
// the library's writer produced without going through the library's reader.
// Sectors are decoded when stored unchanged or with zlib (type 0x02); other
// codecs are left to the library and reported as undecoded.
#pragma once

#include <zlib.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Packages/Pakvane/testdata/PkvFixture.h"

namespace PkvFixture {

// Little-endian: the bytes 34 12 give 0x1234. The shift binds tighter than the or, so only the
// second byte moves up.
inline uint16_t Get16(const Bytes& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}
inline uint64_t Get64(const Bytes& b, size_t at) {
    return uint64_t(Get32(b, at)) | uint64_t(Get32(b, at + 4)) << 32;
}

// Works in place on whole 32-bit words; the last one to three bytes of an uneven length stay as
// stored. Each recovered word feeds `second`, so deciphering has to begin at the word the key
// belongs to and cannot start midway.
inline void Decipher(Bytes& data, uint32_t key) {
    uint32_t second = 0x3C6EF372;
    for (size_t i = 0; i + 4 <= data.size(); i += 4) {
        second += Table()[1024 + (key & 0xFF)];
        uint32_t plain = Get32(data, i) ^ (key + second);
        Put32(data, i, plain);
        // The key for the next word depends on the key alone: xor, rotate left by 11, add.
        key = ((key ^ 0xA54FF53A) << 11 | (key ^ 0xA54FF53A) >> 21) + 0x510E527F;
        second = plain + second * 0x01000193u + 0x2545F491u;
    }
}

// A block in its stored form: unchanged when as long as expected, else a
// type byte; only zlib is decoded here.
inline std::optional<Bytes> Unpack(const Bytes& stored, size_t expected) {
    // Length decides before content: a block of exactly the expected size is raw even when its
    // first byte happens to be 0x02.
    if (stored.size() == expected) return stored;
    if (stored.empty() || stored[0] != 0x02) return std::nullopt;
    Bytes out(expected);
    uLongf n = expected;
    // zlib gets the data after the type byte. `n` goes in as the room in `out` and comes back as
    // the bytes produced, so a stream that ends early is refused too.
    if (uncompress(out.data(), &n, stored.data() + 1, stored.size() - 1) != Z_OK || n != expected)
        return std::nullopt;
    return out;
}

// `position` counts from the archive start, not from the start of the file.
struct ReadBlock {
    uint64_t position = 0;
    uint32_t storedSize = 0, fileSize = 0, flags = 0;
};

// `blockIndex` is an index into the block table or one of two markers, 0xFFFFFFFF and 0xFFFFFFFE,
// which Find treats differently.
struct ReadHash {
    uint32_t hashA = 0, hashB = 0;
    uint16_t locale = 0;
    uint8_t platform = 0;
    uint32_t blockIndex = 0;
};

// Load comes first and once per object, since it appends to `hashes` and `blocks`; Find, Read and
// ListFile then work from the tables and the copy kept in `file`. When Load returns false, `error`
// names the step that failed.
struct Reader {
    Bytes file;
    size_t start = 0;  // archive start
    uint32_t headerSize = 0, sectorSize = 0, hashCount = 0, blockCount = 0, chunkSize = 0;
    uint16_t version = 0;
    // Table positions are relative to `start`; an `extPos` of 0 means there is no extended table.
    uint64_t archiveSize = 0, hashPos = 0, blockPos = 0, extPos = 0;
    std::vector<ReadHash> hashes;
    std::vector<ReadBlock> blocks;
    std::string error;

    bool Fail(const std::string& e) {
        error = e;
        return false;
    }

    // Finds the header at `at` (following a user-data header) and loads the tables.
    bool Load(const Bytes& bytes, size_t at = 0) {
        file = bytes;
        // The offset at +8 counts from the user-data header itself, hence the addition to `at`.
        if (file.size() >= at + 12 && Get32(file, at) == 0x1B564B50) at += Get32(file, at + 8);
        if (file.size() < at + 32 || Get32(file, at) != 0x1A564B50) return Fail("no header");
        start = at;
        headerSize = Get32(file, at + 4);
        version = Get16(file, at + 12);
        // The header holds a shift: 3 gives 512 << 3 = 4096 bytes.
        sectorSize = 512u << Get16(file, at + 14);
        hashPos = Get32(file, at + 16);
        blockPos = Get32(file, at + 20);
        hashCount = Get32(file, at + 24);
        blockCount = Get32(file, at + 28);
        archiveSize = Get32(file, at + 8);
        if (version >= 1) {
            extPos = Get64(file, at + 32);
            // The upper 16 bits have to be merged before the table sizes are derived from these
            // positions below.
            hashPos |= uint64_t(Get16(file, at + 40)) << 32;
            blockPos |= uint64_t(Get16(file, at + 42)) << 32;
        }
        // Below version 3 the stored sizes come from the gaps between tables: a hash table at 1000
        // with the block table at 1064 takes 64 bytes, which is 4 entries of 16.
        uint64_t hashStored = blockPos - hashPos, blockStored = 0;
        if (version >= 3) {
            archiveSize = Get64(file, at + 44);
            hashStored = Get64(file, at + 68);
            blockStored = Get64(file, at + 76);
            chunkSize = Get32(file, at + 108);
            // The digest covers the first 192 header bytes and is stored directly after them.
            auto d = Md5(file.data() + at, 192);
            if (std::memcmp(d.data(), file.data() + at + 192, 16) != 0) return Fail("header digest");
        } else {
            blockStored = (extPos ? extPos : archiveSize) - blockPos;
        }
        if (start + archiveSize > file.size()) return Fail("archive beyond the file");
        auto table = [&](uint64_t pos, uint64_t stored, size_t expected,
                         uint32_t key) -> std::optional<Bytes> {
            if (start + pos + stored > file.size()) return std::nullopt;
            Bytes raw(file.begin() + long(start + pos), file.begin() + long(start + pos + stored));
            // The cipher lies over the stored form, so it comes off before Unpack looks at the
            // type byte.
            Decipher(raw, key);
            return Unpack(raw, expected);
        };
        auto h = table(hashPos, hashStored, size_t(hashCount) * 16, kHashKey);
        if (!h) return Fail("hash table");
        for (uint32_t i = 0; i < hashCount; ++i)
            hashes.push_back({Get32(*h, i * 16), Get32(*h, i * 16 + 4), Get16(*h, i * 16 + 8),
                              (*h)[i * 16 + 10], Get32(*h, i * 16 + 12)});
        auto b = table(blockPos, blockStored, size_t(blockCount) * 16, kBlockKey);
        if (!b) return Fail("block table");
        for (uint32_t i = 0; i < blockCount; ++i)
            blocks.push_back(
                {Get32(*b, i * 16), Get32(*b, i * 16 + 4), Get32(*b, i * 16 + 8), Get32(*b, i * 16 + 12)});
        // Each block has 16 more position bits here, read without deciphering. The blocks must
        // already be loaded, because the bits are merged into them.
        if (extPos) {
            if (start + extPos + 2 * blockCount > file.size()) return Fail("extended table");
            for (uint32_t i = 0; i < blockCount; ++i)
                blocks[i].position |= uint64_t(Get16(file, start + extPos + 2 * i)) << 32;
        }
        return true;
    }

    // Linear probing from the slot given by hash 0; hashes 1 and 2 stand in for the name, which
    // the table does not hold. Returns a block index that the caller still has to check against
    // the block table, or -1.
    int Find(const std::string& name, uint16_t locale = 0) const {
        if (hashes.empty()) return -1;
        // Masking equals a modulo only for a power-of-two table size. With 8 slots and a start at
        // 6 the probe visits 6, 7, 0, 1 and so on; `k` ends it when the table is full.
        const uint32_t mask = uint32_t(hashes.size() - 1);
        const uint32_t A = Hash(1, name), B = Hash(2, name);
        for (uint32_t k = 0, s = Hash(0, name) & mask; k < hashes.size(); ++k, s = (s + 1) & mask) {
            const ReadHash& e = hashes[s];
            // 0xFFFFFFFF ends the search, while 0xFFFFFFFE is only stepped over, as the wanted
            // entry may lie behind it.
            if (e.blockIndex == 0xFFFFFFFF) return -1;
            if (e.blockIndex != 0xFFFFFFFE && e.hashA == A && e.hashB == B && e.locale == locale)
                return int(e.blockIndex);
        }
        return -1;
    }

    // The file's content; nullopt when it is missing, damaged, or stored
    // with a codec this reader does not decode (then *undecoded is set).
    std::optional<Bytes> Read(const std::string& name, bool* undecoded = nullptr, uint32_t key = 0) const {
        int i = Find(name);
        if (i < 0 || size_t(i) >= blocks.size()) return std::nullopt;
        const ReadBlock& b = blocks[size_t(i)];
        if (!(b.flags & kExists)) return std::nullopt;
        if (start + b.position + b.storedSize > file.size()) return std::nullopt;
        Bytes stored(file.begin() + long(start + b.position),
                     file.begin() + long(start + b.position + b.storedSize));
        if (!(b.flags & 0xFF00)) return stored;
        auto unit = [&](Bytes s, size_t expected, uint32_t k) -> std::optional<Bytes> {
            if (b.flags & 0x10000) Decipher(s, k);
            auto out = Unpack(s, expected);
            // Tested after deciphering, when the type byte is readable. A zlib block that fails to
            // inflate counts as damage and leaves the flag alone.
            if (!out && undecoded && !s.empty() && s[0] != 0x02) *undecoded = true;
            return out;
        };
        // A single unit has no offset table and uses the key unchanged.
        if (b.flags & 0x01000000) return unit(stored, b.fileSize, key);
        // Must precede the next line, where 0 - 1 would wrap around.
        if (b.fileSize == 0) return Bytes{};
        // Rounds up: 10000 bytes in sectors of 4096 give 9999 / 4096 + 1 = 3, and 8192 bytes give
        // 2.
        const uint32_t n = (b.fileSize - 1) / sectorSize + 1;
        Bytes table(stored.begin(), stored.begin() + std::min<size_t>(stored.size(), 4 * (n + 2)));
        // The offset table is enciphered with the key before the file's own; sector `s` uses key +
        // s.
        if (b.flags & 0x10000) Decipher(table, key - 1);
        Bytes out;
        for (uint32_t s = 0; s < n; ++s) {
            // Sector `s` lies between offsets `s` and `s + 1`, so n sectors need n + 1 offsets,
            // counted from the start of the block.
            uint32_t from = Get32(table, 4 * s), to = Get32(table, 4 * (s + 1));
            if (to < from || to > stored.size()) return std::nullopt;
            // The last sector is shorter: 10000 - 2 * 4096 = 1808 bytes.
            size_t expected = std::min<size_t>(sectorSize, b.fileSize - size_t(s) * sectorSize);
            auto sector = unit(Bytes(stored.begin() + from, stored.begin() + to), expected, key + s);
            if (!sector) return std::nullopt;
            Append(out, *sector);
        }
        return out;
    }

    // The names of the list file, split at CR LF.
    std::vector<std::string> ListFile() const {
        // A list file that cannot be read gives an empty result, the same as an empty one. A CR or
        // LF on its own stays part of the name.
        std::vector<std::string> names;
        auto text = Read("(listfile)");
        if (!text) return names;
        std::string s(text->begin(), text->end()), cur;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
                names.push_back(cur);
                cur.clear();
                ++i;
            } else {
                cur += s[i];
            }
        }
        return names;
    }
};

}  // namespace PkvFixture
