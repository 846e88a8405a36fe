/*
 * Drives WebSeedList with made-up times and a control that records its calls, so no socket or real
 * clock takes part. The reconcile tests feed tracker replies in sequence and compare the resulting
 * seeds, limits and drops. The rotation tests set the seeds' flags, rates and times by hand
 * between ticks, playing the part of live connections, and a last test walks a ban past its
 * expiry.
 */
#include "Agent/BitTorrent/WebSeedList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace Shared::BitTorrent {
namespace {

constexpr uint64_t kSecond = 1000000;

// Connections that come up at once and go when told; every action is recorded.
class RecordingControl : public WebSeedControl {
public:
    // Leaves lastReceiveUs at its old value, 0 for a new seed. A test whose clock runs past the
    // idle limit has to set it, or the next tick drops the seed as idle.
    void Connect(WebSeed& seed) override {
        seed.connected = true;
        connects.push_back(seed.url);
    }
    // Does not touch retryAtUs, so a changed retry time seen in a test was set by Tick or by the
    // test itself.
    void Disconnect(WebSeed& seed, const std::string& reason) override {
        seed.connected = false;
        disconnects.push_back(seed.url + (reason.empty() ? "" : ": " + reason));
    }
    void SetRateLimit(WebSeed& seed, int32_t limit) override {
        limits.push_back(seed.url + "=" + std::to_string(limit));
    }
    std::vector<std::string> connects, disconnects, limits;
};

// Sorted because Reconcile shuffles, so the list's own order is not something to compare with.
std::vector<std::string> Urls(const WebSeedList& list) {
    std::vector<std::string> urls;
    for (const auto& seed : list.Seeds()) urls.push_back(seed->url);
    std::sort(urls.begin(), urls.end());
    return urls;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(WebSeedReconcile, RepliesReplaceCapAndRestoreTheSeeds) {
    const std::vector<std::string> own = {"http://c/"};
    WebSeedList list(1);
    list.Add("http://c/");
    RecordingControl control;
    int32_t limit = 0;

    DirectReply two;
    two.present = true;
    two.urls = {"http://a/", "http://b/"};
    const std::vector<std::string> working = list.Reconcile(two, own, &limit, control);
    EXPECT_EQ(Urls(list), (std::vector<std::string>{"http://a/", "http://b/"})) << "c is not named";
    EXPECT_EQ(Sorted(working), (std::vector<std::string>{"http://a/", "http://b/", "http://c/"}))
        << "the alert lists the removed seed too: seed count 3";
    EXPECT_EQ(limit, 0) << "threshold 0 leaves the limit";

    // Threshold alone: the torrent's own list drives, and connected seeds get the cap.
    list.Find("http://a/")->connected = true;
    DirectReply cap;
    cap.threshold = 262144;
    // Seed a is connected but not in the torrent's list, so it is disconnected and gets no cap.
    // Seed c is added by this call and not connected yet, so no limit is sent at all, which the
    // later check of `limits` confirms.
    list.Reconcile(cap, own, &limit, control);
    EXPECT_EQ(limit, 262144);
    EXPECT_EQ(Urls(list), (std::vector<std::string>{"http://c/"}))
        << "the reply's seeds go, the torrent's return";
    EXPECT_EQ(control.disconnects, (std::vector<std::string>{"http://a/"}));

    // A lower threshold of 0 or less leaves the stored one; the cap reaches a seed kept.
    list.Find("http://c/")->connected = true;
    DirectReply none;
    none.threshold = -5;
    list.Reconcile(none, own, &limit, control);
    EXPECT_EQ(limit, 262144);
    EXPECT_EQ(control.limits, (std::vector<std::string>{"http://c/=262144"}));

    // Unsafe URLs of a reply never become seeds.
    DirectReply unsafe;
    unsafe.present = true;
    unsafe.urls = {"file:///etc/passwd", "ftp://x/", "", "https://ok/"};
    // The refused URLs still pass through the working list; Add turns them away. Seed c, connected
    // and no longer named, goes as well.
    list.Reconcile(unsafe, own, &limit, control);
    EXPECT_EQ(Urls(list), (std::vector<std::string>{"https://ok/"}));
}

TEST(WebSeedReconcile, SeedBeingResolvedKeepsItsRemovedFlag) {
    WebSeedList list(2);
    list.Add("http://a/");
    list.Find("http://a/")->resolving = true;
    RecordingControl control;
    int32_t limit = 0;
    DirectReply other;
    other.present = true;
    other.urls = {"http://b/"};
    // Nothing is disconnected or erased here, because the removal branch asks for a seed that is
    // not resolving.
    list.Reconcile(other, {}, &limit, control);
    ASSERT_NE(list.Find("http://a/"), nullptr);
    EXPECT_TRUE(list.Find("http://a/")->removed) << "its connection takes it out when the lookup ends";
}

TEST(WebSeedReconcile, ShuffleLeavesTheProcessGeneratorAlone) {
    std::srand(7);
    const int first = std::rand();
    std::srand(7);
    WebSeedList list(3);
    RecordingControl control;
    int32_t limit = 0;
    DirectReply many;
    many.present = true;
    for (int i = 0; i < 20; ++i) many.urls.push_back("http://s" + std::to_string(i) + "/");
    const std::vector<std::string> working = list.Reconcile(many, {}, &limit, control);
    // The generator was seeded with 7 again before the list was made, so the same first number
    // comes out unless something in between drew from it.
    EXPECT_EQ(std::rand(), first);
    EXPECT_NE(working, many.urls) << "twenty URLs stay in order once in 20! shuffles";
    EXPECT_EQ(Sorted(working), Sorted(many.urls));
}

class RotationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Eight seeds against 5 active and 2 testing places: 1 to 5 are active, 6 and 7 form the
        // first testing window, and the second window, 8 and 9, has one seed in it.
        for (int i = 1; i <= 8; ++i) list_.Add("http://127.0.0." + std::to_string(i) + "/");
    }
    int Connected() const {
        int n = 0;
        for (const auto& seed : list_.Seeds()) n += seed->connected ? 1 : 0;
        return n;
    }
    WebSeedList list_{4};
    RecordingControl control_;
    RotationSettings settings_;
};

TEST_F(RotationTest, ActiveWindowThenReSortByRate) {
    // Well above zero, because the list's last sort time starts at 0 and the interval must already
    // have passed when the head is first found connected.
    const uint64_t start = 100 * kSecond;
    list_.Tick(start, settings_, control_);
    EXPECT_FALSE(list_.SortedInLastTick()) << "the first seed had no connection yet";
    EXPECT_EQ(Connected(), 5);
    EXPECT_EQ(control_.connects.size(), 5u);

    // The first tick that finds the head connected sorts; the second testing window (seed 8)
    // is tried, the first one (seeds 6 and 7) stays out.
    control_.connects.clear();
    // All rates and retry times are still 0, so the stable sort changes nothing and each seed
    // keeps the place of its number.
    list_.Tick(start + kSecond, settings_, control_);
    ASSERT_TRUE(list_.SortedInLastTick());
    EXPECT_EQ(control_.connects, (std::vector<std::string>{"http://127.0.0.8/"}));
    EXPECT_FALSE(list_.Find("http://127.0.0.6/")->connected);
    EXPECT_FALSE(list_.Find("http://127.0.0.7/")->connected);
    const int between = Connected();
    // The sort ran at second 1. At second 11 exactly 10 seconds have passed, and the interval has
    // to be exceeded, so the next sort falls to second 12.
    for (uint64_t second = 2; second <= 11; ++second) {
        for (const auto& seed : list_.Seeds()) seed->lastReceiveUs = start + second * kSecond;
        list_.Tick(start + second * kSecond, settings_, control_);
        EXPECT_FALSE(list_.SortedInLastTick()) << "not again before the interval has passed: " << second;
        EXPECT_EQ(Connected(), between) << "nothing changes between re-sorts";
    }

    // Seeds 5, 8 and 4 move data, the rest do not: they lead after the next re-sort, and the
    // two seeds pushed to places 6 and 7 are dropped with their retry time reset.
    for (const auto& seed : list_.Seeds())
        seed->directRate = seed->url == "http://127.0.0.5/"   ? 900
                           : seed->url == "http://127.0.0.8/" ? 700
                           : seed->url == "http://127.0.0.4/" ? 500
                                                              : 0;
    // Seeds 6 and 7 had been dropped once, so their retry time lies after that of the others.
    list_.Find("http://127.0.0.6/")->retryAtUs = start + kSecond;
    list_.Find("http://127.0.0.7/")->retryAtUs = start + kSecond;
    const uint64_t now = start + 12 * kSecond;
    control_.disconnects.clear();
    // The halves sort to 4, 1, 2, 3 and 5, 8, 6, 7 and merge to 5, 8, 4, 1, 2, 3, 6, 7. Seed 3 at
    // place 6 is dropped, seed 6 at place 7 was not connected, and seed 7 at place 8 is tried.
    list_.Tick(now, settings_, control_);
    ASSERT_TRUE(list_.SortedInLastTick());
    EXPECT_EQ(list_.Seeds()[0]->url, "http://127.0.0.5/");
    EXPECT_EQ(list_.Seeds()[1]->url, "http://127.0.0.8/");
    EXPECT_EQ(list_.Seeds()[2]->url, "http://127.0.0.4/");
    for (size_t p = 0; p < 5; ++p) EXPECT_TRUE(list_.Seeds()[p]->connected) << p;
    for (size_t p = 5; p < 7; ++p) {
        EXPECT_FALSE(list_.Seeds()[p]->connected) << p;
        if (std::find(control_.disconnects.begin(), control_.disconnects.end(), list_.Seeds()[p]->url) !=
            control_.disconnects.end()) {
            EXPECT_EQ(list_.Seeds()[p]->retryAtUs, now) << p;
        }
    }
    EXPECT_EQ(control_.disconnects, (std::vector<std::string>{"http://127.0.0.3/"}))
        << "seed 3, pushed to place 6, loses its connection";
    EXPECT_EQ(list_.Find("http://127.0.0.3/")->retryAtUs, now);
    EXPECT_TRUE(list_.Seeds()[7]->connected) << "place 8 is in the second testing window: tried";
    EXPECT_EQ(Connected(), 6);
}

TEST_F(RotationTest, IdleSeedsAreDroppedAndAnUnconnectedHeadIsNeverSorted) {
    uint64_t now = 1000 * kSecond;
    list_.Tick(now, settings_, control_);
    for (const auto& seed : list_.Seeds()) seed->lastReceiveUs = now;
    list_.Find("http://127.0.0.1/")->connected = false;
    // A retry time far ahead keeps the tick from connecting the head again, so it stays
    // unconnected although the sort interval is long past.
    list_.Find("http://127.0.0.1/")->retryAtUs = now + 10000 * kSecond;
    // One second over the 600-second idle limit. Seed 2 is then given fresh data, which leaves 3,
    // 4 and 5 as the connected seeds to time out.
    now += 601 * kSecond;
    list_.Find("http://127.0.0.2/")->lastReceiveUs = now;
    control_.disconnects.clear();
    list_.Tick(now, settings_, control_);
    EXPECT_FALSE(list_.SortedInLastTick());
    EXPECT_EQ(Sorted(control_.disconnects),
              (std::vector<std::string>{"http://127.0.0.3/: timed out: inactivity",
                                        "http://127.0.0.4/: timed out: inactivity",
                                        "http://127.0.0.5/: timed out: inactivity"}));
}

TEST(WebSeedBans, PieceIsAvoidedUntilItsExpiry) {
    WebSeedList list(5);
    list.Add("http://a/");
    WebSeed& seed = *list.Find("http://a/");
    // One minute from second 10 ends at second 70, which no longer counts as banned. The second
    // ban, at 65, moves the end to 125.
    list.Ban(seed, 3, 10 * kSecond, 1);
    EXPECT_TRUE(WebSeedList::Banned(seed, 3, 10 * kSecond));
    EXPECT_TRUE(WebSeedList::Banned(seed, 3, 69 * kSecond));
    EXPECT_FALSE(WebSeedList::Banned(seed, 3, 70 * kSecond));
    EXPECT_FALSE(WebSeedList::Banned(seed, 4, 10 * kSecond));
    list.Ban(seed, 3, 65 * kSecond, 1);
    EXPECT_TRUE(WebSeedList::Banned(seed, 3, 100 * kSecond)) << "a later failure replaces the expiry";
}

}  // namespace
}  // namespace Shared::BitTorrent
