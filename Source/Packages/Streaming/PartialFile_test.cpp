/*
 * Tests files that are filled chunk by chunk while a bitmap records which chunks are local. The
 * bitmap sits either in a trailer behind the data or in a ".meta" file beside it. Most cases open
 * a file through the fixture, write or refuse some ranges, then compare the object's answers with
 * the raw bytes on disk or with a second open. The later cases fork: a child is killed in mid-work
 * or holds the lock, and the parent looks at what remains. Destroying the object matters
 * throughout, because that releases the lock and lets the next open start from the disk state.
 */
#include "Packages/Streaming/PartialFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Packages/Streaming/FileStackLayers.h"
#include "System/File/File.h"
#include "System/File/FileTestSupport.h"

namespace Vexmoor::Storage {
namespace {

using File::Testing::ReadText;
using File::Testing::TempDir;
using File::Testing::WriteText;

// With 16-byte chunks the sums can be done by eye: byte 40 lies in chunk 2, which covers bytes 32
// to 47, and a 40-byte file has three chunks of 16, 16 and 8 bytes.
constexpr std::int32_t kChunk = 16;

// Small chunks keep fixtures readable; every partial file below is made after this. The size is
// process-wide, so the case puts back the one it found.
class PartialFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedChunkSize_ = GetDefaultChunkSize();
        SetDefaultChunkSize(kChunk);
    }
    void TearDown() override { SetDefaultChunkSize(savedChunkSize_); }
    std::int32_t savedChunkSize_ = 0;
    std::string Path(const char* name) { return dir_ / name; }
    // The caller owns the result. A failed open gives a null pointer, which the cases check before
    // the first use unless a failure there would be obvious anyway. Cases that don't care about
    // the identity share the default 7, so a second open with the same size continues the same
    // file.
    std::unique_ptr<PartialFile> Open(const std::string& path, std::uint64_t size,
                                      std::int32_t identity = 7) {
        return std::unique_ptr<PartialFile>(OpenPartialFile(path.c_str(), size, identity, nullptr));
    }
    TempDir dir_;
};

// Neighbouring chunks get different content, so data landing in the wrong chunk shows up in a
// comparison. The step 13 is odd, so the pattern repeats only after 256 bytes; chunk 1 starts 16 *
// 13 = 208 above chunk 0.
std::string Bytes(std::uint64_t n, char seed) {
    std::string s(n, '\0');
    for (std::uint64_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 13);
    return s;
}

// The trailer as the format describes it, built by hand.
std::string TrailerBytes(std::int32_t identity, std::uint64_t size, std::uint32_t chunk) {
    std::string t = "ptv3";
    // Appends the low n bytes of v, lowest byte first, whatever the byte order of the machine. For
    // example put(40, 4) appends 28 00 00 00 in hex.
    auto put = [&t](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) t.push_back(static_cast<char>(v >> (8 * i)));
    };
    // Together with the four magic bytes these fields make 4 + 4 + 4 + 8 + 4 = 24 bytes, the 24
    // used in the size checks below.
    put(3, 4);
    put(static_cast<std::uint32_t>(identity), 4);
    put(size, 8);
    put(chunk, 4);
    return t;
}

// With 81 bytes of data the file is 81 + 1 + 24 = 106 bytes long from the moment it is opened:
// data at full length, then the bitmap, then the trailer. The bitmap byte must be zero, since no
// data has arrived yet although the data area already exists.
TEST_F(PartialFileTest, NewFileHasBitmapTrailerAndLock) {
    const std::string path = Path("sub/data.bin");
    const std::uint64_t size = 5 * kChunk + 1;  // 6 chunks, 1 bitmap byte
    auto file = Open(path, size);
    ASSERT_NE(nullptr, file);
    EXPECT_FALSE(file->IsReadOnly());
    EXPECT_TRUE(std::filesystem::exists(path + ".lock"));
    const std::string disk = ReadText(path);
    ASSERT_EQ(size + 1 + 24, disk.size());
    EXPECT_EQ('\0', disk[size]);
    EXPECT_EQ(TrailerBytes(7, size, kChunk), disk.substr(size + 1));
    EXPECT_FALSE(file->IsRangeLocal(0, 1));
    file.reset();
    EXPECT_FALSE(std::filesystem::exists(path + ".lock"));  // released with the object
}

// Zero bytes make zero chunks and therefore zero bitmap bytes, so the trailer starts at offset 0.
TEST_F(PartialFileTest, EmptyFileIsJustTheTrailer) {
    const std::string path = Path("empty.bin");
    auto file = Open(path, 0);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(TrailerBytes(7, 0, kChunk), ReadText(path));
    EXPECT_EQ(0, file->ChunkCount());
}

// One write attempt on a new file. The flag ok stands for both the result of the write and the
// locality of the range afterwards, so a rejected write must also leave no chunk marked.
struct ChunkWriteCase {
    const char* what;
    std::uint64_t size;
    std::uint64_t offset;
    std::uint32_t length;
    bool ok;
};

class WriteChunksTest : public PartialFileTest, public ::testing::WithParamInterface<ChunkWriteCase> {};

TEST_P(WriteChunksTest, ValidatesAlignment) {
    const ChunkWriteCase& c = GetParam();
    const std::string path = Path("chunks.bin");
    auto file = Open(path, c.size);
    ASSERT_NE(nullptr, file);
    const std::string data = Bytes(c.length, 'a');
    EXPECT_EQ(c.ok, file->WriteChunks(data.data(), c.offset, c.length)) << c.what;
    EXPECT_EQ(c.ok, file->IsRangeLocal(c.offset, c.length)) << c.what;
    if (c.ok) {
        // The file is still open here, so this also shows that the data reaches the disk without
        // waiting for a flush or for the close.
        EXPECT_EQ(data, ReadText(path).substr(c.offset, c.length)) << c.what;
    }
}

// An offset must be a multiple of 16, and the length must cover whole chunks unless the range ends
// exactly at the end of the file. With 65 bytes chunk 4 is the single byte 64, so length 1 is
// accepted and 2 is not. With 64 bytes the last chunk is a full one, so 8 bytes at 48 are refused
// like any other partial chunk.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteChunksTest,
    ::testing::Values(ChunkWriteCase{"aligned whole chunks", 64, 16, 32, true},
                      ChunkWriteCase{"unaligned offset", 64, 8, 16, false},
                      ChunkWriteCase{"partial chunk inside the file", 64, 16, 8, false},
                      ChunkWriteCase{"short last chunk of 1 byte", 4 * 16 + 1, 64, 1, true},
                      ChunkWriteCase{"past the end", 4 * 16 + 1, 64, 2, false},
                      ChunkWriteCase{"exact multiple: last chunk needs its full length", 64, 48, 8, false},
                      ChunkWriteCase{"exact multiple: full last chunk", 64, 48, 16, true}));

TEST_F(PartialFileTest, UnalignedWritesCompleteChunksOnlyWhenEveryByteArrived) {
    const std::string path = Path("bytes.bin");
    const std::uint64_t size = 3 * kChunk;
    const std::string content = Bytes(size, 'k');
    {
        auto file = Open(path, size);
        ASSERT_NE(nullptr, file);
        // 12 bytes of chunk 0, written twice: counting bytes would call it complete.
        ASSERT_TRUE(file->Write(content.data() + 2, 2, 12));
        // After the repeat 24 bytes have been written to a chunk of 16, yet bytes 0, 1, 14 and 15
        // are still absent. Completeness has to follow which bytes arrived, not how many.
        ASSERT_TRUE(file->Write(content.data() + 2, 2, 12));
        EXPECT_FALSE(file->IsRangeLocal(0, kChunk));
        // The rest of chunk 0 and the first half of chunk 1.
        ASSERT_TRUE(file->Write(content.data() + 14, 14, 10));
        EXPECT_FALSE(file->IsRangeLocal(0, kChunk));  // bytes 0 and 1 are still missing
        // Bytes 0 and 1 close the last gap in chunk 0. Chunk 1 holds just bytes 16 to 23 at this
        // point, so it stays missing.
        ASSERT_TRUE(file->Write(content.data(), 0, 2));
        EXPECT_TRUE(file->IsRangeLocal(0, kChunk));
        EXPECT_FALSE(file->IsRangeLocal(kChunk, 1));
    }
    // Reopened in the same process: the bytes of chunk 1 written so far still count.
    auto file = Open(path, size);
    ASSERT_NE(nullptr, file);
    EXPECT_TRUE(file->IsRangeLocal(0, kChunk));
    // Bytes 24 to 31 are the second half of chunk 1. They complete it only if bytes 16 to 23,
    // written through the previous object, are still remembered.
    ASSERT_TRUE(file->Write(content.data() + 24, 24, 8));
    EXPECT_TRUE(file->IsRangeLocal(kChunk, kChunk));
    EXPECT_FALSE(file->IsRangeLocal(2 * kChunk, 1));
    std::vector<char> back(2 * kChunk);
    ASSERT_TRUE(file->Read(back.data(), 0, 2 * kChunk));
    EXPECT_EQ(content.substr(0, 2 * kChunk), std::string(back.data(), back.size()));
    EXPECT_FALSE(file->Read(back.data(), 2 * kChunk, 1));  // not local
}

// A file of exactly the expected size without a trailer is adopted: its data is kept, every chunk
// is marked local, and a bitmap and trailer are appended. The 40 bytes on disk therefore grow to
// 40 + 1 + 24 = 65.
TEST_F(PartialFileTest, PlainDataOfTheExactSizeIsTakenAsComplete) {
    const std::string path = Path("plain.bin");
    const std::uint64_t size = 40;  // 3 chunks
    const std::string content = Bytes(size, 'p');
    WriteText(path, content);
    auto file = Open(path, size, 9);
    ASSERT_NE(nullptr, file);
    EXPECT_TRUE(file->IsWhollyLocal());
    EXPECT_EQ(size, file->GetLocalBytes());
    const std::string disk = ReadText(path);
    ASSERT_EQ(size + 1 + 24, disk.size());
    EXPECT_EQ(content, disk.substr(0, size));
    // Three chunks use bits 0 to 2 of the bitmap byte. The mask leaves the five unused bits out of
    // the check, so their value is not part of what this case requires.
    EXPECT_EQ(0x07, static_cast<unsigned char>(disk[size]) & 0x07);
    EXPECT_EQ(TrailerBytes(9, size, kChunk), disk.substr(size + 1));
}

// Identities 5 and -5 count as the same file, so the two chunks written under 5 are still local
// under -5. Identity 6 is a different file: the open itself clears the bitmap and writes the new
// identity into the trailer.
TEST_F(PartialFileTest, IdentityOfTheOtherSignKeepsTheBitmapAnotherResetsIt) {
    const std::string path = Path("ident.bin");
    const std::uint64_t size = 64;
    const std::string content = Bytes(size, 'i');
    {
        auto file = Open(path, size, 5);
        ASSERT_TRUE(file->WriteChunks(content.data(), 0, 32));
        ASSERT_TRUE(file->FlushMeta());
    }
    {
        auto file = Open(path, size, -5);
        ASSERT_NE(nullptr, file);
        EXPECT_TRUE(file->IsRangeLocal(0, 32));
    }
    auto file = Open(path, size, 6);
    ASSERT_NE(nullptr, file);
    EXPECT_FALSE(file->IsRangeLocal(0, 1));
    EXPECT_EQ(TrailerBytes(6, size, kChunk), ReadText(path).substr(size + 1));
}

// Eight chunks fill the one bitmap byte completely and the trailer follows at once, so writing a
// single byte too many would destroy the start of the magic. The dirty range is given as first and
// last chunk, both included: 0 and 7.
TEST_F(PartialFileTest, MarkAllLocalKeepsTheTrailer) {
    const std::string path = Path("all.bin");
    const std::uint64_t size = 8 * kChunk;  // 8 chunks: the bitmap is exactly one byte
    auto file = Open(path, size);
    ASSERT_NE(nullptr, file);
    file->MarkAllLocal();
    EXPECT_EQ(0, file->DirtyFirst());
    EXPECT_EQ(7, file->DirtyLast());
    ASSERT_TRUE(file->FlushMeta());
    const std::string disk = ReadText(path);
    EXPECT_EQ('\xFF', disk[size]);
    EXPECT_EQ(TrailerBytes(7, size, kChunk), disk.substr(size + 1));
    file.reset();
    auto again = Open(path, size);
    ASSERT_NE(nullptr, again);
    EXPECT_TRUE(again->IsWhollyLocal());
}

// The same boundary as with MarkAllLocal, but reached through a write of all 128 bytes. After the
// flush DirtyFirst is -1, meaning that no chunk is waiting to be written to the bitmap on disk.
TEST_F(PartialFileTest, WholeWriteReportsAllChunksAndFlushWritesOneByte) {
    const std::string path = Path("eight.bin");
    const std::uint64_t size = 8 * kChunk;
    auto file = Open(path, size);
    const std::string content = Bytes(size, 'e');
    ASSERT_TRUE(file->Write(content.data(), 0, static_cast<std::uint32_t>(size)));
    EXPECT_EQ(0, file->DirtyFirst());
    EXPECT_EQ(7, file->DirtyLast());
    ASSERT_TRUE(file->FlushMeta());
    EXPECT_EQ(-1, file->DirtyFirst());
    const std::string disk = ReadText(path);
    EXPECT_EQ('\xFF', disk[size]);
    EXPECT_EQ(TrailerBytes(7, size, kChunk), disk.substr(size + 1));
}

TEST_F(PartialFileTest, MissingRangesPersistAfterFlush) {
    const std::string path = Path("missing.bin");
    const std::uint64_t size = 40;
    WriteText(path, Bytes(size, 'm'));
    {
        auto file = Open(path, size);
        ASSERT_TRUE(file->IsWhollyLocal());
        // Bytes 17 and 18 lie in chunk 1, and a chunk is either local or not, so the whole of
        // bytes 16 to 31 becomes missing. Chunks 0 and 2 keep their state.
        ASSERT_TRUE(file->MarkRangeMissing(17, 2));
        EXPECT_FALSE(file->IsWhollyLocal());
        EXPECT_FALSE(file->IsRangeLocal(16, 1));
        EXPECT_TRUE(file->IsRangeLocal(0, 16));
        ASSERT_TRUE(file->FlushMeta());
    }
    auto file = Open(path, size);
    EXPECT_FALSE(file->IsRangeLocal(16, 16));
    EXPECT_TRUE(file->IsRangeLocal(32, 8));
    // Chunk 0 gives 16 bytes and the short chunk 2 gives 8, hence 24 of the 40.
    EXPECT_EQ(24u, file->GetLocalAmount(0, 40));
}

// Chunk arithmetic over a bitmap with chunks 0, 1, 3 present of 6 (size 90).
class ChunkMathTest : public PartialFileTest {
protected:
    // The base SetUp has to run first, because the file takes its chunk size when it is created.
    // The last chunk, number 5, covers bytes 80 to 89 and is just 10 bytes long. The content
    // written is never compared; only the bits count in these cases.
    void SetUp() override {
        PartialFileTest::SetUp();
        file_ = Open(Path("math.bin"), 90);
        ASSERT_NE(nullptr, file_);
        const std::string data = Bytes(90, 'c');
        ASSERT_TRUE(file_->WriteChunks(data.data(), 0, 32));
        ASSERT_TRUE(file_->WriteChunks(data.data(), 48, 16));
    }
    std::unique_ptr<PartialFile> file_;
};

// A range is local only if every chunk it touches is, while the amount adds up just the bytes
// inside the range that are. For 10 bytes at 40, chunk 2 is missing and chunk 3 is present, so
// only bytes 48 and 49 count, giving 2.
TEST_F(ChunkMathTest, LocalityAndAmounts) {
    struct Case {
        std::uint64_t offset, length;
        bool local;
        std::uint64_t amount;
    } cases[] = {
        {0, 32, true, 32},  {0, 33, false, 32}, {40, 10, false, 2},
        {48, 16, true, 16}, {32, 0, true, 0},  // a zero-length range at a chunk boundary asks for no chunk
        {40, 0, false, 0},                     // inside a missing chunk it asks for that chunk
        {0, 0, true, 0},    {80, 10, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.local, file_->IsRangeLocal(c.offset, c.length)) << c.offset << "+" << c.length;
        EXPECT_EQ(c.amount, file_->GetLocalAmount(c.offset, c.length)) << c.offset << "+" << c.length;
    }
    EXPECT_EQ(3u * kChunk, file_->GetLocalBytes());
}

TEST_F(ChunkMathTest, RunsAndRanges) {
    Storage::Run run;
    // The result tells whether the search got to the end of the range. It is false here because
    // local chunk 3 stops the run at byte 48, so a caller would have to search on from there. A
    // range without missing chunks gives true and a run of zero chunks, as the third call shows.
    EXPECT_FALSE(file_->FindMissingRun(0, 90, &run));  // chunk 3 ends the first run
    EXPECT_EQ(32u, run.offset);
    EXPECT_EQ(1, run.chunkCount);
    EXPECT_EQ(16u, run.length);
    EXPECT_TRUE(file_->FindMissingRun(64, 26, &run));  // chunks 4 and 5, the last one short
    EXPECT_EQ(64u, run.offset);
    EXPECT_EQ(2, run.chunkCount);
    // Chunk 4 gives 16 bytes and chunk 5 gives the remaining 10, so the run ends at the file size
    // of 90 rather than at the chunk boundary 96.
    EXPECT_EQ(26u, run.length);
    EXPECT_TRUE(file_->FindMissingRun(0, 32, &run));
    EXPECT_EQ(0, run.chunkCount);

    Range range{5, 30, 0};
    // The range covers bytes 5 to 34. Chunks 0 and 1 are local up to byte 31, so the start moves
    // to 32 and three bytes remain.
    EXPECT_TRUE(file_->SkipLocalPrefix(&range));
    EXPECT_EQ(32u, range.offset);
    EXPECT_EQ(3u, range.length);
    range = {33, 40, 0};
    // The run starts at the given byte and is not moved back to the start of its chunk: from 33 to
    // the local chunk at 48 is 15 bytes.
    EXPECT_TRUE(file_->MeasureMissingRun(&range));
    EXPECT_EQ(15u, range.length);  // to the end of chunk 2
    range = {64, 5, 0};
    EXPECT_TRUE(file_->MeasureMissingRun(&range));
    EXPECT_EQ(16u, range.length);  // ends past the range, at the chunk boundary

    range = {20, 30, 0};
    // Bytes 20 to 49 touch chunks 1, 2 and 3, so the range widens to bytes 16 to 63. The result is
    // the number of chunks covered.
    EXPECT_EQ(3, file_->AlignRange(&range));
    EXPECT_EQ(16u, range.offset);
    EXPECT_EQ(48u, range.length);
    range = {70, 100, 0};
    // The request runs far past the end. It starts in chunk 4 at byte 64 and stops at 90, which
    // leaves two chunks and 26 bytes.
    EXPECT_EQ(2, file_->AlignRange(&range));
    EXPECT_EQ(26u, range.length);  // clipped to the size
}

TEST_F(PartialFileTest, SplitFileKeepsMetaBeside) {
    const std::string path = Path("split.bin");
    const std::uint64_t size = 5 * kChunk + 3;  // 6 chunks
    const std::string content = Bytes(size, 's');
    DiskStack stack;
    {
        std::unique_ptr<SplitPartialFile> file(
            OpenSplitPartialFile(stack.cell(), path.c_str(), size, 11, nullptr));
        ASSERT_NE(nullptr, file);
        // The data file has exactly the size of the content, with no bitmap or trailer behind it;
        // in this layout those belong to ".meta".
        EXPECT_EQ(size, ReadText(path).size());
        std::string meta = ReadText(path + ".meta");
        ASSERT_EQ(1u + 24u, meta.size());
        EXPECT_EQ("PARTIAL1", meta.substr(0, 8));
        ASSERT_TRUE(file->WriteChunks(content.data() + 16, 16, 16));
        ASSERT_TRUE(file->Write(content.data() + 80, 80, 3));  // the short last chunk
        meta = ReadText(path + ".meta");
        std::string header = "PARTIAL1";
        for (int i = 0; i < 8; ++i) header.push_back(static_cast<char>(size >> (8 * i)));
        // The header is the 8-byte magic, the size in 8 bytes, then identity 11 and chunk size 16
        // in 4 bytes each, low byte first. The explicit length 8 is needed because the literal
        // contains zero bytes that would otherwise end the string early.
        header += std::string("\x0B\0\0\0\x10\0\0\0", 8);
        EXPECT_EQ(header, meta.substr(0, 24));
        // Chunk n is bit n, counted from the lowest. WriteChunks has already put chunk 1 on disk
        // as 0x02, while chunk 5, completed by Write, is known only in memory. After the flush
        // both bits are there: 0x02 + 0x20 = 0x22.
        EXPECT_EQ(0x02, static_cast<unsigned char>(meta[24]));  // Write leaves ".meta" to the next flush
        ASSERT_TRUE(file->FlushMeta());
        EXPECT_EQ(0x22, static_cast<unsigned char>(ReadText(path + ".meta")[24]));
    }
    std::unique_ptr<SplitPartialFile> file(
        OpenSplitPartialFile(stack.cell(), path.c_str(), size, 11, nullptr));
    ASSERT_NE(nullptr, file);
    EXPECT_TRUE(file->IsRangeLocal(16, 16));
    EXPECT_FALSE(file->IsRangeLocal(0, 1));
    std::vector<char> back(3);
    ASSERT_TRUE(file->Read(back.data(), 80, 3));
    EXPECT_EQ(content.substr(80), std::string(back.data(), 3));
}

// A ".meta" whose header claims an impossible chunk size is damaged: the file opens with a fresh,
// empty bitmap at the default chunk size instead of dividing by the claim.
TEST_F(PartialFileTest, SplitFileRefusesDamagedChunkSize) {
    struct Case {
        std::uint64_t size;
        std::uint32_t chunk;
    };
    // A zero would be a division by zero when chunks are counted. The two large values are
    // negative when read as a signed 32-bit number. The empty file is included because it has no
    // chunks, so its zero could slip through unnoticed.
    const Case cases[] = {{0, 0}, {16, 0}, {40, 0x80000000u}, {40, 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " chunk " << c.chunk);
        const std::string path = Path("damaged.bin");
        WriteText(path, std::string(c.size, 'x'));
        std::string meta = "PARTIAL1";
        for (int i = 0; i < 8; ++i) meta.push_back(static_cast<char>(c.size >> (8 * i)));
        meta += std::string("\x01\0\0\0", 4);
        for (int i = 0; i < 4; ++i) meta.push_back(static_cast<char>(c.chunk >> (8 * i)));
        // A bitmap of the length the claim implies, every chunk marked present, so that only the
        // header can give the damage away.
        const std::uint64_t chunks = c.chunk == 0 || c.size == 0 ? 0 : (c.size + c.chunk - 1) / c.chunk;
        meta += std::string((chunks + 7) / 8, '\xFF');
        WriteText(path + ".meta", meta);
        DiskStack stack;
        std::unique_ptr<SplitPartialFile> file(
            OpenSplitPartialFile(stack.cell(), path.c_str(), c.size, 1, nullptr));
        ASSERT_NE(nullptr, file);
        EXPECT_EQ(kChunk, file->GetChunkSize());
        EXPECT_EQ(0u, file->GetLocalAmount(0, c.size));  // the damaged bitmap counts for nothing
        // The replacement header is already on disk while the file is open. The chunk size field
        // starts after 8 + 8 + 4 = 20 bytes and now holds 16.
        const std::string rewritten = ReadText(path + ".meta");
        ASSERT_GE(rewritten.size(), 24u);
        EXPECT_EQ(std::string("\x10\0\0\0", 4), rewritten.substr(20, 4));
        // The object is closed before its files are deleted, so nothing is written by its
        // destructor afterwards and the next case finds none of this one's state under the same
        // path.
        file.reset();
        std::filesystem::remove(path);
        std::filesystem::remove(path + ".meta");
        std::filesystem::remove(path + ".lock");
    }
}

TEST_F(PartialFileTest, TrailerTests) {
    const std::string path = Path("trailer.bin");
    {
        auto file = Open(path, 40, 3);
        ASSERT_NE(nullptr, file);
    }
    Trailer trailer;
    ASSERT_TRUE(ReadTrailerOfPath(path.c_str(), &trailer));
    EXPECT_EQ(40u, trailer.size);
    EXPECT_EQ(3, trailer.identity);
    EXPECT_EQ(static_cast<std::uint32_t>(kChunk), trailer.chunkSize);
    File::Handle* handle = nullptr;
    // A plain handle is enough for the trailer checks; they read the file by themselves and need
    // no partial file object. The inner block above has already closed the object that wrote it.
    ASSERT_TRUE(File::Open(path.c_str(), File::ModeReadExisting, &handle));
    EXPECT_TRUE(HasMatchingPTV3Trailer(handle, 40, 3));
    EXPECT_FALSE(HasMatchingPTV3Trailer(handle, 40, 4));
    EXPECT_TRUE(EndsWithTrailerMagic(handle));
    EXPECT_FALSE(IsWindowComplete(handle, 40, 40 + 1 + 24));  // no chunk present
    File::Close(handle);
    // Four bytes of correct magic are far fewer than the 24 a trailer needs, so the short file
    // must be turned down.
    WriteText(path + ".short", "ptv3");
    EXPECT_FALSE(HasReadableTrailer((path + ".short").c_str()));
}

// ---- what a partial file says it holds -------------------------------------

enum class Layout { Trailer, Split };

const char* LayoutName(Layout layout) {
    return layout == Layout::Trailer ? "trailer" : "split";
}

// Hides the layout behind the common base type, so that one test body can run against both. The
// caller owns the result, and it is null if the open failed.
std::unique_ptr<PartialFileCommon> OpenLayout(Layout layout, const std::string& path, std::uint64_t size,
                                              std::int32_t identity) {
    if (layout == Layout::Trailer)
        return std::unique_ptr<PartialFileCommon>(OpenPartialFile(path.c_str(), size, identity, nullptr));
    DiskStack stack;
    return std::unique_ptr<PartialFileCommon>(
        OpenSplitPartialFile(stack.cell(), path.c_str(), size, identity, nullptr));
}

class HeldChunksTest : public PartialFileTest, public ::testing::WithParamInterface<Layout> {
protected:
    std::unique_ptr<PartialFileCommon> OpenHere(std::uint64_t size, std::int32_t identity = 7,
                                                const char* name = "held.bin") {
        return OpenLayout(GetParam(), Path(name), size, identity);
    }
};

// The bitmap's digest is the baseline Close compares against: a flush that leaves it at the
// loaded state makes Close skip the write whenever the bitmap returns to that state.
TEST_P(HeldChunksTest, CloseWritesABitmapThatReturnedToItsLoadedState) {
    const std::string content = Bytes(2 * kChunk, 'd');
    struct Case {
        const char* what;
        bool presentAtLoad;  // chunk 0 when the file is opened
        bool presentAtClose;
    } cases[] = {
        {"written, flushed, refused", false, false},
        {"refused, flushed, written again", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Prepares a file whose chunk 0 is already local. There is no explicit flush; closing the
        // object has to store the bit.
        if (c.presentAtLoad) {
            auto file = OpenHere(2 * kChunk, 7, c.what);
            ASSERT_TRUE(file->WriteChunks(content.data(), 0, kChunk));
        }
        {
            auto file = OpenHere(2 * kChunk, 7, c.what);
            ASSERT_NE(nullptr, file);
            ASSERT_EQ(c.presentAtLoad, file->IsRangeLocal(0, kChunk));
            if (c.presentAtLoad) {
                ASSERT_TRUE(file->MarkRangeMissing(0, kChunk));
                ASSERT_TRUE(file->FlushMeta());
                ASSERT_TRUE(file->WriteChunks(content.data(), 0, kChunk));
            } else {
                ASSERT_TRUE(file->WriteChunks(content.data(), 0, kChunk));
                ASSERT_TRUE(file->FlushMeta());
                ASSERT_TRUE(file->MarkRangeMissing(0, kChunk));
            }
        }
        auto file = OpenHere(2 * kChunk, 7, c.what);
        ASSERT_NE(nullptr, file);
        EXPECT_EQ(c.presentAtClose, file->IsRangeLocal(0, kChunk));
    }
}

// Bytes counted towards a chunk before it was refused are the refused data: they must not
// complete it.
TEST_P(HeldChunksTest, RefusedChunkForgetsItsCountedBytes) {
    auto file = OpenHere(2 * kChunk);
    ASSERT_NE(nullptr, file);
    const std::string bad(4, '\xBB');
    const std::string good(kChunk, '\x22');
    ASSERT_TRUE(file->Write(bad.data(), 0, 4));
    // The chunk is not local yet at this point, so there is no bit to clear. The call still has to
    // drop the count of the 4 bytes written, or the next 12 would bring it to 16 and Read would
    // serve the bad ones.
    ASSERT_TRUE(file->MarkRangeMissing(0, kChunk));
    ASSERT_TRUE(file->Write(good.data() + 4, 4, kChunk - 4));
    EXPECT_FALSE(file->IsRangeLocal(0, kChunk));
    std::string back(kChunk, '\0');
    EXPECT_FALSE(file->Read(back.data(), 0, kChunk)) << "served " << testing::PrintToString(back);
    ASSERT_TRUE(file->Write(good.data(), 0, 4));
    ASSERT_TRUE(file->Read(back.data(), 0, kChunk));
    EXPECT_EQ(good, back);
}

// Reopening the path as another file (another version or size) starts from nothing: the bytes
// counted for the old file belong to it.
TEST_P(HeldChunksTest, ResetForgetsCountedBytesOfTheOldFile) {
    struct Case {
        const char* what;
        std::uint64_t size;
        std::int32_t identity;
    } cases[] = {{"new version", 2 * kChunk, 8}, {"new size", 3 * kChunk, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string old(4, '\x0A');
        {
            auto file = OpenHere(2 * kChunk, 7, c.what);
            ASSERT_NE(nullptr, file);
            ASSERT_TRUE(file->Write(old.data(), 0, 4));
        }
        auto file = OpenHere(c.size, c.identity, c.what);
        ASSERT_NE(nullptr, file);
        const std::string fresh(kChunk, '\x0B');
        ASSERT_TRUE(file->Write(fresh.data() + 4, 4, kChunk - 4));
        EXPECT_FALSE(file->IsRangeLocal(0, kChunk));
        std::string back(kChunk, '\0');
        EXPECT_FALSE(file->Read(back.data(), 0, kChunk)) << "served " << testing::PrintToString(back);
    }
}

// A refusal is data known bad: a process killed right after it must not find the chunk again.
TEST_P(HeldChunksTest, RefusalSurvivesAKill) {
    const std::string path = Path("held.bin");
    const Layout layout = GetParam();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // SIGKILL and _exit run no destructors, so nothing the close would write can help: the refusal
    // must be on disk when MarkRangeMissing returns. The flush before it matters too, since it
    // puts the set bit on disk for the refusal to clear. Exit code 3 marks a failed setup, which
    // the parent tells apart from the kill.
    if (child == 0) {
        auto file = OpenLayout(layout, path, 2 * kChunk, 7);
        const std::string content = Bytes(kChunk, 'k');
        const bool ok = file && file->WriteChunks(content.data(), 0, kChunk) && file->FlushMeta() &&
                        file->MarkRangeMissing(0, kChunk);
        if (!ok) ::_exit(3);
        ::raise(SIGKILL);
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status)) << "child status " << status;
    auto file = OpenHere(2 * kChunk);
    ASSERT_NE(nullptr, file);
    EXPECT_FALSE(file->IsRangeLocal(0, kChunk));
}

// A layer under the partial file that fails its writes, or kills the process at the nth of its
// writes, end-of-file changes and flushes, once armed. The partial file opens its files below the
// streaming layer, which an earlier case of the program may have left on the stack: the faults
// start from a fresh stack, or they would sit above it and never see a write.
class WriteFaults {
public:
    WriteFaults() {
        // The old stack goes first and the pointer is set before the layer is pushed, so the
        // handler can find this object from its first request on. The destructor likewise removes
        // the stack before it clears the pointer.
        File::DestroyRoot();
        Current() = this;
        File::PushStackLayer(&Table());
    }
    ~WriteFaults() {
        File::DestroyRoot();
        Current() = nullptr;
    }
    WriteFaults(const WriteFaults&) = delete;
    WriteFaults& operator=(const WriteFaults&) = delete;
    bool failWrites = false;
    // Counts down with each counted operation. With 3, two operations go through and the process
    // dies at the third, before that one is passed on.
    int killAt = 0;  // 0: never

private:
    static WriteFaults*& Current() {
        static WriteFaults* current = nullptr;
        return current;
    }
    // Serves every operation of the layer. Writes, end-of-file changes and flushes count towards
    // the kill, but failWrites affects the writes alone. Everything that is not failed goes on to
    // the next layer with its request unchanged.
    static bool Handle(File::LayerCell* cursor, File::FileRequest* request) {
        WriteFaults* self = Current();
        const auto slot = File::Slot(request->operation / 4);
        const bool write = slot == File::SlotWrite || slot == File::SlotWriteAtCurrent;
        if (self && (write || slot == File::SlotSetEndOfFile || slot == File::SlotFlush)) {
            if (self->killAt > 0 && --self->killAt == 0) ::raise(SIGKILL);
            if (write && self->failWrites) return false;
        }
        return File::Dispatch(&cursor->layer->next, request);
    }
    static const File::OperationTable& Table() {
        static const File::OperationTable table = [] {
            File::OperationTable t{};
            for (auto& entry : t.entries) entry = &WriteFaults::Handle;
            return t;
        }();
        return table;
    }
};

// A refusal that could not be put on disk would come back after a crash with the refused bytes:
// it is reported as failed.
TEST_P(HeldChunksTest, ARefusalThatCannotBeWrittenReportsFailure) {
    WriteFaults faults;
    auto file = OpenHere(2 * kChunk);
    ASSERT_NE(nullptr, file);
    const std::string content = Bytes(kChunk, 'f');
    ASSERT_TRUE(file->WriteChunks(content.data(), 0, kChunk));
    ASSERT_TRUE(file->FlushMeta());
    // Armed only now, so that the open, the first write and the flush work and the disk really
    // holds the chunk as local. Without that a failed refusal would have nothing to contradict.
    faults.failWrites = true;
    EXPECT_FALSE(file->MarkRangeMissing(0, kChunk));
    EXPECT_FALSE(file->IsRangeLocal(0, kChunk)) << "the chunk is still refused here";
    faults.failWrites = false;
    // The chunk is already missing in memory, but the disk still has it. The repeated call must
    // therefore write again instead of returning early because the bit is clear.
    EXPECT_TRUE(file->MarkRangeMissing(0, kChunk));
}

// Reopening the split file as another version rewrites its ".meta": killed at any of that
// rewrite's steps, the next open finds either the old version with what it held or the new one
// with nothing, never the old chunks under the new version.
TEST_F(PartialFileTest, ASplitResetKilledAtAnyStepLeavesOneVersionWhole) {
    const std::string path = Path("reset.bin");
    const std::string old = Bytes(2 * kChunk, 'o');
    for (int step = 1; step <= 6; ++step) {
        SCOPED_TRACE(step);
        std::filesystem::remove(path);
        std::filesystem::remove(path + ".meta");
        {
            auto file = OpenLayout(Layout::Split, path, 2 * kChunk, 7);
            ASSERT_NE(nullptr, file);
            ASSERT_TRUE(file->WriteChunks(old.data(), 0, 2 * kChunk));
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Installed in the child only, after the fork, so the parent's file stack stays as it
            // was. The count starts with this open, and the steps counted are those of the reset.
            WriteFaults faults;
            faults.killAt = step;
            auto file = OpenLayout(Layout::Split, path, 2 * kChunk, 8);
            ::_exit(file ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        // A clean exit is accepted as well: when the reset takes fewer steps than the number being
        // tried, the child finishes without being killed.
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
        {
            // Asking for version 8 gives the same answer for both permitted states: an old file is
            // reset now, and a new one was already empty. Only a header for version 8 above the
            // bitmap of version 7 would make a chunk appear local.
            auto file = OpenLayout(Layout::Split, path, 2 * kChunk, 8);
            ASSERT_NE(nullptr, file);
            EXPECT_FALSE(file->IsRangeLocal(0, kChunk)) << "the new version has the old version's chunk";
            EXPECT_FALSE(file->IsRangeLocal(kChunk, kChunk));
        }
    }
}

TEST_P(HeldChunksTest, LocalAmountStopsAtTheEndOfTheFile) {
    const std::uint64_t size = 2 * kChunk + 9;  // the last chunk holds bytes 32 to 40
    auto file = OpenHere(size);
    ASSERT_NE(nullptr, file);
    const std::string content = Bytes(size, 'l');
    ASSERT_TRUE(file->WriteChunks(content.data() + 2 * kChunk, 2 * kChunk, 9));
    struct Case {
        std::uint64_t offset, length, amount;
    } cases[] = {{40, 5, 1}, {32, 100, 9}, {0, 1000, 9}, {41, 4, 0}, {36, 5, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(c.amount, file->GetLocalAmount(c.offset, c.length)) << c.offset << "+" << c.length;
    ASSERT_TRUE(file->WriteChunks(content.data(), 0, 2 * kChunk));
    // The same question again once every chunk is local, a state in which the answer must not
    // simply be the requested length.
    EXPECT_EQ(1u, file->GetLocalAmount(40, 5));
}

// The generated names become part of the test names, where only letters, digits and underscores
// are allowed.
INSTANTIATE_TEST_SUITE_P(Layouts, HeldChunksTest, ::testing::Values(Layout::Trailer, Layout::Split),
                         [](const auto& info) { return std::string(LayoutName(info.param)); });

TEST_F(PartialFileTest, WhollyLocalAmountStopsAtTheEndOfTheFile) {
    const std::string path = Path("whole.bin");
    WriteText(path, Bytes(41, 'w'));
    auto file = Open(path, 41);
    ASSERT_NE(nullptr, file);
    ASSERT_TRUE(file->IsWhollyLocal());
    EXPECT_EQ(1u, file->GetLocalAmount(40, 5));
    EXPECT_EQ(41u, file->GetLocalAmount(0, 100));
}

// ---- two processes --------------------------------------------------------

void SetLockAge(const std::string& lockPath, int secondsAgo) {
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= secondsAgo;
    times[1] = times[0];
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, lockPath.c_str(), times, 0));
}

time_t LockAge(const std::string& lockPath) {
    // Starts as all zeros, so if stat fails the age is counted from 1970 and comes out huge. A
    // lock file that is gone can't be mistaken for a fresh one.
    struct stat st {};
    ::stat(lockPath.c_str(), &st);
    return ::time(nullptr) - st.st_mtime;
}

// A child that opens the partial file, says so, then waits to be told to end.
pid_t StartHolder(const std::string& path, std::uint64_t size, std::uint32_t refreshMs, int* toChild) {
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(go[1]);
        SetDefaultChunkSize(kChunk);
        SetLockRefreshInterval(refreshMs);
        PartialFile* file = OpenPartialFile(path.c_str(), size, 7, nullptr);
        const char answer = file && !file->IsReadOnly() ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        // The read also returns when the pipe is closed. That works because the child closed its
        // own copy of the write end above, so closing the parent's end is enough to let it go.
        char byte;
        (void)!::read(go[0], &byte, 1);
        // The delete has to be explicit, because _exit runs no destructors and the lock file would
        // stay behind.
        delete file;
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    char answer = 0;
    (void)!::read(ready[0], &answer, 1);
    ::close(ready[0]);
    *toChild = go[1];
    return answer == 'y' ? pid : -1;
}

TEST_F(PartialFileTest, SecondProcessTakesTheLockOnlyFromAGoneHolder) {
    const std::string path = Path("shared.bin");
    const std::string lockPath = path + ".lock";
    const std::uint64_t size = 64;
    int toChild = -1;
    // The refresh interval of 3600000 ms is an hour, so the holder does not touch the lock during
    // the test and the ages set below stay as they are.
    const pid_t holder = StartHolder(path, size, 3600000, &toChild);
    ASSERT_GT(holder, 0);

    auto file = Open(path, size);
    ASSERT_NE(nullptr, file);
    EXPECT_TRUE(file->IsReadOnly());
    const std::string content = Bytes(size, 'r');
    ASSERT_TRUE(file->WriteChunks(content.data(), 0, 16));  // data and memory still change
    EXPECT_TRUE(file->IsRangeLocal(0, 16));
    EXPECT_FALSE(file->FlushMeta());  // skipped, and said so
    EXPECT_TRUE(file->LastMetaWriteSkipped());
    EXPECT_EQ(0, static_cast<unsigned char>(ReadText(path)[size]));

    // An old lock time alone does not hand over a lock a live process holds.
    SetLockAge(lockPath, 120);
    EXPECT_FALSE(file->FlushMeta());
    EXPECT_TRUE(file->IsReadOnly());

    ::kill(holder, SIGKILL);
    // Waiting is needed as well as killing: until it is reaped, a killed child remains as a zombie
    // and its pid still exists.
    int status = 0;
    ::waitpid(holder, &status, 0);
    ::close(toChild);
    // The holder is gone, but its lock file is fresh: not abandoned yet.
    SetLockAge(lockPath, 10);
    EXPECT_FALSE(file->FlushMeta());
    EXPECT_TRUE(file->IsReadOnly());
    SetLockAge(lockPath, 51);
    // Both conditions now hold: the holder is gone and its lock is 51 seconds old. The flush takes
    // over the lock and writes what was collected in memory while the file was read-only, so chunk
    // 0 appears on disk as bit 0.
    EXPECT_TRUE(file->FlushMeta());
    EXPECT_FALSE(file->IsReadOnly());
    EXPECT_FALSE(file->LastMetaWriteSkipped());
    EXPECT_EQ(1, static_cast<unsigned char>(ReadText(path)[size]));
}

TEST_F(PartialFileTest, IdleHolderKeepsItsLockFresh) {
    const std::string path = Path("idle.bin");
    const std::string lockPath = path + ".lock";
    int toChild = -1;
    const pid_t holder = StartHolder(path, 64, 50, &toChild);
    ASSERT_GT(holder, 0);
    SetLockAge(lockPath, 120);
    bool refreshed = false;
    // Allows up to 200 * 50 ms = 10 seconds for a refresh due every 50 ms, which leaves room for a
    // slow machine. The lock was set to 120 seconds old, so an age below 60 can only come from the
    // holder touching it.
    for (int i = 0; i < 200 && !refreshed; ++i) {
        ::usleep(50000);
        refreshed = LockAge(lockPath) < 60;
    }
    EXPECT_TRUE(refreshed);
    ::close(toChild);  // lets the holder end cleanly
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    // A holder that ends normally removes its lock, unlike the killed one in the previous case, so
    // the next process does not have to wait for it to age.
    EXPECT_FALSE(std::filesystem::exists(lockPath));
}

}  // namespace
}  // namespace Vexmoor::Storage
