/*
 * Checks KeyedTable as a map from 64-bit keys to values, with shared integers as the values. Each
 * test fills its own table and reads it back by key or by walking it. The larger tests store a
 * key's place in the list as its value, so a mix-up between two keys shows as a wrong number.
 */
#include "Agent/Patcher/KeyedTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace Agent {
namespace {

using Table = KeyedTable<std::shared_ptr<int>>;

std::shared_ptr<int> Value(int n) {
    return std::make_shared<int>(n);
}

// Enough keys to grow the table many times over and to crowd slots, with the ends of the key
// range among them.
std::vector<uint64_t> Keys() {
    std::vector<uint64_t> keys{0, UINT64_MAX, 1ull << 63};
    // Each product repeats n in its upper and lower 32 bits, as n = 2 gives 0x0000000200000002. No
    // two keys are equal, so the list holds 5002 distinct keys and the size check after each
    // insert can hold.
    for (uint64_t n = 1; n < 5000; ++n) keys.push_back(n * 0x100000001ull);
    return keys;
}

TEST(KeyedTableTest, EveryKeyKeepsItsValueAcrossGrowth) {
    Table table;
    EXPECT_EQ(table.Find(7), nullptr);
    const std::vector<uint64_t> keys = Keys();
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(*table.Insert(keys[i], Value(int(i))), int(i));
        ASSERT_EQ(table.Size(), i + 1);
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::shared_ptr<int>* found = table.Find(keys[i]);
        ASSERT_NE(found, nullptr) << keys[i];
        EXPECT_EQ(**found, int(i));
    }
    // The first two have unequal halves, which no product from Keys has; the third is a neighbour
    // of a key that is present.
    for (const uint64_t absent : {uint64_t(2), uint64_t(0x100000002ull), UINT64_MAX - 1})
        EXPECT_FALSE(table.Contains(absent)) << absent;
}

TEST(KeyedTableTest, InsertingAKeyAgainReplacesItsValue) {
    Table table;
    table.Insert(5, Value(1));
    table.Insert(5, Value(2));
    EXPECT_EQ(table.Size(), 1u);
    EXPECT_EQ(**table.Find(5), 2);
}

TEST(KeyedTableTest, WalksInUnsignedKeyOrder) {
    Table table;
    const std::vector<uint64_t> keys = Keys();
    // Inserted from the back, so that order of insertion cannot pass for key order.
    for (size_t i = keys.size(); i-- > 0;) table.Insert(keys[i], Value(int(i)));
    const std::vector<const std::shared_ptr<int>*> ordered = table.InKeyOrder();
    ASSERT_EQ(ordered.size(), keys.size());
    std::vector<uint64_t> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    // Shared pointers compare by address, so this asks for the very object stored under the key. A
    // signed order would put 1 << 63 first instead of 0.
    for (size_t i = 0; i < ordered.size(); ++i) EXPECT_EQ(*ordered[i], *table.Find(sorted[i])) << i;
    size_t seen = 0;
    table.ForEach([&](uint64_t key, const std::shared_ptr<int>& value) {
        EXPECT_EQ(value, *table.Find(key));
        ++seen;
    });
    EXPECT_EQ(seen, keys.size());
    table.Clear();
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_FALSE(table.Contains(0));
}

}  // namespace
}  // namespace Agent
