// A finished patcher run keeps none of its archives open, although the patcher object lives on
// (its owner shuts streaming down after the run, which frees the streamed files' handles).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Agent/Patcher/Patcher.h"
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

// Remembers only how the run ended, a later ending replacing an earlier one. ended_ has no lock,
// so it is read only after Wait has returned.
class Ends : public UpdateListener {
public:
    void OnError(int32_t, int32_t code) override { ended_ = "error " + std::to_string(code); }
    void OnImpediment(int32_t, int32_t) override {}
    void OnProgress(int32_t, int32_t, int64_t) override {}
    void OnInitialized(int32_t, const std::vector<int64_t>&, double) override {}
    void OnSectionComplete(int32_t, int32_t) override {}
    void OnComplete(int32_t) override { ended_ = "complete"; }
    std::string ended_;
};

TEST(PatcherReleaseTest, AFinishedRunLeavesNoArchiveOfItsSetOpen) {
    Vexmoor::Streaming::ClearManifest(Vexmoor::Streaming::GetManifest());
    Testing::TempFolder dir;
    Vexmoor::Jobs::RefPtr<Product> product(new Product("uid"));
    product->ApplyConfiguration(AgentTest::ParseObject(
        R"({"install_dir": ")" + dir.path() +
        R"(", "data_dir": "Data", "product": "T2", "current_version": 1300, "update_identifier": "patch",
        "update_regex": "^(?P<prefix>[a-z]+)-(?:(?P<dataset>[A-Za-z]+)-)?(?P<build>\\d+)\\.pkv$"})"));
    std::string manifest =
        "version=2\nfile=base.PKV\n\tsize=100\n\tflags=0\nfile=patch-base-1200.PKV\n\tsize=100\n\tflags=4\n";
    ASSERT_TRUE(Vexmoor::Streaming::ManifestInfo::ReadDirectFileFromBuffer(Vexmoor::Streaming::GetManifest(),
                                                                           manifest.data(), manifest.size()));
    const Testing::Bytes base = PkvFixture::Noise(2000, 4);
    Testing::Bytes next = base;
    // One byte differs between the two versions, so the patch turns base into a file of the same
    // size with other content.
    next[100] ^= 0x21;
    // The manifest above lists the patch as patch-base-1200.PKV, while on disk it lies in the
    // folder base as patch-1200.PKV.
    const std::string basePath = dir / "Data/base.PKV", patchPath = dir / "Data/base/patch-1200.PKV";
    ASSERT_TRUE(Testing::WriteArchive(basePath, {{"data.bin", base}}));
    ASSERT_TRUE(
        Testing::WriteArchive(patchPath, {{"(patch_metadata)", Testing::BytesOf("base")},
                                          {"data.bin", PkvFixture::DeltaPatch(base, next), 0x00100000}}));

    Ends ends;
    Vexmoor::Jobs::RefPtr<Patcher> patcher(new Patcher(product.get()));
    patcher->SetSource(4);
    patcher->SetThresholds({0, 1});
    patcher->AddUpdateListener(&ends);
    ASSERT_TRUE(patcher->Start());
    // The division rounds down, so the added 1 covers a partial last piece: 1000 bytes give 15 + 1
    // = 16 pieces, numbered 0 to 15.
    const int32_t pieces = int32_t(std::filesystem::file_size(patchPath) / 64 + 1);
    patcher->OnFileList({{0, pieces - 1, patchPath}}, 64);
    patcher->OnCheckingStarted();
    patcher->OnPieceCompleted(0, true);
    ASSERT_TRUE(patcher->Wait());
    // Checked first because a run that broke off early might have opened nothing, and the loop
    // below would then prove little.
    ASSERT_EQ(ends.ended_, "complete");
    // The patcher is still referenced here, so the archives must have been closed by the run
    // itself and not by the patcher's destruction. The third path is the cache archive; 0 means
    // that no open archive has that path.
    for (const std::string& path : {basePath, patchPath, dir / "Data/Cache/base/patch-base-1200.PKV"})
        EXPECT_EQ(P::SFileFindOpenArchive(path.c_str(), ""), 0u) << path;
    // Released before the manifest is cleared, and while ends, which it knows by a bare pointer,
    // is still alive.
    patcher = nullptr;
    Vexmoor::Streaming::ClearManifest(Vexmoor::Streaming::GetManifest());
}

}  // namespace
}  // namespace Agent
