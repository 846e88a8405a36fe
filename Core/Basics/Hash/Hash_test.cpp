/*
 * Pins down three layers that build on one another: the text hash, the chained table of
 * caller-owned nodes, and the table that interns texts with both. The hash test fixes one known
 * value and the way long texts are cut into pieces. The chain tests force collisions and then
 * spread the hashes evenly, to show when the bucket array doubles and when it stays. The last test
 * takes a text table from creation to its size limit and then destroys it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/Basics/Hash/HashTable.h"
#include "Core/Basics/Hash/TextHash.h"
#include "Core/Basics/Hash/TextTable.h"

namespace {

// The range only points into the string, so one made from a temporary must not be used after the
// full expression that made it.
TextRange R(const std::string& text) {
    return {text.data(), text.data() + text.size()};
}

TEST(TextHash, IsTheSeedForNothingAndFoldsCaseWhenAsked) {
    EXPECT_EQ(TextHash("", 0, kTextHashSeed), kTextHashSeed);
    EXPECT_EQ(TextHash("abc", 3, kTextHashSeed), 0x892850A2u);
    EXPECT_NE(TextHash("abd", 3, kTextHashSeed), 0x892850A2u);
    uint32_t path = 0, upper = 0, lower = 0;
    TextHashNoCase(&path, R("Path"));
    TextHashNoCase(&upper, R("PATH"));
    TextHashNoCase(&lower, R("path"));
    EXPECT_EQ(path, upper);
    EXPECT_EQ(path, lower);
    EXPECT_EQ(lower, TextHash("path", 4, kTextHashSeed));
    // A long text is hashed as its folded pieces of 256, chained.
    std::string text(600, 'A');
    for (size_t i = 0; i < text.size(); ++i) text[i] = char('A' + i % 26);
    std::string folded = text;
    // Setting bit 5 turns A to Z into a to z, 'A' 0x41 into 'a' 0x61; the text holds nothing else.
    for (char& c : folded) c = char(c | 0x20);
    uint32_t h = 0;
    TextHashNoCase(&h, R(text));
    uint32_t chained = TextHash(folded.data(), 256, kTextHashSeed);
    chained = TextHash(folded.data() + 256, 256, chained);
    chained = TextHash(folded.data() + 512, 88, chained);
    EXPECT_EQ(h, chained);
}

struct Node {
    uint32_t hash;
    uintptr_t link;
    int key;
};
const HashTable::NodeKind kNodes{offsetof(Node, link),
                                 [](const void* n) { return static_cast<const Node*>(n)->hash; },
                                 [](const void* n, const void* key) {
                                     return static_cast<const Node*>(n)->key == *static_cast<const int*>(key);
                                 }};

TEST(HashTable, ALongChainDoublesTheBucketsUpTo4096) {
    HashTable table(&kNodes);
    // Sized up front because the table keeps pointers to the elements, which a growing vector
    // would move.
    std::vector<Node> nodes(20);
    for (int i = 0; i < 8; ++i) {
        nodes[size_t(i)] = {0x12345, 0, i};
        HashTableInsert(table, &nodes[size_t(i)]);
        EXPECT_EQ(table.bucketCount, 16u) << i;
    }
    nodes[8] = {0x12345, 0, 8};
    HashTableInsert(table, &nodes[8]);  // the ninth: a chain of 9 is longer than log2(16) + 4
    // One doubling is enough: log2(32) + 4 is 9, and a chain of 9 is not longer than that.
    EXPECT_EQ(table.bucketCount, 32u);
    EXPECT_EQ(table.elementCount, 9);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(HashTableFind(table, 0x12345, &i), &nodes[size_t(i)]);
    const int missing = 99;
    EXPECT_EQ(HashTableFind(table, 0x12345, &missing), nullptr);
    EXPECT_EQ(HashTableFind(table, 0x54321, &missing), nullptr);
    int seen = 0;
    table.ForEach([&](void*) { ++seen; });
    EXPECT_EQ(seen, 9);

    HashTable big(&kNodes);
    HashTableRehash(big, 4096);
    std::vector<Node> same(40);
    for (int i = 0; i < 40; ++i) {
        same[size_t(i)] = {7, 0, i};
        HashTableInsert(big, &same[size_t(i)]);
    }
    // Only 40 nodes face 4096 buckets, so the array stays as it is, although a chain of 40 is far
    // above log2(4096) + 4 = 16.
    EXPECT_EQ(big.bucketCount, 4096u);
    EXPECT_EQ(big.ChainLength(7), 40u);
    EXPECT_EQ(HashTableFind(HashTable(&kNodes), 1, &missing), nullptr);  // empty
}

// Past 4096 buckets a table of well-spread hashes keeps doubling, so its chains stay within
// log2(buckets) + 4 and its cost linear in the nodes; the nodes keep their answers across the moves.
TEST(HashTable, ABigTableGrowsPast4096WhileItsNodesOutnumberTheBuckets) {
    HashTable table(&kNodes);
    std::vector<Node> nodes(200000);
    for (size_t i = 0; i < nodes.size(); ++i) {
        // The multiplier is odd, so the low bits of the product run through every bucket once
        // before any repeats, and the chains fill evenly.
        nodes[i] = {uint32_t(i * 2654435761u), 0, int(i)};
        HashTableInsert(table, &nodes[i]);
    }
    EXPECT_GT(table.bucketCount, 4096u);
    // Past 4096 a doubling needs at least as many nodes as buckets, so the new count is at most
    // twice the nodes.
    EXPECT_LE(table.bucketCount, 2 * nodes.size());
    uint32_t longest = 0;
    for (uint32_t b = 0; b < table.bucketCount; ++b) longest = std::max(longest, table.ChainLength(b));
    EXPECT_LE(longest, 31u - uint32_t(__builtin_clz(table.bucketCount)) + 4);
    for (size_t i = 0; i < nodes.size(); i += 997) {
        const int key = int(i);
        EXPECT_EQ(HashTableFind(table, nodes[i].hash, &key), &nodes[i]) << i;
    }
}

TEST(TextTable, InternsOnceAndStopsAtItsLimit) {
    TextTable* table = TextTableCreate(5);
    EXPECT_EQ(table->attribute, 5u);
    EXPECT_EQ(TextTableIntern(table, R("")), nullptr);
    TextTableNode* node = TextTableIntern(table, R("e_fileNotFound"));
    ASSERT_NE(node, nullptr);
    const uint32_t total = table->total;
    EXPECT_EQ(total, 14u + 33);
    EXPECT_EQ(TextTableIntern(table, R("e_fileNotFound")), node);
    EXPECT_EQ(table->total, total);
    EXPECT_STREQ(node->KeyCopy(), "e_fileNotFound");
    EXPECT_EQ(node->hash, TextHash("e_fileNotFound", 14, kTextHashSeed));

    CStringN<64> text("old");
    EXPECT_FALSE(TextTableGetText(node, text, false, 0));
    EXPECT_EQ(text.Length(), 0u);
    TextTableAddText(node, 3, R("three"));
    TextTableAddText(node, 1, R("one"));
    // Without a number the text added first wins, not the one with the lowest number.
    EXPECT_TRUE(TextTableGetText(node, text, false, 0));
    EXPECT_STREQ(text.Text(), "three");
    EXPECT_TRUE(TextTableGetText(node, text, true, 1));
    EXPECT_STREQ(text.Text(), "one");
    EXPECT_FALSE(TextTableGetText(node, text, true, 2));
    EXPECT_FALSE(TextTableGetText(nullptr, text, false, 0));

    // Up to 16 MiB counted as key length + 33 per node.
    const std::string longKey(1 << 20, 'k');
    int made = 0;
    for (int i = 0; i < 20; ++i) {
        std::string key = longKey + std::to_string(i);
        if (TextTableIntern(table, R(key)) == nullptr) break;
        ++made;
    }
    // The short key took 47. The first ten long keys cost 1048610 each and the next five 1048611,
    // which gives 15729202; one more would pass 16777216.
    EXPECT_EQ(made, 15);
    const uint32_t full = table->total;
    // 1048014 are left, less than the 1048610 this key needs.
    EXPECT_EQ(TextTableIntern(table, R(longKey + "x")), nullptr);
    EXPECT_EQ(table->total, full);
    EXPECT_NE(TextTableIntern(table, R("small")), nullptr);  // still fits
    TextTableDestroy(table);
}

}  // namespace
