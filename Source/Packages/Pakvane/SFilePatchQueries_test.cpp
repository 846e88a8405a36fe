// The patcher's queries against archives written by the library itself.
#include "Packages/Pakvane/SFilePatchQueries.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Pakvane/testdata/PatchFixtures.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"

namespace Vexmoor::Pakvane {
namespace {

using PkvFixture::Bytes;
constexpr uint32_t kPatchFile = 0x00100000;

class PatchQueriesTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvpatchqXXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
    }
    void TearDown() override {
        for (uint64_t h : opened_) SFileCloseArchive(h);
        std::filesystem::remove_all(dir_);
    }
    static bool Put(uint64_t h, const char* name, const Bytes& data, uint32_t flags = 0) {
        SFileHandle f = nullptr;
        if (!SFileCreateFile(h, name, uint32_t(data.size()), flags, &f)) return false;
        const bool ok = data.empty() || SFileWriteFile(f, data.data(), uint32_t(data.size()));
        return SFileCloseFile(f) && ok;
    }
    // Writes an archive through the library, then opens it again for reading.
    uint64_t Make(const std::string& name, const std::function<void(uint64_t)>& fill, int32_t chunk = 0) {
        const std::string path = dir_ + "/" + name;
        ArchiveCreateInfo info;
        info.chunkSize = chunk;
        uint64_t h = 0;
        EXPECT_TRUE(SFileCreateArchiveOnPath(path.c_str(), 0, 0, &h, &info));
        fill(h);
        EXPECT_TRUE(SFileCloseArchive(h));
        uint64_t r = 0;
        EXPECT_TRUE(SFileOpenArchive(path.c_str(), 0, 0x9C48, &r)) << name;
        opened_.push_back(r);
        return r;
    }
    std::string dir_;
    std::vector<uint64_t> opened_;
};

TEST_F(PatchQueriesTest, PatchMetadataAndPatchBits) {
    const Bytes source = PkvFixture::Noise(5000, 1);
    Bytes target = source;
    target[10] ^= 1;
    const Bytes patch = PkvFixture::DeltaPatch(source, target);
    const uint64_t plain =
        Make("plain.pkv", [&](uint64_t h) { ASSERT_TRUE(Put(h, "a.txt", Bytes(10, 'a'))); });
    const uint64_t patched = Make("patched.pkv", [&](uint64_t h) {
        ASSERT_TRUE(Put(h, "(patch_metadata)", Bytes({'e', 'n', 'U', 'S'})));
        ASSERT_TRUE(Put(h, "data.bin", patch, kPatchFile));
    });
    std::string text = "left over";
    EXPECT_FALSE(SFileGetArchivePatchMetadata(plain, &text));
    EXPECT_EQ(text, "");
    ASSERT_TRUE(SFileGetArchivePatchMetadata(patched, &text));
    EXPECT_EQ(text, "enUS");
    ASSERT_TRUE(SFileGetArchivePatchMetadata(patched, &text));  // kept by the archive
    EXPECT_EQ(text, "enUS");
    EXPECT_FALSE(SFileIsPatchArchive(plain));
    EXPECT_TRUE(SFileIsPatchArchive(patched));
    EXPECT_FALSE(SFileIsPatchArchive(0x1234));
    EXPECT_FALSE(SFileGetArchivePatchMetadata(0x1234, &text));
}

TEST_F(PatchQueriesTest, DeleteMarkerFlagAndExtent) {
    const uint64_t h = Make(
        "chunked.pkv", [&](uint64_t a) { ASSERT_TRUE(Put(a, "big.bin", PkvFixture::Noise(10000, 2))); },
        4096);
    SFileHandle f = nullptr;
    ASSERT_EQ(SFileOpenFileEx(h, "big.bin", nullptr, 0, &f, nullptr, -1), 1);
    EXPECT_FALSE(SFileIsDeleteMarker(f));
    const int64_t stored = SFileGetFileCompressedSize(f);
    // Three started chunks of 4096 bytes keep a 16-byte MD5 record each.
    EXPECT_EQ(SFileGetFileExtent(f), stored + 16 * ((stored + 4095) / 4096));
    f->object->block.flags |= kBlockDeleteMarker;
    EXPECT_TRUE(SFileIsDeleteMarker(f));
    f->object->block.flags &= ~kBlockDeleteMarker;
    SFileCloseFile(f);
    EXPECT_FALSE(SFileIsDeleteMarker(nullptr));
    EXPECT_EQ(SFileGetFileExtent(nullptr), -1);

    const uint64_t plain =
        Make("flat.pkv", [&](uint64_t a) { ASSERT_TRUE(Put(a, "x.bin", Bytes(3000, 'x'))); });
    ASSERT_EQ(SFileOpenFileEx(plain, "x.bin", nullptr, 0, &f, nullptr, -1), 1);
    EXPECT_EQ(SFileGetFileExtent(f), SFileGetFileCompressedSize(f));
    SFileCloseFile(f);
}

}  // namespace
}  // namespace Vexmoor::Pakvane
