/*
 * Tests reading patch entries end to end, and the checks on their headers, sizes and sources. The
 * PatchTest fixture writes a source archive and a patch archive holding the same name, opens both
 * and compares what is read with target_. Failures are recognised by messages in the error chain,
 * which is cleared between cases so that an earlier message cannot satisfy a later one. The
 * PatchRecord tests call the record functions on hand-made objects without archives, and the
 * DeltaLayerOpen test runs the delta layer over a stub layer.
 */
#include "Packages/Pakvane/PatchEntries.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/testdata/PatchFixtures.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "System/Hash/MD5.h"

namespace Vexmoor::Pakvane {
namespace {

using PkvFixture::Bytes;
constexpr uint32_t kPatchFlag = 0x00100000;

using PkvFixture::CopyPatch;
using PkvFixture::PatchEntry;

class PatchTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvpatchXXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
        Detail::ClearErrorChain();
    }
    void TearDown() override {
        for (uint64_t h : opened_) SFileCloseArchive(h);
        std::filesystem::remove_all(dir_);
    }
    uint64_t Open(const Bytes& bytes, uint32_t priority) {
        // Numbered by the archives now open: a case that closes them and clears opened_ starts
        // again at a0 and overwrites the earlier files.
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
        // The source goes first, so it is opened_[0] and the patch opened_[1]. Only the patch
        // archive gets the chunk size; the source keeps the fixture's default options.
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
        // A failed size is clamped to 0; a negative value turned into size_t would ask for a huge
        // buffer.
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
    // Different in letter and length, so neither the source nor a truncated result can pass for
    // the target.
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
    // Reads over the end: 4450 + 100 lies 50 past the 4500 patched bytes, so the call succeeds
    // with 50.
    ASSERT_TRUE(SFileReadFileAt(f, part.data(), 4450, 100, &got));
    EXPECT_EQ(got, 50u);
    ASSERT_TRUE(f->object->delta);
    EXPECT_TRUE(f->object->delta->source);  // the source file is open
    SFileCloseFile(f);
    // Closing freed the delta record with its patched bytes, so this open goes through the header,
    // the source and the patch again.
    EXPECT_EQ(Read(), target_);
}

TEST_F(PatchTest, EntriesWithChunkMd5sAreCheckedToo) {
    Setup(PatchEntry(CopyPatch(source_, target_)), 2, 1, 1024);
    EXPECT_EQ(Read(), target_);
}

TEST_F(PatchTest, BrokenHeadersMakeEveryReadFail) {
    // The numbers in the messages are the raw fields: 0x40000000 prints as 1073741824, and
    // 0x80000000, printed signed, as -2147483648. The 4552 stored bytes are the 28 of the header
    // and 4524 of patch, which include the 4500 target bytes.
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
             // Byte 2 belongs to the header's length word: 28 becomes 65564 (28 + 65536).
             e[2] = 1;
             return e;
         }(),
         {"ReadAndInitializeMetadata - meta corrupted 1 -2147483648"}},
        {"no patch data",
         PatchEntry(CopyPatch(source_, target_), 0x80000000, 0),
         {"AdjustHandleBlockEntry - m_deltaSize is 0", "delta_open - InitializeDeltaData error",
          "delta_open - error and close"}},
        {"more patch data than stored",
         PatchEntry(CopyPatch(source_, target_), 0x80000000, 0xFFFFFFF0),
         {"AdjustHandleBlockEntry - m_deltaSize 4294967280 beyond stored 4552",
          "delta_open - InitializeDeltaData error", "delta_open - error and close"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint64_t h : opened_) SFileCloseArchive(h);
        opened_.clear();
        Detail::ClearErrorChain();
        Setup(c.entry);
        SFileHandle f = nullptr;
        // The open succeeds even with a broken header, which is read only at first use.
        ASSERT_EQ(SFileOpenFileEx(0, "data.bin", nullptr, 0, &f, nullptr, -1), 1);
        Bytes buf(100);
        uint32_t got = 0;
        EXPECT_FALSE(SFileReadFileAt(f, buf.data(), 0, 100, &got));
        // The second read must fail as well: either no record was made and the header is read
        // again, or the file was left on the failing stack.
        EXPECT_FALSE(SFileReadFileAt(f, buf.data(), 0, 100, &got));
        for (const char* m : c.messages) EXPECT_TRUE(Chained(m)) << m;
        SFileCloseFile(f);
    }
}

// What the patched-data callback was told, and whether the handle it got was alive.
struct PatchedCall {
    Bytes data;
    uint64_t size = 0;
    std::string name;
    uint64_t sourceArchive = 0;
    uint8_t md5[16] = {};
};
std::vector<PatchedCall> g_patchedCalls;

void RecordPatched(const void* data, uint64_t size, SFileHandle file, const uint8_t md5[16]) {
    PatchedCall c;
    c.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    c.size = size;
    c.name = SFileGetFileName(file);
    c.sourceArchive = SFileGetFileSourceArchive(file);
    std::memcpy(c.md5, md5, 16);
    g_patchedCalls.push_back(c);
}

TEST_F(PatchTest, PatchedDataIsToldOnceWithItsBytesAndDigest) {
    g_patchedCalls.clear();
    SFileSetPatchedDataCallback(&RecordPatched);
    Setup(PatchEntry(CopyPatch(source_, target_)));
    EXPECT_EQ(Read(), target_);
    // Removed before the first ASSERT, which could leave the test early and keep the callback
    // installed for later tests.
    SFileSetPatchedDataCallback(nullptr);
    // Read asks for the size and then for the bytes; both need the patched data, yet it is made
    // and told once per open file.
    ASSERT_EQ(g_patchedCalls.size(), 1u);
    const PatchedCall& c = g_patchedCalls[0];
    EXPECT_EQ(c.data, target_);
    EXPECT_EQ(c.size, target_.size());
    EXPECT_EQ(c.name, "data.bin");
    EXPECT_EQ(c.sourceArchive, patchArchive_);
    uint8_t expected[16];
    MD5Digest(target_.data(), target_.size(), expected);
    EXPECT_EQ(0, std::memcmp(c.md5, expected, 16));

    // Cleared, the next patched read tells nobody.
    g_patchedCalls.clear();
    EXPECT_EQ(Read(), target_);
    EXPECT_TRUE(g_patchedCalls.empty());
}

TEST_F(PatchTest, ArchiveUserValueIsKeptWithTheArchive) {
    Setup(PatchEntry(CopyPatch(source_, target_)));
    int marker = 0;
    EXPECT_EQ(SFileGetArchiveUserValue(patchArchive_), nullptr);
    EXPECT_TRUE(SFileSetArchiveUserValue(patchArchive_, &marker));
    EXPECT_EQ(SFileGetArchiveUserValue(patchArchive_), &marker);
    EXPECT_EQ(SFileGetArchiveUserValue(opened_[0]), nullptr);  // each archive has its own
    EXPECT_FALSE(SFileSetArchiveUserValue(0x7777, &marker));
    EXPECT_EQ(SFileGetArchiveUserValue(0x7777), nullptr);
    EXPECT_EQ(SFileGetArchiveUserValue(0), nullptr);
}

TEST_F(PatchTest, SourceIsLookedForOnlyInLaterArchives) {
    Setup(PatchEntry(CopyPatch(source_, target_)), 1, 2);  // the source archive ranks higher
    // Opened through the patch archive's own handle: with 0 the search would meet the plain copy
    // at priority 2 first and would not need the patch.
    EXPECT_TRUE(Read(patchArchive_).empty());
    EXPECT_TRUE(Chained("OpenSrcFile - fail to open "));
}

TEST_F(PatchTest, SourceThatDoesNotMatchThePatchFails) {
    Bytes other = source_;
    // One changed byte keeps the length at 3000, so the failure has to come from a check of the
    // source's content.
    other[0] = 'x';
    Setup(PatchEntry(CopyPatch(other, target_)));
    EXPECT_TRUE(Read().empty());
}

TEST(PatchRecord, AdjustingMovesPastTheHeader) {
    // The file has no owner, so the default sector size of 4096 counts: 5000 bytes make two
    // sectors, whose table of 12 bytes fits the 972 stored behind the header.
    FileObject f;
    f.block.dataPosition = 4096;
    f.block.storedSize = 1000;
    f.block.fileSize = 1000;
    f.block.flags = kBlockCompressZlib;  // 5000 bytes of patch data in two compressed sectors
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

TEST(PatchRecord, ClaimedPatchDataMustFitTheStoredBytes) {
    constexpr uint32_t kSingle = kBlockCompressZlib | kBlockSingleUnit;
    // storedSize counts the 28 header bytes, so 1028 leaves 1000. With sectors of 1 << 30 the
    // table needs only 8 bytes and fits the 16 stored, which leaves the expansion limit alone to
    // refuse 4 MiB.
    struct {
        const char* what;
        uint32_t flags;
        uint64_t storedSize;  // with the 28-byte header
        uint32_t deltaSize;
        uint32_t sectorSize;
        bool fits;
    } cases[] = {
        {"as stored, exactly the bytes behind the header", 0, 1028, 1000, 4096, true},
        {"as stored, one byte more", 0, 1028, 1001, 4096, false},
        {"as stored, a header and nothing else", 0, 28, 1, 4096, false},
        {"as stored, shorter than the header", 0, 10, 1, 4096, false},
        {"as stored, every byte the size field can claim", 0, 1028, UINT32_MAX, 4096, false},
        {"sectored, a table of three offsets for two sectors", kBlockCompressZlib, 28 + 12, 8192, 4096, true},
        {"sectored, a third sector without room for its offset", kBlockCompressZlib, 28 + 12, 8193, 4096,
         false},
        {"sectored, large sectors still bounded by expansion", kBlockCompressZlib, 28 + 16, 4 * 1024 * 1024,
         1u << 30, false},
        {"sectored, an archive without a sector size", kBlockCompressZlib, 1028, 10, 0, false},
        {"single unit within what a codec makes", kSingle, 28 + 100, 100 * 4096, 4096, true},
        {"single unit past what a codec makes", kSingle, 28 + 100, 100 * 4096 + 65537, 4096, false},
        {"single unit claiming 4 GiB of one stored byte", kSingle, 29, UINT32_MAX, 4096, false},
    };
    for (const auto& c : cases) {
        BlockEntry block;
        block.flags = c.flags;
        block.storedSize = c.storedSize;
        EXPECT_EQ(PatchDataFits(block, c.deltaSize, c.sectorSize), c.fits) << c.what;
    }
}

TEST_F(PatchTest, CompressedEntryReadsWithinItsClaim) {
    const Bytes patch = CopyPatch(source_, target_);
    Bytes entry = PatchEntry(Bytes());
    // PatchEntry was given no data, so the size field at offset 8 is filled in by hand, with the
    // unpacked length and not the compressed one.
    PkvFixture::Put32(entry, 8, uint32_t(patch.size()));
    PkvFixture::Append(entry, PkvFixture::SectoredFile(patch, {}));
    auto setUp = [&](const Bytes& e, uint32_t flags = kBlockCompressZlib) {
        for (uint64_t h : opened_) SFileCloseArchive(h);
        opened_.clear();
        Detail::ClearErrorChain();
        PkvFixture::Archive src;
        src.AddStored("data.bin", source_);
        Open(src.Build(), 1);
        PkvFixture::Archive archive;
        archive.AddRaw({"data.bin", e, uint32_t(target_.size()), PkvFixture::kExists | kPatchFlag | flags});
        Open(archive.Build(), 2);
    };
    setUp(entry);
    EXPECT_EQ(Read(), target_);
    // One compressed unit behind the header: it unpacks to the patch data, not to the file's size.
    Bytes single = PatchEntry(Bytes());
    PkvFixture::Put32(single, 8, uint32_t(patch.size()));
    PkvFixture::Append(single, PkvFixture::ZlibStored(patch));
    setUp(single, kBlockCompressZlib | kBlockSingleUnit);
    EXPECT_EQ(Read(), target_);

    // The same stored bytes claiming 2 GiB of patch data: half a million sectors whose
    // offsets cannot lie in them. The read fails before a buffer of that size is made.
    PkvFixture::Put32(entry, 8, 0x7FFFFFFF);
    // In sectors of 4096 the claim of 2147483647 makes 524288 of them, whose table would take
    // 2097156 bytes. The expansion limit refuses with the same message, so the test holds
    // whichever applies first.
    setUp(entry);
    SFileHandle f = nullptr;
    ASSERT_EQ(SFileOpenFileEx(0, "data.bin", nullptr, 0, &f, nullptr, -1), 1);
    Bytes buf(100);
    uint32_t got = 0;
    EXPECT_FALSE(SFileReadFileAt(f, buf.data(), 0, 100, &got));
    SFileCloseFile(f);
    const std::string refused =
        "AdjustHandleBlockEntry - m_deltaSize 2147483647 beyond stored " + std::to_string(entry.size());
    EXPECT_TRUE(Chained(refused.c_str()));
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A patch's target size is a claim: a read of a patch entry sizes nothing for
// the target before the patch's data is seen to make that much, and a target
// it does make but this process cannot hold fails the read. Run in a child
// whose address space lies far below the claim, where an allocation of it
// would end the child.
TEST_F(PatchTest, AClaimedTargetIsCheckedBeforeItIsAllocated) {
    constexpr uint32_t kClaim = 0x7FFFFFF0;
    const uint32_t crc = uint32_t(crc32(0, source_.data(), uInt(source_.size())));
    ::PatchTest::LegacyHeader copy;
    // The checksum and size are those of the real source, so the cases are not refused for a
    // source that does not match.
    copy.crc = crc;
    copy.sourceSize = uint32_t(source_.size());
    copy.targetSize = kClaim;
    // A difference of the claimed size made of extra bytes only, all of them in the zero tail the
    // packed runs leave out: a record of a few dozen bytes that does make the claim.
    ::PatchTest::LegacyHeader packed = copy;
    packed.type = 4;
    Bytes zeros = ::PatchTest::PackRleTrimmed(::PatchTest::Bsdiff({{0, kClaim, 0}}, {}, {}, kClaim), 24);
    // The first word is set to the full length, counting the zero tail that the packed runs leave
    // out. The sum is formed in 64 bits and comes to 2147483700, which still fits the 32-bit
    // field.
    PkvFixture::Put32(zeros, 0, uint32_t(32 + 12 + uint64_t(kClaim) + 24));
    const struct {
        const char* what;
        Bytes patch;
        const char* message;
    } cases[] = {
        {"a copy that carries ten bytes", ::PatchTest::Legacy(copy, Bytes(10, 'c')),
         "EnsureApplied - patch cannot make its target 2147483632"},
        {"a packed difference of zeros", ::PatchTest::Legacy(packed, zeros),
         "EnsureApplied - no room for 2147483632 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint64_t h : opened_) SFileCloseArchive(h);
        opened_.clear();
        Setup(PatchEntry(c.patch));
        // The archives are set up before the fork, so the limit weighs only on opening and reading
        // the file. The child leaves through _exit on every path, which skips the fixture's
        // TearDown and keeps it from deleting the directory under the parent. Exit code 3 is a
        // failed open, 4 a read that succeeded, 5 a missing message.
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The limit is 1024000000 bytes, less than half of kClaim, so a target of that size
            // cannot be allocated.
            const rlimit limit{1000000ull * 1024, 1000000ull * 1024};
            ::setrlimit(RLIMIT_AS, &limit);
            Detail::ClearErrorChain();
            SFileHandle f = nullptr;
            if (!SFileOpenFileEx(0, "data.bin", nullptr, 0, &f, nullptr, -1)) ::_exit(3);
            Bytes part(100);
            uint32_t got = 0;
            if (SFileReadFileAt(f, part.data(), 0, 100, &got)) ::_exit(4);
            ::_exit(Chained(c.message) ? 0 : 5);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // An allocation failure that nobody catches ends the child by a signal, which shows here
        // and not as an exit code.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}
#endif

// The delta layer over a layer that stands in for the archive-file layer,
// whose Open answers as the case asks and whose Close is counted.
bool g_belowOpens = true;
// Global, because a layer's entries are plain functions that get only the layer and the request.
int g_belowCloses = 0;
bool BelowOpen(System_Pakvane::IOLayer*, System_Pakvane::IORequest*) {
    return g_belowOpens;
}
bool BelowClose(System_Pakvane::IOLayer*, System_Pakvane::IORequest*) {
    ++g_belowCloses;
    return true;
}

// A patch file opened to be written (no patch data yet) goes through the
// delta layer's Open: it passes the open down, and a failure below is its
// failure, recorded as such, with the file closed and left on the stack on
// which every request fails.
TEST(DeltaLayerOpen, AFailureBelowIsRecordedAndLeavesTheFailingStack) {
    using namespace System_Pakvane;
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens ? "the open below succeeds" : "the open below fails");
        Detail::ClearErrorChain();
        g_belowOpens = opens;
        g_belowCloses = 0;
        IOLayer bottom;
        bottom.entries[IOSlot(kIOOpen)] = BelowOpen;
        bottom.entries[IOSlot(kIOClose)] = BelowClose;
        // A copy of the shared template, so that lower can point at the stub without touching
        // other stacks.
        IOLayer delta = DeltaLayerTemplate();
        delta.lower = &bottom;
        FileObject file;
        file.stack = &delta;
        IORequest open;
        open.operation = kIOOpen;
        open.file = &file;
        EXPECT_EQ(IOSend(&open), opens);
        EXPECT_EQ(Detail::ErrorChainHasMessage("delta_open - stack open error"), !opens);
        EXPECT_EQ(Detail::ErrorChainHasMessage("delta_open - error and close"), !opens);
        // On success the file stays on its stack and nothing is closed until the test sends Close;
        // without a record the delta layer only passes that down.
        if (opens) {
            EXPECT_EQ(file.stack, &delta);
            EXPECT_EQ(g_belowCloses, 0);
            IORequest close;
            close.operation = kIOClose;
            close.file = &file;
            EXPECT_TRUE(IOSend(&close));
            EXPECT_EQ(g_belowCloses, 1);
            continue;
        }
        // The failing open sent this Close itself, through the delta stack, before it moved the
        // file to stack 0.
        EXPECT_EQ(g_belowCloses, 1) << "what was opened below is closed";
        EXPECT_EQ(file.stack, IOStackManager::GetStack(0));
        uint8_t byte = 0;
        IORequest read;
        read.operation = kIORead;
        read.file = &file;
        read.buffer = &byte;
        read.count = 1;
        EXPECT_FALSE(IOSend(&read));
    }
}

}  // namespace
}  // namespace Vexmoor::Pakvane
