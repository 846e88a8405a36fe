// The whole-file CRC-32 and MD5 of the checksum layer over archives made by
// the fixture writer and by the archive library's own writer: the sums
// equal one pass over the file for every read or write order the layer
// follows, stay unfinished after a far jump, and a checked file whose digest
// differs is reported with where it and its delta chain came from.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/ChunkChecksums.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Pakvane/PatchEntries.h"
#include "Packages/Pakvane/PkvRepair.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Pakvane/testdata/MarkedBlocks.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "System/Log/Log.h"
#include "System/Storage/WriteVerify.h"

namespace Vexmoor::Pakvane {
namespace {

using PkvFixture::Bytes;
using PkvFixture::Noise;
using Testing::Mark;
using Testing::MarkOf;

// Tests two layers of the IO stack: the one that sums files while they are read or written, and
// the one that reads written blocks back. The checksum tests build an archive in a temporary
// folder, send reads in a chosen order, and look at the block entry's sums or at the reports
// collected through a callback. The read-back tests need no archive; they put the layer on top of
// a small in-memory one that can return a changed byte. Both rely on global state (hooks, the
// report list, the in-memory file), which the fixtures set up and clear around each test.
struct Range {
    int64_t at;
    uint32_t count;
};

// Each snprintf writes two digits and a terminator that the next one overwrites; the last
// terminator lands in byte 33 of the buffer.
std::string Hex(const uint8_t* digest) {
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02X", digest[i]);
    return hex;
}

// Global because the broken-file callback is a plain function and has no context argument to carry
// a list.
std::vector<std::string> g_reports;
void RecordReport(const char* name, const char* report) {
    g_reports.push_back(std::string(name) + "|" + report);
}

// Owns a temporary folder and the archive handles opened in it. TearDown closes each handle in
// opened_, so a test that closes one itself must also take it off the list.
class ChecksumLayerTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvsumsXXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
        dir_ = mkdtemp(tmpl.data());
        Detail::ClearErrorChain();
        Log::CloseAllFiles(0);
        Log::SetChannelOption(0, Log::kOptionFolder, dir_.c_str());
        g_reports.clear();
    }
    void TearDown() override {
        // Archives are closed before their folder is removed, and the process-wide hooks and the
        // repair switch are reset so that no later test inherits them.
        for (uint64_t h : opened_) SFileCloseArchive(h);
        SFileSetVerifyHook(nullptr);
        SFileSetBrokenFileCallback(nullptr);
        SFileSetRepairDisabled(false);
        Log::CloseAllFiles(0);
        std::filesystem::remove_all(dir_);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    uint64_t Open(const Bytes& bytes, const std::string& name) {
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before the archive is opened.
        std::ofstream(Path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        uint64_t h = 0;
        EXPECT_TRUE(SFileOpenArchive(Path(name).c_str(), 0, 0, &h));
        if (h) opened_.push_back(h);
        return h;
    }
    std::string dir_;
    std::vector<uint64_t> opened_;
};

// ---- Sums of reads and writes ----

struct OrderCase {
    // One read order and whether the sums are expected to be finished after it.
    const char* what;
    std::vector<Range> reads;
    bool finishes;
};

// 30000 bytes: gaps of at most 1024 bytes or 3000 bytes (a tenth) are read
// by the layer itself; a larger jump gives the sums up for that open.
TEST_F(ChecksumLayerTest, ReadSumsEqualOnePassWhateverTheOrderTheLayerFollows) {
    // The cases sit on the limits. From a summed prefix of 1000, a read at 2024 leaves a gap of
    // 1024 and one at 4000 a gap of 3000, and both are still followed. A first read at 3001 is one
    // byte too far, and reading the skipped bytes afterwards does not revive the sums.
    const Bytes data = Noise(30000, 21);
    PkvFixture::Archive fixture;
    fixture.AddStored("f.bin", data);
    const uint64_t h = Open(fixture.Build(), "sums.pkv");
    const uint32_t crc = uint32_t(crc32(0, data.data(), uInt(data.size())));
    const auto md5 = PkvFixture::Md5(data.data(), data.size());

    const OrderCase cases[] = {
        {"one read", {{0, 30000}}, true},
        {"uneven pieces", {{0, 1}, {1, 4095}, {4096, 4096}, {8192, 21808}}, true},
        {"re-reads inside the prefix", {{0, 5000}, {1000, 2000}, {0, 1}, {5000, 25000}}, true},
        {"overlapping reads", {{0, 5000}, {4000, 6000}, {9999, 20001}}, true},
        {"a gap of 1024", {{0, 1000}, {2024, 27976}}, true},
        {"a gap of a tenth, caught up in pieces", {{0, 1000}, {4000, 26000}}, true},
        {"the first read a tenth in", {{3000, 27000}}, true},
        {"a far first read", {{3001, 26999}, {0, 3001}}, false},
        {"a far jump, then the rest in order",
         {{0, 1000}, {10000, 20000}, {1000, 9000}, {10000, 20000}},
         false},
        {"stops short of the end", {{0, 29999}}, false},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveRef a(h);
        ASSERT_TRUE(InitializeTables(a.get()));
        a->checksumFlags = 5;
        // The sums are cleared before each case, since all cases share one archive; otherwise a
        // finished case would hide that a later one left its sums unfinished.
        a->blockEntries[0].crc32 = 0;
        std::memset(a->blockEntries[0].md5, 0, 16);
        BlockEntry entry = a->blockEntries[0];
        System_Pakvane::IORequest open;
        open.path = "f.bin";
        open.blockEntry = &entry;
        open.blockIndex = 0;
        // Opened directly with the checksum kind, and read through IOSend, so that the layer is
        // given exactly the offsets and counts of the case.
        FileObject* f = OpenFileObject(System_Pakvane::kIOKindArchiveFile | System_Pakvane::kIOKindChecksum,
                                       &open, a.get());
        ASSERT_TRUE(f);
        Bytes buf(30000);
        for (const Range& r : c.reads) {
            System_Pakvane::IORequest read;
            read.operation = System_Pakvane::kIORead;
            read.file = f;
            read.buffer = buf.data() + r.at;
            read.offset = r.at;
            read.count = r.count;
            ASSERT_TRUE(System_Pakvane::IOSend(&read)) << r.at;
        }
        SFileReleaseFileObject(f);
        // An abandoned or incomplete pass must leave the entry's zeros alone, not store the sums
        // of a part.
        EXPECT_EQ(a->blockEntries[0].crc32, c.finishes ? crc : 0u);
        EXPECT_EQ(std::memcmp(a->blockEntries[0].md5, md5.data(), 16) == 0, c.finishes);
    }
}

// The archive library's writer: a file written front to back in any piece
// sizes gets the sums of one pass, kept by the archive after its write-back.
TEST_F(ChecksumLayerTest, WrittenFilesGetTheSumsOfOnePass) {
    // Every plan adds up to 70000 bytes, for example 3 * 4096 + 57712. The last plan has a write
    // of 0 bytes in the middle, which must neither disturb the sums nor end them.
    const Bytes data = Noise(70000, 22);
    const uint32_t crc = uint32_t(crc32(0, data.data(), uInt(data.size())));
    const auto md5 = PkvFixture::Md5(data.data(), data.size());
    const std::vector<std::vector<uint32_t>> plans = {
        {70000}, {1, 69999}, {4096, 4096, 4096, 57712}, {33333, 33333, 3334}, {1000, 0, 69000}};
    int n = 0;
    for (const auto& plan : plans) {
        SCOPED_TRACE(n);
        const std::string path = Path("w" + std::to_string(n++) + ".pkv");
        ArchiveCreateParams params;
        uint64_t h = 0;
        ASSERT_TRUE(SFileCreateArchive(path.c_str(), &h, &params));
        SFileHandle f = nullptr;
        ASSERT_TRUE(SFileCreateFile(h, "w.bin", uint32_t(data.size()), 0, &f));
        uint32_t at = 0;
        for (uint32_t piece : plan) {
            ASSERT_TRUE(SFileWriteFile(f, data.data() + at, piece));
            at += piece;
        }
        ASSERT_TRUE(SFileCloseFile(f));
        ASSERT_TRUE(SFileCloseArchive(h));

        // The sums are checked on a fresh open, so they come from what the write-back put on disk
        // and not from the writer's memory. Only this second handle is left to TearDown.
        ASSERT_TRUE(SFileOpenArchive(path.c_str(), 0, 0, &h));
        opened_.push_back(h);
        ArchiveRecord* a = nullptr;
        int32_t block = -1;
        ASSERT_EQ(GetFileBlockEntry(h, "w.bin", nullptr, 0, nullptr, &a, &block, nullptr, -1),
                  kFoundInArchive);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->blockEntries[size_t(block)].crc32, crc);
        EXPECT_EQ(0, std::memcmp(a->blockEntries[size_t(block)].md5, md5.data(), 16));
        // The lookup handed out a reference to the archive record, which is given back here before
        // TearDown closes the archive.
        SFileReleaseArchive(a);
    }
}

// ---- Checked files ----

struct Marked {
    // An archive with one stored file of 30000 bytes, kept next to the plain content so that a
    // test can compute the expected digest. `data` is initialised before the constructor body
    // stores it.
    Bytes data = Noise(30000, 23);
    Bytes bytes;
    explicit Marked(const char* name = "marked.bin") {
        PkvFixture::Archive a;
        a.AddStored(name, data);
        bytes = a.Build();
    }
};

// Returns the result of the last read only, so the read whose outcome matters has to come last in
// the list. No count may exceed the 65536 bytes of the shared buffer.
bool ReadPieces(SFileHandle f, const std::vector<Range>& reads) {
    Bytes buf(1 << 16);
    bool ok = true;
    for (const Range& r : reads) {
        uint32_t n = 0;
        ok = SFileReadFileAt(f, buf.data(), r.at, r.count, &n);
    }
    return ok;
}

// The digest recorded for the file's name counts, not the block entry's.
TEST_F(ChecksumLayerTest, TheDigestRecordedForTheNameIsTheOneChecked) {
    // The two digests are swapped between the cases: with the right one recorded, the block entry
    // holds the wrong one, and the other way round. If the layer compared against the block entry,
    // both expectations would fail.
    Marked m;
    int hook = 0;
    SFileSetVerifyHook(&hook);
    SFileSetBrokenFileCallback(RecordReport);
    const auto good = PkvFixture::Md5(m.data.data(), m.data.size());
    const uint8_t wrong[16] = {9};
    struct {
        const char* what;
        const uint8_t* recorded;
        bool ok;
    } cases[] = {{"the right digest recorded", good.data(), true}, {"a wrong one", wrong, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_reports.clear();
        const uint64_t h = Open(m.bytes, std::string(c.ok ? "right" : "wrong") + ".pkv");
        {
            ArchiveRef a(h);
            ASSERT_TRUE(InitializeTables(a.get()));
            // The block entry holds another digest than the recorded one.
            std::memcpy(a->blockEntries[0].md5, c.ok ? wrong : good.data(), 16);
        }
        // Recorded while the archive is open and before the file is opened; the next line makes
        // sure that this left a mark to be checked.
        ASSERT_TRUE(SetFileSignature("marked.bin", c.recorded));
        ASSERT_TRUE(MarkOf(h));
        SFileHandle f = nullptr;
        ASSERT_EQ(SFileOpenFileEx(h, "marked.bin", nullptr, 0, &f, nullptr, -1), 1);
        // The second piece ends at byte 30000 and completes the sums, so a wrong digest shows up
        // as the failure of that read.
        EXPECT_EQ(ReadPieces(f, {{0, 10000}, {10000, 20000}}), c.ok);
        EXPECT_EQ(g_reports.empty(), c.ok);
        EXPECT_FALSE(MarkOf(h));  // checked (or reported) either way
        SFileCloseFile(f);
        SFileCloseArchive(h);
        // The test closed this handle itself, so TearDown must not close it again.
        opened_.pop_back();
    }
}

// A report names the digest computed, the size, whether streaming runs,
// the file's archive and every base file down its delta chain.
TEST_F(ChecksumLayerTest, ReportNamesTheArchiveAndTheDeltaChain) {
    // The expected text starts with the digest of the content as read, not the wrong one marked,
    // then the size 30000, a 0 because nothing streams, and the path of the top archive. Each
    // delta case adds its own line below that.
    Marked m, lower;
    int hook = 0;
    SFileSetVerifyHook(&hook);
    SFileSetBrokenFileCallback(RecordReport);
    const uint8_t wrong[16] = {4};
    const uint64_t base = Open(lower.bytes, "base.pkv");
    SFileHandle baseFile = nullptr;
    ASSERT_EQ(SFileOpenFileEx(base, "marked.bin", nullptr, 0, &baseFile, nullptr, -1), 1);
    const std::string hex = Hex(PkvFixture::Md5(m.data.data(), m.data.size()).data());
    const std::string head = hex + " 30000 0\n" + Path("top.pkv") + "\n";

    // `broken` keeps no source and stands for a level whose base file is absent; `toBase` points
    // to the file opened from the other archive, whose path must then be reported.
    DeltaRecord broken, toBase;
    toBase.source = baseFile;
    struct {
        const char* what;
        DeltaRecord* delta;
        std::string lines;
    } cases[] = {
        {"no delta level", nullptr, ""},
        {"a level without its base file", &broken, "<<Broken Delta File Found>>\n"},
        {"a level over a base file of another archive", &toBase, Path("base.pkv") + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_reports.clear();
        const uint64_t h = Open(m.bytes, "top.pkv");
        Mark(h, wrong);
        SFileHandle f = nullptr;
        ASSERT_EQ(SFileOpenFileEx(h, "marked.bin", nullptr, 0, &f, nullptr, -1), 1);
        f->object->delta = c.delta;
        EXPECT_FALSE(ReadPieces(f, {{0, 1000}, {1000, 29000}}));
        // The delta records live on this function's stack, so the pointer is taken out again
        // before the file object is closed.
        f->object->delta = nullptr;
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(g_reports[0], "marked.bin|" + head + c.lines);
        // The sums finished once: reading the tail again reports nothing more.
        EXPECT_TRUE(ReadPieces(f, {{1000, 29000}}));
        EXPECT_EQ(g_reports.size(), 1u);
        SFileCloseFile(f);
        SFileCloseArchive(h);
        opened_.pop_back();
    }
    // The base file is closed here, while its archive stays in opened_ and is closed by TearDown.
    SFileCloseFile(baseFile);
}

// Bytes the layer reads itself to close a small gap must be readable: a
// damaged chunk in the gap fails the read that skipped it.
TEST_F(ChecksumLayerTest, AGapThatCannotBeReadFailsTheRead) {
    // The gap limit for 100000 bytes is a tenth, 10000. Going from 4096 to 12288 skips 8192 bytes,
    // so the layer reads them and meets the damaged chunk. Going to 16384 skips 12288, so the sums
    // are given up and the damage is never touched. The third case stays in chunk 1, which ends at
    // 8192.
    const Bytes data = Noise(100000, 24);
    PkvFixture::Options o;
    o.version = 3;
    o.md5ChunkSize = 4096;
    PkvFixture::Archive fixture(o);
    fixture.AddStored("c.bin", data);
    Bytes bytes = fixture.Build();
    bytes[fixture.Position(0) + 9000] ^= 0x20;  // chunk 2: [8192, 12288)
    // With repair on, the damaged chunk might be mended and the failure under test would not
    // appear; TearDown turns repair on again.
    SFileSetRepairDisabled(true);
    int hook = 0;
    SFileSetVerifyHook(&hook);
    const auto good = PkvFixture::Md5(data.data(), data.size());
    struct {
        const char* what;
        std::vector<Range> reads;
        bool ok;
    } cases[] = {
        {"the gap holds the damaged chunk", {{0, 4096}, {12288, 4096}}, false},
        {"a far jump over it reads nothing for the sums", {{0, 4096}, {16384, 4096}}, true},
        {"the gap lies before the damage", {{0, 4096}, {8192 - 100, 100}}, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The archives stay open until TearDown, so each case writes to a file name of its own.
        const uint64_t h = Open(bytes, "gap" + std::to_string(n++) + ".pkv");
        Mark(h, good.data());
        SFileHandle f = nullptr;
        ASSERT_EQ(SFileOpenFileEx(h, "c.bin", nullptr, 0, &f, nullptr, -1), 1);
        EXPECT_EQ(ReadPieces(f, c.reads), c.ok);
        SFileCloseFile(f);
    }
}

// ---- Read-back of written blocks ----

// What lies below the read-back layer: a file in memory whose reads can hand
// back one changed byte.
struct BelowFile {
    // `corruptAt` is the position of the byte that reads return changed, and -1 turns this off;
    // the stored bytes stay as written. `setSizes` counts the size changes that reach this level.
    Bytes bytes;
    int64_t corruptAt = -1;
    int64_t setSizes = 0;
};
// Layer entries are plain functions, so they find the file of the running test through this
// pointer, which is valid only between SetUp and TearDown.
BelowFile* g_below = nullptr;

bool BelowOpen(System_Pakvane::IOLayer*, System_Pakvane::IORequest*) {
    return true;
}
bool BelowClose(System_Pakvane::IOLayer*, System_Pakvane::IORequest*) {
    return true;
}
bool BelowRead(System_Pakvane::IOLayer*, System_Pakvane::IORequest* r) {
    const int64_t size = int64_t(g_below->bytes.size());
    if (r->offset < 0 || r->offset > size) return false;
    // A read across the end is cut short and still succeeds, at the end itself with 0 bytes; only
    // a start beyond the end fails.
    r->count = uint32_t(std::min<int64_t>(r->count, size - r->offset));
    std::memcpy(r->buffer, g_below->bytes.data() + r->offset, r->count);
    // The position is turned into an index of this read's buffer: a changed byte at block start +
    // 77 is byte 77 of a read that starts on the block. A read that does not cover it is returned
    // unchanged.
    if (g_below->corruptAt >= r->offset && g_below->corruptAt < r->offset + r->count)
        static_cast<uint8_t*>(r->buffer)[g_below->corruptAt - r->offset] ^= 0x01;
    return true;
}
bool BelowWrite(System_Pakvane::IOLayer*, System_Pakvane::IORequest* r) {
    const size_t end = size_t(r->offset) + r->count;
    // Grows the file when needed but never shrinks it, so rewriting an inner block keeps what lies
    // behind it.
    if (g_below->bytes.size() < end) g_below->bytes.resize(end);
    std::memcpy(g_below->bytes.data() + r->offset, r->buffer, r->count);
    return true;
}
bool BelowGetSize(System_Pakvane::IOLayer*, System_Pakvane::IORequest* r) {
    r->offset = int64_t(g_below->bytes.size());
    return true;
}
bool BelowSetSize(System_Pakvane::IOLayer*, System_Pakvane::IORequest* r) {
    ++g_below->setSizes;
    g_below->bytes.resize(size_t(r->offset));
    return true;
}

// Builds a stack of two layers by hand: the read-back layer above, the in-memory file below.
class ReadBackTest : public testing::Test {
protected:
    static constexpr int64_t kBlock = 0x100000;
    void SetUp() override {
        g_below = &below_;
        using namespace System_Pakvane;
        bottom_.entries[IOSlot(kIOOpen)] = BelowOpen;
        bottom_.entries[IOSlot(kIOClose)] = BelowClose;
        bottom_.entries[IOSlot(kIORead)] = BelowRead;
        bottom_.entries[IOSlot(kIOWrite)] = BelowWrite;
        bottom_.entries[IOSlot(kIOGetSize)] = BelowGetSize;
        bottom_.entries[IOSlot(kIOSetSize)] = BelowSetSize;
        // The layer is a copy of the template, linked to this test's bottom layer. The open
        // request must come after the linking, because it passes through the stack and sets up
        // file_.writeVerify.
        top_ = WriteVerifyLayerTemplate();
        top_.lower = &bottom_;
        file_.stack = &top_;
        IORequest open;
        open.operation = kIOOpen;
        open.file = &file_;
        ASSERT_TRUE(IOSend(&open));
        ASSERT_TRUE(file_.writeVerify);
    }
    void TearDown() override {
        System_Pakvane::IORequest close;
        close.operation = System_Pakvane::kIOClose;
        close.file = &file_;
        // The close still passes through the bottom layer, so g_below is cleared only afterwards.
        System_Pakvane::IOSend(&close);
        g_below = nullptr;
    }
    bool Send(uint32_t op, const Bytes* data, int64_t offset) {
        System_Pakvane::IORequest r;
        r.operation = op;
        r.file = &file_;
        // The request's buffer is not const because reads fill it; this helper passes data only
        // for writes, which just read from it.
        r.buffer = data ? const_cast<uint8_t*>(data->data()) : nullptr;
        r.count = data ? uint32_t(data->size()) : 0;
        r.offset = offset;
        const bool ok = System_Pakvane::IOSend(&r);
        // A size query returns its answer in the offset field; it is kept in size_ because only
        // the success flag is returned.
        if (op == System_Pakvane::kIOGetSize) size_ = r.offset;
        return ok;
    }
    bool Pending(uint32_t block) const { return Storage::IsUnitPending(file_.writeVerify, block); }
    BelowFile below_;
    System_Pakvane::IOLayer bottom_, top_;
    FileObject file_;
    int64_t size_ = 0;
};

// Every 1 MiB block written is read back and compared by its Adler-32
// started from 0; a block that reads back otherwise fails the write and
// stays marked.
TEST_F(ReadBackTest, AWriteWhoseReadBackDiffersFails) {
    // Two whole blocks and one of 1000 bytes. The changed byte at kBlock + 77 lies in block 1, the
    // one at 2 * kBlock + 999 is the very last of block 2. The second case says nothing about
    // block 2.
    const Bytes data = Noise(size_t(2 * kBlock + 1000), 31);
    struct {
        const char* what;
        int64_t corruptAt;
        bool ok;
        std::vector<bool> pending;
    } cases[] = {
        {"every block reads back the same", -1, true, {false, false, false}},
        {"the second block reads back changed", kBlock + 77, false, {false, true}},
        {"the short last block reads back changed", 2 * kBlock + 999, false, {false, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework has already run SetUp, so each case first closes that stack and then opens
        // a new one over an empty file.
        TearDown();
        below_ = BelowFile{};
        SetUp();
        below_.corruptAt = c.corruptAt;
        EXPECT_EQ(Send(System_Pakvane::kIOWrite, &data, 0), c.ok);
        for (size_t b = 0; b < c.pending.size(); ++b) EXPECT_EQ(Pending(uint32_t(b)), c.pending[b]) << b;
        ASSERT_TRUE(Send(System_Pakvane::kIOGetSize, nullptr, 0));
        // A failed read-back does not undo the write: the layer's size covers all the data in the
        // failing cases too.
        EXPECT_EQ(size_, int64_t(data.size()));
    }
    // The checksum of a block: Adler-32 from 0, not from the usual 1.
    EXPECT_EQ(file_.writeVerify->groups[0].checksums[0], uint32_t(adler32(0, data.data(), uInt(kBlock))));
    // The start value goes into the low half of an Adler-32, so the two results differ for the
    // same bytes and the check tells them apart.
    EXPECT_NE(file_.writeVerify->groups[0].checksums[0], uint32_t(adler32(1, data.data(), uInt(kBlock))));
}

// The first two writes make a file of two blocks. Half a block is then refused at 0, where it
// would end inside the file, but accepted at the end, which it moves to two and a half blocks.
TEST_F(ReadBackTest, WritesMustStartOnABlockAndCoverWholeBlocksShortOfTheEnd) {
    const Bytes block = Noise(size_t(kBlock), 32), half = Noise(size_t(kBlock / 2), 33);
    ASSERT_TRUE(Send(System_Pakvane::kIOWrite, &block, 0));
    ASSERT_TRUE(Send(System_Pakvane::kIOWrite, &block, kBlock));
    EXPECT_FALSE(Send(System_Pakvane::kIOWrite, &half, 100));        // not on a block
    EXPECT_FALSE(Send(System_Pakvane::kIOWrite, &half, 0));          // part of a block inside the file
    EXPECT_TRUE(Send(System_Pakvane::kIOWrite, &half, 2 * kBlock));  // extends the file
    EXPECT_TRUE(Send(System_Pakvane::kIOWrite, &block, kBlock));     // a whole block inside
}

// Cutting the file keeps the marks of the whole blocks below the new end
// only; the size the layer tracks answers without asking below.
TEST_F(ReadBackTest, SetSizeCutsTheMarksToWholeBlocks) {
    const Bytes data = Noise(size_t(3 * kBlock), 34);
    // The changed byte lies in block 2, so the write fails and leaves just that block marked;
    // corruption is then switched off for the rest of the test.
    below_.corruptAt = 2 * kBlock + 5;
    EXPECT_FALSE(Send(System_Pakvane::kIOWrite, &data, 0));
    below_.corruptAt = -1;
    ASSERT_TRUE(Pending(2));
    // The marks run from the highest bit down: block 1 is 0x80000000 >> 1 = 0x40000000. It is set
    // by hand because the write left it unmarked.
    file_.writeVerify->groups[0].pending |= 0x80000000u >> 1;            // block 1 as well
    ASSERT_TRUE(Send(System_Pakvane::kIOSetSize, nullptr, 3 * kBlock));  // the same size: nothing to do
    EXPECT_EQ(below_.setSizes, 0);
    // One and a half blocks hold one whole block, so the marks of blocks 1 and 2 are dropped,
    // although half of block 1 is still in the file.
    ASSERT_TRUE(Send(System_Pakvane::kIOSetSize, nullptr, kBlock + kBlock / 2));
    EXPECT_EQ(below_.setSizes, 1);
    EXPECT_TRUE(Pending(0) == false && Pending(1) == false && Pending(2) == false);
    below_.bytes.resize(10);  // the layer keeps its own size
    ASSERT_TRUE(Send(System_Pakvane::kIOGetSize, nullptr, 0));
    // The file below now has 10 bytes, so the answer of 1572864 can come only from the size the
    // layer tracks.
    EXPECT_EQ(size_, kBlock + kBlock / 2);
}

}  // namespace
}  // namespace Vexmoor::Pakvane
