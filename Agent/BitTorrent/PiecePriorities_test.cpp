/*
 * Drives PiecePriorities through its public calls and checks the events they return and the
 * library level of each piece. Apart from the last test, which looks at event texts alone, a test
 * builds fresh objects, sets priorities, may add thresholds or a fetch state, then reports pieces
 * present or rechecks. Level lists are indexed by piece, and event lists are compared in order.
 * Until SetFetchState is called every missing piece counts as startable, so a test that expects
 * more than one group of missing pieces to be handed over has to call it first.
 */
#include "Agent/BitTorrent/PiecePriorities.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Shared::BitTorrent {
namespace {

using Levels = std::vector<uint8_t>;

// Events as text: "changed", "bucket 3", "invalid 2".
std::vector<std::string> Texts(const std::vector<PriorityEvent>& events) {
    std::vector<std::string> out;
    for (const PriorityEvent& event : events) {
        switch (event.kind) {
            // The value is dropped for this kind, so no comparison made through this text depends
            // on what a change event carries.
            case PriorityEvent::kPrioritiesChanged:
                out.push_back("changed");
                break;
            case PriorityEvent::kBucketComplete:
                out.push_back("bucket " + std::to_string(event.value));
                break;
            case PriorityEvent::kPieceInvalid:
                out.push_back("invalid " + std::to_string(event.value));
                break;
        }
    }
    return out;
}

using Texts_t = std::vector<std::string>;

TEST(PiecePriorities, OnlyTheWindowUpToTheCurrentThresholdIsFetched) {
    PiecePriorities p(4);
    EXPECT_EQ(Texts(p.SetPiecePriorities({1, 1, 2, 3})), Texts_t{"changed"});
    p.SetPriorityBuckets({1, 3});
    // Threshold 1 admits pieces 0 and 1, which share the lowest priority and so level 7; pieces 2
    // and 3 lie above it and get 0. The parentheses keep the macro from splitting the braced list
    // at its commas.
    EXPECT_EQ(p.LibraryLevels(), (Levels{7, 7, 0, 0}));
    EXPECT_EQ(p.WantedInWindow(), 2);
    EXPECT_TRUE(p.PiecePresent(0).empty());
    EXPECT_EQ(p.LibraryLevels(), (Levels{1, 7, 0, 0}));
    // Piece 1 was the last one missing at priority 1, so threshold 1 completes and index 1,
    // threshold 3, becomes current. The window then covers priorities 2 and 3.
    EXPECT_EQ(Texts(p.PiecePresent(1)), Texts_t{"bucket 1"});
    EXPECT_EQ(p.CurrentThreshold(), 1);
    // Priority 3 waits until piece 2 is under way.
    EXPECT_EQ(p.LibraryLevels(), (Levels{1, 1, 7, 0}));
    p.SetFetchState({2}, {});
    EXPECT_EQ(p.LibraryLevels(), (Levels{1, 1, 7, 6}));
    // No event yet, because threshold 3 also covers piece 3, which is still missing. Once that
    // arrives no threshold is left, hence the index -1.
    EXPECT_TRUE(p.PiecePresent(2).empty());
    EXPECT_TRUE(p.PiecePresent(2).empty());  // once only
    EXPECT_EQ(Texts(p.PiecePresent(3)), Texts_t{"bucket 3"});
    EXPECT_EQ(p.CurrentThreshold(), -1);
}

TEST(PiecePriorities, ThresholdsOverCompleteBucketsAnnounceNothingUntilTheNextEvent) {
    const struct {
        const char* what;
        bool bySettingPriorities;  // else by the next piece
        Texts_t events;
    } cases[] = {
        {"the next piece", false, {"bucket 1", "bucket 2"}},
        {"priorities set again", true, {"bucket 1", "bucket 2", "changed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PiecePriorities p(5);
        p.SetPiecePriorities({1, 1, 2, 3, 4});
        for (int32_t piece : {0, 1, 2}) p.PiecePresent(piece);
        // Pieces 0 to 2 are present before the thresholds exist, so 1 and 2 are complete from the
        // start, yet index 0 stays current until the next event.
        p.SetPriorityBuckets({1, 2, 4});
        EXPECT_EQ(p.CurrentThreshold(), 0);
        // Announced later, but the fetching does not wait for them: the next window is open.
        EXPECT_EQ(p.LibraryLevels(), (Levels{1, 1, 1, 7, 0}));
        // Either call catches up on thresholds 1 and 2 in one go and stops at 4, since piece 4 is
        // missing. The change event comes after the buckets.
        EXPECT_EQ(Texts(c.bySettingPriorities ? p.SetPiecePriorities({1, 1, 2, 3, 4}) : p.PiecePresent(3)),
                  c.events);
        EXPECT_EQ(p.CurrentThreshold(), 2);
    }
}

TEST(PiecePriorities, PriorityValuesKeepTheirLow16Bits) {
    const struct {
        int32_t value;
        uint16_t priority;
    } cases[] = {{65537, 1}, {65536, 0}, {-1, 65535}, {0, 0}, {300, 300}, {2147483647, 65535}};
    // 65537 is 65536 + 1 and keeps 1, while 65536 keeps 0 and so makes the piece unwanted. Both -1
    // and 2147483647 have their low 16 bits all set, which gives 65535.
    for (const auto& c : cases) {
        PiecePriorities p(1);
        p.SetPiecePriorities({c.value});
        EXPECT_EQ(p.Priority(0), c.priority) << c.value;
    }
}

TEST(PiecePriorities, UnwantingTheLastMissingPieceCompletesItsBucket) {
    PiecePriorities p(3);
    p.SetPiecePriorities({1, 1, 2});
    p.SetPriorityBuckets({1});
    p.PiecePresent(0);
    // Piece 1 is the only one missing at priority 1, so dropping it to 0 empties the group without
    // any piece arriving. No threshold remains after 1, so piece 2 enters the window and takes
    // level 7.
    EXPECT_EQ(Texts(p.SetPiecePriorities({1, 0, 2})), (Texts_t{"bucket 1", "changed"}));
    EXPECT_EQ(p.LibraryLevels(), (Levels{1, 0, 7}));
    // Unchanged priorities are reported as changed all the same.
    EXPECT_EQ(Texts(p.SetPiecePriorities({1, 0, 2})), Texts_t{"changed"});
}

TEST(PiecePriorities, ThresholdsCompareUnsigned) {
    PiecePriorities p(3);
    p.SetPiecePriorities({1, 40000, 65535});
    p.SetPriorityBuckets({-1});  // admits every priority
    p.SetFetchState({0, 1}, {});
    EXPECT_EQ(p.LibraryLevels(), (Levels{7, 6, 5}));
    // Read as unsigned this is 2147483648, above any 16-bit priority, so all three pieces count.
    // Compared as signed it would be negative and admit none; cut to 16 bits it would be 0.
    p.SetPriorityBuckets({int32_t(2147483648u)});  // a largest bucket threshold handed over as t + 1
    EXPECT_EQ(p.WantedInWindow(), 3);
}

TEST(PiecePriorities, LevelsOfAWindowWithManyPriorities) {
    PiecePriorities p(12);
    p.SetPiecePriorities({1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 20, 0});
    p.SetPriorityBuckets({10, 20});
    // Priorities 1 to 8 are under way, and so is piece 8, one of the two at priority 9. Piece 9
    // can still be started, but nothing lies above its group in the window, so all nine groups are
    // handed over: 1 to 7 take levels 7 to 1, and 8 and 9 share level 1.
    p.SetFetchState({0, 1, 2, 3, 4, 5, 6, 7, 8}, {});
    EXPECT_EQ(p.LibraryLevels(), (Levels{7, 6, 5, 4, 3, 2, 1, 1, 1, 1, 0, 0}));
    const std::vector<uint32_t> before = p.LevelKey();
    p.PiecePresent(8);  // one of two pieces of priority 9: no level changes
    EXPECT_EQ(p.LevelKey(), before);
    // Priority 2 moves from level 6 to 7 and priority 8 now has level 1 to itself in rank, with 9
    // still sharing it. Piece 0 is present and wanted, so it keeps level 1.
    p.PiecePresent(0);  // the lowest priority is done: every level of the window moves up
    EXPECT_NE(p.LevelKey(), before);
    EXPECT_EQ(p.LibraryLevels(), (Levels{1, 7, 6, 5, 4, 3, 2, 1, 1, 1, 0, 0}));
}

TEST(PiecePriorities, ARecheckMakesTheFirstThresholdCurrentAgain) {
    PiecePriorities p(3);
    p.SetPiecePriorities({1, 2, 3});
    p.SetPriorityBuckets({1, 2});
    p.PiecePresent(0);
    p.PiecePresent(1);
    EXPECT_EQ(p.CurrentThreshold(), -1);
    // Piece 0 is found missing, so threshold 1 is open again and nothing completes, although
    // threshold 2 had been announced before. Buckets are announced anew after a recheck, as the
    // last line shows.
    EXPECT_TRUE(p.Recheck({false, true, false}).empty());
    EXPECT_EQ(p.CurrentThreshold(), 0);
    EXPECT_EQ(p.LibraryLevels(), (Levels{7, 1, 0}));  // a present piece keeps a level: it is wanted
    EXPECT_EQ(Texts(p.Recheck({true, true, true})), (Texts_t{"bucket 1", "bucket 2"}));
}

// The levels kept from call to call are the levels worked out afresh after every kind of step:
// pieces arriving inside and outside the window, buckets completing, new thresholds, new
// priorities (some unwanted, some beyond the seventh of a window, the high 16 bits) and a recheck.
TEST(PiecePriorities, KeptLevelsFollowEveryStep) {
    constexpr int kPieces = 64;
    PiecePriorities p(kPieces);
    std::vector<int32_t> values(kPieces);
    for (int i = 0; i < kPieces; ++i) values[size_t(i)] = (i * 7) % 13;  // 0 .. 12, some unwanted
    p.SetPiecePriorities(values);
    EXPECT_EQ(p.CurrentLevels(), p.LibraryLevels());
    p.SetPriorityBuckets({2, 5, 9, 65535});
    EXPECT_EQ(p.CurrentLevels(), p.LibraryLevels());
    struct Step {
        const char* what;
        std::function<void()> apply;
    };
    // The steps capture this and the priority values by reference and change them, so both must
    // outlive the loop below. Each step also starts from the state the one before it left, so
    // their order matters.
    std::vector<bool> checked(kPieces, false);
    const std::vector<Step> steps = {
        {"pieces of the first window",
         [&] {
             // The kept levels are read only after all 32 even pieces have arrived, so one
             // CurrentLevels call has to catch up on many arrivals.
             for (int i = 0; i < kPieces; i += 2) p.PiecePresent(i);
         }},
        {"a piece twice", [&] { p.PiecePresent(0); }},
        {"the rest, one by one",
         [&] {
             for (int i = 1; i < kPieces; i += 2) {
                 p.PiecePresent(i);
                 // Reading after each arrival checks the piece-by-piece update at every bucket
                 // boundary. A failed ASSERT leaves only this lambda; the later steps still run.
                 ASSERT_EQ(p.CurrentLevels(), p.LibraryLevels()) << "piece " << i;
             }
         }},
        {"a recheck finding some",
         [&] {
             for (int i = 0; i < kPieces; i += 3) checked[size_t(i)] = true;
             p.Recheck(checked);
         }},
        {"half the pieces under way, a third held by no peer",
         [&] {
             std::vector<int32_t> underWay;
             std::vector<int> held(kPieces, 1);
             for (int i = 0; i < kPieces; i += 2) underWay.push_back(i);
             for (int i = 0; i < kPieces; i += 3) held[size_t(i)] = 0;
             p.SetFetchState(underWay, held);
         }},
        {"every piece under way",
         [&] { p.SetFetchState(std::vector<int32_t>(values.begin(), values.end()), {}); }},
        {"nothing under way", [&] { p.SetFetchState({}, {}); }},
        {"new thresholds",
         [&] {
             // 0x10003 is 65539, above every 16-bit priority, so the first window already takes in
             // all wanted pieces, even though a smaller threshold follows.
             p.SetPriorityBuckets({0x10003, 7});
         }},
        {"pieces after the new thresholds",
         [&] {
             for (int i = 1; i < kPieces; i += 3) p.PiecePresent(i);
         }},
        {"new priorities",
         [&] {
             // Only i % 11 survives the cut to 16 bits, so priorities run from 0 to 10 and every
             // eleventh piece becomes unwanted.
             for (int i = 0; i < kPieces; ++i) values[size_t(i)] = 0x10000 + (i % 11);
             p.SetPiecePriorities(values);
         }},
        {"the last pieces",
         [&] {
             for (int i = 0; i < kPieces; ++i) p.PiecePresent(i);
         }},
    };
    for (const Step& step : steps) {
        step.apply();
        EXPECT_EQ(p.CurrentLevels(), p.LibraryLevels()) << step.what;
    }
}

// The library weighs its levels against how many peers hold a piece, so a group is handed over
// only when no piece of a group below it is left that a peer could start.
TEST(PiecePriorities, AGroupIsHandedOverOnceTheGroupsBelowHaveNothingLeftToStart) {
    const struct {
        const char* what;
        std::vector<int32_t> underWay;
        std::vector<int> availability;
        std::vector<int32_t> present;
        Levels levels;
    } cases[] = {
        {"nothing known yet", {}, {}, {}, {7, 7, 7, 0, 0, 0}},
        {"part of the first group under way", {0, 1}, {}, {}, {7, 7, 7, 0, 0, 0}},
        {"the first group under way", {0, 1, 2}, {}, {}, {7, 7, 7, 6, 6, 0}},
        {"both groups under way", {0, 1, 2, 3, 4}, {3, 3, 3, 1, 1, 1}, {}, {7, 7, 7, 6, 6, 5}},
        {"the one piece left held by no peer", {0, 1}, {3, 3, 0, 1, 1, 1}, {}, {7, 7, 7, 6, 6, 0}},
        {"only later pieces held", {}, {0, 0, 0, 1, 1, 0}, {}, {7, 7, 7, 6, 6, 0}},
        {"no peer holds anything: nothing is known", {}, {0, 0, 0, 0, 0, 0}, {}, {7, 7, 7, 0, 0, 0}},
        {"the piece left came whole from a seed", {0, 1}, {}, {2}, {7, 7, 1, 6, 6, 0}},
        {"the first group present", {}, {}, {0, 1, 2}, {1, 1, 1, 7, 7, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PiecePriorities p(6);
        p.SetPiecePriorities({1, 1, 1, 2, 2, 3});
        // Taken before any fetch state is known, when only the first group is handed over; the
        // checks below measure each case against this starting point.
        const uint64_t generation = p.Generation();
        const std::vector<uint32_t> key = p.LevelKey();
        p.SetFetchState(c.underWay, c.availability);
        for (const int32_t piece : c.present) p.PiecePresent(piece);
        EXPECT_EQ(p.LibraryLevels(), c.levels);
        EXPECT_EQ(p.CurrentLevels(), c.levels);
        // The levels are handed over again exactly when they moved.
        if (c.levels != Levels{7, 7, 7, 0, 0, 0}) {
            EXPECT_NE(p.Generation(), generation);
            EXPECT_NE(p.LevelKey(), key);
        } else {
            // Only the key is compared here: the generation may grow without any level moving.
            EXPECT_EQ(p.LevelKey(), key);
        }
    }
}

TEST(PiecePriorities, AGroupAPieceLeftAgainHoldsTheNextBackAgain) {
    PiecePriorities p(4);
    p.SetPiecePriorities({1, 1, 2, 2});
    p.SetFetchState({0, 1}, {});
    EXPECT_EQ(p.LibraryLevels(), (Levels{7, 7, 6, 6}));
    // Piece 1 failed its check and left the download queue.
    p.SetFetchState({0}, {});
    // A new fetch state replaces the last one instead of adding to it. Piece 1 is startable again,
    // so priority 2 falls from level 6 back to 0.
    EXPECT_EQ(p.LibraryLevels(), (Levels{7, 7, 0, 0}));
}

TEST(PiecePriorities, TheFetchStateIsWantedNearTheEndOfTheGroupBeingStarted) {
    PiecePriorities p(12);
    p.SetPiecePriorities({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2});
    EXPECT_FALSE(p.FetchStateWanted()) << "ten left to start, none seen under way";
    p.SetFetchState({0, 1, 2}, {});
    EXPECT_FALSE(p.FetchStateWanted()) << "seven left to start, three under way";
    p.SetFetchState({0, 1, 2, 3, 4, 5, 6}, {});
    EXPECT_TRUE(p.FetchStateWanted()) << "three left to start, seven under way";
    // With no startable piece there is no group to watch, so the answer is false even though 0 is
    // no more than the 12 under way.
    p.SetFetchState({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {});
    EXPECT_FALSE(p.FetchStateWanted()) << "nothing left to start";
}

TEST(PiecePriorities, EventTexts) {
    EXPECT_EQ(PriorityEventText({PriorityEvent::kPrioritiesChanged, 0}, "game"),
              "game piece priorities changed.");
    EXPECT_EQ(PriorityEventText({PriorityEvent::kBucketComplete, 3}, "game"),
              "game priority bucket complete: 3");
    EXPECT_EQ(PriorityEventText({PriorityEvent::kPieceInvalid, 12}, "game"), "game piece invalid: 12");
    // The name alone is longer than the 299 characters expected, so the whole text is cut to a
    // fixed length.
    EXPECT_EQ(PriorityEventText({PriorityEvent::kPieceInvalid, 1}, std::string(400, 'n')).size(), 299u);
}

}  // namespace
}  // namespace Shared::BitTorrent
