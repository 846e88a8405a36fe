// What the driver hands the statistics hook: session texts as messages and
// errors, performance warnings throttled per code, the torrents that join the
// report, and the report's last upload before a removal.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Agent/BitTorrent/Downloader.h"
#include "Agent/BitTorrent/testdata/RecordingSink.h"
#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "Publisher.h"

namespace Shared::BitTorrent {
namespace {

using Testing::RecordingSink;

// Turns every hook call except ReportRunning into a line of text, so tests can check both content
// and count. Calls may arrive from a driver thread while the test reads, hence the lock and the
// atomic flag.
class RecordingHook : public StatisticsHook {
public:
    void Message(const std::string& text) override { Add("message " + text); }
    void Error(const std::string& text) override { Add("error " + text); }
    void RegisterTorrent(const std::string& infoHash, const std::string& internalAddress) override {
        Add("register " + infoHash + " " + internalAddress);
        // From here on ReportRunning answers true; nothing sets it back, so a fixture that never
        // registers a torrent keeps answering false.
        running_ = true;
    }
    bool ReportRunning() override { return running_; }
    // The count is taken while the argument is built, before Add takes the mutex, so the hook
    // holds no lock of its own during the call into the driver.
    void SubmitReport(const std::string& reason) override {
        // The removal must wait for this, so the torrent is still in the session now.
        Add("submit " + reason + " torrents " + std::to_string(downloader->TorrentCount()));
    }

    // Returns a copy, so callers can walk the lines without holding the lock.
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    // rfind with position 0 matches only at the start of a line, which makes this a prefix count.
    int Count(const std::string& prefix) {
        int count = 0;
        for (const std::string& line : Lines()) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    // Must be set before the first SubmitReport, which dereferences it; Start does so right after
    // the driver is built.
    Downloader* downloader = nullptr;

private:
    void Add(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::atomic<bool> running_{false};
};

class DriverStatisticsTest : public ::testing::Test {
protected:
    // Each test calls this first. The hook and the driver need each other's address, so the hook
    // gets its pointer once the driver exists.
    void Start() {
        DownloaderSetup setup;
        setup.sink = &sink_;
        setup.statistics = &hook_;
        setup.listenPortMin = setup.listenPortMax = 0;  // the session binds a port of its own
        setup.listenAddress = "127.0.0.1";
        setup.networkFeatures = false;
        setup.updateIntervalMs = 100;
        // Replaces real time with now_, so a test can step through the 120 seconds without
        // waiting.
        setup.secondsClock = [this] { return now_.load(); };
        downloader_ = std::make_unique<Downloader>(std::move(setup));
        hook_.downloader = downloader_.get();
        ASSERT_TRUE(sink_.WaitForLine("thread started"));
    }

    // The name goes into the torrent and appears again in the session texts, as in "message stats
    // resumed".
    std::string Torrent(const std::string& name) {
        Vexmoor::Publisher::Product product(name, 32768);
        product.AddLoose("data.bin", 32768);
        return product.Torrent();
    }

    Testing::TempFolder folder_;
    RecordingSink sink_;
    RecordingHook hook_;
    // Atomic because the driver may read the clock on its own thread while a test sets it.
    std::atomic<uint32_t> now_{5000};
    // Declared last and therefore destroyed first, while the sink, the hook and the clock it
    // points to still exist.
    std::unique_ptr<Downloader> downloader_;
};

TEST_F(DriverStatisticsTest, PerformanceWarningsPassOncePerCodePer120Seconds) {
    Start();
    // A suppressed warning does not restart the wait: code 3 passes at 5000, is held back at 5060
    // and 5119, and passes at 5120, exactly 120 seconds after the one that passed.
    const struct {
        uint32_t at;
        int code;
        bool passed;
    } steps[] = {
        {5000, 3, true},   // the first of a code
        {5060, 3, false},  // 60 s later
        {5060, 4, true},   // another code has its own time
        {5119, 3, false},  // 119 s after the first
        {5120, 3, true},   // 120 s after it
        {5121, 4, false},  // 61 s after code 4's
        {5180, 4, true},   // 120 s after code 4's
        {5181, 99, true},  // a code the library may add later
        {5182, 99, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.at) + " code " + std::to_string(step.code));
        now_ = step.at;
        // Code and time make each text unique, so the count below concerns this step alone.
        const std::string text = "warning " + std::to_string(step.code) + " at " + std::to_string(step.at);
        downloader_->DispatchPerformanceWarning(step.code, text);
        EXPECT_EQ(hook_.Count("message " + text), step.passed ? 1 : 0);
    }
}

TEST_F(DriverStatisticsTest, SessionTextsAndTheReportFollowTheTorrent) {
    Start();
    TorrentAddOptions options;
    options.statistics = true;
    // Starting paused makes the later Resume a real change, which produces the "resumed" message.
    options.startPaused = true;
    TorrentRecord* record =
        downloader_->AddTorrentFromBuffer(&sink_, Torrent("stats"), folder_ / "a", options);
    ASSERT_NE(record, nullptr) << sink_.Lines();
    // The space after the hash ends the prefix, so the whole hash has to match; the address behind
    // it is left open.
    EXPECT_EQ(hook_.Count("register " + record->InfoHashText() + " "), 1);
    record->Resume();
    ASSERT_TRUE(sink_.WaitFor([&] { return hook_.Count("message stats resumed") > 0; }));
    ASSERT_TRUE(sink_.WaitFor([&] { return hook_.Count("message stats: state changed") > 0; }));

    // Copied beforehand, so that nothing is read from the record once it has been given to
    // RemoveTorrent.
    const std::string hash = record->InfoHashText();
    downloader_->RemoveTorrent(record);
    // Checked without waiting: the upload has to be over when RemoveTorrent returns, and "torrents
    // 1" shows that the torrent was still counted during it.
    EXPECT_EQ(hook_.Count("submit shutdown torrents 1"), 1) << "the upload ends before the removal";
    ASSERT_TRUE(sink_.WaitForLine("removed " + hash)) << sink_.Lines();
}

TEST_F(DriverStatisticsTest, TorrentsOutsideTheReportAreRemovedWithoutAnUpload) {
    Start();
    TorrentRecord* record =
        downloader_->AddTorrentFromBuffer(&sink_, Torrent("quiet"), folder_ / "b", {}, true, false);
    ASSERT_NE(record, nullptr) << sink_.Lines();
    EXPECT_EQ(hook_.Count("register"), 0);
    const std::string hash = record->InfoHashText();
    downloader_->RemoveTorrent(record);
    // Waiting for the removal first gives the zero below its meaning; an earlier check could pass
    // before an upload had its chance.
    ASSERT_TRUE(sink_.WaitForLine("removed " + hash)) << sink_.Lines();
    EXPECT_EQ(hook_.Count("submit"), 0);
}

}  // namespace
}  // namespace Shared::BitTorrent
