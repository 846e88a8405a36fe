/*
 * Exercises files whose stored bytes come from memory instead of their archive, in both directions
 * of an install. For reading, a file is detached from its archive and decodes a raw copy of its
 * bytes; for writing, a compressor fills a buffer that is then stored raw under the compressor's
 * block entry. The fixture gives each test its own directory and helpers that write, read and
 * reopen archives. The remaining tests cover reference counts, refused handles and the running
 * totals.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "Packages/Pakvane/ArchiveRecord.h"
#include "Packages/Pakvane/Compression/SComp.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"

namespace Vexmoor::Pakvane {
namespace {

using PkvFixture::Bytes;

// Compressible text that is the same on every run. Steps of 7 visit all 26 letters before
// repeating, and i / 97 shifts the pattern by one letter every 97 bytes.
Bytes Text(size_t n, uint32_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t('a' + (i * 7 + seed + i / 97) % 26);
    return b;
}
// Xorshift output that does not compress well. A state of zero would stay zero for good; the seeds
// used here, 5 and 14, do not lead to it.
Bytes Noise(size_t n, uint32_t seed) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 7;
    for (auto& c : b) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = uint8_t(x);
    }
    return b;
}

// Open flag with which ReadStored gets the bytes undecoded.
constexpr uint32_t kRaw = 0x400;
constexpr uint16_t kBZip2 = System_SComp::kTypeBZip2;

class FileSourceTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvsourceXXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer and
        // not a literal.
        dir_ = mkdtemp(tmpl.data());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string& n) { return dir_ + "/" + n; }
    uint64_t Create(const std::string& name, uint32_t sectorSize = 4096, int32_t chunkSize = 0) {
        ArchiveCreateInfo info;
        info.sectorSize = sectorSize;
        info.chunkSize = chunkSize;
        uint64_t h = 0;
        EXPECT_TRUE(SFileCreateArchiveOnPath(Path(name).c_str(), 0, 0, &h, &info));
        return h;
    }
    uint64_t Reopen(const std::string& name) {
        uint64_t h = 0;
        EXPECT_TRUE(SFileOpenArchive(Path(name).c_str(), 0, SFILE_OPEN_LOAD_TABLES, &h));
        return h;
    }
    // Declares the plain size, not the stored one, and passes all data in a single write; empty
    // data skips the write and is only created and closed. The ASSERT macros return from the
    // function, which is why it must be void.
    static void Put(uint64_t h, const char* name, const Bytes& data, uint32_t flags) {
        SFileHandle f = nullptr;
        ASSERT_TRUE(SFileCreateFile(h, name, uint32_t(data.size()), flags, &f)) << name;
        if (!data.empty()) {
            ASSERT_TRUE(SFileWriteFile(f, data.data(), uint32_t(data.size()))) << name;
        }
        ASSERT_TRUE(SFileCloseFile(f)) << name;
    }
    // Reads from the current position, so the handle has to stand at the start. A failure gives an
    // empty result, the same as an empty file, so callers compare with data that is not empty.
    static Bytes ReadAll(SFileHandle f) {
        const int64_t size = SFileGetFileSize(f);
        if (size < 0) return {};
        Bytes b(static_cast<size_t>(size));
        uint32_t got = 0;
        if (!b.empty() && !(SFileReadFile(f, b.data(), uint32_t(b.size()), &got) && got == b.size()))
            return {};
        return b;
    }
    static Bytes Read(uint64_t h, const char* name, uint32_t flags = 0) {
        SFileHandle f = nullptr;
        if (!SFileOpenFile(h, name, flags, &f)) return {};
        Bytes b = ReadAll(f);
        SFileCloseFile(f);
        return b;
    }
    // The stored bytes of a file as its archive holds them.
    static Bytes ReadStored(uint64_t h, const char* name) {
        SFileHandle raw = nullptr;
        if (!SFileOpenFile(h, name, kRaw, &raw)) return {};
        Bytes b(static_cast<size_t>(SFileGetFileCompressedSize(raw)));
        uint32_t got = 0;
        // A short read is turned into an empty result, which the callers' check for stored bytes
        // then catches.
        if (!SFileReadFile(raw, b.data(), uint32_t(b.size()), &got) || got != b.size()) b.clear();
        SFileCloseFile(raw);
        return b;
    }
    std::string dir_;
};

// One way of storing a file. The bzip2 member is no block flag: it tells the test to change the
// archive's compression list before the file is written.
struct StoredCase {
    const char* what;
    Bytes data;
    uint32_t flags;
    bool bzip2;
    int32_t chunkSize;
};

// The sizes are chosen against sectors of 4096 bytes: 20000 bytes take five sectors, 13000 take
// four, and 100 fit into one.
std::vector<StoredCase> StoredCases() {
    return {
        {"stored", Text(5000, 1), 0, false, 0},
        {"zlib in sectors", Text(20000, 2), kBlockCompressZlib, false, 0},
        {"zlib, one unit", Text(9000, 3), kBlockCompressZlib | kBlockSingleUnit, false, 0},
        {"bzip2 in sectors", Text(13000, 4), kBlockCompressZlib, true, 0},
        {"incompressible", Noise(10000, 5), kBlockCompressZlib, false, 0},
        {"enciphered", Text(9000, 6), kBlockCompressZlib | kBlockEncrypted | kBlockFixKey, false, 0},
        {"chunk digests", Text(11000, 7), kBlockCompressZlib, false, 4096},
        {"one sector", Text(100, 8), kBlockCompressZlib, false, 0},
    };
}

// The decompress step of an install: the stored bytes are read once, raw;
// the file is opened again, cut off from its archive, and decoded from a
// copy of those bytes in memory.
TEST_F(FileSourceTest, DetachedFilesDecodeStoredBytesFromMemory) {
    const std::vector<StoredCase> cases = StoredCases();
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t h = Create(c.what + std::string(".pkv"), 4096, c.chunkSize);
        // The list has to be in place before Put, because the data is compressed while it is
        // written.
        if (c.bzip2) {
            const uint16_t list[] = {kBZip2};
            ASSERT_TRUE(SFileSetArchiveCompressionList(h, 1, list));
        }
        Put(h, "Data\\f.bin", c.data, c.flags);
        ASSERT_TRUE(SFileCloseArchive(h));
        h = Reopen(c.what + std::string(".pkv"));

        ByteArray stored;
        // Taken while the archive is still open; further down the archive is destroyed and this
        // copy is all that is left.
        stored.bytes = ReadStored(h, "Data\\f.bin");
        ASSERT_FALSE(stored.bytes.empty());
        // Holds for the noise too. Stored bytes that equalled the data would let a read without
        // any decoding pass the comparison below.
        if (c.flags & kBlockCompressZlib) {
            EXPECT_NE(stored.bytes, c.data);
        }

        SFileHandle f = nullptr;
        ASSERT_TRUE(SFileOpenFile(h, "Data\\f.bin", 0, &f));
        ASSERT_TRUE(SFileDetachFileFromArchive(f));
        // Detaching clears both the owner and the archive the file was found through, and gives
        // back the references held on them.
        EXPECT_EQ(GetOwnerArchive(f), 0u);
        EXPECT_EQ(SFileGetFileSourceArchive(f), 0u);
        // The file held the archive alive; detached, the close destroys it.
        ASSERT_TRUE(SFileCloseArchive(h));
        EXPECT_EQ(GetArchivePtr(h, false), nullptr);

        // Without a source nothing is read, least of all the archive.
        uint8_t probe[16];
        uint32_t got = 0;
        EXPECT_FALSE(SFileReadFile(f, probe, sizeof probe, &got));

        SFileHandle memory = nullptr;
        ASSERT_TRUE(OpenMemoryFileObject(&stored, &memory));
        // The base offset is 0 because the buffer begins with the file's first stored byte, not
        // with an archive header.
        ASSERT_TRUE(SFileSetFileSource(f, memory, 0));
        SFileCloseFile(memory);  // the file holds the stream now
        // ReadAll starts at the current position, so the file is rewound after the failed probe.
        SFileSetFilePointer(f, 0, 0);
        EXPECT_EQ(ReadAll(f), c.data);
        SFileCloseFile(f);
    }
}

// A damaged copy of the stored bytes is reported, never repaired from an
// archive the file no longer belongs to.
TEST_F(FileSourceTest, DamagedSourceBytesFailTheRead) {
    uint64_t h = Create("a.pkv", 4096, 4096);
    const Bytes data = Text(20000, 9);
    Put(h, "f", data, kBlockCompressZlib);
    ASSERT_TRUE(SFileCloseArchive(h));
    h = Reopen("a.pkv");
    ByteArray stored;
    stored.bytes = ReadStored(h, "f");
    ASSERT_FALSE(stored.bytes.empty());
    // XOR with a value other than zero is sure to change the byte, whatever it was.
    stored.bytes[stored.bytes.size() / 2] ^= 0x5A;

    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(h, "f", 0, &f));
    ASSERT_TRUE(SFileDetachFileFromArchive(f));
    SFileHandle memory = nullptr;
    ASSERT_TRUE(OpenMemoryFileObject(&stored, &memory));
    ASSERT_TRUE(SFileSetFileSource(f, memory, 0));
    SFileCloseFile(memory);
    Bytes out(data.size());
    uint32_t got = 0;
    EXPECT_FALSE(SFileReadFile(f, out.data(), uint32_t(out.size()), &got));
    SFileCloseFile(f);
    // The archive itself is untouched and still reads.
    EXPECT_EQ(Read(h, "f"), data);
    SFileCloseArchive(h);
}

// The compress step of an install: a compressor of the target archive
// writes into a memory buffer; the write step creates the target file,
// gives it the compressor's block entry and writes the stored bytes raw.
TEST_F(FileSourceTest, CompressedBytesWrittenRawReadBackAsTheData) {
    // Sizes are set against the target's 8192-byte sectors: 20000 bytes need three and 8192 fill
    // exactly one. The 9000 bytes asked for as one unit still end up in sectors, as the flag check
    // at the end expects.
    struct Case {
        const char* what;
        Bytes data;
        uint32_t flags;
        bool bzip2;
    } cases[] = {
        {"zlib in sectors", Text(20000, 11), kBlockCompressZlib, false},
        {"bzip2 in sectors", Text(30000, 12), kBlockCompressZlib, true},
        {"asked for one unit", Text(9000, 13), kBlockCompressZlib | kBlockSingleUnit, false},
        {"one sector", Text(8192, 16), kBlockCompressZlib, false},
        {"incompressible", Noise(9000, 14), kBlockCompressZlib, false},
        {"short", Text(7, 15), kBlockCompressZlib, false},
    };
    uint64_t target = Create("target.pkv", 8192);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.bzip2) {
            const uint16_t list[] = {kBZip2};
            ASSERT_TRUE(SFileSetArchiveCompressionList(target, 1, list));
        }
        SFileHandle compressor = nullptr;
        ASSERT_TRUE(SFileOpenPakvaneCompressor(target, 0, c.flags, &compressor));
        ASSERT_TRUE(SFileSetFileSize(compressor, int64_t(c.data.size())));
        // The memory file writes into this array itself, so the array has to live as long as the
        // compressor writes.
        ByteArray out;
        SFileHandle memory = nullptr;
        ASSERT_TRUE(OpenMemoryFileObject(&out, &memory));
        out.bytes.clear();
        ASSERT_TRUE(SFileSetFileSource(compressor, memory, 0));
        SFileCloseFile(memory);
        ASSERT_TRUE(SFileWriteFile(compressor, c.data.data(), uint32_t(c.data.size())));
        // Known only after all data has gone through the compressor, so the destination cannot be
        // created any earlier.
        const int64_t storedSize = SFileGetFileCompressedSize(compressor);
        ASSERT_GT(storedSize, 0);
        ASSERT_GE(out.bytes.size(), size_t(storedSize));
        // The buffer may be longer than the stored size. It is cut because its length is the count
        // written below, and the destination was created for exactly storedSize bytes.
        out.bytes.resize(size_t(storedSize));

        // The buffer keeps the compressor alive after its job lets go of it.
        FileCell carried;
        ASSERT_TRUE(SFileAddFileRef(&carried, compressor));
        SFileCloseFile(compressor);

        const std::string name = std::string("out\\") + c.what;
        SFileHandle dest = nullptr;
        // Flags of 0 give a destination that takes bytes as they are; the compression flags arrive
        // with the copied block entry.
        ASSERT_TRUE(SFileCreateFile(target, name.c_str(), uint32_t(storedSize), 0, &dest));
        // Everything in the entry but the destination's own data position is replaced, so the
        // sizes and flags describe the compressed file and a later open knows how to decode it.
        ASSERT_TRUE(SFileCopyBlockEntry(dest, &carried));
        ASSERT_TRUE(SFileWriteFileAt(dest, out.bytes.data(), 0, uint32_t(out.bytes.size())));
        ASSERT_TRUE(SFileCloseFile(dest));
        // The compressor's entry has been copied by now, so the last reference held here can go.
        SFileReleaseFileRefAndClear(&carried);
        // The list belongs to the archive, not to the file, and would otherwise carry over to the
        // next cases.
        if (c.bzip2) {
            const uint16_t list[] = {uint16_t(System_SComp::kTypeZlib)};
            ASSERT_TRUE(SFileSetArchiveCompressionList(target, 1, list));
        }
    }
    ASSERT_TRUE(SFileCloseArchive(target));
    // Reading through a reopened archive checks what reached the disk, tables included, rather
    // than state left in memory.
    target = Reopen("target.pkv");
    EXPECT_EQ(SFileGetSectorSize(target), 8192u);
    for (const Case& c : cases) {
        const std::string name = std::string("out\\") + c.what;
        EXPECT_EQ(Read(target, name.c_str()), c.data) << c.what;
        SFileHandle f = nullptr;
        ASSERT_TRUE(SFileOpenFile(target, name.c_str(), 0, &f));
        EXPECT_NE(SFileGetFileFlags(f) & kBlockCompressZlib, 0u) << c.what;
        // Data of one sector is stored as one unit, more in sectors.
        EXPECT_EQ((SFileGetFileFlags(f) & kBlockSingleUnit) != 0, c.data.size() <= 8192) << c.what;
        SFileCloseFile(f);
    }
    SFileCloseArchive(target);
}

TEST_F(FileSourceTest, BlockEntriesGoOnlyOntoFilesThatTakeBytesAsTheyAre) {
    uint64_t h = Create("a.pkv");
    Put(h, "src", Text(9000, 1), kBlockCompressZlib);
    SFileHandle src = nullptr;
    ASSERT_TRUE(SFileOpenFile(h, "src", 0, &src));
    SFileHandle sectored = nullptr;
    ASSERT_TRUE(SFileCreateFile(h, "sectored", 100, kBlockCompressZlib, &sectored));
    // Cleared first, so that the code read below must come from the refused copy.
    SFileSetLastError(0);
    EXPECT_FALSE(SFileCopyBlockEntry(sectored, src));
    EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_INVALID_PARAMETER);
    FileCell empty;
    EXPECT_FALSE(SFileCopyBlockEntry(&empty, src));
    // Both handles are checked before the destination's handler is looked at, so the error is the
    // invalid handle.
    EXPECT_FALSE(SFileCopyBlockEntry(src, nullptr));
    EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_INVALID_HANDLE);
    // None of the 100 declared bytes were written, so the file is discarded and not finished.
    SFileDiscardAndCloseFile(sectored);
    SFileCloseFile(src);
    SFileCloseArchiveNoFlush(h);
}

TEST_F(FileSourceTest, AddedReferencesKeepTheFileOpen) {
    uint64_t h = Create("a.pkv");
    const Bytes data = Text(3000, 2);
    Put(h, "f", data, 0);
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(h, "f", 0, &f));
    // A bare pointer for watching the count; it stays valid because a cell holds a reference at
    // each use.
    FileObject* object = f->object;
    FileCell cell;
    ASSERT_TRUE(SFileAddFileRef(&cell, f));
    EXPECT_EQ(cell.object, object);
    // One reference belongs to the handle f and one to the cell.
    EXPECT_EQ(object->refCount.load(), 2);
    SFileCloseFile(f);
    EXPECT_EQ(object->refCount.load(), 1);
    EXPECT_EQ(ReadAll(&cell), data);
    // An empty handle empties the cell and drops what it held.
    FileCell other;
    ASSERT_TRUE(SFileAddFileRef(&other, &cell));
    EXPECT_EQ(object->refCount.load(), 2);
    // The result says whether the cell now holds a file, so it is false although emptying the cell
    // worked.
    EXPECT_FALSE(SFileAddFileRef(&other, nullptr));
    EXPECT_EQ(other.object, nullptr);
    EXPECT_EQ(object->refCount.load(), 1);
    EXPECT_FALSE(SFileAddFileRef(nullptr, &cell));
    SFileReleaseFileRefAndClear(&cell);
    SFileCloseArchive(h);
}

TEST_F(FileSourceTest, DetachingNeedsAFile) {
    FileCell empty;
    EXPECT_FALSE(SFileDetachFileFromArchive(nullptr));
    EXPECT_FALSE(SFileDetachFileFromArchive(&empty));
    EXPECT_FALSE(SFileSetFileSource(nullptr, nullptr, 0));
    SFileHandle memory = nullptr;
    EXPECT_FALSE(OpenMemoryFileObject(nullptr, nullptr));
    // A null array is accepted and still gives a memory file; only the missing output pointer is
    // refused.
    ASSERT_TRUE(OpenMemoryFileObject(nullptr, &memory));
    // A memory file has no handler to feed.
    EXPECT_FALSE(SFileSetFileSource(memory, memory, 0));
    // A file without an archive has nothing to release, and detaching it succeeds.
    EXPECT_TRUE(SFileDetachFileFromArchive(memory));
    SFileCloseFile(memory);
}

TEST_F(FileSourceTest, RunningTotals) {
    uint64_t h = Create("a.pkv");
    EXPECT_EQ(SFileGetArchiveAccountingSetting(h), 0);
    EXPECT_EQ(SFileGetArchiveAccountingSetting(0), 0);
    Put(h, "a", Text(9000, 1), kBlockCompressZlib);
    Put(h, "b", Text(100, 2), 0);
    for (const char* name : {"a", "b"}) {
        SFileHandle f = nullptr;
        ASSERT_TRUE(SFileOpenFile(h, name, 0, &f));
        // Only these calls count. Had Put counted as well, the total below would be 4 files and
        // not 2.
        EXPECT_TRUE(SFileUpdateArchiveTotals(f));
        SFileCloseFile(f);
    }
    ArchiveRecord* a = GetArchivePtr(h, false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->totals.files, 2u);
    // 9000 and 100 bytes of plain data.
    EXPECT_EQ(a->totals.fileBytes, 9100u);
    // The uncompressed b accounts for 100 stored bytes, so more than that shows a was counted, and
    // less than 9100 shows it was counted at its compressed size.
    EXPECT_GT(a->totals.storedBytes, 100u);
    EXPECT_LT(a->totals.storedBytes, 9100u);
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(h, "b", 0, &f));
    ASSERT_TRUE(SFileDetachFileFromArchive(f));
    // The detached file has no owner left to charge, so the call fails and the totals stay at two
    // files.
    EXPECT_FALSE(SFileUpdateArchiveTotals(f));
    SFileCloseFile(f);
    EXPECT_FALSE(SFileUpdateArchiveTotals(nullptr));
    EXPECT_EQ(a->totals.files, 2u);
    SFileCloseArchive(h);
}

}  // namespace
}  // namespace Vexmoor::Pakvane
