/*
 * Builds a table of 1280 words at compile time and drives two things from it: one-way hashes of
 * file names, which use the first four groups of 256 words, and a reversible word cipher, which
 * uses the fifth. Name bytes pass through a normalizing map before they are hashed, so ASCII case
 * and slash direction do not matter. The key of an encrypted file is itself a name hash,
 * optionally adjusted by position and size. No state survives a call, so calls need no order among
 * themselves.
 */
#include "Packages/Pakvane/PakvaneCipher.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "Packages/Pakvane/PakvaneFormat.h"

namespace Vexmoor::Pakvane {
namespace {

constexpr uint32_t kHashSeedFirst = 0x6A09E667;
constexpr uint32_t kHashSeedSecond = 0xBB67AE85;
constexpr uint32_t kMultiplier = 0x01000193;
constexpr uint32_t kAddend = 0x2545F491;
constexpr uint32_t kCipherSeed = 0x3C6EF372;

// The 64-bit state advances by a fixed step per word, wrapping modulo 2^64, so word i depends only
// on its index and the constants here.
constexpr std::array<uint32_t, 1280> MakeCipherTable() {
    std::array<uint32_t, 1280> table{};
    uint64_t state = 0x504B565F43495048ull;
    for (auto& word : table) {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z = z ^ (z >> 31);
        word = static_cast<uint32_t>(z >> 32);
    }
    return table;
}

constexpr std::array<uint32_t, 1280> kCipherTable = MakeCipherTable();

// Starts as the identity and then overrides a-z and '/', so digits and bytes from 0x80 up map to
// themselves whatever the locale.
constexpr std::array<uint8_t, 256> MakeNormalizeTable() {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
    for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<uint8_t>(c - 'a' + 'A');
    t['/'] = '\\';
    return t;
}

constexpr std::array<uint8_t, 256> kNormalize = MakeNormalizeTable();

// Needs n from 1 to 31: with 0 the right shift would be by 32, which is undefined.
inline uint32_t Rotl32(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// The next key depends on the old key alone, never on the data, so enciphering and deciphering
// walk the same key sequence.
inline uint32_t AdvanceKey(uint32_t key) {
    return Rotl32(key ^ 0xA54FF53A, 11) + 0x510E527F;
}

}  // namespace

uint32_t CipherTableWord(uint32_t index) {
    return index < kCipherTable.size() ? kCipherTable[index] : 0;
}

uint8_t NormalizeNameByte(uint8_t c) {
    return kNormalize[c];
}

namespace {

// One character of a name's hash.
inline void HashStep(const uint32_t* group, uint8_t byte, uint32_t& first, uint32_t& second) {
    const uint32_t c = kNormalize[byte];
    first = (first + second) ^ group[c];
    // Takes the first state just updated above; swapping the two lines would change the hashes.
    second = c + second * kMultiplier + first + kAddend;
}

}  // namespace

uint32_t HashFileName(uint32_t kind, const char* name) {
    // Only the low two bits of the kind count: 3 starts at word 768 and 4 wraps round to group 0,
    // so the cipher's group is never reached.
    const uint32_t* group = &kCipherTable[(kind & 3) * 256];
    uint32_t first = kHashSeedFirst;
    uint32_t second = kHashSeedSecond;
    if (name)
        for (auto p = reinterpret_cast<const uint8_t*>(name); *p; ++p) HashStep(group, *p, first, second);
    return first;
}

void HashFileNames(uint32_t kind, const char* const* names, size_t count, uint32_t* hashes) {
    const uint32_t* group = &kCipherTable[(kind & 3) * 256];
    size_t n = 0;
    // Four names in step up to the end of the shortest, each then to its own end. The states
    // are named one by one: kept in an array, they went through memory on every character.
    for (; n + 4 <= count; n += 4) {
        // A null name becomes "", so strlen has something to read and the result is the bare seed,
        // as in HashFileName.
        const auto bytes = [&](size_t i) { return reinterpret_cast<const uint8_t*>(names[i] ? names[i] : ""); };
        const uint8_t* p0 = bytes(n);
        const uint8_t* p1 = bytes(n + 1);
        const uint8_t* p2 = bytes(n + 2);
        const uint8_t* p3 = bytes(n + 3);
        const size_t l0 = std::strlen(reinterpret_cast<const char*>(p0));
        const size_t l1 = std::strlen(reinterpret_cast<const char*>(p1));
        const size_t l2 = std::strlen(reinterpret_cast<const char*>(p2));
        const size_t l3 = std::strlen(reinterpret_cast<const char*>(p3));
        const size_t common = std::min(std::min(l0, l1), std::min(l2, l3));
        uint32_t f0 = kHashSeedFirst, f1 = kHashSeedFirst, f2 = kHashSeedFirst, f3 = kHashSeedFirst;
        uint32_t s0 = kHashSeedSecond, s1 = kHashSeedSecond, s2 = kHashSeedSecond, s3 = kHashSeedSecond;
        for (size_t i = 0; i < common; ++i) {
            HashStep(group, p0[i], f0, s0);
            HashStep(group, p1[i], f1, s1);
            HashStep(group, p2[i], f2, s2);
            HashStep(group, p3[i], f3, s3);
        }
        // Each tail carries on from the state the shared loop left; for the shortest name it does
        // not run.
        for (size_t i = common; i < l0; ++i) HashStep(group, p0[i], f0, s0);
        for (size_t i = common; i < l1; ++i) HashStep(group, p1[i], f1, s1);
        for (size_t i = common; i < l2; ++i) HashStep(group, p2[i], f2, s2);
        for (size_t i = common; i < l3; ++i) HashStep(group, p3[i], f3, s3);
        hashes[n] = f0;
        hashes[n + 1] = f1;
        hashes[n + 2] = f2;
        hashes[n + 3] = f3;
    }
    // Takes the up to three names left over: with 11 names the loop above does 0 to 7 and this one
    // 8 to 10.
    for (; n < count; ++n) hashes[n] = HashFileName(kind, names[n]);
}

uint64_t HashFileNamePair(const char* name) {
    // The two hashes in step: each waits on its own characters only.
    const uint32_t* groupA = &kCipherTable[kHashCheckA * 256];
    const uint32_t* groupB = &kCipherTable[kHashCheckB * 256];
    uint32_t fa = kHashSeedFirst, sa = kHashSeedSecond;
    uint32_t fb = kHashSeedFirst, sb = kHashSeedSecond;
    if (name) {
        for (auto p = reinterpret_cast<const uint8_t*>(name); *p; ++p) {
            HashStep(groupA, *p, fa, sa);
            HashStep(groupB, *p, fb, sb);
        }
    }
    return uint64_t(fa) | uint64_t(fb) << 32;
}

void DecryptTableData(void* data, size_t wordCount, uint32_t key) {
    auto p = static_cast<uint8_t*>(data);
    uint32_t second = kCipherSeed;
    for (size_t i = 0; i < wordCount; ++i, p += 4) {
        second += kCipherTable[1024 + (key & 0xFF)];
        uint32_t plain = LoadLE32(p) ^ (key + second);
        StoreLE32(p, plain);
        key = AdvanceKey(key);
        // Feeds the plain word into the next step, so deciphering must start at the first word and
        // cannot begin in the middle.
        second = plain + second * kMultiplier + kAddend;
    }
}

void EncryptTableData(void* data, size_t wordCount, uint32_t key) {
    auto p = static_cast<uint8_t*>(data);
    uint32_t second = kCipherSeed;
    for (size_t i = 0; i < wordCount; ++i, p += 4) {
        second += kCipherTable[1024 + (key & 0xFF)];
        // Read before the store overwrites it, because the feedback below needs the plain word,
        // just as in DecryptTableData.
        uint32_t plain = LoadLE32(p);
        StoreLE32(p, plain ^ (key + second));
        key = AdvanceKey(key);
        second = plain + second * kMultiplier + kAddend;
    }
}

uint32_t ComputeFileKey(const char* name, uint32_t blockFlags, uint64_t dataPosition, uint64_t archiveStart,
                        uint64_t fileSize) {
    const char* bare = name ? name : "";
    for (const char* p = bare; *p; ++p) {
        // Moves past each separator in turn: "deep/data\x.bin" ends as "x.bin", and a name ending
        // in a separator hashes as empty.
        if (*p == '/' || *p == '\\') bare = p + 1;
    }
    uint32_t key = HashFileName(kHashFileKey, bare);
    if (blockFlags & kBlockFixKey) {
        // Works modulo 2^32, so the low half of the archive start is enough. Position 0x1234 with
        // start 0x200 adds 0x1034; the sum is then XORed with the low word of the size.
        key = (key + uint32_t(dataPosition - uint32_t(archiveStart))) ^ uint32_t(fileSize);
    }
    return key;
}

}  // namespace Vexmoor::Pakvane
