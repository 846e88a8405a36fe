/*
 * Runs DownloaderComponent against torrents of small generated products and checks what an update
 * chain sees of it. A recorder turns update notifications into short text lines that the tests
 * look up, and a guard holds the component and ends its task before letting it go. The fixture
 * opens the engine's start gate in SetUp, so a started task can get its session at once. The tests
 * cover reports under a source number, one component stopping when another finishes, thresholds,
 * and a replaced status handler.
 */
#include "Agent/Engine/DownloaderComponent.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Agent/Engine/testdata/EngineFixture.h"

namespace Agent {
namespace {

using namespace Agent::Testing;
using Vexmoor::Publisher::ScriptedTracker;

// Notifications can arrive while the test thread polls Has, so lines_ is touched only under
// mutex_. With source 3, completion is recorded as "complete 3" and progress in section 1 as
// "progress 3 1"; the byte count is dropped.
class RecordingUpdates : public UpdateListener {
public:
    void OnError(int32_t source, int32_t code) override { Add("error", source, code); }
    void OnImpediment(int32_t source, int32_t code) override { Add("impediment", source, code); }
    void OnProgress(int32_t source, int32_t section, int64_t) override { Add("progress", source, section); }
    void OnInitialized(int32_t source, const std::vector<int64_t>&, double) override {
        Add("initialized", source);
    }
    void OnSectionComplete(int32_t source, int32_t section) override { Add("section", source, section); }
    void OnComplete(int32_t source) override { Add("complete", source); }

    bool Has(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& l : lines_)
            if (l == line) return true;
        return false;
    }

private:
    // A negative value is left out of the line, which is how the default of -1 gives "complete 3";
    // a value of 0 is still written.
    void Add(const char* what, int32_t source, int64_t value = -1) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(std::string(what) + " " + std::to_string(source) +
                         (value >= 0 ? " " + std::to_string(value) : std::string()));
    }

    std::mutex mutex_;
    std::vector<std::string> lines_;
};

struct Component {
    Component(const std::string& torrentPath, const std::string& destination) {
        task = new DownloaderComponent(torrentPath, destination, nullptr);
        task->AddRef();
    }
    // Cancel has to come before Wait, because a download without a seeder does not end by itself.
    // Release comes last so that the object outlives its running task.
    ~Component() {
        task->Cancel();
        task->Wait();
        task->Release();
    }
    DownloaderComponent* task;
};

class DownloaderComponentTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        engine_->SignalStart();
    }
};

TEST_F(DownloaderComponentTest, ReportsUnderItsSourceAndStopsWhenTheDownloadItFollowsFinishes) {
    ScriptedTracker tracker;
    SeededProduct product(folder_, "comp", 8 * 32768, 11, tracker.AnnounceUrl());
    std::string why;
    ASSERT_TRUE(product.StartSeeding(&why)) << why;
    // The seeder's port is put into the reply only after StartSeeding has succeeded.
    tracker.Answer(200, PeersReply({product.Port()}));
    // A second download without a seeder, which runs until it is stopped.
    ScriptedTracker silent;
    silent.Answer(200, ScriptedTracker::EmptyPeersBody());
    SeededProduct idle(folder_, "idle", 4 * 32768, 12, silent.AnnounceUrl());

    Component main(product.torrentPath, folder_ / "out");
    Component follower(idle.torrentPath, folder_ / "out");
    EXPECT_EQ(main.task->GetName(), "Download");
    RecordingUpdates updates;
    RecordingUpdates removed;
    main.task->AddUpdateListener(&updates);
    main.task->AddUpdateListener(&removed);
    main.task->RemoveUpdateListener(&removed);
    // Set before the start, so that the notifications of the whole run carry 3.
    main.task->SetSource(3);
    // The follower stops when the download it listens to finishes.
    main.task->GetStatusHandler()->PieceListeners().AddListener(follower.task);

    ASSERT_TRUE(follower.task->Start());
    // The follower must have its torrent before the main download starts. Otherwise the main one
    // could finish first, and the follower would be stopped with nothing in the session to remove.
    ASSERT_TRUE(WaitUntil([&] { return follower.task->Torrent() != nullptr; }));
    ASSERT_TRUE(main.task->Start());
    ASSERT_TRUE(WaitUntil([&] { return updates.Has("complete 3"); }));
    EXPECT_EQ(main.task->GetStatusHandler()->GetSource(), 3);
    // The library reports the end before its last writes reach the file.
    EXPECT_TRUE(WaitUntil([&] { return ReadWhole(folder_ / "out/comp/data.bin") == product.data; }));
    EXPECT_FALSE(removed.Has("complete 3"));
    // The follower's tracker names no peers, so this wait can return only because OnFinished of
    // the main download stopped it.
    ASSERT_TRUE(follower.task->Wait());
    EXPECT_TRUE(follower.task->IsStopped());
    EXPECT_EQ(follower.task->Torrent(), nullptr);
}

// The task is never started, so this shows the settings alone, with no torrent to receive them.
// The component was built without a configuration and therefore has one of its own, apart from the
// engine's.
TEST_F(DownloaderComponentTest, ThresholdsAreKeptAndBecomeTheDownloadsOwn) {
    ScriptedTracker tracker;
    SeededProduct product(folder_, "thr", 32768, 13, tracker.AnnounceUrl());
    Component c(product.torrentPath, folder_ / "out");
    EXPECT_FALSE(c.task->HasThresholds());
    c.task->SetThresholds({5, 9});
    EXPECT_TRUE(c.task->HasThresholds());
    EXPECT_EQ(c.task->GetThresholds(), (std::vector<int32_t>{5, 9}));
    EXPECT_EQ(c.task->GetConfiguration().GetThresholds(), (std::vector<int32_t>{5, 9}));
    EXPECT_EQ(engine_->GetConfiguration().GetThresholds(),
              (std::vector<int32_t>{Downloader::kNoThreshold, Downloader::kNoThreshold}))
        << "the engine's settings stay as they were";
}

TEST_F(DownloaderComponentTest, ReplacedStatusHandlerHearsTheDownload) {
    ScriptedTracker tracker;
    tracker.Answer(200, ScriptedTracker::EmptyPeersBody());
    SeededProduct product(folder_, "handler", 32768, 14, tracker.AnnounceUrl());
    Component c(product.torrentPath, folder_ / "out");
    auto* handler = new DownloaderComponent::StatusHandler;
    handler->AddRef();
    c.task->SetStatusHandler(handler);
    EXPECT_EQ(c.task->GetStatusHandler(), handler);
    RecordingUpdates updates;
    c.task->AddUpdateListener(&updates);
    // A listener added through the component lands in the handler installed last.
    EXPECT_EQ(handler->UpdateListeners().CountOf(&updates), 1u);
    ASSERT_TRUE(c.task->Start());
    // A snapshot arriving in the new handler shows that it really is the download's status and not
    // just stored.
    ASSERT_TRUE(WaitUntil([&] { return handler->GetSnapshot().ProgressState() == 3; }));
    handler->Release();
}

}  // namespace
}  // namespace Agent
