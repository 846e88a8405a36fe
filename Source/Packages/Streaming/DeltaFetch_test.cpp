// Streamed fetch of delta chains: a base archive and two patch archives
// served by nginx on loopback and opened through streaming storage, which
// installs the delta handler.
#include "Packages/Streaming/DeltaFetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>

#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/Detail/StreamingSeam.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Streaming/DeltaChain.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "Packages/Streaming/testdata/DeltaArchives.h"
#include "Packages/Streaming/testdata/StreamedSource.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "System/File/FileTestSupport.h"
#include "System/Thread/Thread.h"

namespace Vexmoor::Streaming {
namespace {

using Testing::Bytes;

// The caller's completion: counts its runs and wakes the test.
class CountingCallback : public CompletionCallback {
public:
    explicit CountingCallback(std::function<void()> atRun) : atRun_(std::move(atRun)) {}
    // Results are static because each callback deletes itself in Run, before the test gets to look
    // at them.
    static std::atomic<int> runs;
    static std::atomic<bool> lastSuccess;
    static Thread::Event* done;

protected:
    void Run() override {
        // The hook runs first, so it sees the state at the moment of completion. Setting the event
        // lets the test thread go on, so the hook and both results must be finished before it.
        if (atRun_) atRun_();
        lastSuccess = Success();
        ++runs;
        done->Set();
        delete this;
    }

private:
    std::function<void()> atRun_;
};
std::atomic<int> CountingCallback::runs{0};
std::atomic<bool> CountingCallback::lastSuccess{false};
Thread::Event* CountingCallback::done = nullptr;

class DeltaFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here keeps the test body from running, but TearDown still runs and finds no
        // opened archives.
        if (!server_.Available()) GTEST_SKIP() << server_.Reason();
        CountingCallback::runs = 0;
        CountingCallback::done = &done_;
        Pakvane::Detail::ClearErrorChain();
    }
    void TearDown() override {
        // Archives are closed while streaming is still up, because their host files are streamed
        // handles. The event pointer is cleared last, once no callback should need it.
        for (uint64_t h : opened_) Pakvane::SFileCloseArchive(h);
        ShutdownStreaming();
        CountingCallback::done = nullptr;
    }
    // Level 0 holds versions_[0] (unless baseMissing), level i a delta of
    // versions_[i - 1]; each archive also holds a file nobody asks for, and
    // the archives are served and opened as streamed files.
    void Start(bool baseMissing = false) {
        versions_ = Testing::Versions(3, 60000);
        // The sizes 4096 and 16384 are the same ones given to Publish below, so the manifest
        // describes the files as they are served.
        std::string manifest =
            "transport=tr\r\n\tmd5size=4096\r\n\tsplitsize=16384\r\nserver=mirror\r\n\tlocation=" +
            server_.Url("/") + "\r\n";
        for (size_t i = 0; i < versions_.size(); ++i) {
            Testing::DigestArchive a;
            // The seed differs by level (100, 101, 102), so each archive gets its own filler
            // content.
            a.AddPlain("other.bin", PkvFixture::Noise(40000, uint32_t(i + 100)));
            if (i == 0) {
                if (!baseMissing) a.AddPlain("data.bin", versions_[0]);
            } else {
                // At level 2 this is the patch from versions_[1] to versions_[2], stored with the
                // full new version it must produce.
                a.AddDelta("data.bin",
                           Testing::PatchEntry(Testing::DeltaPatch(versions_[i - 1], versions_[i])),
                           versions_[i]);
            }
            const Bytes image = a.Build();
            const std::string name = "level" + std::to_string(i) + ".pkv";
            Testing::Publish(server_, name, std::string(image.begin(), image.end()), 4096, 16384);
            manifest += "file=" + name + "\r\n\tname=" + name + "\r\n\tsize=" + std::to_string(image.size()) +
                        "\r\n\ttransportitem=tr\r\n";
            names_.push_back(name);
        }
        // The temporary stream closes at the end of this statement, so the manifest is completely
        // on disk before streaming reads it.
        std::ofstream(dir_ / "game.mfil", std::ios::binary) << manifest;
        ASSERT_TRUE(InitializeStreaming((dir_ / "game.mfil").c_str(), dir_.path().c_str(), nullptr, nullptr));
        for (size_t i = 0; i < names_.size(); ++i) {
            uint64_t h = 0;
            // Levels 0, 1 and 2 get 1, 2 and 3 here, and a lookup over all archives then finds the
            // newest level first. Handles are kept in level order, so opened_[i] is level i.
            ASSERT_TRUE(Pakvane::SFileOpenArchive((dir_ / names_[i]).c_str(), uint32_t(i + 1), 0, &h));
            opened_.push_back(h);
        }
    }
    // Whether the stored bytes of `name` in archive `level` are on disk.
    bool Local(size_t level, const char* name) {
        StreamedFileRequest r;
        // A name the archive does not hold counts as not local.
        if (!ResolveStreamedFileRequest(opened_.at(level), name, nullptr, 0, &r)) return false;
        Pakvane::ArchiveRecord* a = Pakvane::GetArchivePtr(opened_.at(level), true);
        if (!a) return false;
        // The range checked is the one a fetch asks for, per-chunk digests included, not just the
        // stored length.
        const bool local = Pakvane::Detail::IsRangeLocal(a->hostFile, r.offset, uint64_t(StreamedRange(r)));
        Pakvane::SFileReleaseArchive(a);
        return local;
    }
    bool ChainLocal() { return Local(0, "data.bin") && Local(1, "data.bin") && Local(2, "data.bin"); }
    Bytes ReadNewest() {
        Pakvane::SFileHandle f = nullptr;
        if (!Pakvane::SFileOpenFileEx(0, "data.bin", nullptr, 0, &f, nullptr, -1)) return {};
        // A negative size is raised to 0 before the conversion, which would otherwise turn it into
        // a huge allocation. Any failure gives an empty result, which cannot equal a real version.
        Bytes out(size_t(std::max<int64_t>(Pakvane::SFileGetFileSize(f), 0)));
        uint32_t got = 0;
        const bool ok = Pakvane::SFileReadFile(f, out.data(), uint32_t(out.size()), &got);
        Pakvane::SFileCloseFile(f);
        return ok ? out : Bytes();
    }

    URL::TestSupport::NginxServer server_;
    File::Testing::TempDir dir_;
    std::vector<Bytes> versions_;
    std::vector<std::string> names_;
    std::vector<uint64_t> opened_;
    Thread::Event done_;
};

TEST_F(DeltaFetchTest, SynchronousFetchMakesEveryLevelLocal) {
    Start();
    // Without this check, finding the chain local later would not prove that the fetch brought it
    // in.
    ASSERT_FALSE(Local(0, "data.bin"));
    StreamedFileRequest r;
    ASSERT_TRUE(ResolveStreamedFileRequest(0, "data.bin", nullptr, 0, &r));
    EXPECT_EQ(r.archive, opened_[2]);
    EXPECT_TRUE(r.delta);

    RangeResult status;
    ASSERT_TRUE(StreamFileDataAnyArchive("data.bin", true, &status, nullptr, 0));
    EXPECT_EQ(status.code, 0);
    EXPECT_TRUE(ChainLocal());
    EXPECT_FALSE(Local(1, "other.bin"));  // only the chain was fetched
    // Reading the newest version needs both deltas and the base, so a match shows that the fetched
    // bytes are usable as well as present.
    EXPECT_EQ(ReadNewest(), versions_[2]);

    // The same through the named archive and through an open file: nothing more to fetch.
    EXPECT_TRUE(StreamFileData("data.bin", (dir_ / names_[2]).c_str(), true, &status, nullptr, 0));
    Pakvane::SFileHandle f = nullptr;
    // Starting from the middle archive gives a shorter chain, level 1 and then level 0.
    ASSERT_EQ(Pakvane::SFileOpenFileEx(opened_[1], "data.bin", nullptr, 0, &f, nullptr, -1), 1);
    EXPECT_TRUE(StreamOpenFileData(f, true, &status, nullptr, 0));
    Pakvane::SFileCloseFile(f);
    EXPECT_FALSE(StreamFileDataAnyArchive("absent.bin", true, &status, nullptr, 0));
}

TEST_F(DeltaFetchTest, AsynchronousFetchCallsBackOnceAfterTheLastLevel) {
    Start();
    std::atomic<bool> localAtRun{false};
    // The hook captures a local by reference. That holds because it runs before the event is set,
    // and the test waits for the event before it can return.
    auto* callback = new CountingCallback([&] { localAtRun = ChainLocal(); });
    callback->AddRef();
    ASSERT_TRUE(StreamFileDataAnyArchive("data.bin", false, nullptr, callback, 0));
    // After this Release the callback may already have deleted itself, so only the static results
    // are used from here on.
    callback->Release();
    ASSERT_TRUE(done_.WaitTimeout(120000));
    // The event shows only that the callback ran once. Draining the queue first gives a second run
    // the chance to show up in the count.
    DrainStreamingQueue();
    EXPECT_EQ(CountingCallback::runs.load(), 1);
    EXPECT_TRUE(CountingCallback::lastSuccess.load());
    EXPECT_TRUE(localAtRun.load());
    EXPECT_EQ(ReadNewest(), versions_[2]);
}

TEST_F(DeltaFetchTest, ABrokenChainFailsEitherWay) {
    // Levels 2 and 1 can be fetched, but the source of level 1 is in no lower archive, so the walk
    // fails at its last step.
    Start(true);
    RangeResult status;
    EXPECT_FALSE(StreamFileDataAnyArchive("data.bin", true, &status, nullptr, 0));

    auto* callback = new CountingCallback(nullptr);
    callback->AddRef();
    // The call still returns true, because the first level's request starts normally. The break is
    // found two completions later and reaches the test only through the callback.
    ASSERT_TRUE(StreamFileDataAnyArchive("data.bin", false, nullptr, callback, 0));
    callback->Release();
    ASSERT_TRUE(done_.WaitTimeout(120000));
    DrainStreamingQueue();
    EXPECT_EQ(CountingCallback::runs.load(), 1);
    EXPECT_FALSE(CountingCallback::lastSuccess.load());
}

}  // namespace
}  // namespace Vexmoor::Streaming
