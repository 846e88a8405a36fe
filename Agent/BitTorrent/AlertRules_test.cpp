#include "Agent/BitTorrent/AlertRules.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace Shared::BitTorrent {
namespace {

constexpr const char* kNotAuthorized = "Requested download is not authorized for use with this tracker.";

TEST(AlertRules, TrackerErrorFlags) {
    const struct {
        int status;
        const char* message;
        uint32_t flag;
    } cases[] = {
        {404, "", 2},
        {410, "", 4},
        {400, "", 8},
        {0, "", 32},
        {-1, "", 32},
        {200, kNotAuthorized, 2},
        {200, "Requested download is not authorized for use with this tracker", 0},
        {200, "torrent unknown", 0},
        {500, kNotAuthorized, 0},
        {403, "", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrackerErrorFlag(c.status, c.message), c.flag) << c.status << c.message;
}

TEST(AlertRules, FileErrors) {
    const struct {
        int value;
        bool generic;
        uint32_t flag;
        int kind;
    } cases[] = {
        {EIO, true, 0, 4},     {ENOSPC, true, 512, -1}, {EACCES, true, 0, 10}, {1, true, 0, 6},
        {1, false, 0, 6},      {ENOENT, true, 0, 5},    {EEXIST, true, 0, 5},  {EIO, false, 0, 5},
        {ENOSPC, false, 0, 5}, {0, true, 0, -1},
    };
    for (const auto& c : cases) {
        const FileErrorOutcome outcome = FileErrorOutcomeOf(c.value, c.generic);
        EXPECT_EQ(outcome.flag, c.flag) << c.value << c.generic;
        EXPECT_EQ(outcome.errorKind, c.kind) << c.value << c.generic;
    }
}

TEST(AlertRules, StateChanges) {
    using E = StateChangeEvent;
    const struct {
        int32_t previous, current;
        E event;
    } cases[] = {
        {0, 1, E::kCheckingStarted},
        {1, 3, E::kDownloadingAfterCheck},
        {7, 3, E::kDownloadingAfterCheck},
        {1, 4, E::kNone},
        {1, 5, E::kNone},
        {0, 3, E::kNone},
        {3, 1, E::kNone},
        {2, 3, E::kNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StateChangeEventOf(c.previous, c.current), c.event) << c.previous << c.current;
}

TEST(AlertRules, PerformanceWarningsOncePerCodePer120Seconds) {
    PerformanceWarningThrottle throttle(11);
    EXPECT_TRUE(throttle.Pass(3, 0)) << "a first warning passes even at clock 0";
    EXPECT_FALSE(throttle.Pass(3, 60));
    EXPECT_TRUE(throttle.Pass(4, 60)) << "codes are throttled apart";
    EXPECT_FALSE(throttle.Pass(3, 119));
    EXPECT_TRUE(throttle.Pass(3, 120));
    EXPECT_FALSE(throttle.Pass(4, 179));
    EXPECT_TRUE(throttle.Pass(4, 180));
    EXPECT_TRUE(throttle.Pass(10, 5)) << "the last code of the library";
    EXPECT_TRUE(throttle.Pass(99, 5));
    EXPECT_FALSE(throttle.Pass(-1, 6)) << "unknown codes share one slot";
}

}  // namespace
}  // namespace Shared::BitTorrent
