// A patcher run from its start to its end: what lets it begin, and what it leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Agent/Patcher/Patcher.h"
#include "Agent/Patcher/testdata/BasePatchProduct.h"
#include "Agent/Patcher/testdata/PatcherFixtures.h"
#include "Agent/Products/Product.h"
#include "Agent/Testing/JsonText.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/testdata/PatchFixtures.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "Packages/Streaming/ManifestLoad.h"

namespace Agent {
namespace {

namespace P = Vexmoor::Pakvane;

class Ends : public UpdateListener {
public:
    void OnError(int32_t, int32_t code) override { End("error " + std::to_string(code)); }
    void OnImpediment(int32_t, int32_t) override {}
    void OnProgress(int32_t, int32_t, int64_t) override {}
    void OnInitialized(int32_t, const std::vector<int64_t>&, double) override {}
    void OnSectionComplete(int32_t, int32_t) override {}
    void OnComplete(int32_t) override { End("complete"); }
    // How the run ended; empty when it did not within a generous bound.
    std::string WaitEnded() {
        std::unique_lock<std::mutex> hold(mutex_);
        signal_.wait_for(hold, std::chrono::seconds(60), [this] { return !ended_.empty(); });
        return ended_;
    }

private:
    void End(const std::string& how) {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            ended_ = how;
        }
        signal_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable signal_;
    std::string ended_;
};

// A product of one base archive and a patch archive of build 1200 over it.
class PatcherRunTest : public testing::Test {
protected:
    void SetUp() override {
        Vexmoor::Streaming::ClearManifest(Vexmoor::Streaming::GetManifest());
        product_ = Testing::NewBasePatchProduct(dir_.path());
        ASSERT_TRUE(Testing::ListBaseAndPatchArchives());
        const Testing::Bytes base = PkvFixture::Noise(2000, 4);
        next_ = base;
        next_[100] ^= 0x21;
        ASSERT_TRUE(Testing::WriteArchive(basePath_, {{"data.bin", base}}));
        ASSERT_TRUE(Testing::WriteArchive(patchPath_,
                                          {{"(patch_metadata)", Testing::BytesOf("base")},
                                           {"data.bin", PkvFixture::DeltaPatch(base, next_), 0x00100000}}));
        patcher_ = new Patcher(product_.get());
        patcher_->SetSource(4);
        patcher_->SetThresholds({0, 1});
        patcher_->AddUpdateListener(&ends_);
        ASSERT_TRUE(patcher_->Start());
        patcher_->OnFileList({{0, Pieces() - 1, patchPath_}}, 64);
    }
    void TearDown() override {
        if (patcher_) {
            patcher_->Cancel();
            patcher_->Wait();
        }
        patcher_ = nullptr;
        Vexmoor::Streaming::ClearManifest(Vexmoor::Streaming::GetManifest());
    }
    int32_t Pieces() const { return int32_t(std::filesystem::file_size(patchPath_) / 64 + 1); }
    std::string CachePath() const { return dir_ / "Data/Cache/base/patch-base-1200.PKV"; }

    Testing::TempFolder dir_;
    Vexmoor::Jobs::RefPtr<Product> product_;
    Vexmoor::Jobs::RefPtr<Patcher> patcher_;
    Ends ends_;
    Testing::Bytes next_;
    std::string basePath_ = dir_ / "Data/base.PKV", patchPath_ = dir_ / "Data/base/patch-1200.PKV";
};

// The patcher object outlives its run (its owner shuts streaming down meanwhile, which frees the
// streamed files' handles), so the run must leave none of its archives open.
TEST_F(PatcherRunTest, AFinishedRunLeavesNoArchiveOfItsSetOpen) {
    patcher_->OnCheckingStarted();
    patcher_->OnPieceCompleted(0, true);
    ASSERT_EQ(ends_.WaitEnded(), "complete");
    ASSERT_TRUE(patcher_->Wait());
    for (const std::string& path : {basePath_, patchPath_, CachePath()})
        EXPECT_EQ(P::SFileFindOpenArchive(path.c_str(), ""), 0u) << path;
}

// A download whose files were whole when it was added (an update resumed after the download had
// ended) sends neither the check nor priorities, only its completion: the run still goes ahead.
TEST_F(PatcherRunTest, ADownloadFoundWholeAtItsStartIsPatched) {
    patcher_->OnFinished();
    patcher_->OnPieceCompleted(0, true);
    ASSERT_EQ(ends_.WaitEnded(), "complete");
    ASSERT_TRUE(patcher_->Wait());
    uint64_t cache = 0;
    ASSERT_TRUE(P::SFileOpenArchive(CachePath().c_str(), 0, 0, &cache));
    P::SFileHandle file = nullptr;
    ASSERT_TRUE(P::SFileOpenFile(cache, "data.bin", 0, &file));
    Testing::Bytes read(size_t(P::SFileGetFileSize(file)));
    uint32_t got = 0;
    EXPECT_TRUE(P::SFileReadFile(file, read.data(), uint32_t(read.size()), &got));
    P::SFileCloseFile(file);
    P::SFileCloseArchive(cache);
    EXPECT_EQ(read, next_);
}

}  // namespace
}  // namespace Agent
