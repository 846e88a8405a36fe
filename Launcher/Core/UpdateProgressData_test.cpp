/*
 * Pins down the rules of UpdateProgressData: default values, independent copies, clamped input,
 * stage bounds, sums and the decisions derived from them. Staged builds a record with real stage
 * sizes and PerMille one that has only an overall share; the tables of cases combine these with
 * the results expected. No state is shared between tests.
 */
#include "Launcher/Core/UpdateProgressData.h"

#include <gtest/gtest.h>

#include <QVariant>
#include <cmath>
#include <limits>

using Kestrin::UpdateProgressData;

namespace {

// Three stages with the given sizes and thresholds 0, 0.3, 0.6.
UpdateProgressData Staged(int64_t total0, int64_t total1, int64_t total2, int64_t done = 0) {
    // Only stage 0 takes the done figure, so a test can use up the remaining bytes with that one
    // argument. Progress stays 0 until a test sets it.
    UpdateProgressData data;
    data.SetStage(0, total0, done, 0, 0, 0.0);
    data.SetStage(1, total1, 0, 0, 0, 0.3);
    data.SetStage(2, total2, 0, 0, 0, 0.6);
    return data;
}

// Puts the share in stage 0 as thousandths: 0.25 becomes 250 of 1000. The other stages stay empty,
// which is the pattern HasStageBytes looks for.
UpdateProgressData PerMille(double progress) {
    UpdateProgressData data;
    data.SetProgress(progress);
    data.SetStage(0, 1000, int64_t(progress * 1000), 0, 0, 1.0);
    return data;
}

}  // namespace

TEST(UpdateProgressData, DefaultIsThreeEmptyStages) {
    UpdateProgressData data;
    EXPECT_EQ(data.GetStageCount(), 3);
    EXPECT_EQ(data.GetProgress(), 0.0);
    EXPECT_EQ(data.GetDownloadRate(), 0);
    EXPECT_FALSE(data.IsSingleBar());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(data.GetStageThreshold(i), 1.0) << i;
    EXPECT_FALSE(data.HasData());
    // True even for an empty record, because only the 1000, 0, 0 pattern gives false.
    EXPECT_TRUE(data.HasStageBytes());
    EXPECT_EQ(data.GetCurrentStage(), 0);
}

TEST(UpdateProgressData, CopiesAreIndependent) {
    UpdateProgressData original = Staged(10, 20, 30);
    original.SetProgress(0.4);
    original.SetDownloadRate(77);
    original.SetSingleBar(true);

    UpdateProgressData copy(original);
    UpdateProgressData assigned;
    assigned = original;
    // The original is changed after both copies were made, so storage shared with either of them
    // would show up in the loop below.
    original.SetStage(1, 1, 1, 1, 1, 0.9);
    original.SetProgress(0.1);

    for (const UpdateProgressData* d : {&copy, &assigned}) {
        EXPECT_EQ(d->GetStageDownloadTotal(1), 20);
        // Exact comparison of doubles works here, as the value is stored and returned without
        // arithmetic.
        EXPECT_EQ(d->GetStageThreshold(1), 0.3);
        EXPECT_EQ(d->GetProgress(), 0.4);
        EXPECT_EQ(d->GetDownloadRate(), 77);
        EXPECT_TRUE(d->IsSingleBar());
    }
    assigned = assigned;  // self-assignment keeps the value
    EXPECT_EQ(assigned.GetStageDownloadTotal(2), 30);

    // Through QVariant, as queued connections carry it.
    QVariant v = QVariant::fromValue(copy);
    EXPECT_EQ(v.value<UpdateProgressData>().GetStageDownloadTotal(0), 10);
}

TEST(UpdateProgressData, StageIndexesOutsideTheThreeAreIgnored) {
    UpdateProgressData data = Staged(10, 20, 30);
    data.SetStage(3, 999, 0, 0, 0, 0.0);
    data.SetStage(-1, 999, 0, 0, 0, 0.0);
    // 10 + 20 + 30: neither 999 was stored. The reads outside the record then show the default
    // stage, with size 0 and threshold 1.0.
    EXPECT_EQ(data.GetTotalDownloadTotal(), 60);
    EXPECT_EQ(data.GetStageDownloadTotal(3), 0);
    EXPECT_EQ(data.GetStageThreshold(-1), 1.0);
}

TEST(UpdateProgressData, StageCountBoundsTheStagesAndTheSums) {
    UpdateProgressData data = Staged(10, 20, 30);
    // Dropping to one stage clears stages 1 and 2 at once. That is why the sum is still 10 when
    // the count later goes back to 3, rather than 60.
    data.SetStageCount(1);
    EXPECT_EQ(data.GetStageCount(), 1);
    EXPECT_EQ(data.GetTotalDownloadTotal(), 10);
    EXPECT_EQ(data.GetStageDownloadTotal(1), 0);
    data.SetStage(1, 999, 0, 0, 0, 0.0);  // outside the record's stages
    EXPECT_EQ(data.GetTotalDownloadTotal(), 10);
    // Stages taken back in start empty; a count is held to the three the screen shows.
    data.SetStageCount(7);
    EXPECT_EQ(data.GetStageCount(), 3);
    EXPECT_EQ(data.GetTotalDownloadTotal(), 10);
    EXPECT_EQ(data.GetStageThreshold(2), 1.0);
    // A negative count becomes 0, which clears stage 0 too and leaves the record without data.
    data.SetStageCount(-2);
    EXPECT_EQ(data.GetStageCount(), 0);
    EXPECT_FALSE(data.HasData());
    // Exactly complete is past the screen's last stage whatever the count.
    data.SetStageCount(1);
    data.SetProgress(1.0);
    EXPECT_EQ(data.GetCurrentStage(), 3);
}

TEST(UpdateProgressData, Sums) {
    UpdateProgressData data;
    data.SetStage(0, 100, 100, 5, 5, 0.0);
    data.SetStage(1, 200, 50, 7, 2, 0.4);
    // More done than due: the stage's remainder is negative and reduces the total.
    data.SetStage(2, 10, 30, 0, 0, 0.8);
    EXPECT_EQ(data.GetStageRemaining(0), 0);
    EXPECT_EQ(data.GetStageRemaining(1), 150);
    EXPECT_EQ(data.GetStageRemaining(2), -20);
    // 0 + 150 - 20, so the surplus of stage 2 hides 20 bytes that stage 1 still needs.
    EXPECT_EQ(data.GetTotalRemaining(), 130);
    EXPECT_EQ(data.GetTotalDownloadTotal(), 310);
    EXPECT_EQ(data.GetTotalDownloadCurrent(), 180);
    EXPECT_EQ(data.GetTotalUpdateTotal(), 12);
    EXPECT_EQ(data.GetTotalUpdateCurrent(), 7);
    EXPECT_EQ(data.GetStageUpdateTotal(1), 7);
    EXPECT_EQ(data.GetStageUpdateCurrent(1), 2);

    // Sums are 64-bit: stages of several GB do not wrap.
    UpdateProgressData big = Staged(int64_t(3) << 32, int64_t(3) << 32, int64_t(3) << 32);
    // Each stage is 12 GiB and the sum 36 GiB, both far beyond 32 bits.
    EXPECT_EQ(big.GetTotalDownloadTotal(), int64_t(9) << 32);
}

TEST(UpdateProgressData, DataAndStageBytes) {
    // The two answers are independent: a record can have data without real stage sizes, and the
    // default record is the reverse. A staged record of 1000, 0, 0 cannot be told from the
    // per-mille form, while one byte in a second stage is enough to separate them.
    struct Case {
        const char* name;
        UpdateProgressData data;
        bool hasData, hasStageBytes;
    } cases[] = {
        {"default", UpdateProgressData(), false, true},
        {"per mille", PerMille(0.25), true, false},
        {"per mille at 0", PerMille(0.0), true, false},
        {"staged", Staged(10, 20, 30), true, true},
        {"1000 in stage 0 only, by chance", Staged(1000, 0, 0), true, false},
        {"1000 with a second stage", Staged(1000, 1, 0), true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.data.HasData(), c.hasData) << c.name;
        EXPECT_EQ(c.data.HasStageBytes(), c.hasStageBytes) << c.name;
    }
    // Files updated without bytes still count as data.
    UpdateProgressData files;
    // No bytes, but one of four files is updated, and that alone makes HasData true.
    files.SetStage(1, 0, 0, 4, 1, 0.5);
    EXPECT_TRUE(files.HasData());
}

TEST(UpdateProgressData, CurrentStage) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Unstaged records keep thresholds of 1.0, so they stay at stage 0 up to 0.999 and jump to 3
    // at exactly 1.0. NaN is stored as 0 and therefore gives stage 0.
    struct Case {
        double progress;
        bool staged;
        int stage;
    } cases[] = {
        {0.0, true, 0},  {0.1, true, 0}, {0.3, true, 0},  // equal to a threshold: not yet in
        {0.31, true, 1}, {0.5, true, 1}, {0.6, true, 1},  {0.61, true, 2},   {0.999, true, 2},
        {1.0, true, 3},  {nan, true, 0}, {0.5, false, 0}, {0.999, false, 0}, {1.0, false, 3},
    };
    for (const Case& c : cases) {
        UpdateProgressData data = c.staged ? Staged(10, 20, 30) : UpdateProgressData();
        data.SetProgress(c.progress);
        EXPECT_EQ(data.GetCurrentStage(), c.stage) << c.progress << (c.staged ? " staged" : "");
    }
}

TEST(UpdateProgressData, Recalibration) {
    // A change of size counts in either direction, but only while the fresh record has bytes left.
    // In the last two cases the remainders are 60 - 60 = 0 and 5 - 9 = -4, so the differing sizes
    // are ignored.
    struct Case {
        const char* name;
        UpdateProgressData stored, fresh;
        bool needed;
    } cases[] = {
        {"stored default", UpdateProgressData(), Staged(10, 20, 30), false},
        {"same sizes", Staged(10, 20, 30), Staged(10, 20, 30, 5), false},
        {"stage 2 grew", Staged(10, 20, 30), Staged(10, 20, 40), true},
        {"stage 0 shrank", Staged(10, 20, 30), Staged(8, 20, 30), true},
        {"sizes differ but nothing left", Staged(10, 20, 30), Staged(60, 0, 0, 60), false},
        {"sizes differ, more done than due", Staged(10, 20, 30), Staged(5, 0, 0, 9), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.stored.NeedsRecalibration(c.fresh), c.needed) << c.name;
}

TEST(UpdateProgressData, TheAgentsFiguresAreTakenWithinTheirRange) {
    // The first five fields are the input and the other five what must be read back. Shares are
    // held between 0 and 1, with NaN becoming 0, and negative counts become 0, down to the
    // smallest 64-bit value.
    struct Case {
        double progress;
        int64_t total, current, rate;
        double threshold;
        double progressKept;
        int64_t totalKept, currentKept, rateKept;
        double thresholdKept;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {0.5, 100, 40, 10, 0.3, 0.5, 100, 40, 10, 0.3},
        {1e300, 100, 60, 10, 7.0, 1.0, 100, 60, 10, 1.0},
        {-1e300, -18446744, -5, -1, -0.5, 0.0, 0, 0, 0, 0.0},
        {nan, INT64_MIN, INT64_MIN, INT64_MIN, nan, 0.0, 0, 0, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        Kestrin::UpdateProgressData data;
        data.SetProgress(c.progress);
        data.SetDownloadRate(c.rate);
        data.SetStage(0, c.total, c.current, c.total, c.current, c.threshold);
        EXPECT_EQ(data.GetProgress(), c.progressKept);
        EXPECT_EQ(data.GetDownloadRate(), c.rateKept);
        EXPECT_EQ(data.GetStage(0).downloadTotal, c.totalKept);
        EXPECT_EQ(data.GetStage(0).downloadCurrent, c.currentKept);
        EXPECT_EQ(data.GetStage(0).updateCurrent, c.currentKept);
        EXPECT_EQ(data.GetStageThreshold(0), c.thresholdKept);
        // Holds because no case leaves more done than total after clamping; the class itself
        // allows a negative remainder.
        EXPECT_GE(data.GetTotalRemaining(), 0);
    }
}
