#include "Packages/Pakvane/PakvaneCipher.h"

#include <array>
#include <cstring>

#include "Packages/Pakvane/PakvaneFormat.h"

namespace Vexmoor::Pakvane {
namespace {

constexpr uint32_t kHashSeedFirst = 0x6A09E667;
constexpr uint32_t kHashSeedSecond = 0xBB67AE85;
constexpr uint32_t kMultiplier = 0x01000193;
constexpr uint32_t kAddend = 0x2545F491;
constexpr uint32_t kCipherSeed = 0x3C6EF372;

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

constexpr std::array<uint8_t, 256> MakeNormalizeTable() {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
    for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<uint8_t>(c - 'a' + 'A');
    t['/'] = '\\';
    return t;
}

constexpr std::array<uint8_t, 256> kNormalize = MakeNormalizeTable();

inline uint32_t Rotl32(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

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

uint32_t HashFileName(uint32_t kind, const char* name) {
    const uint32_t* group = &kCipherTable[(kind & 3) * 256];
    uint32_t first = kHashSeedFirst;
    uint32_t second = kHashSeedSecond;
    if (name) {
        for (auto p = reinterpret_cast<const uint8_t*>(name); *p; ++p) {
            uint32_t c = kNormalize[*p];
            first = (first + second) ^ group[c];
            second = c + second * kMultiplier + first + kAddend;
        }
    }
    return first;
}

uint64_t HashFileNamePair(const char* name) {
    return uint64_t(HashFileName(kHashCheckA, name)) | uint64_t(HashFileName(kHashCheckB, name)) << 32;
}

void DecryptTableData(void* data, size_t wordCount, uint32_t key) {
    auto p = static_cast<uint8_t*>(data);
    uint32_t second = kCipherSeed;
    for (size_t i = 0; i < wordCount; ++i, p += 4) {
        second += kCipherTable[1024 + (key & 0xFF)];
        uint32_t plain = LoadLE32(p) ^ (key + second);
        StoreLE32(p, plain);
        key = AdvanceKey(key);
        second = plain + second * kMultiplier + kAddend;
    }
}

void EncryptTableData(void* data, size_t wordCount, uint32_t key) {
    auto p = static_cast<uint8_t*>(data);
    uint32_t second = kCipherSeed;
    for (size_t i = 0; i < wordCount; ++i, p += 4) {
        second += kCipherTable[1024 + (key & 0xFF)];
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
        if (*p == '/' || *p == '\\') bare = p + 1;
    }
    uint32_t key = HashFileName(kHashFileKey, bare);
    if (blockFlags & kBlockFixKey) {
        key = (key + uint32_t(dataPosition - uint32_t(archiveStart))) ^ uint32_t(fileSize);
    }
    return key;
}

}  // namespace Vexmoor::Pakvane
