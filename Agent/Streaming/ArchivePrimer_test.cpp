// Priming streamed archives from primer files built here byte by byte from the primer layout; the
// archive is a partial file opened through the streaming layer from a manifest that lists it.
#include "Agent/Streaming/ArchivePrimer.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Packages/Streaming/PartialFile.h"
#include "Packages/Streaming/Storage.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "System/File/File.h"
#include "System/File/FileTestSupport.h"
#include "System/Hash/MD5.h"

namespace Vexmoor::Pakvane {
namespace {

// The size is 82920 bytes: five whole chunks and a last one of 1000, so the tests have both full
// chunks and a short one that ends the file.
constexpr uint64_t kChunk = 16384;
constexpr uint64_t kArchiveSize = 5 * kChunk + 1000;
// SetUp writes this version into the manifest and MakePrimer puts it into primers by default. The
// two must agree, since a primer made with 7 is expected to be refused.
constexpr int32_t kVersion = 5;

// The log callback is a plain function pointer without a context argument, so the captured lines
// have to live in a global. SetUp empties it, and tests that check several runs clear it between
// them.
std::vector<std::string> g_log;
void Capture(const char* format, ...) {
    char line[2048];
    va_list arguments;
    va_start(arguments, format);
    // Text beyond 2047 characters is cut off here, so an expectation on a very long path would not
    // find its end.
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    g_log.emplace_back(line);
}
// Matches any part of any captured line, so callers may leave out the variable beginning or end of
// a message.
bool Logged(const std::string& text) {
    for (const std::string& line : g_log)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

std::string Digest(const std::string& bytes) {
    uint8_t digest[16];
    MD5Digest(bytes.data(), bytes.size(), digest);
    return std::string(reinterpret_cast<char*>(digest), 16);
}
// Least significant byte first, as the primer layout demands: Put(&s, 5, 4) appends 05 00 00 00.
void Put(std::string* out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

// The archive's bytes: position tells every byte apart.
std::string ArchiveBytes() {
    std::string bytes(kArchiveSize, '\0');
    // The product alone repeats every 256 bytes and would make all chunks equal; the slow second
    // term shifts each repeat. Byte 0 is 0, while byte 16384, the first of chunk 1, is 16384 / 997
    // = 16.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31 + i / 997) & 0xFF);
    return bytes;
}

// One primer entry to build. The damaged chunk counts from the start of the range, not of the
// archive: {kChunk, 3 * kChunk, 1} damages archive chunk 2.
struct Range {
    uint64_t archiveOffset;
    uint64_t amount;
    int damagedChunk = -1;  // a byte of this chunk is flipped after its digests were taken
};

// Header, table, header digest, then each entry's data followed by its chunk digests.
std::string MakePrimer(const std::string& archive, const std::vector<Range>& ranges,
                       int32_t version = kVersion) {
    std::string header = "PRMR";
    Put(&header, static_cast<uint32_t>(version), 4);
    Put(&header, ranges.size(), 4);
    std::string body;
    // Primer offsets count from the start of the file, so the first data follows the 12 fixed
    // bytes, the table and its digest: 68 with one entry, 108 with two.
    const uint64_t dataStart = 12 + 40 * ranges.size() + 16;
    std::string table;
    for (const Range& r : ranges) {
        std::string data = archive.substr(r.archiveOffset, r.amount);
        std::string digests;
        // substr stops at the end of the data, so a short last chunk gets a digest over its real
        // length; a range of 1000 bytes yields one digest.
        for (uint64_t at = 0; at < r.amount; at += kChunk) digests += Digest(data.substr(at, kChunk));
        const std::string whole = Digest(data);
        // XOR with a nonzero value is certain to change the byte, so both the entry digest and
        // that chunk's digest stop matching.
        if (r.damagedChunk >= 0) data[r.damagedChunk * kChunk + 7] ^= 0x5A;
        // The offset must be taken before this entry's data is appended to the body, while the
        // body's size still marks where that data will begin.
        Put(&table, dataStart + body.size(), 8);
        Put(&table, r.amount, 8);
        table += whole;
        Put(&table, r.archiveOffset, 8);
        body += data + digests;
    }
    header += table;
    // The digest covers the fixed fields and the whole table, so it can be taken only once the
    // table has been appended.
    return header + Digest(header) + body;
}

class ArchivePrimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        archive_ = ArchiveBytes();
        // Each stream is a temporary that closes at the end of its statement, so the files are
        // complete on disk before InitializeStreaming is given the manifest's path.
        std::ofstream(dir_ / "game.mfil", std::ios::binary)
            << "server=mirror\r\n\tlocation=http://127.0.0.1:9/\r\n"
            << "file=data.pkv\r\n\tname=data.pkv\r\n\tsize=" << kArchiveSize
            << "\r\n\tfileversion=" << kVersion << "\r\n";
        // This file exists but is not listed in the manifest, which makes it the plain destination
        // that must be refused.
        std::ofstream(dir_ / "plain.pkv") << "plain";
        ASSERT_TRUE(Streaming::InitializeStreaming((dir_ / "game.mfil").c_str(), dir_.path().c_str(), nullptr,
                                                   nullptr));
        primer_.SetLogCallback(Capture);
    }
    // Runs before the fixture's members are destroyed, so streaming is shut down while the
    // temporary directory still exists.
    void TearDown() override { Streaming::ShutdownStreaming(); }

    // Binary mode keeps digest bytes that happen to equal a line feed from being translated on
    // platforms that do so.
    void WritePrimer(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    // Whether the range is present in the archive, and when it is, whether it holds the archive's bytes.
    bool Present(uint64_t offset, uint64_t length) {
        File::Handle* handle = nullptr;
        EXPECT_TRUE(File::Open(archivePath().c_str(), File::OpenRead, &handle));
        Storage::StorageObject* storage = Storage::GetHandleStorage(handle);
        EXPECT_NE(nullptr, storage);
        // EXPECT_NE does not end the function, so the pointer is tested again before it is used.
        bool present = storage && storage->Backing()->IsRangeLocal(offset, length);
        // Bytes are compared only for a range reported as local, so asking about an absent range
        // yields false without a read.
        if (present) {
            std::string out(length, '\0');
            EXPECT_TRUE(storage->Backing()->Read(out.data(), offset, static_cast<uint32_t>(length)));
            EXPECT_EQ(archive_.substr(offset, length), out) << offset;
        }
        File::Close(handle);
        return present;
    }
    std::string archivePath() const { return dir_ / "data.pkv"; }

    File::Testing::TempDir dir_;
    std::string archive_;
    ArchivePrimer primer_;
};

TEST_F(ArchivePrimerTest, EntriesAreWrittenWhereTheyBelongAndNothingElse) {
    // The ranges are chunks 0 and 1, the 1000 bytes that end the archive, and 100 bytes at the
    // start of chunk 3. The first two must stay written although the third makes Extract return
    // false.
    WritePrimer("p.primer", MakePrimer(archive_, {{0, 2 * kChunk}, {5 * kChunk, 1000}, {3 * kChunk, 100}}));
    // The third entry is no whole chunk and does not end the file: the partial file refuses it.
    EXPECT_FALSE(primer_.Extract((dir_ / "p.primer").c_str(), archivePath().c_str()));
    EXPECT_TRUE(Logged("Failed to write to destination archive"));
    EXPECT_TRUE(Present(0, 2 * kChunk));
    EXPECT_TRUE(Present(5 * kChunk, 1000));
    EXPECT_FALSE(Present(2 * kChunk, 1));

    g_log.clear();
    // The same primer object and the same partial file are used again: a whole chunk at the offset
    // refused before is now accepted, and chunk 4 stays absent.
    WritePrimer("q.primer", MakePrimer(archive_, {{3 * kChunk, kChunk}}));
    EXPECT_TRUE(primer_.Extract((dir_ / "q.primer").c_str(), archivePath().c_str()));
    EXPECT_TRUE(Logged("Extracting archive metadata from primer (" + dir_ / "q.primer" + ")"));
    EXPECT_TRUE(Present(3 * kChunk, kChunk));
    EXPECT_FALSE(Present(4 * kChunk, 1));
}

TEST_F(ArchivePrimerTest, ADamagedChunkIsSkippedAndTheRestWritten) {
    // The entry covers archive chunks 1 to 3 and its middle one is damaged. The digest of the
    // whole entry fails, so the chunks are checked one by one; chunks 1 and 3 are written, chunk 2
    // is skipped, and the result is still true.
    WritePrimer("p.primer", MakePrimer(archive_, {{kChunk, 3 * kChunk, 1}}));
    EXPECT_TRUE(primer_.Extract((dir_ / "p.primer").c_str(), archivePath().c_str()));
    EXPECT_TRUE(Present(kChunk, kChunk));
    EXPECT_FALSE(Present(2 * kChunk, kChunk));
    EXPECT_TRUE(Present(3 * kChunk, kChunk));
    EXPECT_TRUE(Logged("MD5 mismatch: data "));
    // The whole entry is reported at primer offset 68 with 3 * 16384 = 49152 bytes, the damaged
    // chunk at 68 + 16384 = 16452 and archive offset 32768.
    const std::string dataStart = std::to_string(12 + 40 + 16);
    EXPECT_TRUE(Logged(" Failed at PrimerOffset " + dataStart + ", ArchiveOffset 16384, Amount 49152"));
    EXPECT_TRUE(Logged(" Failed at PrimerOffset " + std::to_string(12 + 40 + 16 + kChunk) +
                       ", ArchiveOffset 32768, amount 16384"));
}

TEST_F(ArchivePrimerTest, PrimersThatCannotBeUsedWriteNothing) {
    std::string badDigest = MakePrimer(archive_, {{0, kChunk}});
    // The table starts at byte 12 with the eight-byte primer offset, so byte 20 is the lowest byte
    // of the first entry's amount.
    badDigest[20] ^= 1;  // inside the table: the header digest no longer matches
    std::string hugeCount = MakePrimer(archive_, {{0, kChunk}});
    // The count lies in bytes 8 to 11, lowest first. With 7f on top it reads 2147483647; with ff
    // there, as in the next primer, it reads -1.
    hugeCount[8] = hugeCount[9] = hugeCount[10] = '\xff';
    hugeCount[11] = '\x7f';  // 12 + 40 n far past the primer
    std::string negative = hugeCount;
    negative[11] = '\xff';
    struct Case {
        const char* what;
        std::string primer;
        const char* logged;
    } cases[] = {
        {"header digest", badDigest, " Failed to parse primer header\n"},
        {"count past the primer", hugeCount, " Failed to parse primer header\n"},
        {"negative count", negative, " Failed to parse primer header\n"},
        {"cut in the table", MakePrimer(archive_, {{0, kChunk}}).substr(0, 40),
         " Failed to parse primer header\n"},
        {"shorter than a header", "PRM", " Failed to parse primer header\n"},
        {"another stream version", MakePrimer(archive_, {{0, kChunk}}, 7),
         "Failed to validate streamed file version #7\n"},
    };
    // The version case has a sound header digest, so the version alone makes it fail. The others
    // must fail while the header is being read.
    for (const Case& c : cases) {
        // Without this, a message left by an earlier case could satisfy the check, as most cases
        // expect the same text.
        g_log.clear();
        WritePrimer("p.primer", c.primer);
        EXPECT_FALSE(primer_.Extract((dir_ / "p.primer").c_str(), archivePath().c_str())) << c.what;
        EXPECT_TRUE(Logged(c.logged)) << c.what;
        EXPECT_FALSE(Present(0, 1)) << c.what;
    }
    g_log.clear();
    EXPECT_FALSE(primer_.Extract((dir_ / "absent.primer").c_str(), archivePath().c_str()));
    EXPECT_TRUE(Logged("Failed to open primer path \"" + dir_ / "absent.primer" + "\"\n"));
}

TEST_F(ArchivePrimerTest, EntryDataOutsideThePrimerIsSkipped) {
    std::string primer = MakePrimer(archive_, {{0, kChunk}, {kChunk, kChunk}});
    // The second entry's amount now runs far past the primer, with the table digest made again.
    const size_t amountAt = 12 + 40 + 8;
    // Only the highest byte is set, to 0x40, which gives 2^62 = 4611686018427387904, the amount
    // expected in the log.
    for (int i = 0; i < 8; ++i) primer[amountAt + i] = i == 7 ? '\x40' : '\0';
    const std::string header = primer.substr(0, 12 + 80);
    // The header digest has to match again, or the primer would be refused as a whole and the
    // check of the single entry never reached.
    primer.replace(12 + 80, 16, Digest(header));
    WritePrimer("p.primer", primer);
    EXPECT_TRUE(primer_.Extract((dir_ / "p.primer").c_str(), archivePath().c_str()));
    EXPECT_TRUE(Present(0, kChunk));
    EXPECT_FALSE(Present(kChunk, 1));
    EXPECT_TRUE(Logged("Missing data for entry. ArchiveOffest 16384, amount 4611686018427387904\n"));
}

TEST_F(ArchivePrimerTest, APlainDestinationIsRefused) {
    WritePrimer("p.primer", MakePrimer(archive_, {{0, kChunk}}));
    // One destination exists without being a streamed file and the other does not exist at all;
    // both must give the same message.
    for (const std::string& destination : {dir_ / "plain.pkv", dir_ / "absent.pkv"}) {
        g_log.clear();
        EXPECT_FALSE(primer_.Extract((dir_ / "p.primer").c_str(), destination.c_str()));
        EXPECT_TRUE(
            Logged("Destination archive \"" + destination + "\" can't be opened as a streamed file\n"));
    }
    // The refused file must keep its content, so a failed Extract may not have truncated or
    // overwritten it.
    std::ifstream plain(dir_ / "plain.pkv");
    EXPECT_EQ("plain", std::string(std::istreambuf_iterator<char>(plain), {}));
}

TEST_F(ArchivePrimerTest, WithoutADestinationTheArchiveBesideThePrimerIsPrimed) {
    // With a null destination the last extension is dropped, so data.pkv.primer leads to data.pkv,
    // the archive named in the manifest.
    WritePrimer("data.pkv.primer", MakePrimer(archive_, {{kChunk, kChunk}}));
    EXPECT_TRUE(primer_.Extract((dir_ / "data.pkv.primer").c_str(), nullptr));
    EXPECT_TRUE(Present(kChunk, kChunk));
}

}  // namespace
}  // namespace Vexmoor::Pakvane
