/*
 * Pins the name hashes and the table cipher to fixed numbers, then checks that the batch, pair and
 * single forms agree with each other. The fixed numbers matter because a change made alike to both
 * cipher directions would still pass a round trip, yet could no longer read existing archives.
 */
#include "Packages/Pakvane/PakvaneCipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Packages/Pakvane/PakvaneFormat.h"

namespace Vexmoor::Pakvane {
namespace {

// Expected values below were computed once, independently of this code, by
// a short script following the constants document.
TEST(PakvaneCipher, TableWordsMatchIndependentValues) {
    // Covers both ends of group 0 and both ends of the cipher's group, so a table of the wrong
    // length or order shows up.
    struct {
        uint32_t index, word;
    } cases[] = {{0, 0x9e3a2642}, {1, 0x8474eacb}, {255, 0x4bfd0104}, {1024, 0x9aec65a1}, {1279, 0xa3045bb4}};
    for (auto c : cases) EXPECT_EQ(CipherTableWord(c.index), c.word) << "word " << c.index;
}

TEST(PakvaneCipher, NameHashesMatchIndependentValues) {
    struct {
        const char* name;
        uint32_t kind, hash;
    } cases[] = {
        {"(listfile)", 0, 0xc3714fa8}, {"(listfile)", 1, 0x1659a6f6}, {"(listfile)", 2, 0xdd2ab09f},
        {"(listfile)", 3, 0xc719fb4f}, {"data/x.bin", 0, 0x84efa157}, {"data/x.bin", 1, 0x1c68c841},
        {"data/x.bin", 2, 0xa54a8075}, {"data/x.bin", 3, 0x359e6933}, {"", 0, 0x6A09E667},
    };
    for (auto c : cases) EXPECT_EQ(HashFileName(c.kind, c.name), c.hash) << c.name << " kind " << c.kind;
    // Without characters no hash step runs, so null and "" both return the first seed.
    EXPECT_EQ(HashFileName(0, nullptr), 0x6A09E667u);
    EXPECT_EQ(HashFileNamePair("data/x.bin"), 0xa54a8075ull << 32 | 0x1c68c841ull);
}

// Names hashed side by side end at different characters: each must end where its own does.
TEST(PakvaneCipher, NamesHashedTogetherHashAsEachAlone) {
    // Eleven names make two groups of four and three left over. The first group holds an empty and
    // a null name, so its shared loop runs zero times; the second runs it once, for "a".
    const char* const names[] = {"(listfile)", "", "data/x.bin", nullptr, "a", "Patches\\p000001.bin",
                                 "ab", "DATA/X.BIN", "\xe4\xc4", "x/very/long/path/name/file.blp", "q"};
    const size_t all = sizeof names / sizeof names[0];
    for (uint32_t kind = 0; kind < 4; ++kind) {
        for (size_t count = 0; count <= all; ++count) {
            // The extra element is a sentinel that catches a write past the last name; it also
            // keeps the vector non-empty when count is 0.
            std::vector<uint32_t> hashes(count + 1, 0xDEADBEEF);
            HashFileNames(kind, names, count, hashes.data());
            for (size_t i = 0; i < count; ++i)
                EXPECT_EQ(hashes[i], HashFileName(kind, names[i])) << "kind " << kind << " of " << count << " #" << i;
            EXPECT_EQ(hashes[count], 0xDEADBEEF) << "written past the names, " << count;
        }
    }
}

TEST(PakvaneCipher, NamesIgnoreCaseAndSeparatorKind) {
    for (uint32_t kind = 0; kind < 4; ++kind) {
        EXPECT_EQ(HashFileName(kind, "a/b.txt"), HashFileName(kind, "A\\B.TXT"));
        EXPECT_NE(HashFileName(kind, "a/b.txt"), HashFileName(kind, "a/b.txu"));
    }
    // Only a-z are folded: bytes above 0x7F are hashed as they are.
    EXPECT_NE(HashFileName(1, "\xe4"), HashFileName(1, "\xc4"));
}

TEST(PakvaneCipher, EncipherMatchesIndependentValues) {
    uint8_t data[16];
    const uint32_t plain[] = {0, 1, 0xFFFFFFFF, 0x12345678};
    for (int i = 0; i < 4; ++i) StoreLE32(data + 4 * i, plain[i]);
    EncryptTableData(data, 4, kHashTableKey);
    // Word 0 is plain zero, so its stored value is the key stream itself; the later words also
    // depend on the plain words before them.
    const uint32_t stored[] = {0x12d80792, 0xdb8d7977, 0x7f825f29, 0xc43979ab};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(LoadLE32(data + 4 * i), stored[i]) << i;
    DecryptTableData(data, 4, kHashTableKey);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(LoadLE32(data + 4 * i), plain[i]) << i;
}

TEST(PakvaneCipher, DecipherLeavesBytesPastTheLastWord) {
    // 11 / 4 gives two whole words, so bytes 0 to 7 are ciphered and 8 to 10 must stay 0xAB.
    std::vector<uint8_t> data(11, 0xAB);
    EncryptTableData(data.data(), data.size() / 4, kBlockTableKey);
    EXPECT_EQ(data[8], 0xAB);
    EXPECT_EQ(data[10], 0xAB);
    DecryptTableData(data.data(), data.size() / 4, kBlockTableKey);
    EXPECT_EQ(data, std::vector<uint8_t>(11, 0xAB));
}

TEST(PakvaneCipher, FileKeyWithAndWithoutFixKey) {
    // The first two rows share a key because folders are dropped. The third adds the position and
    // XORs the size: 0x99d1dada + 0x1234 = 0x99d1ed0e, and XOR 0x999 gives 0x99d1e497. The fourth
    // first takes the start 0x200 off the position.
    struct {
        const char* name;
        uint32_t flags;
        uint64_t position, start, size;
        uint32_t key;
    } cases[] = {
        {"data\\x.bin", kBlockEncrypted, 0x1234, 0, 0x999, 0x99d1dada},
        {"x.bin", kBlockEncrypted, 0x1234, 0, 0x999, 0x99d1dada},
        {"deep/data\\x.bin", kBlockEncrypted | kBlockFixKey, 0x1234, 0, 0x999, 0x99d1e497},
        {"x.bin", kBlockEncrypted | kBlockFixKey, 0x1234, 0x200, 0x999, 0x99d1e297},
    };
    for (auto c : cases)
        EXPECT_EQ(ComputeFileKey(c.name, c.flags, c.position, c.start, c.size), c.key) << c.name;
}

}  // namespace
}  // namespace Vexmoor::Pakvane
