// The installer task's download of its installer data through the download engine: the torrent
// file from nginx, its data from aria2c seeding through a tracker.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Engine/RunInstaller.h"
#include "Agent/Engine/testdata/EngineFixture.h"
#include "Agent/Products/Installer.h"
#include "Agent/Products/TomeDownload.h"
#include "Packages/URL/testdata/NginxServer.h"

namespace Agent {
namespace {

using namespace Agent::Testing;
using Vexmoor::Publisher::ScriptedTracker;
namespace fs = std::filesystem;

// Stores what the installer task reports so a test can compare it afterwards. Callbacks arrive
// while the test thread polls Progress(), so both lists sit behind one lock and the getters hand
// out copies.
class Listener : public UpdateListener {
public:
    // The source number is dropped, so a failure reads as "error 2212", with the code alone.
    void OnError(int32_t, int32_t code) override { Add("error " + std::to_string(code)); }
    // Impediments, initialisation and section ends leave no trace in Events(); a test expecting
    // just "complete" therefore says nothing about them.
    void OnImpediment(int32_t, int32_t) override {}
    void OnProgress(int32_t, int32_t, int64_t value) override {
        std::lock_guard<std::mutex> lock(lock_);
        progress_.push_back(value);
    }
    void OnInitialized(int32_t, const std::vector<int64_t>&, double) override {}
    void OnSectionComplete(int32_t, int32_t) override {}
    void OnComplete(int32_t) override { Add("complete"); }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(lock_);
        return events_;
    }
    std::vector<int64_t> Progress() {
        std::lock_guard<std::mutex> lock(lock_);
        return progress_;
    }

private:
    void Add(std::string event) {
        std::lock_guard<std::mutex> lock(lock_);
        events_.push_back(std::move(event));
    }
    std::mutex lock_;
    std::vector<std::string> events_;
    std::vector<int64_t> progress_;
};

// The check of one downloaded piece held on the storage's disk thread until released, and what
// the installer task's downloader answered meanwhile.
struct HeldCheck {
    // Guards every field below. The storage's disk thread, the installer task and the test thread
    // all meet here.
    std::mutex lock;
    // Signalled when the check becomes held, when it is released and after each poll of the
    // downloader, so waiters must test their own condition on waking.
    std::condition_variable changed;
    int downloadedPieces = 0;
    int holdAt = 0;  // the downloaded piece whose check is held: the last one
    bool held = false;
    bool released = false;
    int pollsWhileHeld = 0;
    bool takenAsDoneWhileHeld = false;

    // The flag changes under the lock and the notification follows once the lock is dropped. A
    // second call changes nothing, which TearDown relies on after a test that already released the
    // check.
    void Release() {
        {
            std::lock_guard<std::mutex> hold(lock);
            released = true;
        }
        changed.notify_all();
    }
};

// The engine's downloader as the installer task uses it, watched while a check is held.
class WatchedDownloader : public ITomeDownloader {
public:
    WatchedDownloader(std::shared_ptr<ITomeDownloader> inner, std::shared_ptr<HeldCheck> check)
        : inner_(std::move(inner)), check_(std::move(check)) {}
    bool Start() override { return inner_->Start(); }
    bool IsActive() override {
        // Both answers are read before the lock is taken and before "released" is tested. An
        // answer counted below was thus obtained before the release; testing first and reading
        // afterwards could blame the downloader for an answer that was already right. It also
        // keeps the engine from being called with this lock held.
        const bool active = inner_->IsActive();
        const bool complete = inner_->IsComplete();
        {
            std::lock_guard<std::mutex> hold(check_->lock);
            if (check_->held && !check_->released) {
                ++check_->pollsWhileHeld;
                // Either sign is enough to count as done: no longer active, or complete.
                if (!active || complete) check_->takenAsDoneWhileHeld = true;
            }
        }
        check_->changed.notify_all();
        return active;
    }
    void Stop() override { inner_->Stop(); }
    int32_t GetCode() override { return inner_->GetCode(); }
    uint32_t GetDownloadRate() override { return inner_->GetDownloadRate(); }
    int64_t GetTotalBytes() override { return inner_->GetTotalBytes(); }
    int64_t GetDownloadedBytes() override { return inner_->GetDownloadedBytes(); }
    bool IsComplete() override { return inner_->IsComplete(); }

private:
    std::shared_ptr<ITomeDownloader> inner_;
    std::shared_ptr<HeldCheck> check_;
};

// Joins a seeded product, a tracker and an nginx server to a real download, and stands in for the
// installer engine with a function that reads what the download left. The form and the product are
// members because the installer task gets plain pointers to them.
class InstallerTorrentTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A skip returns before the product and the form are filled, and the test body is not run.
        // TearDown still is, so it has to cope with a half-built fixture.
        if (!nginx_.Available()) GTEST_SKIP() << nginx_.Reason();
        ASSERT_NE(tracker_.Port(), 0);
        // The factor 6 belongs with the 6 given to HoldLastPieceCheck: 6 * 32768 is 196608 bytes,
        // and a change here moves the last piece.
        product_ = std::make_unique<SeededProduct>(folder_, "tome", 6 * 32768, 7, tracker_.AnnounceUrl());
        nginx_.WriteDocument("tome.torrent", product_->torrent);
        RegisterInstallerEngine([this](const InstallerProductFields&, const std::vector<std::string>&) {
            source_ = GetInstallerParameter(25);
            // With an error code a source folder that cannot be opened gives an empty loop instead
            // of an exception, and data_ stays empty for the test to notice.
            std::error_code ignored;
            for (const auto& entry : fs::recursive_directory_iterator(source_, ignored))
                if (entry.is_regular_file() && entry.path().filename() == "data.bin")
                    data_ = ReadWhole(entry.path());
            // A single full report, so the progress jumps from the end of the download straight to
            // the installation's total.
            GetInstallerMessages().SetProgress(1.0f);
            return 0;
        });
        gameProduct_ = new Product("tome1");
        form_.SetUid("tome1");
        ::Json::Object body;
        body["tome_torrent"] = ::Json::Element(nginx_.Url("/tome.torrent"));
        // The total the progress runs to. It lies well above the size of the torrent and its data,
        // which leaves the installation a share of its own.
        body["install_progress_info"] = ::Json::Element(::Json::Array{::Json::Element(int64_t(10000000))});
        form_.ReadRequest(body);
    }
    void TearDown() override {
        // Release comes first: a test that stopped early may have left the disk thread waiting in
        // the hook, and the engine's teardown would have to wait for it.
        if (check_) check_->Release();
        DownloadEngine::SetPieceCheckHook({});
        // Filled by HoldLastPieceCheck alone, so a test that never replaced the factory leaves it
        // untouched here.
        if (engineFactory_) SetTomeDownloaderFactory(engineFactory_);
        // The registered function captures this fixture and must not stay behind after it.
        RegisterInstallerEngine(nullptr);
        gameProduct_ = nullptr;
        EngineTest::TearDown();
    }
    // The listener is attached before the caller starts the task, so no report is missed. It is
    // held by pointer and must outlive the task.
    Vexmoor::Jobs::RefPtr<Installer> Make(Listener& listener) {
        Vexmoor::Jobs::RefPtr<Installer> installer(new Installer(gameProduct_.get(), &form_));
        installer->AddUpdateListener(&listener);
        installer->SetSource(1);
        return installer;
    }

    // Holds the check of the last downloaded piece of `pieces`, and watches the installer task's
    // downloader meanwhile.
    void HoldLastPieceCheck(int pieces) {
        // To be called before the download begins, or pieces could pass uncounted. Both closures
        // below own a share of this object, so it lives as long as a hook or a downloader still
        // uses it.
        check_ = std::make_shared<HeldCheck>();
        check_->holdAt = pieces;
        std::shared_ptr<HeldCheck> check = check_;
        DownloadEngine::SetPieceCheckHook([check](const std::string&, int) {
            std::unique_lock<std::mutex> hold(check->lock);
            // With 6 pieces, calls one to five return at once and the sixth goes on to wait; a
            // later call would return as well.
            if (++check->downloadedPieces != check->holdAt) return;
            check->held = true;
            check->changed.notify_all();
            // Waiting gives up the lock, which lets IsActive() count its polls meanwhile. The
            // bound ends the wait even if nobody releases the check.
            check->changed.wait_for(hold, kBound, [&] { return check->released; });
        });
        engineFactory_ = GetTomeDownloaderFactory();
        // The engine's factory is copied before the replacement is installed; asking for the
        // current factory inside the new one would return the wrapper itself and recurse without
        // end.
        TomeDownloaderFactory engine = engineFactory_;
        SetTomeDownloaderFactory([engine, check](const std::string& torrent, const std::string& folder) {
            std::shared_ptr<ITomeDownloader> inner = engine(torrent, folder);
            // A null downloader is passed on as null, so the task still sees that none was made.
            return inner ? std::make_shared<WatchedDownloader>(std::move(inner), check) : nullptr;
        });
    }

    Vexmoor::URL::TestSupport::NginxServer nginx_;
    ScriptedTracker tracker_;
    std::shared_ptr<HeldCheck> check_;
    TomeDownloaderFactory engineFactory_;
    std::unique_ptr<SeededProduct> product_;
    ProductRef gameProduct_;
    InstallerHandshaking form_;
    std::string source_, data_;
};

TEST_F(InstallerTorrentTest, DownloadsTheDataThenInstallsFromIt) {
    std::string why;
    // The seeder is up before the tracker's reply names its port, so the first peer the engine
    // hears of can already answer.
    ASSERT_TRUE(product_->StartSeeding(&why)) << why;
    tracker_.Answer(200, PeersReply({product_->Port()}));
    engine_->SignalStart();
    Listener listener;
    {
        // The inner scope drops this reference to the task before the checks on what it leaves
        // behind.
        Vexmoor::Jobs::RefPtr<Installer> installer = Make(listener);
        ASSERT_TRUE(installer->Start());
        installer->Wait();
    }
    EXPECT_EQ(listener.Events(), std::vector<std::string>{"complete"});
    EXPECT_EQ(data_, product_->data);
    // rfind with position 0 can match at the start alone, so this tests the prefix of the folder's
    // name.
    EXPECT_EQ(fs::path(source_).filename().string().rfind("TomeTorrent_", 0), 0u) << source_;
    EXPECT_FALSE(fs::exists(source_));
    const std::vector<int64_t> progress = listener.Progress();
    ASSERT_GE(progress.size(), 3u);
    const int64_t torrentBytes = int64_t(product_->torrent.size());
    EXPECT_EQ(progress.front(), torrentBytes);
    // The last value but one is the whole download, torrent file plus data; the engine's single
    // full report then makes the final one.
    EXPECT_EQ(progress[progress.size() - 2], torrentBytes + int64_t(product_->data.size()));
    EXPECT_EQ(progress.back(), 10000000);
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1], progress[i]);
    // Polled rather than read once, as the torrent's removal may end after the task does.
    EXPECT_TRUE(WaitUntil([&] { return engine_->TorrentCount() == 0; }));
}

// Every byte written counts in the session's figures before the piece they complete has passed its
// check, and a file collected in its ".part" gets its own name only after that check: the installer
// must not take the data as there, stop the torrent and look for it, before the check.
TEST_F(InstallerTorrentTest, TheDataIsThereOnlyOnceItsLastPieceHasPassedItsCheck) {
    // Comes before the engine starts and before the installer is made, so every piece passes the
    // hook and the task gets the watched downloader.
    HoldLastPieceCheck(6);
    std::string why;
    ASSERT_TRUE(product_->StartSeeding(&why)) << why;
    tracker_.Answer(200, PeersReply({product_->Port()}));
    engine_->SignalStart();
    Listener listener;
    Vexmoor::Jobs::RefPtr<Installer> installer = Make(listener);
    ASSERT_TRUE(installer->Start());

    // The installer has seen every byte counted while the last check is held, and looked at its
    // download twice since.
    const int64_t everyByte = int64_t(product_->torrent.size() + product_->data.size());
    // The listener's lock is let go before the check's lock is taken; the two are not nested here.
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<int64_t> progress = listener.Progress();
        std::lock_guard<std::mutex> hold(check_->lock);
        return check_->held && !progress.empty() && progress.back() == everyByte;
    })) << "progress never reached every byte while the check was held";
    int polls = 0;
    {
        std::lock_guard<std::mutex> hold(check_->lock);
        // Polls counted so far, taken after every byte was reported. A poll under way at this
        // moment may have read its answers earlier, so two more are required: from 3 the wait ends
        // at 5, and the fifth began after this point.
        polls = check_->pollsWhileHeld;
    }
    {
        std::unique_lock<std::mutex> hold(check_->lock);
        // A download taken as done also ends the wait, since the task may then stop polling and
        // the count would not be reached.
        ASSERT_TRUE(check_->changed.wait_for(hold, kBound, [&] {
            return check_->pollsWhileHeld >= polls + 2 || check_->takenAsDoneWhileHeld;
        }));
        EXPECT_FALSE(check_->takenAsDoneWhileHeld) << "the download counted as done before its last check";
    }
    // Must precede Wait(): the task cannot finish while the check is held, short of the hook's own
    // time limit.
    check_->Release();
    installer->Wait();

    EXPECT_EQ(listener.Events(), std::vector<std::string>{"complete"});
    // Comparing inside EXPECT_TRUE keeps a failure to the two sizes instead of printing both
    // buffers.
    EXPECT_TRUE(data_ == product_->data) << "the installer found " << data_.size() << " of "
                                         << product_->data.size() << " bytes where it looks";
}

TEST_F(InstallerTorrentTest, CancelDuringTheDownloadRemovesTheTorrent) {
    tracker_.Answer(200, ScriptedTracker::EmptyPeersBody());  // no peer: the download waits
    engine_->SignalStart();
    Listener listener;
    Vexmoor::Jobs::RefPtr<Installer> installer = Make(listener);
    ASSERT_TRUE(installer->Start());
    // The cancel must hit the download itself, not the fetch of the torrent file before it, so the
    // test waits until the engine knows the torrent.
    ASSERT_TRUE(WaitUntil([&] { return engine_->TorrentCount() == 1; }));
    installer->Cancel();
    installer->Wait();
    EXPECT_EQ(listener.Events(), std::vector<std::string>{});
    EXPECT_TRUE(WaitUntil([&] { return engine_->TorrentCount() == 0; }));
    // Still empty, which shows that the installer engine was not run.
    EXPECT_EQ(source_, "");
}

}  // namespace
}  // namespace Agent
