#include "Agent/Patcher/Patcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Agent/Log/LogFolder.h"
#include "Agent/Patcher/testdata/BasePatchProduct.h"
#include "Agent/Patcher/testdata/PatcherFixtures.h"
#include "Agent/Products/Product.h"
#include "Agent/Testing/JsonText.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileExtent.h"
#include "Packages/Pakvane/testdata/PatchFixtures.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "Packages/Streaming/ManifestLoad.h"

namespace Agent {
namespace {

namespace P = Vexmoor::Pakvane;
using Testing::ArchiveEntry;
using Testing::Bytes;
using Testing::BytesOf;

constexpr int32_t kSource = 2;
constexpr int32_t kPieceSize = 64;

// What the patcher told its listener, one line per notification.
class Recorder : public UpdateListener {
public:
    void OnError(int32_t source, int32_t code) override { Add("error " + Pair(source, code)); }
    void OnImpediment(int32_t source, int32_t code) override { Add("impediment " + Pair(source, code)); }
    void OnProgress(int32_t source, int32_t section, int64_t done) override {
        Add("progress " + Pair(source, section) + " " + std::to_string(done));
    }
    void OnInitialized(int32_t source, const std::vector<int64_t>& totals, double) override {
        std::string line = "initialized " + std::to_string(source);
        for (const int64_t total : totals) line += " " + std::to_string(total);
        Add(line);
    }
    void OnSectionComplete(int32_t source, int32_t section) override {
        Add("section " + Pair(source, section));
    }
    void OnComplete(int32_t source) override { Add("complete " + std::to_string(source)); }

    // Waits (generously) until a line starting with the text was recorded.
    bool WaitFor(const std::string& prefix, size_t count = 1) {
        std::unique_lock<std::mutex> hold(mutex_);
        return signal_.wait_for(hold, std::chrono::seconds(60), [&] { return Count(prefix) >= count; });
    }
    size_t CountOf(const std::string& prefix) {
        std::lock_guard<std::mutex> hold(mutex_);
        return Count(prefix);
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(mutex_);
        lines_.clear();
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> hold(mutex_);
        return lines_;
    }
    std::string Text() {
        std::string text;
        for (const std::string& line : Lines()) text += line + "\n";
        return text;
    }

private:
    static std::string Pair(int32_t a, int32_t b) { return std::to_string(a) + " " + std::to_string(b); }
    size_t Count(const std::string& prefix) const {
        size_t count = 0;
        for (const std::string& line : lines_) count += line.compare(0, prefix.size(), prefix) == 0;
        return count;
    }
    void Add(const std::string& line) {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            lines_.push_back(line);
        }
        signal_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable signal_;
    std::vector<std::string> lines_;
};

Scoped<PriorityInfo> Info(std::vector<int32_t> words, int32_t levels) {
    auto record = std::make_unique<Shared::BitTorrent::PieceBucketRecord>();
    record->words = std::move(words);
    record->number = levels;
    return Scoped<PriorityInfo>(new PriorityInfo(std::move(record)));
}

class PatchApplicationTest : public testing::Test {
protected:
    void SetUp() override { Vexmoor::Streaming::ClearManifest(Vexmoor::Streaming::GetManifest()); }
    void TearDown() override {
        if (patcher_) {
            patcher_->Cancel();
            patcher_->Wait();
            patcher_ = nullptr;
        }
        Vexmoor::Streaming::ClearManifest(Vexmoor::Streaming::GetManifest());
    }

    // A product whose loose files come from "Data/loose.PKV", listed in the manifest.
    void MakeProduct(const std::vector<ArchiveEntry>& files,
                     const std::vector<std::string>& items = {"loose.PKV"}) {
        Vexmoor::Streaming::ClearManifest(Vexmoor::Streaming::GetManifest());
        product_ = new Product("uid");
        product_->ApplyConfiguration(AgentTest::ParseObject(R"({"install_dir": ")" + dir_.path() +
                                                            R"(", "data_dir": "Data", "product": "T2",
                "current_version": 1300})"));
        std::string text = "version=2\n";
        for (const std::string& item : items) text += "file=" + item + "\n\tsize=100\n\tflags=16\n";
        ASSERT_TRUE(Vexmoor::Streaming::ManifestInfo::ReadDirectFileFromBuffer(
            Vexmoor::Streaming::GetManifest(), text.data(), text.size()));
        ASSERT_TRUE(Testing::WriteArchive(ArchivePath(), files));
        pieces_ = int32_t((std::filesystem::file_size(ArchivePath()) + kPieceSize - 1) / kPieceSize);
    }
    std::string ArchivePath() const { return dir_.path() + "/Data/loose.PKV"; }
    LooseFilePatcher& Start(std::vector<int32_t> thresholds = {0, 1}, bool verifyOnly = false,
                            std::function<void()> updateNeeded = {}) {
        auto* patcher = new LooseFilePatcher(product_.get());
        patcher_ = patcher;
        patcher->SetVerifyOnly(verifyOnly);
        if (updateNeeded) patcher->SetUpdateNeededCallback(std::move(updateNeeded));
        patcher->SetSource(kSource);
        patcher->SetThresholds(thresholds);
        patcher->AddUpdateListener(&recorder_);
        EXPECT_TRUE(patcher->Start());
        return *patcher;
    }
    // The engine's first notifications: the torrent's files, then the check begins.
    void Ready() {
        patcher_->OnFileList({{0, pieces_ - 1, ArchivePath()}}, kPieceSize);
        patcher_->OnCheckingStarted();
    }
    void Priorities(int32_t word) {
        patcher_->OnPriorities(Info(std::vector<int32_t>(size_t(pieces_), word), 1));
    }
    void Ends() {
        ASSERT_TRUE(patcher_->Wait());
        ASSERT_TRUE(patcher_->HasFinished());
    }
    Bytes Loose(const std::string& name) { return Testing::ReadBytes(dir_ / name); }

    Testing::TempFolder dir_;
    Vexmoor::Jobs::RefPtr<Product> product_;
    Vexmoor::Jobs::RefPtr<LooseFilePatcher> patcher_;
    Recorder recorder_;
    int32_t pieces_ = 0;
};

const std::vector<ArchiveEntry> kFiles = {
    {"a.txt", BytesOf("first file")}, {"dir/b.txt", BytesOf("second file")}, {"c.bin", Bytes(300, 7)}};

TEST_F(PatchApplicationTest, FilesAreWrittenAsTheirPiecesArrive) {
    AgentTest::ScopedLogFolder logs;
    MakeProduct(kFiles);
    Start();
    Ready();
    Priorities(0);  // everything missing, all at level 0
    ASSERT_TRUE(recorder_.WaitFor("initialized"));
    EXPECT_EQ(recorder_.Lines()[0], "initialized 2 3 0 0");
    EXPECT_EQ(recorder_.CountOf("section 2 0"), 0u);
    for (int32_t piece = 0; piece < pieces_; ++piece) patcher_->OnPieceCompleted(piece, false);
    ASSERT_TRUE(recorder_.WaitFor("complete")) << recorder_.Text();
    Ends();
    EXPECT_EQ(Loose("a.txt"), BytesOf("first file"));
    EXPECT_EQ(Loose("dir/b.txt"), BytesOf("second file"));
    EXPECT_EQ(Loose("c.bin"), Bytes(300, 7));
    EXPECT_EQ(recorder_.CountOf("section 2 0"), 1u);
    EXPECT_EQ(recorder_.CountOf("error"), 0u);
    EXPECT_EQ(recorder_.Lines().back(), "complete 2");
    std::ifstream in(logs.Path() + "/Logs/AgentUpdate-" + GetLogTimestamp() + ".log");
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_NE(log.str().find("PatchApplication piece completed ("), std::string::npos);
}

TEST_F(PatchApplicationTest, DownloadCompletionReleasesWhatStillWaits) {
    MakeProduct(kFiles);
    Start();
    Ready();
    Priorities(0);
    ASSERT_TRUE(recorder_.WaitFor("initialized"));
    patcher_->OnPieceCompleted(0, true);
    ASSERT_TRUE(recorder_.WaitFor("complete")) << recorder_.Text();
    Ends();
    EXPECT_EQ(Loose("c.bin"), Bytes(300, 7));
}

TEST_F(PatchApplicationTest, EveryPiecePresentCompletesWithoutPieceNotices) {
    MakeProduct(kFiles);
    Start();
    Ready();
    Priorities(1);
    ASSERT_TRUE(recorder_.WaitFor("complete")) << recorder_.Text();
    Ends();
    EXPECT_EQ(recorder_.CountOf("section 2 0"), 1u);
    EXPECT_EQ(Loose("dir/b.txt"), BytesOf("second file"));
}

TEST_F(PatchApplicationTest, AFinishedTorrentWithoutPrioritiesIsStillApplied) {
    MakeProduct(kFiles);
    Start();
    Ready();
    patcher_->OnPieceCompleted(0, true);
    ASSERT_TRUE(recorder_.WaitFor("complete")) << recorder_.Text();
    Ends();
    EXPECT_EQ(Loose("a.txt"), BytesOf("first file"));
}

TEST_F(PatchApplicationTest, NewThresholdsResendTheTotals) {
    // Two levels: the first half of the pieces at level 0, the rest at level 1.
    MakeProduct(kFiles);
    Start({0, 1});
    Ready();
    std::vector<int32_t> words(size_t(pieces_), 0);
    for (size_t p = size_t(pieces_) / 2; p < words.size(); ++p) words[p] = 2;
    patcher_->OnPriorities(Info(words, 2));
    ASSERT_TRUE(recorder_.WaitFor("initialized"));
    patcher_->SetThresholds({1, 2});
    ASSERT_TRUE(recorder_.WaitFor("initialized", 2)) << recorder_.Text();
    std::vector<std::string> initialized;
    for (const std::string& line : recorder_.Lines())
        if (line.rfind("initialized", 0) == 0) initialized.push_back(line);
    EXPECT_EQ(initialized[1], "initialized 2 3 0 0");
    EXPECT_NE(initialized[0], initialized[1]);
    patcher_->OnPieceCompleted(0, true);
    ASSERT_TRUE(recorder_.WaitFor("complete")) << recorder_.Text();
}

TEST_F(PatchApplicationTest, ACancelInAnyWaitEndsWithoutCompletion) {
    enum Stage { kBeforeReady, kBeforePriorities, kWaitingForPieces };
    for (const Stage stage : {kBeforeReady, kBeforePriorities, kWaitingForPieces}) {
        SCOPED_TRACE(stage);
        recorder_.Clear();
        MakeProduct(kFiles);
        Start();
        if (stage != kBeforeReady) Ready();
        if (stage == kBeforePriorities)
            // The run has opened the archive once it waits for the priorities (or soon will).
            for (int i = 0; i < 60000 && P::SFileFindOpenArchive(ArchivePath().c_str(), "") == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (stage == kWaitingForPieces) {
            Priorities(0);
            ASSERT_TRUE(recorder_.WaitFor("initialized"));
        }
        patcher_->Cancel();
        Ends();
        EXPECT_EQ(recorder_.CountOf("complete"), 0u) << recorder_.Text();
        EXPECT_EQ(recorder_.CountOf("error"), 0u) << recorder_.Text();
        if (stage == kBeforeReady) {
            EXPECT_TRUE(recorder_.Lines().empty());
            EXPECT_EQ(P::SFileFindOpenArchive(ArchivePath().c_str(), ""), 0u);
        }
        EXPECT_FALSE(std::filesystem::exists(dir_ / "a.txt"));
        patcher_ = nullptr;
        std::filesystem::remove_all(dir_ / "Data");
    }
}

TEST_F(PatchApplicationTest, AnArchiveThatFailsToOpenEndsWith2111) {
    MakeProduct(kFiles, {"loose.PKV", "missing.PKV"});
    Start();
    Ready();
    ASSERT_TRUE(recorder_.WaitFor("error")) << recorder_.Text();
    Ends();
    EXPECT_EQ(recorder_.Lines(), std::vector<std::string>{"error 2 2111"});
}

TEST_F(PatchApplicationTest, AFileThatCannotBeWrittenEndsWith2600) {
    MakeProduct(kFiles);
    Testing::WriteBytes(dir_ / "dir", BytesOf("a file where the folder belongs"));
    Start();
    Ready();
    Priorities(1);
    ASSERT_TRUE(recorder_.WaitFor("error")) << recorder_.Text();
    Ends();
    EXPECT_EQ(recorder_.Lines().back(), "error 2 2600");
    EXPECT_EQ(recorder_.CountOf("complete"), 0u);
    EXPECT_EQ(Loose("a.txt"), BytesOf("first file"));
}

TEST_F(PatchApplicationTest, VerifyOnlyTellsWhetherALooseFileDiffers) {
    for (const bool differ : {false, true}) {
        SCOPED_TRACE(differ ? "one differs" : "all match");
        recorder_.Clear();
        MakeProduct(kFiles);
        Testing::WriteBytes(dir_ / "a.txt", BytesOf("first file"));
        Testing::WriteBytes(dir_ / "dir/b.txt", BytesOf(differ ? "SECOND file" : "second file"));
        Testing::WriteBytes(dir_ / "c.bin", Bytes(300, 7));
        std::atomic<int> calls{0};
        Start({}, true, [&] { ++calls; });
        // No engine notifications: the verify walk needs none.
        ASSERT_TRUE(recorder_.WaitFor("complete")) << recorder_.Text();
        Ends();
        EXPECT_EQ(calls.load(), differ ? 1 : 0);
        EXPECT_EQ(recorder_.Lines().front(), "initialized 2 3");
        EXPECT_EQ(Loose("dir/b.txt"), BytesOf(differ ? "SECOND file" : "second file"));  // nothing written
        patcher_ = nullptr;
    }
}

// A patch archive over a base archive: the patched file lands in the data set's cache archive.
class CachePatchTest : public PatchApplicationTest {
protected:
    void MakePatchProduct() {
        base_ = PkvFixture::Noise(2000, 4);
        next_ = base_;
        next_[100] ^= 0x21;
        next_[1500] ^= 0x42;
        product_ = Testing::NewBasePatchProduct(dir_.path());
        ASSERT_TRUE(Testing::ListBaseAndPatchArchives());
        ASSERT_TRUE(Testing::WriteArchive(dir_ / "Data/base.PKV",
                                          {{"data.bin", base_}, {"same.txt", BytesOf("same")}}));
        ASSERT_TRUE(Testing::WriteArchive(patchPath_,
                                          {{"(patch_metadata)", BytesOf("base")},
                                           {"data.bin", PkvFixture::DeltaPatch(base_, next_), 0x00100000}}));
    }
    // Flips a byte in the middle of the patch's stored data, as a piece damaged on the seeder.
    void DamagePatch() {
        uint64_t archive = 0;
        ASSERT_TRUE(P::SFileOpenArchive(patchPath_.c_str(), 0, 0, &archive));
        P::SFileHandle file = nullptr;
        ASSERT_TRUE(P::SFileOpenFile(archive, "data.bin", 0, &file));
        P::ArchiveFileExtent extent;
        ASSERT_TRUE(P::SFileGetArchiveFileExtent(file, &extent));
        P::SFileCloseFile(file);
        P::SFileCloseArchive(archive);
        Bytes bytes = Testing::ReadBytes(patchPath_);
        bytes[size_t(extent.dataOffset + extent.storedSize / 2)] ^= 0x5A;
        Testing::WriteBytes(patchPath_, bytes);
    }
    // Feeds every piece, last first, and waits for the run's end.
    void Run() {
        const int32_t pieces =
            int32_t((std::filesystem::file_size(patchPath_) + kPieceSize - 1) / kPieceSize);
        Vexmoor::Jobs::RefPtr<Patcher> patcher(new Patcher(product_.get()));
        patcher->SetSource(4);
        patcher->SetThresholds({0, 1});
        patcher->AddUpdateListener(&recorder_);
        ASSERT_TRUE(patcher->Start());
        patcher->OnFileList({{0, pieces - 1, patchPath_}}, kPieceSize);
        patcher->OnCheckingStarted();
        patcher->OnPriorities(Info(std::vector<int32_t>(size_t(pieces), 0), 1));
        ASSERT_TRUE(recorder_.WaitFor("initialized")) << recorder_.Text();
        EXPECT_EQ(recorder_.Lines()[0], "initialized 4 1 0 0");
        for (int32_t piece = pieces - 1; piece >= 0; --piece) patcher->OnPieceCompleted(piece, false);
        ASSERT_TRUE(patcher->Wait());
    }
    // The cache archive opens; the bytes of the name in it, or nothing.
    std::optional<Bytes> Cached(const char* name) {
        uint64_t cache = 0;
        EXPECT_TRUE(
            P::SFileOpenArchive((dir_ / "Data/Cache/base/patch-base-1200.PKV").c_str(), 0, 0, &cache));
        if (cache == 0) return std::nullopt;
        std::optional<Bytes> read;
        P::SFileHandle file = nullptr;
        if (P::SFileOpenFile(cache, name, 0, &file)) {
            read.emplace(size_t(P::SFileGetFileSize(file)));
            uint32_t got = 0;
            EXPECT_TRUE(P::SFileReadFile(file, read->data(), uint32_t(read->size()), &got));
            P::SFileCloseFile(file);
        }
        P::SFileCloseArchive(cache);
        return read;
    }

    Bytes base_, next_;
    std::string patchPath_ = dir_ / "Data/base/patch-1200.PKV";
};

TEST_F(CachePatchTest, APatchedFileIsWrittenIntoItsCacheArchive) {
    MakePatchProduct();
    Run();
    EXPECT_EQ(recorder_.Lines().back(), "complete 4") << recorder_.Text();
    EXPECT_EQ(recorder_.CountOf("section 4 0"), 1u);
    EXPECT_EQ(Cached("data.bin"), next_);
    EXPECT_EQ(Cached("same.txt"), std::nullopt);  // whole files need no copy
}

TEST_F(CachePatchTest, ADamagedPatchEndsWith2600AndLeavesNoCopy) {
    MakePatchProduct();
    DamagePatch();
    Run();
    EXPECT_EQ(recorder_.Lines().back(), "error 4 2600") << recorder_.Text();
    EXPECT_EQ(recorder_.CountOf("complete"), 0u);
    EXPECT_EQ(Cached("data.bin"), std::nullopt);
}

}  // namespace
}  // namespace Agent
