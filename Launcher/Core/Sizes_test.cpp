#include "Launcher/Core/Sizes.h"

#include <gtest/gtest.h>

TEST(SizeUnit, ByMagnitude) {
    struct Case {
        uint64_t bytes;
        int unit;
    } cases[] = {
        {0, 1},       {1, 0},         {999, 0},          {1000, 1},          {999999, 1},
        {1000000, 2}, {999999999, 2}, {999999999999, 3}, {1000000000000, 0}, {UINT64_MAX, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Kestrin::GetSizeUnitIndex(c.bytes), c.unit) << c.bytes;
}
