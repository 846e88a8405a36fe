#include "Core/Basics/Util/CoreSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

int CompareInts(const void* a, const void* b) {
    const int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

struct Wide {
    int key;
    char payload[11];  // 15 bytes: swapped in pieces of 8, 4, 2 and 1
};
int CompareWide(const void* a, const void* b) {
    return CompareInts(&static_cast<const Wide*>(a)->key, &static_cast<const Wide*>(b)->key);
}

TEST(CoreSort, SortsAsStdSortOrders) {
    std::vector<int> equal(9, 5);
    CoreSort(equal.data(), equal.size(), sizeof(int), &CompareInts);
    EXPECT_EQ(equal, std::vector<int>(9, 5));
    std::vector<int> two{2, 1};
    CoreSort(two.data(), 2, sizeof(int), &CompareInts);
    EXPECT_EQ(two, (std::vector<int>{1, 2}));
    CoreSort(nullptr, 0, sizeof(int), &CompareInts);
    CoreSort(two.data(), 2, 0, &CompareInts);  // size 0: nothing

    std::mt19937 random(8);
    for (size_t count = 0; count <= 1000; count += 1 + count / 7) {
        std::vector<int> values(count);
        for (int& v : values) v = int(random() % (count / 3 + 2));  // many duplicates
        std::vector<int> expected = values;
        std::sort(expected.begin(), expected.end());
        CoreSort(values.data(), values.size(), sizeof(int), &CompareInts);
        ASSERT_EQ(values, expected) << count;
    }
    std::vector<int> sorted(1000);
    for (int i = 0; i < 1000; ++i) sorted[size_t(i)] = i;
    std::vector<int> reversed(sorted.rbegin(), sorted.rend());
    CoreSort(reversed.data(), reversed.size(), sizeof(int), &CompareInts);
    EXPECT_EQ(reversed, sorted);

    std::vector<Wide> wide(300);
    for (size_t i = 0; i < wide.size(); ++i) {
        wide[i].key = int(random() % 50);
        std::fill(std::begin(wide[i].payload), std::end(wide[i].payload), char(wide[i].key));
    }
    CoreSort(wide.data(), wide.size(), sizeof(Wide), &CompareWide);
    for (size_t i = 0; i < wide.size(); ++i) {
        if (i > 0) {
            ASSERT_LE(wide[i - 1].key, wide[i].key);
        }
        ASSERT_EQ(wide[i].payload[10], char(wide[i].key));  // the whole element moved
    }
}

}  // namespace
