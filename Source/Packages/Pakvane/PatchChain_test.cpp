/*
 * Checks how a file patched across several archives is judged local and how its chain of sources
 * is opened. Each test writes small archives into a temporary directory and opens them at rising
 * priorities, so that a patch finds its source in an archive of lower priority. Locality is faked:
 * the installed hook compares host files with g_remote, and a test makes a link remote by storing
 * that archive's host file there. Both the hook and g_remote are process-wide, which is why SetUp
 * resets them and TearDown removes the hook.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Packages/Pakvane/Detail/StreamingSeam.h"
#include "Packages/Pakvane/PatchEntries.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Pakvane/testdata/PatchFixtures.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"

namespace Vexmoor::Pakvane {
namespace {

using PkvFixture::Bytes;
constexpr uint32_t kPatchFlag = 0x00100000;

using PkvFixture::CopyPatch;
using PkvFixture::PatchEntry;

// Host files whose ranges count as missing.
const FileObject* g_remote[2] = {};
// The offsets are ignored, so a host file is remote as a whole; with both slots null every real
// host file is local.
bool LocalUnlessRemote(const FileObject* host, uint64_t, uint64_t) {
    return host != g_remote[0] && host != g_remote[1];
}

class PatchChainTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvchainXXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
        g_remote[0] = g_remote[1] = nullptr;
        Detail::SetRangeLocalHook(LocalUnlessRemote);
    }
    // Archives are closed before the directory that holds their files is removed.
    void TearDown() override {
        Detail::SetRangeLocalHook(nullptr);
        for (uint64_t h : opened_) SFileCloseArchive(h);
        std::filesystem::remove_all(dir_);
    }
    uint64_t Open(const PkvFixture::Archive& a, uint32_t priority) {
        const Bytes bytes = a.Build();
        const std::string p = dir_ + "/a" + std::to_string(opened_.size()) + ".pkv";
        // The stream is a temporary that is flushed and closed at the end of this statement,
        // before the archive is opened from the same path.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        uint64_t h = 0;
        EXPECT_TRUE(SFileOpenArchive(p.c_str(), priority, 0, &h));
        opened_.push_back(h);
        return h;
    }
    uint64_t Base(uint32_t priority = 1) {
        PkvFixture::Archive a;
        a.AddStored("data.bin", v1_);
        return Open(a, priority);
    }
    uint64_t Patch(const Bytes& from, const Bytes& to, uint32_t priority) {
        PkvFixture::Archive a;
        // The size recorded for the entry is that of the patched file, not of the stored patch: 50
        // for the step from v1_ to v2_.
        a.AddRaw({"data.bin", PatchEntry(CopyPatch(from, to)), uint32_t(to.size()),
                  PkvFixture::kExists | kPatchFlag});
        return Open(a, priority);
    }
    FileObject* Host(uint64_t h) { return GetArchivePtr(h, false)->hostFile; }
    std::string dir_;
    std::vector<uint64_t> opened_;
    const Bytes v1_ = Bytes(40, 'a'), v2_ = Bytes(50, 'b'), v3_ = Bytes(60, 'c');
};

TEST_F(PatchChainTest, EveryLinkMustBeLocal) {
    const uint64_t base = Base(1);
    const uint64_t middle = Patch(v1_, v2_, 2);
    const uint64_t top = Patch(v2_, v3_, 3);
    EXPECT_EQ(PatchChainIsLocal(0, "data.bin"), 1);
    const struct {
        const char* what;
        uint64_t remote;
        int32_t answer;
    } cases[] = {{"the base", base, 0}, {"the middle patch", middle, 0}, {"the top patch", top, 0}};
    for (const auto& c : cases) {
        // Overwriting the one slot leaves exactly one remote link in each round.
        g_remote[0] = Host(c.remote);
        EXPECT_EQ(PatchChainIsLocal(0, "data.bin"), c.answer) << c.what;
    }
    g_remote[0] = Host(top);
    // Asked in the middle archive, the top one is not part of the chain.
    EXPECT_EQ(PatchChainIsLocal(middle, "data.bin"), 1);
    EXPECT_EQ(PatchChainIsLocal(0, "missing"), -1);
    EXPECT_EQ(PatchChainIsLocal(0, nullptr), -1);
}

TEST_F(PatchChainTest, ABrokenChainIsNotLocal) {
    Patch(v1_, v2_, 2);  // no base below it
    EXPECT_EQ(PatchChainIsLocal(0, "data.bin"), 0);
}

TEST_F(PatchChainTest, FileDataLocalityFollowsThePatchChain) {
    const uint64_t base = Base(1);
    Patch(v1_, v2_, 2);
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(0, "data.bin", 0, &f));
    // Set by hand, so that the answers below do not depend on the open having set it.
    f->object->block.patchBit = 1;
    EXPECT_EQ(SFileIsFileDataLocal(f, false), 1);
    g_remote[0] = Host(base);
    EXPECT_EQ(SFileIsFileDataLocal(f, false), 0);
    // Skipping the chain: the file's own archive is not streamed.
    EXPECT_EQ(SFileIsFileDataLocal(f, true), 1);
    SFileCloseFile(f);
    EXPECT_EQ(SFileIsFileDataLocal(nullptr, false), 1);
}

TEST_F(PatchChainTest, SettingUpTheChain) {
    Base(1);
    Patch(v1_, v2_, 2);
    Patch(v2_, v3_, 3);
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(0, "data.bin", 0, &f));
    // Opening with flags 0 leaves the header unread unless the archive asks for it; this call
    // makes the delta record that SetUpPatchChain needs.
    ASSERT_TRUE(ReadAndInitializeMetadata(f->object));
    DeltaRecord* d = f->object->delta;
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(SetUpPatchChain(d, nullptr, true));
    ASSERT_NE(d->source, nullptr);
    ASSERT_NE(d->source->object->delta, nullptr);
    EXPECT_NE(d->source->object->delta->source, nullptr);  // the base, two levels down
    EXPECT_EQ(f->object->patchChainComplete, 1);
    SFileCloseFile(f);
}

TEST_F(PatchChainTest, AChainWithoutItsBaseIsIncomplete) {
    Patch(v1_, v2_, 2);
    Patch(v2_, v3_, 3);
    const struct { bool verify, complete; } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        // A new handle for each case: a record keeps the source it has opened, so a reused one
        // would carry the first case over into the second.
        SFileHandle f = nullptr;
        ASSERT_TRUE(SFileOpenFile(0, "data.bin", 0, &f));
        ASSERT_TRUE(ReadAndInitializeMetadata(f->object));
        DeltaRecord* d = f->object->delta;
        // Without verification only the first source is opened, and it exists.
        EXPECT_EQ(SetUpPatchChain(d, nullptr, c.verify), c.complete) << c.verify;
        EXPECT_EQ(f->object->patchChainComplete, c.complete ? 1 : 0);
        if (c.verify) {
            EXPECT_EQ(d->source, nullptr);  // the source that failed is closed
        }
        SFileCloseFile(f);
    }
    EXPECT_FALSE(SetUpPatchChain(nullptr, nullptr, true));
}

}  // namespace
}  // namespace Vexmoor::Pakvane
