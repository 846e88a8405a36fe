#include "Packages/Pakvane/PatchEntries.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/testdata/PatchFixtures.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"

namespace Vexmoor::Pakvane {
namespace {

using PkvFixture::Bytes;
constexpr uint32_t kPatchFlag = 0x00100000;

using PkvFixture::CopyPatch;
using PkvFixture::PatchEntry;

class PatchTest : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pkvpatchXXXXXX";
        dir_ = mkdtemp(tmpl);
        Detail::ClearErrorChain();
    }
    void TearDown() override {
        for (uint64_t h : opened_) SFileCloseArchive(h);
        std::filesystem::remove_all(dir_);
    }
    uint64_t Open(const Bytes& bytes, uint32_t priority) {
        std::string p = dir_ + "/a" + std::to_string(opened_.size()) + ".pkv";
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        uint64_t h = 0;
        EXPECT_TRUE(SFileOpenArchive(p.c_str(), priority, 0, &h));
        opened_.push_back(h);
        return h;
    }
    // The source archive at priority `sourcePriority`, the patch archive at `patchPriority`.
    void Setup(const Bytes& entry, uint32_t patchPriority = 2, uint32_t sourcePriority = 1,
               uint32_t chunk = 0) {
        PkvFixture::Archive src;
        src.AddStored("data.bin", source_);
        Open(src.Build(), sourcePriority);
        PkvFixture::Options o;
        if (chunk) {
            o.version = 3;
            o.md5ChunkSize = chunk;
        }
        PkvFixture::Archive patch(o);
        patch.AddRaw({"data.bin", entry, uint32_t(target_.size()), PkvFixture::kExists | kPatchFlag});
        patchArchive_ = Open(patch.Build(), patchPriority);
    }
    // Reads the patched file; empty when the read fails.
    Bytes Read(uint64_t handle = 0) {
        SFileHandle f = nullptr;
        if (!SFileOpenFileEx(handle, "data.bin", nullptr, 0, &f, nullptr, -1)) return {};
        Bytes out(size_t(std::max<int64_t>(SFileGetFileSize(f), 0)));
        uint32_t got = 0;
        bool ok = SFileReadFile(f, out.data(), uint32_t(out.size()), &got);
        SFileCloseFile(f);
        return ok ? out : Bytes();
    }
    bool Chained(const char* message) { return Detail::ErrorChainHasMessage(message); }
    std::string dir_;
    std::vector<uint64_t> opened_;
    uint64_t patchArchive_ = 0;
    Bytes source_ = Bytes(3000, 's');
    Bytes target_ = Bytes(4500, 't');
};

TEST_F(PatchTest, EntryReadsAsThePatchedSource) {
    Setup(PatchEntry(CopyPatch(source_, target_)));
    SFileHandle f = nullptr;
    ASSERT_EQ(SFileOpenFileEx(0, "data.bin", nullptr, 0, &f, nullptr, -1), 1);
    EXPECT_EQ(SFileGetFileSize(f), int64_t(target_.size()));
    Bytes part(100);
    uint32_t got = 0;
    ASSERT_TRUE(SFileReadFileAt(f, part.data(), 4450, 100, &got));
    EXPECT_EQ(got, 50u);
    ASSERT_TRUE(f->object->delta);
    EXPECT_TRUE(f->object->delta->source);  // the source file is open
    SFileCloseFile(f);
    EXPECT_EQ(Read(), target_);
}

TEST_F(PatchTest, EntriesWithChunkMd5sAreCheckedToo) {
    Setup(PatchEntry(CopyPatch(source_, target_)), 2, 1, 1024);
    EXPECT_EQ(Read(), target_);
}

TEST_F(PatchTest, BrokenHeadersMakeEveryReadFail) {
    struct {
        const char* what;
        Bytes entry;
        std::vector<const char*> messages;
    } cases[] = {
        {"seven bytes", Bytes(7, 0), {"ReadAndInitializeMetadata - read incomplete 7"}},
        {"wrong flags",
         PatchEntry(CopyPatch(source_, target_), 0x40000000),
         {"ReadAndInitializeMetadata - meta corrupted 0 1073741824"}},
        {"length byte 2 set",
         [&] {
             Bytes e = PatchEntry(CopyPatch(source_, target_));
             e[2] = 1;
             return e;
         }(),
         {"ReadAndInitializeMetadata - meta corrupted 1 -2147483648"}},
        {"no patch data",
         PatchEntry(CopyPatch(source_, target_), 0x80000000, 0),
         {"AdjustHandleBlockEntry - m_deltaSize is 0", "delta_open - error and close"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint64_t h : opened_) SFileCloseArchive(h);
        opened_.clear();
        Detail::ClearErrorChain();
        Setup(c.entry);
        SFileHandle f = nullptr;
        ASSERT_EQ(SFileOpenFileEx(0, "data.bin", nullptr, 0, &f, nullptr, -1), 1);
        Bytes buf(100);
        uint32_t got = 0;
        EXPECT_FALSE(SFileReadFileAt(f, buf.data(), 0, 100, &got));
        EXPECT_FALSE(SFileReadFileAt(f, buf.data(), 0, 100, &got));
        for (const char* m : c.messages) EXPECT_TRUE(Chained(m)) << m;
        SFileCloseFile(f);
    }
}

TEST_F(PatchTest, SourceIsLookedForOnlyInLaterArchives) {
    Setup(PatchEntry(CopyPatch(source_, target_)), 1, 2);  // the source archive ranks higher
    EXPECT_TRUE(Read(patchArchive_).empty());
    EXPECT_TRUE(Chained("OpenSrcFile - fail to open "));
}

TEST_F(PatchTest, SourceThatDoesNotMatchThePatchFails) {
    Bytes other = source_;
    other[0] = 'x';
    Setup(PatchEntry(CopyPatch(other, target_)));
    EXPECT_TRUE(Read().empty());
}

TEST(PatchRecord, AdjustingMovesPastTheHeader) {
    FileObject f;
    f.block.dataPosition = 4096;
    f.block.storedSize = 1000;
    f.block.fileSize = 1000;
    PatchHeaderValues header;
    header.deltaSize = 5000;
    ASSERT_TRUE(CreateDeltaRecord(&f, &header));
    EXPECT_EQ(f.block.fileSize, 5000u);
    EXPECT_EQ(f.block.storedSize, 972u);
    EXPECT_EQ(f.block.dataPosition, 4096u + 28);
    EXPECT_EQ(f.delta->savedDataPosition, 4096u);
    EXPECT_EQ(f.delta->m_deltaSize, 5000u);
    delete f.delta;
    f.delta = nullptr;
}

}  // namespace
}  // namespace Vexmoor::Pakvane
