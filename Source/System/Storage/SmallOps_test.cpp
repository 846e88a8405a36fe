#include "System/Storage/SmallOps.h"

#include <gtest/gtest.h>

namespace Vexmoor::Util {
namespace {

TEST(SmallOps, SignMagnitude) {
    struct Case {
        uint32_t bits;
        int64_t value;
    } cases[] = {{0x80000005u, -5},        {5, 5}, {0, 0}, {0x80000000u, 0}, {0xFFFFFFFFu, -0x7FFFFFFF},
                 {0x7FFFFFFFu, 0x7FFFFFFF}};
    for (const Case& c : cases) {
        const int32_t raw = int32_t(c.bits);
        EXPECT_EQ(SignMagnitudeToInt64(&raw), c.value) << std::hex << c.bits;
    }
}

TEST(SmallOps, KeepMaximum) {
    double field = 2.0;
    KeepMaximum(&field, 1.0);
    EXPECT_EQ(field, 2.0);
    KeepMaximum(&field, 3.5);
    EXPECT_EQ(field, 3.5);
}

}  // namespace
}  // namespace Vexmoor::Util
