/*
 * Checks the server list from its arithmetic up to whole fetches: averages, URL splitting, scores
 * and reordering first, then transfers against local HTTP servers in both the core and the Agent
 * form. The fetch tests read results through a recording callback and statistics through locked
 * copies of entries, because transfers finish on another thread. Tests that depend on server order
 * set the fetch counter or use single-entry lists, so that random ranking cannot change the
 * outcome.
 */
#include "Packages/URL/ServerList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Packages/URL/DownloadURL.h"
#include "Packages/URL/HttpCallback.h"
#include "Packages/URL/testdata/RecordingCallback.h"
#include "Packages/URL/testdata/TestHttpServer.h"
#include "System/Time/Clock.h"

namespace Vexmoor::URL {
namespace {

using TestSupport::CapturedRequest;
using TestSupport::RecordingCallback;
using TestSupport::Reply;
using TestSupport::TestHttpServer;

// Holds one reference for the test's scope.
struct ListRef {
    // Defaults to the core form, not to the form of the process, so that these tests do not depend
    // on the deliverable they are built into.
    explicit ListRef(ServerListForm form = ServerListForm::Core) : list(new ServerList(form)) {
        list->AddRef();
    }
    ~ListRef() { list->Release(); }
    ServerList* operator->() const { return list; }
    ServerList* list;
};

// Copies under the lock, because the download thread may be updating the statistics. The URL must
// be listed: the iterator is dereferenced unchecked.
ServerEntry Entry(ServerList* list, const std::string& url) {
    list->Lock();
    ServerEntry copy = *list->Find(url);
    list->Unlock();
    return copy;
}

// Polls (real time) until the condition holds.
template <typename Condition>
bool Eventually(Condition condition, int ms = 20000) {
    // Uses the steady clock directly, so the deadline still passes in real time while a test has a
    // fake clock installed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(MovingAverage, MeanOfTheLastSamples) {
    MovingAverage average;
    average.capacity = 3;
    average.samples.assign(3, 0);
    average.Add(3);
    EXPECT_DOUBLE_EQ(average.mean, 3);
    average.Add(6);
    // The divisor is the number of samples so far, not the capacity: (3 + 6) / 2 = 4.5, and the
    // unfilled third slot does not count.
    EXPECT_DOUBLE_EQ(average.mean, 4.5);
    average.Add(9);
    average.Add(12);  // replaces the 3
    // The ring now holds 12, 6 and 9, with mean 27 / 3 = 9, while the count runs on past the
    // capacity.
    EXPECT_DOUBLE_EQ(average.mean, 9);
    EXPECT_EQ(average.count, 4);
}

TEST(ServerList, AddServerKeepsOneEntryPerText) {
    ListRef list;
    list->AddServer("http://a/");
    list->AddServer("http://b/");
    list->AddServer("http://a/");
    list->AddServer("http://A/");  // texts compare exactly
    ASSERT_EQ(list->entries.size(), 3u);
    EXPECT_EQ(list->DescribeServers(), "http://a/\nhttp://b/\nhttp://A/\n");
    EXPECT_EQ(list->entries[0].stats.attempts, 1.0);
}

TEST(ServerList, StripServerCutsAfterTheFirstBaseFound) {
    ListRef list;
    list->AddServer("http://a/");
    list->AddServer("http://b/x/");
    const struct {
        const char* url;
        const char* stripped;
    } cases[] = {
        {"http://a/file.bin", "file.bin"}, {"http://b/x/y/z.bin", "y/z.bin"},
        {"mirror:http://a/f", "f"},  // the base may stand anywhere in the URL
        {"http://c/f", "http://c/f"},      {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(list->StripServer(c.url), c.stripped) << c.url;
}

TEST(ServerURL, SplitsIntoServersAndPath) {
    struct Case {
        const char* url;
        const char* alternatives;
        std::vector<std::string> servers;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"s://a/b/c.txt", nullptr, {"s://a/b/"}, "c.txt"},
        {"s://a/b/c.txt", "a|x", {"s://a", "s://x"}, "/b/c.txt"},
        {"s://a/b/c.txt", "q|a|x", {"s://q", "s://a", "s://x"}, "/b/c.txt"},
        {"s://a/b/c.txt", "nothere", {"s://a/b/"}, "c.txt"},
        {"a/b", "a", {"a/"}, "b"},  // a name at the very start leaves no prefix
        {"nothing", nullptr, {"nothing"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + std::string(" ") + (c.alternatives ? c.alternatives : "-"));
        // ServerURL cannot be copied; both branches are temporaries of the same type, so the
        // chosen one is built directly in `split`.
        ServerURL split = c.alternatives ? ServerURL(c.url, c.alternatives) : ServerURL(c.url);
        std::vector<std::string> servers;
        for (const auto& entry : split.List()->entries) servers.push_back(entry.url);
        EXPECT_EQ(servers, c.servers);
        EXPECT_EQ(split.Path(), c.path);
    }
}

TEST(ServerList, ScoreWeighsFailuresTimeOutsThroughputAndLatency) {
    ListRef list;
    list->AddServer("http://a/");
    list->waitTime = 100;
    ServerEntry entry = list->entries[0];
    // The entry has no failures or time-outs, yet its score is 0, because the throughput factor
    // stays 0 until the list knows a best throughput.
    EXPECT_EQ(list->Score(entry), 0);  // no best throughput yet
    list->bestThroughput = 1000;
    entry.stats.attempts = 4;
    entry.stats.failures = 1;
    entry.stats.timeouts = 2;
    entry.stats.throughput.Add(500);
    entry.stats.latency.Add(50 * 1e6);  // half the window
    // The factors are 1 - 1/4 for failures, 1 - 2/4 for time-outs, 500/1000 for throughput and 1 -
    // 50/100 for latency, giving 0.09375.
    EXPECT_DOUBLE_EQ(list->Score(entry), 0.75 * 0.5 * 0.5 * 0.5);
}

TEST(ServerList, ReorderShufflesFirstThenSortsFourTimes) {
    ListRef list;
    for (int i = 0; i < 8; ++i) list->AddServer(("http://s" + std::to_string(i) + "/").c_str());
    list->bestThroughput = 100;
    // Scores rise from 0.1 for s0 to 0.8 for s7, the reverse of the wanted order, so the list
    // starts out unsorted.
    for (int i = 0; i < 8; ++i) list->entries[size_t(i)].stats.throughput.Add(double(10 * (i + 1)));
    auto sorted = [&] {
        for (size_t i = 1; i < list->entries.size(); ++i)
            if (list->Score(list->entries[i - 1]) < list->Score(list->entries[i])) return false;
        return true;
    };
    ASSERT_FALSE(sorted());
    for (int round = 0; round < 3; ++round) {
        // The order after a shuffle is not checked, since chance may leave it sorted. With period
        // 5 the shuffling calls see the counter at 0, 5 and 10.
        list->Reorder();  // shuffles
        EXPECT_EQ(list->fetchCounter, round * 5 + 1);
        for (int i = 0; i < 4; ++i) {
            list->Reorder();
            EXPECT_TRUE(sorted());
            EXPECT_EQ(list->entries.front().url, "http://s7/");
        }
    }
}

TEST(ServerList, ReorderAndShuffleSkipABusyList) {
    ListRef list;
    list->AddServer("http://a/");
    list->AddServer("http://b/");
    list->Lock();
    // A second thread is needed: the mutex is recursive, so on the thread that holds it try_lock
    // would succeed and nothing would be skipped.
    std::thread other([&] {
        list->Reorder();
        list->Shuffle();
    });
    other.join();
    list->Unlock();
    // A skipped Reorder does not advance the counter, so it does not use up a turn of the shuffle
    // period.
    EXPECT_EQ(list->fetchCounter, 0);
}

TEST(DownloadFromServerList, OneServerStartsAndReturnsAtOnce) {
    TestHttpServer server;
    Reply slow = Reply::Text("one");
    // The delay keeps the answer back long enough to see that the fetch returns before the
    // transfer has ended.
    slow.delayMs = 300;
    server.On("/f", slow);
    ServerURL url(server.Url("/f").c_str());
    RecordingCallback callback;
    ASSERT_TRUE(DownloadFromServerList(url.List(), url.Path().c_str(), &callback, 10000));
    EXPECT_FALSE(callback.result.has_value());  // not waited for
    ASSERT_TRUE(callback.WaitDone());
    EXPECT_EQ(callback.body, "one");
    EXPECT_EQ(*callback.result, Success);
    const ServerEntry entry = Entry(url.List(), server.Url("/"));
    // A core entry starts with one attempt, and the fetch adds the second.
    EXPECT_EQ(entry.stats.attempts, 2.0);
    EXPECT_EQ(entry.stats.latency.count, 1);
    EXPECT_EQ(entry.stats.throughput.count, 1);
}

TEST(DownloadFromServerList, SilentServerIsLeftForTheNext) {
    // The wait window passes on a clock that moves only when waited on.
    Vexmoor::Time::FakeClock clock;
    Vexmoor::Time::ScopedClockSource scoped(clock);
    // The silent server answers only once the fetch has asked the next one, however long the
    // wait window takes in real time; `quick` outlives `silent`, whose handler waits on it.
    TestHttpServer quick, silent;
    silent.On("/f", [&](const CapturedRequest&) {
        quick.WaitForRequests(1, 20000);
        return Reply::Text("late body");
    });
    quick.On("/f", Reply::Text("quick body"));
    ListRef list;
    list->AddServer(silent.Url("/").c_str());
    list->AddServer(quick.Url("/").c_str());
    list->fetchCounter = 1;  // keep the order: the first reorder would shuffle
    RecordingCallback callback;
    // Returns once the last server's transfer has started, so completion has to be awaited
    // separately.
    ASSERT_TRUE(DownloadFromServerList(list.list, "f", &callback, 100));
    ASSERT_TRUE(callback.WaitDone());
    EXPECT_EQ(callback.body, "quick body");
    EXPECT_EQ(callback.completions, 1);
    // The silent server answers later: its latency counts, its body never reaches the caller.
    ASSERT_TRUE(Eventually([&] { return Entry(list.list, silent.Url("/")).stats.latency.count == 1; }));
    const ServerEntry first = Entry(list.list, silent.Url("/"));
    EXPECT_EQ(first.stats.timeouts, 1.0);
    EXPECT_EQ(first.stats.throughput.count, 0);  // it ended cancelled, not successfully
    EXPECT_EQ(callback.body, "quick body");
    EXPECT_EQ(callback.completions, 1);
    // Moving on counts an attempt for the next server as well: the initial 1 plus this one.
    EXPECT_EQ(Entry(list.list, quick.Url("/")).stats.attempts, 2.0);
}

TEST(DownloadFromServerList, QuickFailureEndsTheFetch) {
    TestHttpServer failing, spare;
    spare.On("/f", Reply::Text("spare"));
    ListRef list;
    list->AddServer(failing.Url("/").c_str());
    list->AddServer(spare.Url("/").c_str());
    list->fetchCounter = 1;
    RecordingCallback callback;
    // The long window makes sure that the failure, not a time-out, ends the wait. An error answer
    // settles the fetch, so the spare server gets no request.
    ASSERT_TRUE(DownloadFromServerList(list.list, "f", &callback, 20000));
    ASSERT_TRUE(callback.WaitDone());
    EXPECT_EQ(*callback.result, NotFound);
    EXPECT_EQ(spare.RequestCount(), 0u);
    EXPECT_EQ(Entry(list.list, failing.Url("/")).stats.failures, 1.0);
    EXPECT_EQ(Entry(list.list, failing.Url("/")).stats.throughput.count, 0);
}

TEST(DownloadFromServerList, SynchronousInnerCallbackIsWaitedFor) {
    TestHttpServer server;
    Reply slow = Reply::Text("sync body");
    slow.delayMs = 200;
    server.On("/m", slow);
    ServerURL url(server.Url("/m").c_str());
    System_Streaming::HttpCallback callback;
    ASSERT_TRUE(DownloadFromServerList(url.List(), url.Path().c_str(), &callback, 1000));
    // Read without waiting: for a synchronous inner callback the fetch returns after the transfer
    // has completed.
    EXPECT_EQ(callback.result, Success);
    EXPECT_EQ(callback.body, "sync body");
}

TEST(DownloadFromServerList, EmptyCoreListStartsNothing) {
    ListRef list;
    RecordingCallback callback;
    EXPECT_FALSE(DownloadFromServerList(list.list, "x", &callback, 100));
    // A missing list is refused just like an empty core list. An empty Agent list would take the
    // path as the URL instead.
    EXPECT_FALSE(DownloadFromServerList(nullptr, "x", &callback, 100));
}

TEST(AgentServerList, AddServerAddsOneEntryPerAddressWithItsHostName) {
    ListRef list(ServerListForm::Agent);
    list->AddServer("http://localhost:8123/base/");
    // The second call resolves the host again, but finds both the address entry and the named
    // entry already listed.
    list->AddServer("http://localhost:8123/base/");
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& e : list->entries) entries.emplace_back(e.url, e.hostName);
    // Relies on localhost resolving to a single IPv4 address. The address entry comes first and
    // keeps the port in its host name.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"http://127.0.0.1:8123/base/", "localhost:8123"}, {"http://localhost:8123/base/", ""}};
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(list->entries[0].stats.attempts, 0.0);
    EXPECT_EQ(list->entries[0].stats.weight, 100);
}

TEST(AgentServerList, ScoreOfUntriedServersAndSlowServers) {
    ListRef list(ServerListForm::Agent);
    list->AddServer("s://a/");
    list->waitTime = 100;
    ServerEntry entry = list->entries[0];
    EXPECT_DOUBLE_EQ(list->AgentScore(entry), 146.41000000000008);
    entry.stats.attempts = 2;
    entry.stats.failures = 1;
    entry.stats.latency.Add(200 * 1e6);  // beyond the window
    // One failure in two attempts gives 0.6, and the latency beyond the window gives 10. No
    // time-outs and no throughput sample give 1.1 each, so the score is about 7.26.
    EXPECT_DOUBLE_EQ(list->AgentScore(entry), (1.1 - 0.5) * 10.000000000000009 * 1.1 * 1.1);
}

TEST(AgentServerList, FetchSendsHostHeaderAndJoinsPathsAsFilePaths) {
    TestHttpServer server;
    server.On("/base/file.txt", Reply::Text("agent"));
    const std::string base = "http://localhost:" + std::to_string(server.Port()) + "/base/";
    ListRef list(ServerListForm::Agent);
    list->AddServer(base.c_str());
    // Fetching through one entry at a time covers the address entry and the named one, whichever
    // the random ranking would have put first.
    for (auto& entry : list->entries) {
        RecordingCallback callback;
        ServerListForm form = ServerListForm::Agent;
        ListRef single(form);
        // Pushed directly, because AddServer would resolve the host again and add more entries.
        single->entries.push_back(entry);
        // The base ends in a slash and the path begins with one; the joined path must hold just
        // one of them.
        ASSERT_TRUE(DownloadFromServerList(single.list, "/file.txt", &callback, 1000));
        ASSERT_TRUE(callback.WaitDone());
        EXPECT_EQ(callback.body, "agent") << entry.url;
        EXPECT_EQ(server.LastRequest().target, "/base/file.txt");
        // Both entries send the same header: the address entry takes it from its host name, the
        // other from its own URL.
        EXPECT_EQ(server.LastRequest().Header("Host"), "localhost:" + std::to_string(server.Port()));
    }
}

TEST(AgentServerList, EmptyListOrFullUrlFetchesThePathItself) {
    TestHttpServer server;
    server.On("/direct", Reply::Text("direct"));
    ListRef list(ServerListForm::Agent);
    RecordingCallback callback;
    ASSERT_TRUE(DownloadFromServerList(list.list, server.Url("/direct").c_str(), &callback, 100));
    ASSERT_TRUE(callback.WaitDone());
    EXPECT_EQ(callback.body, "direct");
    list->AddServer("http://127.0.0.1:1/");  // never asked: the path is a whole URL
    RecordingCallback second;
    std::string upper = server.Url("/direct");
    // Puts the scheme in capitals, since a whole URL must be recognised whatever the case of its
    // letters.
    upper.replace(0, 4, "HTTP");
    ASSERT_TRUE(DownloadFromServerList(list.list, upper.c_str(), &second, 100));
    ASSERT_TRUE(second.WaitDone());
    EXPECT_EQ(second.body, "direct");
}

}  // namespace
}  // namespace Vexmoor::URL
