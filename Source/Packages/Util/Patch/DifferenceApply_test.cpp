#include "Packages/Util/Patch/DifferenceApply.h"

#include <gtest/gtest.h>

#include <vector>

namespace Vexmoor::Patch::Detail {
namespace {

// The add loop works in aligned vector stores with a byte head and tail: every length and
// every misalignment of the three buffers must give the plain byte sum, and nothing outside
// [out, out + n) may be touched.
TEST(AddBytes, MatchesTheByteSumForEveryLengthAndAlignment) {
    constexpr size_t kGuard = 80;
    const size_t lengths[] = {0, 1, 2, 31, 32, 33, 63, 64, 65, 95, 127, 128, 129, 1000, 4099};
    const size_t offsets[][3] = {{0, 0, 0},  {1, 0, 0},  {0, 1, 0},    {0, 0, 1},  {5, 17, 31},
                                 {31, 1, 7}, {32, 3, 9}, {47, 47, 47}, {63, 0, 32}};
    for (size_t n : lengths) {
        for (const auto& at : offsets) {
            SCOPED_TRACE(testing::Message()
                         << "length " << n << " offsets " << at[0] << " " << at[1] << " " << at[2]);
            std::vector<uint8_t> out(n + 2 * kGuard + 64, 0xA5), diff(n + 64), source(n + 64);
            for (size_t i = 0; i < diff.size(); ++i) {
                diff[i] = uint8_t(i * 7 + 3);
                source[i] = uint8_t(250 - i * 13);
            }
            uint8_t* o = out.data() + kGuard + at[0];
            const uint8_t* d = diff.data() + at[1];
            const uint8_t* s = source.data() + at[2];
            AddBytes(o, d, s, n);
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(o[i], uint8_t(d[i] + s[i])) << "byte " << i;
            for (uint8_t* p = out.data(); p < o; ++p) ASSERT_EQ(*p, 0xA5) << "written before the output";
            for (uint8_t* p = o + n; p < out.data() + out.size(); ++p)
                ASSERT_EQ(*p, 0xA5) << "written past the output";
        }
    }
}

}  // namespace
}  // namespace Vexmoor::Patch::Detail
