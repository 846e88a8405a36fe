// The stalled-piece watch: a piece counts once it stayed whole and unhad for the bound without a
// break, is answered once, and starts over after a break or a new check.
#include "Agent/BitTorrent/StalledPieces.h"

#include <gtest/gtest.h>

namespace Shared::BitTorrent {
namespace {

constexpr uint32_t kBound = 1000;

struct Look {
    std::vector<int32_t> whole;
    uint32_t nowMs;
    std::vector<int32_t> stalled;
};

TEST(StalledPiecesTest, APieceCountsOnceItStayedWholeAndUnhadForTheBound) {
    struct Case {
        const char* name;
        std::vector<Look> looks;
    };
    const Case cases[] = {
        {"checked in time", {{{3}, 0, {}}, {{3}, 999, {}}, {{}, 1500, {}}}},
        {"stalled, answered once", {{{3}, 0, {}}, {{3}, 1000, {3}}, {{3}, 5000, {}}}},
        {"a break starts over",
         {{{3}, 0, {}}, {{}, 500, {}}, {{3}, 900, {}}, {{3}, 1899, {}}, {{3}, 1900, {3}}}},
        {"each piece by its own time",
         {{{1}, 0, {}}, {{1, 2}, 600, {}}, {{1, 2}, 1200, {1}}, {{2, 1}, 1600, {2}}}},
        {"back after being answered counts again",
         {{{4}, 0, {}}, {{4}, 1000, {4}}, {{}, 1100, {}}, {{4}, 1200, {}}, {{4}, 2200, {4}}}},
        {"the clock wraps", {{{5}, 0xFFFFFF00u, {}}, {{5}, 0x100u, {}}, {{5}, 0x300u, {5}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StalledPieces watch;
        for (const Look& look : c.looks)
            EXPECT_EQ(watch.Look(look.whole, look.nowMs, kBound), look.stalled) << "at " << look.nowMs;
    }
}

TEST(StalledPiecesTest, ANewCheckStartsEveryPieceOver) {
    StalledPieces watch;
    EXPECT_TRUE(watch.Look({7}, 0, kBound).empty());
    watch.Forget();
    EXPECT_TRUE(watch.Look({7}, 1500, kBound).empty());
    EXPECT_EQ(watch.Look({7}, 2500, kBound), std::vector<int32_t>{7});
}

}  // namespace
}  // namespace Shared::BitTorrent
