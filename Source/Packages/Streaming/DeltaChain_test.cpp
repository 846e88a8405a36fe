// Files stored as chains of deltas over archives on disk.
#include "Packages/Streaming/DeltaChain.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Pakvane/testdata/PkvFixtureReader.h"
#include "Packages/Streaming/DeltaFetch.h"
#include "Packages/Streaming/testdata/DeltaArchives.h"
#include "Packages/Util/Patch/Patch.h"
#include "System/File/FileTestSupport.h"

namespace Vexmoor::Streaming {
namespace {

using Pakvane::SFileHandle;
using Testing::Bytes;

// Counts the patches applied through CountingApply. SetUp zeroes it, so a test that rebuilds its
// chain in a loop starts each round from 0.
std::atomic<int> g_applies{0};
// Forwards to the function the chain uses by default, so counting leaves the result alone. A level
// reaches it after its patch data and source digests have matched; a level refused earlier is not
// counted.
bool CountingApply(const uint8_t* patch, uint32_t patchLength, uint8_t* destination, uint32_t targetSize,
                   const uint8_t* source, uint32_t sourceLength) {
    ++g_applies;
    return Patch::ApplyPatchBuffer(patch, patchLength, destination, targetSize, source, sourceLength);
}

// What the installed repair service does: nothing, or put the original
// bytes back where a test damaged them.
struct RepairPlan {
    std::string path;
    // Absolute offset in the archive file, not in the patch.
    uint64_t at = 0;
    Bytes original;
    bool fixes = false;
    // Counts calls that mend nothing too.
    int calls = 0;
};
// Borrowed from a local of the running test; TearDown drops the pointer.
RepairPlan* g_plan = nullptr;
// Ignores the handle it is given and works on the path of the plan. A true answer makes the
// handler read the patch data again; the stream closes on return, so the bytes are in the file by
// then.
bool PlannedRepair(SFileHandle) {
    if (!g_plan) return false;
    ++g_plan->calls;
    if (!g_plan->fixes) return false;
    // Opening for both in and out keeps the rest of the archive; out alone would truncate it.
    std::fstream f(g_plan->path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff(g_plan->at));
    f.write(reinterpret_cast<const char*>(g_plan->original.data()), std::streamsize(g_plan->original.size()));
    return bool(f);
}

// Builds a chain of archives on disk, one per version, and opens archive i with the number i + 1.
// A read with archive handle 0 is then expected to find the newest version, while a read through
// an archive's own handle starts at that archive's level.
class DeltaChainTest : public ::testing::Test {
protected:
    // The handler, the apply function, the repair function and the error chain are process-wide,
    // so each test sets them afresh. Clearing the error chain keeps Chained from matching a
    // message of an earlier test.
    void SetUp() override {
        InstallDeltaHandler();
        SetApplyPatchFunction(CountingApply);
        Pakvane::SetRepairFileFunction(PlannedRepair);
        Pakvane::Detail::ClearErrorChain();
        g_applies = 0;
    }
    // Some tests call this by hand, followed by SetUp, to start a new round, and the framework
    // calls it again at the end, so it must bear repeating. Archives are closed while the handler
    // is still installed. The assembled hook is not reset here: a test that sets it sets it back
    // to null.
    void TearDown() override {
        CloseArchives();
        Pakvane::SetRepairFileFunction(nullptr);
        g_plan = nullptr;
        SetApplyPatchFunction(nullptr);
        RemoveDeltaHandler();
    }
    // Closes the built archives and forgets them, so that another chain can be built.
    void CloseArchives() {
        // The lists are appended to by the build methods and indexed by level, so entries left
        // from an earlier chain would shift every index. versions_ needs no clearing because each
        // build assigns it whole.
        for (uint64_t h : opened_) Pakvane::SFileCloseArchive(h);
        opened_.clear();
        paths_.clear();
        dataAt_.clear();
        patches_.clear();
    }
    // versions_[0] plain in the base archive, versions_[i] as a delta of
    // versions_[i - 1] in patch archive i. `patchOf` may replace a level's patch.
    void Build(
        size_t levels, size_t size = 20000,
        const std::function<Bytes(size_t level, const Bytes& from, const Bytes& to)>& patchOf = nullptr) {
        // Build(2) makes versions_[0] to versions_[2], three archives and two patches; patches_[0]
        // turns versions_[0] into versions_[1].
        versions_ = Testing::Versions(levels + 1, size);
        for (size_t i = 0; i <= levels; ++i) {
            Testing::DigestArchive a;
            // Goes in first, which makes data.bin the second file and explains Position(1) below.
            // It also leaves a base archive without data.bin with something in it.
            a.AddPlain("other.txt", Bytes(100, uint8_t('a' + i)));
            if (i == 0) {
                if (!baseMissing_) a.AddPlain("data.bin", versions_[0]);
            } else {
                Bytes patch = patchOf ? patchOf(i, versions_[i - 1], versions_[i])
                                      : Testing::DeltaPatch(versions_[i - 1], versions_[i]);
                // Kept bare, without what PatchEntry puts around it, because tests compute lengths
                // and offsets from the patch itself.
                patches_.push_back(patch);
                a.AddDelta("data.bin", Testing::PatchEntry(patch), versions_[i]);
            }
            const Bytes image = a.Build();
            const std::string path = dir_ / ("level" + std::to_string(i) + ".pkv");
            Testing::WriteFile(path, image);
            paths_.push_back(path);
            // A base built without data.bin has no second file to ask for, so 0 stands in and the
            // list stays aligned with the archive index.
            dataAt_.push_back(i == 0 && baseMissing_ ? 0 : a.Position(1));
            uint64_t h = 0;
            ASSERT_TRUE(Pakvane::SFileOpenArchive(path.c_str(), uint32_t(i + 1), 0, &h)) << path;
            opened_.push_back(h);
        }
    }
    // The same chain written by the library: level i's delta goes in as a patch
    // file (block flag 0x00100000) in pieces, with the patch archives' checksum
    // flags set to `checksumFlags` (the base keeps its MD5: it is found by it).
    void BuildWritten(size_t levels, uint32_t checksumFlags, size_t size = 20000) {
        // Does not fill dataAt_, so a test that damages bytes on disk needs Build instead.
        versions_ = Testing::Versions(levels + 1, size);
        for (size_t i = 0; i <= levels; ++i) {
            const std::string path = dir_ / ("written" + std::to_string(i) + ".pkv");
            uint64_t h = 0;
            ASSERT_TRUE(Pakvane::SFileCreateArchiveOnPath(path.c_str(), 0, 0, &h, nullptr));
            if (i > 0) {
                ASSERT_TRUE(Pakvane::SFileSetChecksumFlags(h, checksumFlags));
            }
            const Bytes data = i == 0 ? versions_[0] : Testing::DeltaPatch(versions_[i - 1], versions_[i]);
            if (i > 0) patches_.push_back(data);
            SFileHandle f = nullptr;
            ASSERT_TRUE(Pakvane::SFileCreateFile(h, "data.bin", uint32_t(data.size()),
                                                 i == 0 ? 0 : Testing::kBlockPatch, &f));
            // Data of 4000 bytes would go in as pieces of 1500, 1500 and 1000; the pieces must add
            // up to the size announced to SFileCreateFile.
            for (size_t at = 0; at < data.size(); at += 1500)
                ASSERT_TRUE(Pakvane::SFileWriteFile(f, data.data() + at,
                                                    uint32_t(std::min<size_t>(1500, data.size() - at))));
            // The file is finished before its archive, and the archive is closed before it is
            // opened again for reading under the same variable.
            ASSERT_TRUE(Pakvane::SFileCloseFile(f));
            ASSERT_TRUE(Pakvane::SFileCloseArchive(h));
            paths_.push_back(path);
            ASSERT_TRUE(Pakvane::SFileOpenArchive(path.c_str(), uint32_t(i + 1), 0, &h)) << path;
            opened_.push_back(h);
        }
    }
    // The file as read from archive `level` (the newest by default); empty on failure.
    Bytes Read(int level = -1, bool* ok = nullptr) {
        // Archive handle 0 stands for a search over the open archives; at() throws on a level that
        // was not built.
        const uint64_t h = level < 0 ? 0 : opened_.at(size_t(level));
        SFileHandle f = nullptr;
        Bytes out;
        bool read = false;
        // Reads the file in one call from position 0, which takes the handler's direct path into
        // the caller's buffer (PatchIntoBuffer) and leaves the level's kept buffer unfilled.
        if (Pakvane::SFileOpenFileEx(h, "data.bin", nullptr, 0, &f, nullptr, -1)) {
            out.resize(size_t(std::max<int64_t>(Pakvane::SFileGetFileSize(f), 0)));
            uint32_t got = 0;
            // A short read counts as a failure. Since an empty result could also be an empty file,
            // callers that expect failure look at `ok`.
            read = Pakvane::SFileReadFile(f, out.data(), uint32_t(out.size()), &got) && got == out.size();
            Pakvane::SFileCloseFile(f);
        }
        if (ok) *ok = read;
        return read ? out : Bytes();
    }
    bool Chained(const std::string& message) { return Pakvane::Detail::ErrorChainHasMessage(message); }

    File::Testing::TempDir dir_;
    std::vector<uint64_t> opened_;
    std::vector<std::string> paths_;
    std::vector<uint64_t> dataAt_;
    // patches_ is one shorter than versions_: archive i holds patches_[i - 1].
    std::vector<Bytes> versions_, patches_;
    bool baseMissing_ = false;
};

TEST_F(DeltaChainTest, TwoLevelChainReadsAsItsNewestVersion) {
    Build(2);
    EXPECT_EQ(Read(), versions_[2]);
    EXPECT_EQ(g_applies.load(), 2);  // one apply per level
    // Comes after the count was checked, because this read applies level 1's patch once more.
    // Level 0 is plain and needs no patch.
    EXPECT_EQ(Read(1), versions_[1]);
    EXPECT_EQ(Read(0), versions_[0]);
}

// A copy of what the hook was told. The delta file is held for the call alone, so a flag is kept
// instead of the pointer, and the bytes are copied because the buffer belongs to the reader or the
// level.
struct Assembled {
    Bytes bytes;
    uint64_t size = 0;
    bool hadFile = false;
    std::array<uint8_t, 16> digest{};
};
std::vector<Assembled> g_assembled;
void RememberAssembled(const uint8_t* buffer, uint64_t size, Pakvane::FileObject* file,
                       const uint8_t digest[16]) {
    Assembled a;
    a.bytes.assign(buffer, buffer + size);
    a.size = size;
    a.hadFile = file != nullptr && file->delta != nullptr;
    std::memcpy(a.digest.data(), digest, 16);
    g_assembled.push_back(std::move(a));
}

TEST_F(DeltaChainTest, EveryAssemblyIsHandedToTheHook) {
    Build(2);
    g_assembled.clear();
    SetFileAssembledHook(RememberAssembled);
    EXPECT_EQ(Read(), versions_[2]);
    // One call for a chain of two levels: the hook runs after the last level is applied, not after
    // each.
    ASSERT_EQ(1u, g_assembled.size());
    EXPECT_EQ(versions_[2], g_assembled[0].bytes);
    EXPECT_EQ(versions_[2].size(), g_assembled[0].size);
    EXPECT_TRUE(g_assembled[0].hadFile);
    EXPECT_EQ(Testing::Md5Of(versions_[2]), g_assembled[0].digest);
    // A partial read assembles into the kept buffer: told as well.
    SFileHandle f = nullptr;
    ASSERT_EQ(Pakvane::SFileOpenFileEx(0, "data.bin", nullptr, 0, &f, nullptr, -1), 1);
    uint8_t some[10];
    uint32_t got = 0;
    // Ten bytes from position 5 are not the whole file, so the handler goes through
    // PatchIntoAppliedBuffer.
    ASSERT_TRUE(Pakvane::SFileReadFileAt(f, some, 5, 10, &got));
    Pakvane::SFileCloseFile(f);
    EXPECT_EQ(2u, g_assembled.size());
    SetFileAssembledHook(nullptr);
    // Still assembles level 1, but with the hook removed nothing is added to the list.
    EXPECT_EQ(Read(1), versions_[1]);
    EXPECT_EQ(2u, g_assembled.size());
}

// Patch files the library wrote read back through the chain with every
// check of the chain passing, whether or not the archive computed MD5s as
// it wrote; on disk each is the patch entry the fixture writer makes.
TEST_F(DeltaChainTest, ChainsWrittenByTheLibraryReadAsTheirNewestVersion) {
    for (uint32_t checksumFlags : {5u, 1u, 0u}) {
        SCOPED_TRACE(checksumFlags);
        // The framework has already run SetUp once; this pair closes the previous round's archives
        // and zeroes the apply count.
        TearDown();
        SetUp();
        BuildWritten(3, checksumFlags);
        g_assembled.clear();
        SetFileAssembledHook(RememberAssembled);
        EXPECT_EQ(Read(), versions_[3]);
        EXPECT_EQ(g_applies.load(), 3);
        ASSERT_EQ(g_assembled.size(), 1u);
        EXPECT_EQ(g_assembled[0].digest, Testing::Md5Of(versions_[3]));
        SetFileAssembledHook(nullptr);
        EXPECT_EQ(Read(2), versions_[2]);
        EXPECT_EQ(Read(0), versions_[0]);

        SFileHandle f = nullptr;
        ASSERT_EQ(Pakvane::SFileOpenFileEx(0, "data.bin", nullptr, 0, &f, nullptr, -1), 1);
        uint8_t source[16], target[16];
        ASSERT_TRUE(GetDeltaMD5Pair(f, source, target));
        // The source digest is that of the version directly below, versions_[2], not of the plain
        // file at the bottom of the chain.
        EXPECT_EQ(0, std::memcmp(source, Testing::Md5Of(versions_[2]).data(), 16));
        EXPECT_EQ(0, std::memcmp(target, Testing::Md5Of(versions_[3]).data(), 16));
        Pakvane::SFileCloseFile(f);

        for (size_t level = 1; level <= 3; ++level) {
            std::ifstream in(paths_[level], std::ios::binary);
            PkvFixture::Reader r;
            // Reads the archive file with the fixture reader instead of the library, so writer and
            // reader cannot agree on a wrong layout.
            ASSERT_TRUE(r.Load(Bytes(std::istreambuf_iterator<char>(in), {}))) << r.error;
            EXPECT_EQ(r.Read("data.bin"), Testing::PatchEntry(patches_[level - 1])) << level;
        }
    }
}

TEST(DeltaWholeFile, SmallTargetsOfLargePatchesAreReadWhole) {
    struct Case {
        uint64_t target;
        uint32_t patch, sector;
        bool whole;
    } cases[] = {
        {1000, 40000, 16384, true},    // two sectors of patch, none of target
        {20000, 40000, 16384, true},   // one sector of target, two of patch
        {17000, 20000, 16384, false},  // both one sector
        {1000, 10000, 16384, false},   // the patch is below one sector
        {50000, 40000, 16384, false},  // the target is the larger
        {1000, 40000, 0, false},       // no sector size
    };
    // The sizes are compared in whole sectors by integer division. 20000 / 16384 is 1 and 40000 /
    // 16384 is 2, so that delta is read whole; 17000 and 20000 both give 1, so that one is not.
    // The zero sector size is refused before any division.
    for (const Case& c : cases)
        EXPECT_EQ(c.whole, IsReadWhole(c.target, c.patch, c.sector)) << c.target << " " << c.patch;
}

TEST_F(DeltaChainTest, PartialReadsAssembleOnceAndServeFromTheKeptBuffer) {
    Build(2);
    SFileHandle f = nullptr;
    ASSERT_EQ(Pakvane::SFileOpenFileEx(0, "data.bin", nullptr, 0, &f, nullptr, -1), 1);
    const int64_t size = Pakvane::SFileGetFileSize(f);
    ASSERT_EQ(size, int64_t(versions_[2].size()));
    // Splitting the file keeps either read from covering it whole, which would bypass the kept
    // buffer.
    const uint32_t half = uint32_t(size / 2);
    Bytes first(half), second(size_t(size) - half);
    uint32_t got = 0;
    ASSERT_TRUE(Pakvane::SFileReadFileAt(f, first.data(), 0, half, &got));
    EXPECT_EQ(got, half);
    ASSERT_TRUE(Pakvane::SFileReadFileAt(f, second.data(), half, uint32_t(second.size()), &got));
    EXPECT_EQ(got, second.size());
    // Still one apply per level after two reads: the second was copied out of the buffer the first
    // one filled.
    EXPECT_EQ(g_applies.load(), 2);
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(first, versions_[2]);
    // A read at the end succeeds with nothing; a read across it is cut.
    Bytes tail(100);
    // An offset equal to the size is accepted and the length becomes min(100, 0) = 0; an offset
    // beyond it would be refused. The next read gets min(100, 10) = 10.
    ASSERT_TRUE(Pakvane::SFileReadFileAt(f, tail.data(), size, 100, &got));
    EXPECT_EQ(got, 0u);
    ASSERT_TRUE(Pakvane::SFileReadFileAt(f, tail.data(), size - 10, 100, &got));
    EXPECT_EQ(got, 10u);

    uint8_t source[16], target[16];
    ASSERT_TRUE(GetDeltaMD5Pair(f, source, target));
    EXPECT_EQ(0, std::memcmp(source, Testing::Md5Of(versions_[1]).data(), 16));
    EXPECT_EQ(0, std::memcmp(target, Testing::Md5Of(versions_[2]).data(), 16));
    Pakvane::SFileCloseFile(f);

    SFileHandle plain = nullptr;
    ASSERT_EQ(Pakvane::SFileOpenFileEx(opened_[0], "data.bin", nullptr, 0, &plain, nullptr, -1), 1);
    // A plain file has no delta record, so the call fails before it writes to either digest.
    EXPECT_FALSE(GetDeltaMD5Pair(plain, source, target));
    Pakvane::SFileCloseFile(plain);
}

// Damaged patch data of either level is reported, then read again after a
// repair; without a repair that mends it the file does not read.
TEST_F(DeltaChainTest, DamagedDeltaDataIsReportedAndRepaired) {
    struct Case {
        const char* what;
        // The archive index, so the patch concerned is patches_[level - 1].
        size_t level;
        bool fixes;
    } cases[] = {
        {"newest level, repaired", 2, true},
        {"lower level, repaired", 1, true},
        {"newest level, not repaired", 2, false},
        {"lower level, not repaired", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Build(2);
        // One byte of the stored patch (behind the 28-byte information) flipped on disk.
        RepairPlan plan;
        plan.path = paths_[c.level];
        // Hits the fifth byte from the end of the patch. The digests near its start stay readable,
        // so the level still prepares and the damage shows when the MD5 of the whole patch data is
        // checked. For a patch of 1000 bytes this is 28 + 995 = 1023 bytes into the entry.
        plan.at = dataAt_[c.level] + 28 + patches_[c.level - 1].size() - 5;
        plan.fixes = c.fixes;
        {
            std::fstream f(plan.path, std::ios::binary | std::ios::in | std::ios::out);
            f.seekg(std::streamoff(plan.at));
            plan.original.resize(1);
            f.read(reinterpret_cast<char*>(plan.original.data()), 1);
            // Flipping all eight bits changes the byte whatever its value was.
            const char damaged = char(plan.original[0] ^ 0xFF);
            f.seekp(std::streamoff(plan.at));
            f.write(&damaged, 1);
        }
        g_plan = &plan;
        bool ok = false;
        const Bytes got = Read(-1, &ok);
        const std::string report =
            "PatchLevel - Read delta error 0 " + std::to_string(patches_[c.level - 1].size());
        // Expected in all four cases, because the handler records the error before it asks for a
        // repair.
        EXPECT_TRUE(Chained(report)) << report;
        // One level that stays damaged fails the whole read, even when it lies below the newest.
        EXPECT_EQ(ok, c.fixes);
        if (c.fixes) {
            EXPECT_EQ(plan.calls, 1);  // a failed read is retried by the library as well
        }
        if (c.fixes) {
            EXPECT_EQ(got, versions_[2]);
        }
    }
}

TEST_F(DeltaChainTest, DeltasThatCannotBeUsedFailTheirReads) {
    struct Case {
        const char* what;
        std::function<Bytes(size_t, const Bytes&, const Bytes&)> patchOf;
    } cases[] = {
        {"same digest twice", [](size_t level, const Bytes& from,
                                 const Bytes& to) { return Testing::DeltaPatch(from, to, level == 1); }},
        {"transform the handler cannot apply",
         [](size_t level, const Bytes& from, const Bytes& to) {
             Bytes p = Testing::DeltaPatch(from, to);
             // Offset 64 skips the 16-byte "PTCH" chunk, the 40-byte "MD5_" chunk and the 8 bytes
             // of tag and size of "XFRM", and lands on the name of the transform. The change is
             // made before the archive entry is built from the patch, unlike damage on disk.
             if (level == 2) std::memcpy(p.data() + 16 + 40 + 8, "COUP", 4);
             return p;
         }},
        {"patch for another source",
         [](size_t level, const Bytes& from, const Bytes& to) {
             Bytes other = from;
             other[0] ^= 1;
             // The patch names the digest of `other` as its source, so the check of the assembled
             // lower version fails and the patch is not applied.
             return level == 2 ? Testing::DeltaPatch(other, to) : Testing::DeltaPatch(from, to);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Build(2, 20000, c.patchOf);
        // Starts as true so that the expected false must come from Read.
        bool ok = true;
        Read(-1, &ok);
        EXPECT_FALSE(ok);
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The target size of a level (its archive entry's and its patch's) is a claim: nothing of that size
// is made before the patch is seen to make it, and a target the patch does make but this process
// cannot hold fails the read. In a child whose address space lies far below the claim, where an
// allocation of it would end the child.
TEST_F(DeltaChainTest, AClaimedTargetIsCheckedBeforeItIsAllocated) {
    // Equals 2147483632, the number in the expected messages.
    constexpr uint32_t kClaim = 0x7FFFFFF0;
    const Bytes base = PkvFixture::Noise(3000, 11);
    Bytes zeros = PatchTest::PackRleTrimmed(PatchTest::Bsdiff({{0, kClaim, 0}}, {}, {}, kClaim), 0);
    // Summed in 64 bits and then cut to 32: 32 + 12 + 2147483632 = 2147483676 still fits.
    PkvFixture::Put32(zeros, 0, uint32_t(32 + 12 + uint64_t(kClaim)));
    const struct {
        const char* what;
        const char* transform;
        Bytes data;
        // Tells which check stopped the level. The copy is refused by CanMakeTarget, since 3000
        // source bytes cannot give the claim; the packed zeros pass that check and fail when the
        // output is allocated.
        const char* message;
    } cases[] = {
        {"a copy of a source of another size",
         "COPY",
         {},
         "PatchLevel - patch cannot make its target 2147483632"},
        {"a packed difference of zeros", "BSD0", zeros, "PatchLevel - no room for 2147483632 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases write to the same paths, so the archives of the previous one are closed
        // first.
        CloseArchives();
        const auto from = Testing::Md5Of(base);
        // Not compared with any output, as neither case gets as far as the target check. It has to
        // differ from `from`, because a patch with two equal digests is refused earlier.
        const std::array<uint8_t, 16> to{0x70};
        Bytes patch = PatchTest::Ptch(uint32_t(16 + 40 + 12 + c.data.size()), uint32_t(base.size()), kClaim);
        PatchTest::Append(patch, PatchTest::Md5Chunk(from.data(), to.data()));
        PatchTest::Append(patch, PatchTest::Xfrm(c.transform, c.data));
        // The delta entry is given the same claimed size as the patch header; if the two differed,
        // the level would be refused for that instead.
        for (int i = 0; i < 2; ++i) {
            Testing::DigestArchive a;
            if (i == 0)
                a.AddPlain("data.bin", base);
            else
                a.AddDelta("data.bin", Testing::PatchEntry(patch), base, kClaim);
            const std::string path = dir_ / ("claim" + std::to_string(i) + ".pkv");
            Testing::WriteFile(path, a.Build());
            uint64_t h = 0;
            ASSERT_TRUE(Pakvane::SFileOpenArchive(path.c_str(), uint32_t(i + 1), 0, &h)) << path;
            opened_.push_back(h);
        }
        // The address space limit is set in the child, so the test process keeps its own.
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The limit is 1024000000 bytes, less than half the claim, so an allocation of the
            // claimed size must fail.
            const rlimit limit{1000000ull * 1024, 1000000ull * 1024};
            ::setrlimit(RLIMIT_AS, &limit);
            Pakvane::Detail::ClearErrorChain();
            SFileHandle f = nullptr;
            // _exit leaves without running the exit handlers inherited from the parent. Codes 3 to
            // 6 tell the parent which step went wrong.
            if (!Pakvane::SFileOpenFileEx(0, "data.bin", nullptr, 0, &f, nullptr, -1)) ::_exit(3);
            if (Pakvane::SFileGetFileSize(f) != kClaim) ::_exit(4);
            Bytes part(100);
            uint32_t got = 0;
            // A part is read because the size checks belong to the kept buffer's path; for a whole
            // read the caller would have to provide the claimed size itself.
            if (Pakvane::SFileReadFileAt(f, part.data(), 0, 100, &got)) ::_exit(5);
            ::_exit(Chained(c.message) ? 0 : 6);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}
#endif

TEST_F(DeltaChainTest, MissingLowerFileIsReportedAsABrokenChain) {
    // Must be set before Build, which reads it.
    baseMissing_ = true;
    Build(2);
    SFileHandle f = nullptr;
    // Opening succeeds because the handler's open prepares its own level without following the
    // chain; the read below follows it and fails.
    ASSERT_EQ(Pakvane::SFileOpenFileEx(0, "data.bin", nullptr, 0, &f, nullptr, -1), 1);
    Bytes out(100);
    uint32_t got = 0;
    EXPECT_FALSE(Pakvane::SFileReadFileAt(f, out.data(), 0, 100, &got));
    // The newest level was opened: its base is the delta of patch archive 1,
    // whose own base is missing.
    SFileHandle again = nullptr;
    ASSERT_EQ(Pakvane::SFileOpenFileEx(0, "data.bin", nullptr, 0, &again, nullptr, -1), 1);
    // The list names the archives of the base files, so it starts with archive 1 and not with the
    // archive of the file asked about.
    EXPECT_EQ(DescribeDeltaChain(again->object), paths_[1] + "\n<<Broken Delta File Found>>\n");
    Pakvane::SFileCloseFile(again);
    Pakvane::SFileCloseFile(f);
}

TEST_F(DeltaChainTest, ChainsAreBoundedInDepth) {
    Build(kMaxDeltaChainDepth, 2000);
    // The depth is compared before a level is added, so exactly 32 levels pass and the 33rd is
    // refused.
    EXPECT_EQ(Read(), versions_.back());
    EXPECT_EQ(Read(kMaxDeltaChainDepth - 1), versions_[kMaxDeltaChainDepth - 1]);
    CloseArchives();
    Build(kMaxDeltaChainDepth + 1, 2000);
    bool ok = true;
    Read(-1, &ok);
    EXPECT_FALSE(ok);
    // The limit counts from the file being read: in the same set of archives, starting one level
    // lower gives 32 levels and reads.
    EXPECT_EQ(Read(kMaxDeltaChainDepth), versions_[kMaxDeltaChainDepth]);
}

// A level whose base leads back to a level already in the chain is refused
// instead of being walked for ever.
TEST_F(DeltaChainTest, ACycleIsRefused) {
    Build(2);
    SFileHandle f = nullptr;
    ASSERT_EQ(Pakvane::SFileOpenFileEx(0, "data.bin", nullptr, 0, &f, nullptr, -1), 1);
    // Sets up the delta record, and with it the base file that the next lines reach into.
    ASSERT_TRUE(Pakvane::ReadAndInitializeMetadata(f->object));
    DeltaLevel* newest = f->object->delta;
    ASSERT_NE(newest, nullptr);
    ASSERT_NE(newest->source, nullptr);
    ASSERT_TRUE(Pakvane::ReadAndInitializeMetadata(newest->source->object));
    DeltaLevel* lower = newest->source->object->delta;
    ASSERT_NE(lower, nullptr);
    // Point the lower level's base back at the newest file.
    Pakvane::SFileCloseFile(lower->source);
    // The new cell gives up one reference when it is closed, so one is taken for it here.
    Pakvane::RetainFileObject(f->object);
    lower->source = new Pakvane::FileCell{f->object};
    std::vector<DeltaLevel*> chain;
    EXPECT_FALSE(BuildDeltaChain(newest, &chain));
    // The walk collects the newest and the lower level, then meets the newest again, hence 2.
    // PrepareDelta below starts with the newest in its list and reaches the same count.
    EXPECT_TRUE(Chained("BuildDeltaChain - delta chain refused 2"));
    Bytes out(100);
    uint32_t got = 0;
    EXPECT_FALSE(Pakvane::SFileReadFileAt(f, out.data(), 0, 100, &got));
    EXPECT_TRUE(Chained("PrepareDelta - delta chain refused 2"));
    Pakvane::SFileCloseFile(lower->source);  // the loop is cut before the close
    // Without this, closing f would find a cell that is already closed.
    lower->source = nullptr;
    Pakvane::SFileCloseFile(f);
}

TEST_F(DeltaChainTest, PatchMetadataIsHandedOutWhole) {
    const std::string text = "version=3\r\nnothing here is read\r\n";
    Testing::DigestArchive with;
    with.AddPlain("(patch_metadata)", Bytes(text.begin(), text.end()));
    Testing::DigestArchive without;
    without.AddPlain("other.txt", Bytes(10, 'o'));
    uint64_t handles[2] = {};
    Testing::DigestArchive* archives[2] = {&with, &without};
    for (int i = 0; i < 2; ++i) {
        const std::string path = dir_ / ("meta" + std::to_string(i) + ".pkv");
        Testing::WriteFile(path, archives[i]->Build());
        ASSERT_TRUE(Pakvane::SFileOpenArchive(path.c_str(), uint32_t(i + 1), 0, &handles[i]));
        // Handing the archive to the fixture lets TearDown close it, also when an assertion ends
        // the test early.
        opened_.push_back(handles[i]);
    }
    std::string got;
    ASSERT_TRUE(GetPatchMetadata(handles[0], &got));
    EXPECT_EQ(got, text);
    EXPECT_TRUE(LoadPatchMetadata(handles[0]));  // loaded once, kept
    EXPECT_FALSE(GetPatchMetadata(handles[1], &got));
    EXPECT_FALSE(LoadPatchMetadata(handles[1]));
}

TEST(DeltaLevelDigests, CompareSelectsTheDigest) {
    // No file or owner is needed, since the comparison reads nothing but the digests. secondDigest
    // is left as constructed, so the target comparison fails.
    DeltaLevel level;
    const Bytes data = {1, 2, 3};
    const auto d = Testing::Md5Of(data);
    std::memcpy(level.sourceDigest, d.data(), 16);
    std::memcpy(level.patchDigest, d.data(), 16);
    EXPECT_TRUE(CompareLevelMD5(&level, data.data(), data.size(), kSourceDigest));
    EXPECT_FALSE(CompareLevelMD5(&level, data.data(), data.size(), kTargetDigest));
    EXPECT_TRUE(CompareLevelMD5(&level, data.data(), data.size(), kDeltaDataDigest));
    // 3 selects no digest and is refused, though two of the digests would match.
    EXPECT_FALSE(CompareLevelMD5(&level, data.data(), data.size(), 3));
    EXPECT_FALSE(CompareLevelMD5(&level, data.data(), 2, kSourceDigest));
}

}  // namespace
}  // namespace Vexmoor::Streaming
