/*
 * Drives DownloaderObj through a real engine session, with local seeders and scripted trackers as
 * the other side. Most tests build a Download, which holds the task and its StatusInfo, start the
 * task and then poll the torrent record or the status, because the session works on threads of its
 * own. Others call session callbacks such as OnBucketComplete and OnError directly to reach cases
 * that are hard to bring about. The fixture leaves the start gate closed, so a test that needs a
 * session calls SignalStart itself.
 */
#include "Agent/Engine/DownloaderObj.h"

#include <gtest/gtest.h>

#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>

#include "Agent/BitTorrent/Downloader.h"
#include "Agent/BitTorrent/DownloaderTexts.h"
#include "Agent/Engine/StatusInfo.h"
#include "Agent/Engine/testdata/EngineFixture.h"

namespace Agent {
namespace {

using namespace Agent::Testing;
using Vexmoor::Publisher::ScriptedTracker;

// A download task with its status object, and the task's result once it ran.
struct Download {
    // The null configuration makes the downloader take a new one from the engine. The struct holds
    // one reference to the task and one to the status; SetStatus adds the downloader's own.
    Download(const std::string& torrentPath, const std::string& destination) {
        task = new DownloaderObj(torrentPath, destination, nullptr);
        task->AddRef();
        status = new StatusInfo;
        status->AddRef();
        task->SetStatus(status);
    }
    // Cancel comes first because Wait would not return for a torrent that has no seeder. The
    // references are dropped only when the task no longer runs.
    ~Download() {
        task->Cancel();
        task->Wait();
        task->Release();
        status->Release();
    }
    // Reads the flag from the library's handle and not the downloader's paused_, so it tells what
    // the session really does. Without a torrent the answer is false.
    bool Paused() {
        Shared::BitTorrent::TorrentRecord* record = task->Torrent();
        return record != nullptr && (record->Handle().flags() & libtorrent::torrent_flags::paused);
    }

    DownloaderObj* task = nullptr;
    StatusInfo* status = nullptr;
};

class DownloaderObjTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_NE(tracker_.Port(), 0);
        // This reply names no peers, so a torrent finds nobody to download from unless Seeded
        // replaces the answer.
        tracker_.Answer(200, ScriptedTracker::EmptyPeersBody());
    }

    // The session keeps one peer per address, so each seeded product has a tracker of its own.
    std::unique_ptr<SeededProduct> Seeded(const std::string& name, size_t size, uint32_t seed,
                                          ScriptedTracker& tracker) {
        auto product = std::make_unique<SeededProduct>(folder_, name, size, seed, tracker.AnnounceUrl());
        std::string why;
        EXPECT_TRUE(product->StartSeeding(&why)) << why;
        tracker.Answer(200, PeersReply({product->Port()}));
        return product;
    }

    ScriptedTracker tracker_;
};

TEST_F(DownloaderObjTest, DownloadsAskedForBeforeTheGateWaitThenShareOneSession) {
    ScriptedTracker other;
    auto first = Seeded("first", 8 * 32768, 1, tracker_);
    auto second = Seeded("second", 8 * 32768, 2, other);
    CapturedStdout capture;
    Download a(first->torrentPath, folder_ / "out");
    Download b(second->torrentPath, folder_ / "out");
    // Paused before they run: each torrent enters the session paused and stays so.
    a.task->Pause();
    b.task->Pause();
    ASSERT_TRUE(a.task->Start());
    ASSERT_TRUE(b.task->Start());
    // The test checks that nothing happens, so there is no event to wait for; the pause gives both
    // tasks time to reach the gate.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(engine_->HasSession()) << "no session before the start gate";
    EXPECT_EQ(a.task->Torrent(), nullptr);

    engine_->SignalStart();
    ASSERT_TRUE(WaitUntil([&] { return a.task->Torrent() != nullptr && b.task->Torrent() != nullptr; }));
    EXPECT_EQ(engine_->TorrentCount(), 2u) << "one session holds both";
    // Several status refreshes later both are still paused and have nothing.
    ASSERT_TRUE(WaitUntil([&] { return a.status->GetSnapshot().StateCode() == 4; }));
    // A torrent that had been resumed by mistake would get data from its seeder in this time.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(a.Paused());
    EXPECT_TRUE(b.Paused());
    EXPECT_EQ(a.status->GetSnapshot().WantedDone(), 0);

    a.task->Resume();
    b.task->Resume();
    ASSERT_TRUE(WaitUntil([&] { return a.status->GetProgress() == 1.0 && b.status->GetProgress() == 1.0; }));
    EXPECT_EQ(ReadWhole(folder_ / "out/first/data.bin"), first->data);
    EXPECT_EQ(ReadWhole(folder_ / "out/second/data.bin"), second->data);
    // The finished torrents leave the session once their files are released, which ends the tasks.
    const bool ended = WaitUntil([&] { return a.task->HasFinished() && b.task->HasFinished(); });
    // The output is taken before the assertion, because a failed ASSERT leaves the test at once.
    const std::string out = capture.Take();
    ASSERT_TRUE(ended);
    for (const char* line :
         {"Downloader State change: 0\n", "Downloader State change: 1\n", "Downloader State change: 2\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
    // Each task prints 0 when its torrent is added and 2 after its removal, so the first 0 stands
    // before the first 2 however the two tasks interleave.
    EXPECT_LT(out.find("Downloader State change: 0\n"), out.find("Downloader State change: 2\n"));
    EXPECT_EQ(a.status->GetCode(), 0);
    EXPECT_EQ(engine_->TorrentCount(), 0u);
}

// Eight threads build downloaders against one engine at the same time. Task 3, for example, must
// end with the tag "tag3" and the full file check on, whatever the other threads set.
TEST_F(DownloaderObjTest, DownloadsPreparedAtOnceKeepTheirOwnSettings) {
    auto product = std::make_unique<SeededProduct>(folder_, "own", 32768, 9, tracker_.AnnounceUrl());
    std::vector<std::thread> owners;
    // Sized in advance: each thread writes only its own slot, so the vector needs no lock.
    std::vector<DownloaderObj*> tasks(8, nullptr);
    for (size_t i = 0; i < tasks.size(); ++i) {
        owners.emplace_back([&, i] {
            Downloader::Configuration* own = engine_->NewDownloadConfiguration();
            own->SetTags({"tag" + std::to_string(i)});
            own->SetForceFullFileCheck(i % 2 == 1);
            tasks[i] = new DownloaderObj(product->torrentPath, folder_ / "out", own);
            tasks[i]->AddRef();
            // The constructor has copied the settings by now, so this change must not reach the
            // download.
            own->SetTags({"changed later"});
            own->Release();
        });
    }
    for (std::thread& owner : owners) owner.join();
    for (size_t i = 0; i < tasks.size(); ++i) {
        EXPECT_EQ(tasks[i]->GetConfiguration().GetTags(),
                  (std::vector<std::string>{"tag" + std::to_string(i)}));
        EXPECT_EQ(tasks[i]->GetConfiguration().GetForceFullFileCheck(), i % 2 == 1);
        // These tasks were never started and have no torrent in the session, so releasing them
        // needs no stop or wait.
        tasks[i]->Release();
    }
    EXPECT_TRUE(engine_->GetConfiguration().GetTags().empty());
}

TEST_F(DownloaderObjTest, TorrentTheSessionRefusesEndsTheTaskWithOne) {
    engine_->SignalStart();
    // Complete bencode, but the info entry is the integer 1 where a torrent needs a dictionary.
    WriteWhole(folder_ / "broken.torrent", "d4:infoi1ee");
    const struct {
        std::string path;
        bool asData;
    } cases[] = {{folder_ / "broken.torrent", false}, {folder_ / "missing.torrent", false}, {"", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string bytes = "not bencode";
        // The downloader keeps only a pointer to this, so both locals must outlive the task.
        const TorrentData data{int32_t(bytes.size()), bytes.data()};
        DownloaderObj* task = c.asData ? new DownloaderObj(&data, folder_ / "out", nullptr)
                                       : new DownloaderObj(c.path, folder_ / "out", nullptr);
        task->AddRef();
        CapturedStdout capture;
        // Run is called on the test's own thread. It returns without waiting because StartAndWait
        // finds no torrent after StartTorrent.
        EXPECT_EQ(task->Run(), 1);
        const std::string out = capture.Take();
        // The whole output is compared, which also shows that no state 0 was printed. In the data
        // case the path is empty, so the line ends in ''.
        EXPECT_EQ(out, "Downloader State change: 4. Torrent: '" + c.path + "'\n");
        EXPECT_EQ(task->GetName(), "Download");
        task->Release();
    }
    EXPECT_EQ(engine_->TorrentCount(), 0u);
}

TEST_F(DownloaderObjTest, AdministratorAgentFailsTheDownloadAtOnce) {
    GetAgentOptions().adminMode = true;
    auto product = std::make_unique<SeededProduct>(folder_, "admin", 32768, 3, tracker_.AnnounceUrl());
    Download d(product->torrentPath, folder_ / "out");
    CapturedStdout capture;
    // The start gate is never opened in this test, so the call returns only if the engine refuses
    // the session without waiting for it.
    EXPECT_EQ(d.task->Run(), 1);
    const std::string out = capture.Take();
    EXPECT_EQ(d.status->GetCode(), 2212);
    EXPECT_NE(out.find("Downloads are not available in the Administrator Agent.\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Downloader State change: 4. Torrent: '" + product->torrentPath + "'\n"),
              std::string::npos);
    EXPECT_FALSE(engine_->HasSession());
}

TEST_F(DownloaderObjTest, StopDuringTheWaitEndsItOnceTheTorrentIsRemoved) {
    engine_->SignalStart();
    auto product = std::make_unique<SeededProduct>(folder_, "stop", 4 * 32768, 4, tracker_.AnnounceUrl());
    Download d(product->torrentPath, folder_ / "out");
    ASSERT_TRUE(d.task->Start());
    ASSERT_TRUE(WaitUntil([&] { return d.task->Torrent() != nullptr; }));
    EXPECT_FALSE(d.task->HasFinished()) << "no seeder: the download cannot end by itself";
    // Stop only asks the session to remove the torrent; the task ends when the removal is reported
    // back.
    d.task->Stop();
    ASSERT_TRUE(d.task->Wait());
    // StartAndWait clears the pointer as its last step, so it is null once the task has ended.
    EXPECT_EQ(d.task->Torrent(), nullptr);
    // The session lets the torrent go on its own thread, just after the task has.
    EXPECT_TRUE(WaitUntil([&] { return engine_->TorrentCount() == 0u; })) << engine_->TorrentCount();
    d.task->Pause();
    EXPECT_FALSE(d.task->IsPaused()) << "a stopped download ignores its controls";
    d.task->StartTorrent();
    EXPECT_EQ(d.task->Torrent(), nullptr) << "and cannot start again";
}

TEST_F(DownloaderObjTest, StopAtBinPausesOnceAndIsCleared) {
    engine_->SignalStart();
    auto product = std::make_unique<SeededProduct>(folder_, "bins", 4 * 32768, 5, tracker_.AnnounceUrl());
    Download d(product->torrentPath, folder_ / "out");
    // Changes the download's own copy of the settings, before the task starts.
    d.task->GetConfiguration().SetStopAtBin(2);
    ASSERT_TRUE(d.task->Start());
    ASSERT_TRUE(WaitUntil([&] { return d.task->Torrent() != nullptr; }));
    Shared::BitTorrent::TorrentRecord& record = *d.task->Torrent();

    // With a stop at 2, bucket 1 is below the limit and nothing changes. Bucket 2 reaches it: the
    // torrent is paused and the setting goes back to -1.
    d.task->OnBucketComplete(record, 1);
    EXPECT_FALSE(d.Paused()) << "below stop_at_bin";
    EXPECT_EQ(d.task->GetConfiguration().GetStopAtBin(), 2);
    d.task->OnBucketComplete(record, 2);
    ASSERT_TRUE(WaitUntil([&] { return d.Paused(); }));
    EXPECT_EQ(d.task->GetConfiguration().GetStopAtBin(), -1);
    // The callback pauses the torrent record directly and does not go through Pause, so the
    // owner's own wish is left alone.
    EXPECT_FALSE(d.task->IsPaused()) << "the downloader's own flag stays";

    record.Resume();
    ASSERT_TRUE(WaitUntil([&] { return !d.Paused(); }));
    // Bucket 3 would be past the old limit of 2, but with the setting at -1 the callback returns
    // before it compares.
    d.task->OnBucketComplete(record, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(d.Paused()) << "once only";
}

TEST_F(DownloaderObjTest, FileErrorsBecomeWarningsOrErrors) {
    engine_->SignalStart();
    auto product = Seeded("errors", 8 * 32768, 6, tracker_);
    Download d(product->torrentPath, folder_ / "out");
    // Paused so that the real download does not run to its end while the errors are being
    // injected.
    d.task->Pause();
    ASSERT_TRUE(d.task->Start());
    ASSERT_TRUE(WaitUntil([&] { return d.task->Torrent() != nullptr; }));
    Shared::BitTorrent::TorrentRecord& record = *d.task->Torrent();
    const struct {
        int kind;
        // Kind 2 gives the warning 801, kinds 4 and 10 give error 2212, and 6, 5 and 0 fall into
        // the default, 2210.
        int32_t code;
    } cases[] = {{2, 801}, {4, 2212}, {10, 2212}, {6, 2210}, {5, 2210}, {0, 2210}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // A new status for each kind, so that a code left by the case before cannot pass for this
        // one's.
        auto* status = new StatusInfo;
        status->AddRef();
        d.task->SetStatus(status);
        CapturedStdout capture;
        d.task->OnError(record, c.kind);
        const std::string out = capture.Take();
        EXPECT_EQ(out, "Downloader exception : " + Shared::BitTorrent::DownloaderErrorText(c.kind) + "\n");
        EXPECT_EQ(status->GetCode(), c.code);
        status->Release();
    }
    // After the warning the download goes on to its end.
    auto* status = new StatusInfo;
    status->AddRef();
    d.task->SetStatus(status);
    d.task->OnError(record, 2);
    // The warning neither stopped nor removed the torrent, so resuming is enough for it to
    // complete.
    d.task->Resume();
    ASSERT_TRUE(WaitUntil([&] { return status->GetProgress() == 1.0; }));
    EXPECT_EQ(ReadWhole(folder_ / "out/errors/data.bin"), product->data);
    status->Release();

    d.task->Stop();
    d.task->OnError(record, 4);
    EXPECT_NE(d.status->GetCode(), 2212) << "ignored once stopped";
}

TEST_F(DownloaderObjTest, RateLimitBoundsTheTorrentsDownload) {
    engine_->SignalStart();
    constexpr int32_t kLimit = 64 * 1024;
    auto product = Seeded("limited", 48 * 32768, 7, tracker_);
    Download d(product->torrentPath, folder_ / "out");
    // Selector 1 is the torrent's own download limit; 65536.7 becomes 65536.
    d.task->SetRateLimit(1, kLimit + 0.7);  // a JSON number, cut to an integer
    // Emptied so that an entry written by the second, equal call would show.
    d.task->GetConfiguration().ClearChangeLog();
    d.task->SetRateLimit(1, kLimit);
    EXPECT_TRUE(d.task->GetConfiguration().GetChangeLog().empty()) << "the same limit is not applied again";
    ASSERT_TRUE(d.task->Start());
    ASSERT_TRUE(WaitUntil([&] { return d.task->Torrent() != nullptr; }));
    Shared::BitTorrent::TorrentRecord& record = *d.task->Torrent();
    // Set before there was a torrent, the limit reached it through the configuration it was added
    // with.
    EXPECT_EQ(record.Handle().download_limit(), kLimit);

    // Measuring starts at the first payload, so the time spent finding and connecting to the peer
    // does not count.
    ASSERT_TRUE(WaitUntil([&] { return record.Handle().status().total_payload_download > 0; }));
    const auto start = std::chrono::steady_clock::now();
    const int64_t before = record.Handle().status().total_payload_download;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const int64_t after = record.Handle().status().total_payload_download;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // An upper bound only: the limiter may let one second's quota and a piece through at once.
    EXPECT_LE(double(after - before), kLimit * (seconds + 1) + 32768) << after - before << " in " << seconds;
    // The product has 1572864 bytes, about 24 seconds at 65536 bytes a second, so a download that
    // keeps to the limit cannot be whole after the three measured seconds.
    EXPECT_LT(after, int64_t(product->data.size())) << "the limit held the download back";

    // Selector 0 changes only localDownload; the torrent is then given its unchanged download
    // limit again.
    d.task->SetRateLimit(0, 1000);
    EXPECT_EQ(d.task->GetConfiguration().GetRateLimits().localDownload, 1000);
    EXPECT_EQ(record.Handle().download_limit(), kLimit) << "the local limit leaves the torrent's";
}

TEST_F(DownloaderObjTest, StalledTorrentWithoutNetworkWarns803) {
    engine_->SignalStart();
    const struct {
        bool networkUp;
        int32_t code;
    } cases[] = {{true, 0}, {false, 803}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.networkUp);
        // The flag is captured by value, so the installed check does not depend on the loop's
        // variable.
        DownloadEngine::SetNetworkCheck([up = c.networkUp] { return up; });
        // No seeder: the torrent downloads nothing.
        auto product = std::make_unique<SeededProduct>(folder_, c.networkUp ? "up" : "down", 4 * 32768, 8,
                                                       tracker_.AnnounceUrl());
        Download d(product->torrentPath, folder_ / "out");
        ASSERT_TRUE(d.task->Start());
        ASSERT_TRUE(WaitUntil([&] { return d.status->GetSnapshot().ProgressState() == 3; }));
        ASSERT_TRUE(WaitUntil([&] { return d.task->Torrent() != nullptr; }));
        if (c.code != 0) {
            // Downloading with no payload coming in counts as stalled, and only then does the
            // downloader ask for the network's state.
            EXPECT_TRUE(WaitUntil([&] { return d.status->GetCode() == c.code; })) << d.status->GetCode();
        } else {
            // A few refreshes in the downloading state.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_EQ(d.status->GetCode(), 0);
        }
    }
}

}  // namespace
}  // namespace Agent
