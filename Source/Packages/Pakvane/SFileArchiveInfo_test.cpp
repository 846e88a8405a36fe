/*
 * Checks the per-archive queries and setters against archives built byte by byte with PkvFixture,
 * written to the test folder and opened from there. Expected values come from the options an
 * archive was built with, from the length of its file or from the record behind the handle.
 * Several tests alter or close the archive between two calls, to tell kept state from a fresh
 * read. Handles listed in opened_ are left to the test class, so tests add those they open by hand
 * and clear the list around a close of their own.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/testdata/ArchiveFolder.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"

namespace Vexmoor::Pakvane {
namespace {

using PkvFixture::Bytes;

class ArchiveInfoTest : public Testing::ArchiveFolderTest {};

TEST_F(ArchiveInfoTest, HeaderValuesOfEachFormatVersion) {
    struct Case {
        uint16_t version;
        uint16_t shift;
        uint32_t chunk;
        uint32_t headerSize, sectorSize, chunkSize;
    };
    // The columns follow the fields of Case: three inputs, then three expected answers. The sector
    // size is 512 shifted left by the second column, so 3 gives 4096 and 5 gives 16384.
    const Case cases[] = {
        {0, 3, 0, 32, 4096, 0},
        {1, 5, 0, 44, 16384, 0},
        {3, 3, 0, 208, 4096, 0},
        {3, 3, 4096, 208, 4096, 4096},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since the checks below are shared by all rows.
        SCOPED_TRACE(testing::Message() << "version " << c.version << " chunk " << c.chunk);
        PkvFixture::Options o;
        o.version = c.version;
        o.sectorShift = c.shift;
        o.md5ChunkSize = c.chunk;
        PkvFixture::Archive a(o);
        a.AddStored("one", Bytes(10, 1));
        a.AddStored("two", Bytes(20, 2));
        // Two rows have version 3, so the chunk size is part of the file name too. Otherwise the
        // last row would write over the file of an archive that is still open.
        const uint64_t h = Open(a.Build(), "v" + std::to_string(c.version) + "-" + std::to_string(c.chunk));
        EXPECT_EQ(SFileGetFormatVersion(h), c.version);
        EXPECT_EQ(SFileGetHeaderSize(h), c.headerSize);
        EXPECT_EQ(SFileGetSectorSize(h), c.sectorSize);
        EXPECT_EQ(SFileGetBlockCount(h), 2u);
        EXPECT_EQ(SFileGetMD5ChunkSize(h), c.chunkSize);
        EXPECT_TRUE(SFileArchiveHasTables(h));
        EXPECT_FALSE(SFileArchiveHasPatchBits(h));
    }
}

TEST_F(ArchiveInfoTest, BadHandleAnswers) {
    const uint64_t bad = 0x1234;
    // Cleared first, so that the error read below can only come from the call in between.
    SFileSetLastError(0);
    EXPECT_EQ(SFileGetBlockCount(bad), 0u);
    EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_INVALID_HANDLE);
    EXPECT_EQ(SFileGetFormatVersion(bad), 0);
    EXPECT_EQ(SFileGetHeaderSize(bad), 0u);
    EXPECT_EQ(SFileGetSectorSize(bad), 4096u);
    // The outputs in this test start with leftover values, such as 7 here or "old" further down,
    // to prove that a failing call clears them.
    uint64_t start = 7;
    EXPECT_FALSE(SFileGetArchiveStart(bad, &start));
    EXPECT_EQ(start, 0u);
    uint8_t has = 1;
    // This query succeeds even for a bad handle, and the byte alone says that there is no file.
    EXPECT_TRUE(SFileArchiveHasFile(bad, &has));
    EXPECT_EQ(has, 0);
    EXPECT_FALSE(SFileArchiveHasTables(bad));
    EXPECT_EQ(SFileGetArchiveTag(bad), nullptr);
    EXPECT_FALSE(SFileSetArchiveTag(bad, "x"));
    EXPECT_EQ(SFileGetArchiveLocale(bad), 0);
    EXPECT_FALSE(SFileFlushArchive(bad));
    EXPECT_FALSE(SFileReopenArchiveFile(bad));
    EXPECT_FALSE(SFileIsArchiveComplete(bad));
    EXPECT_FALSE(SFileAttachArchiveData(bad, "a", 1, nullptr, 0, nullptr, 0, "t"));
    EXPECT_EQ(SFileComputeChunkMD5Size(bad, 100), 0);
    EXPECT_EQ(SFileGetBlockStoredSize(bad, 0), 0);
    std::string text = "old";
    EXPECT_FALSE(SFileGetPatchMetadata(bad, &text));
    EXPECT_EQ(text, "");
    char name[8] = "junk";
    EXPECT_FALSE(SFileGetArchiveDisplayName(bad, name, sizeof name));
    EXPECT_STREQ(name, "");
    SFileHandle host = nullptr;
    EXPECT_FALSE(SFileGetArchiveFile(bad, &host));
    EXPECT_EQ(host, nullptr);
}

TEST_F(ArchiveInfoTest, ArchiveBehindOtherDataAndItsHostFile) {
    PkvFixture::Archive a;
    a.AddStored("x", Bytes(16, 'x'));
    // These 512 bytes put the archive start away from 0. The completeness check then holds only if
    // the base offset is added to the size the host file reports.
    Bytes file(512, 0xEE);
    PkvFixture::Append(file, a.Build());
    const uint64_t h = Open(file);
    EXPECT_TRUE(SFileIsArchiveComplete(h));
    uint64_t start = 0;
    EXPECT_TRUE(SFileGetArchiveStart(h, &start));
    EXPECT_EQ(start, 512u);
    uint8_t has = 0;
    EXPECT_TRUE(SFileArchiveHasFile(h, &has));
    EXPECT_EQ(has, 1);
    SFileHandle host = nullptr;
    // The handle must be fetched while the archive is still open. The reads below go through it
    // after the close.
    ASSERT_TRUE(SFileGetArchiveFile(h, &host));
    // The host file outlives the archive: the handle holds its own reference.
    ASSERT_TRUE(SFileCloseArchive(h));
    opened_.clear();
    uint8_t head[4] = {};
    uint32_t got = 0;
    EXPECT_TRUE(SFileReadFileAt(host, head, 0, 4, &got));
    EXPECT_EQ(got, 4u);
    // The host file reads from the archive start on.
    EXPECT_EQ(head[0], 'P');
    // The size also counts from the archive start, so the 512 bytes in front are left out.
    EXPECT_EQ(SFileGetFileSize(host), int64_t(file.size() - 512));
    SFileCloseFile(host);
}

TEST_F(ArchiveInfoTest, ViewsAnswerFromTheirParent) {
    PkvFixture::Options o;
    o.version = 3;
    o.md5ChunkSize = 1024;
    PkvFixture::Archive a(o);
    // The name lies below sub, the folder the view is opened on.
    a.AddStored("sub\\x", Bytes(3000, 'x'));
    const uint64_t parent = Open(a.Build(), "parent.pkv");
    uint64_t view = 0;
    ASSERT_TRUE(SFileOpenArchiveView(parent, "sub", 0, &view));
    // The view was not opened through the Open helper, so it is listed by hand for the cleanup.
    opened_.push_back(view);
    EXPECT_TRUE(SFileArchiveHasTables(view));
    EXPECT_EQ(SFileGetBlockCount(view), 1u);
    EXPECT_EQ(SFileGetMD5ChunkSize(view), 1024u);
    // 3000 bytes begin three chunks of 1024, and three digests of 16 bytes make 48. The chunk size
    // is found through the parent.
    EXPECT_EQ(SFileComputeChunkMD5Size(view, 3000), 48);
    char name[1024];
    ASSERT_TRUE(SFileGetArchiveDisplayName(view, name, sizeof name));
    // The view was opened as "sub", but its prefix carries a closing backslash.
    EXPECT_EQ(std::string(name), dir_ + "/parent.pkv#sub\\");
    ASSERT_TRUE(SFileGetArchiveDisplayName(parent, name, sizeof name));
    EXPECT_EQ(std::string(name), dir_ + "/parent.pkv");
    char small[5];
    // Five bytes leave room for four characters and the terminator, and the shortened name still
    // counts as success.
    ASSERT_TRUE(SFileGetArchiveDisplayName(view, small, sizeof small));
    EXPECT_EQ(std::string(small), (dir_ + "/p").substr(0, 4));
    uint64_t folder = 0;
    ASSERT_TRUE(SFileOpenDirectoryArchive(dir_.c_str(), 0, 0, &folder));
    opened_.push_back(folder);
    ASSERT_TRUE(SFileGetArchiveDisplayName(folder, name, sizeof name));
    // The prefix is kept with backslashes, so the expected text is converted before it is
    // compared.
    std::string prefix = dir_ + "/";
    for (char& ch : prefix)
        if (ch == '/') ch = '\\';
    EXPECT_EQ(std::string(name), prefix);  // a directory archive has no name
    uint8_t has = 1;
    EXPECT_TRUE(SFileArchiveHasFile(folder, &has));
    EXPECT_EQ(has, 0);
    EXPECT_TRUE(SFileFlushArchive(folder));  // nothing to flush
    // Unlike the flush, a reopen without a host file is a failure.
    EXPECT_FALSE(SFileReopenArchiveFile(folder));
}

TEST_F(ArchiveInfoTest, TagLocaleFlushAndReopen) {
    PkvFixture::Archive a;
    a.AddStored("x", Bytes(100, 'q'));
    const uint64_t h = Open(a.Build());
    static const char tag[] = "caller's";
    EXPECT_TRUE(SFileSetArchiveTag(h, tag));
    // Compares addresses, not text: the archive must hand back the very pointer it was given. The
    // static array outlives the archive, as the setter requires.
    EXPECT_EQ(SFileGetArchiveTag(h), tag);
    EXPECT_TRUE(SFileSetArchiveLocale(h, 0x407));
    EXPECT_EQ(SFileGetArchiveLocale(h), 0x407);
    EXPECT_TRUE(SFileFlushArchive(h));
    EXPECT_TRUE(SFileReopenArchiveFile(h));
    // The reopened host file still serves reads.
    SFileSetArchiveLocale(h, 0);
    void* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(SFileLoadFile(h, "x", &data, &size, 0, 0));
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(static_cast<uint8_t*>(data)[99], 'q');
    // The buffer belongs to the caller after the load and is given back here.
    SFileUnloadFile(data);
}

using PkvFixture::Trailer;

TEST_F(ArchiveInfoTest, CompletenessByFileLength) {
    PkvFixture::Archive a;
    a.AddStored("x", Bytes(100, 'q'));
    const Bytes archive = a.Build();
    Bytes exact = archive;
    EXPECT_TRUE(SFileIsArchiveComplete(Open(exact, "exact.pkv")));

    Bytes junk = archive;
    // Forty filler bytes that form no trailer: too long for a read-only archive, yet accepted
    // below for a writable one.
    junk.resize(archive.size() + 40, 0x11);
    EXPECT_FALSE(SFileIsArchiveComplete(Open(junk, "junk.pkv")));
    // Writable archives may be longer while they are being written.
    EXPECT_TRUE(SFileIsArchiveComplete(Open(junk, "junk-w.pkv", SFILE_OPEN_WRITE)));

    Bytes trailed = archive;
    // Bytes behind the archive are accepted when they form a trailer, so this longer file counts
    // as complete even when opened for reading.
    PkvFixture::Append(trailed, Trailer(archive.size() + 24, 4096));
    EXPECT_TRUE(SFileIsArchiveComplete(Open(trailed, "trailed.pkv")));

    // Shorter than its header says: the file was cut after the open.
    const uint64_t cut = Open(archive, "cut.pkv", SFILE_OPEN_SHARED_WRITE);
    // One missing byte is enough. The end was taken from the header at the open, while the size is
    // asked for again in the check.
    std::filesystem::resize_file(dir_ + "/cut.pkv", archive.size() - 1);
    EXPECT_FALSE(SFileIsArchiveComplete(cut));
}

TEST_F(ArchiveInfoTest, AttachedDataIsReplacedAndFreedWithTheArchive) {
    PkvFixture::Archive a;
    a.AddStored("x", Bytes(1, 1));
    uint64_t h = Open(a.Build());
    const Bytes big(1000, 7);
    ASSERT_TRUE(SFileAttachArchiveData(h, "abcd", 4, big.data(), uint32_t(big.size()), nullptr, 0, "text"));
    // Passing false takes no reference, so r may be used only while the archive stays open, which
    // it does until the last line.
    ArchiveRecord* r = GetArchivePtr(h, false);
    ASSERT_TRUE(r && r->attached);
    EXPECT_EQ(r->attached->first, Bytes({'a', 'b', 'c', 'd'}));
    EXPECT_EQ(r->attached->second, big);
    EXPECT_TRUE(r->attached->third.empty());
    EXPECT_EQ(r->attached->text, "text");
    // The second call replaces the whole set: a null first part comes out empty and does not keep
    // "abcd", and a null text becomes an empty string.
    ASSERT_TRUE(SFileAttachArchiveData(h, nullptr, 0, nullptr, 0, "z", 1, nullptr));
    EXPECT_TRUE(r->attached->first.empty());
    EXPECT_EQ(r->attached->third, Bytes({'z'}));
    EXPECT_EQ(r->attached->text, "");
    // Data attached to an archive does not make its close fail.
    opened_.clear();
    // Closed here and not by the test class, so that the result can be checked.
    EXPECT_TRUE(SFileCloseArchive(h));
}

TEST_F(ArchiveInfoTest, RawCopyNeedsMatchingArchives) {
    PkvFixture::Options small, large;
    small.sectorShift = 3;
    // Shift 4 makes sectors of 8192 bytes against 4096 for shift 3, the one difference that rules
    // out a raw copy between these archives.
    large.sectorShift = 4;
    PkvFixture::Archive a(small), b(small), c(large);
    a.AddStored("plain", Bytes(50, 1));
    // The flag alone marks this entry as encrypted. Its bytes are filler, which the test does not
    // read.
    a.AddRaw({"ciphered", Bytes(50, 2), 50, PkvFixture::kExists | kBlockEncrypted});
    b.AddStored("y", Bytes(1, 1));
    c.AddStored("z", Bytes(1, 1));
    const uint64_t from = Open(a.Build(), "from.pkv"), same = Open(b.Build(), "same.pkv"),
                   other = Open(c.Build(), "other.pkv");
    uint64_t folder = 0;
    ASSERT_TRUE(SFileOpenDirectoryArchive(dir_.c_str(), 0, 0, &folder));
    opened_.push_back(folder);
    SFileHandle plain = nullptr, ciphered = nullptr;
    ASSERT_TRUE(SFileOpenFile(from, "plain", 0, &plain));
    ASSERT_TRUE(SFileOpenFile(from, "ciphered", 0x400, &ciphered));
    struct Case {
        const char* what;
        SFileHandle file;
        uint64_t destination;
        uint32_t flags;
        int64_t extra;
        bool raw;
    };
    // Each row after the first changes one condition of that first row, so a failure points at a
    // single check.
    const Case cases[] = {
        {"same sector size", plain, same, 0, 0, true},
        {"into its own archive", plain, from, 0, 0, true},
        {"another sector size", plain, other, 0, 0, false},
        {"flags forbid it", plain, same, kBlockPatchNoRawCopy, 0, false},
        {"an extra value", plain, same, 0, 1, false},
        {"a ciphered file", ciphered, same, 0, 0, false},
        {"a directory archive", plain, folder, 0, 0, false},
        {"a bad destination", plain, 0x77, 0, 0, false},
        {"no file", nullptr, same, 0, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SFileCanCopyRaw(c.file, c.destination, c.flags, c.extra), c.raw) << c.what;
    SFileCloseFile(plain);
    SFileCloseFile(ciphered);
}

TEST_F(ArchiveInfoTest, PatchMetadataIsLoadedOnce) {
    PkvFixture::Archive with, without;
    const std::string text = "base=0123456789abcdef\n";
    with.AddStored("(patch_metadata)", Bytes(text.begin(), text.end()));
    without.AddStored("x", Bytes(1, 1));
    const uint64_t h = Open(with.Build(), "with.pkv");
    std::string out;
    ASSERT_TRUE(SFileGetPatchMetadata(h, &out));
    EXPECT_EQ(out, text);
    // A second call answers from the loaded copy even when the archive can no longer be read.
    ArchiveRecord* r = GetArchivePtr(h, false);
    // Makes sure that the text is held in the record before the file is emptied.
    ASSERT_TRUE(r && r->patchMetadataLoaded);
    // With the file cut to nothing while the archive stays open, another load could not deliver
    // the text.
    std::filesystem::resize_file(dir_ + "/with.pkv", 0);
    ASSERT_TRUE(SFileGetPatchMetadata(h, &out));
    EXPECT_EQ(out, text);
    // The variable still holds the text of the first archive, so the check after this one shows
    // that a failure clears it.
    EXPECT_FALSE(SFileGetPatchMetadata(Open(without.Build(), "without.pkv"), &out));
    EXPECT_EQ(out, "");
}

TEST_F(ArchiveInfoTest, StoredSizesCountTheChunkDigests) {
    PkvFixture::Options o;
    o.version = 3;
    o.md5ChunkSize = 4096;
    PkvFixture::Archive chunked(o), plain;
    // One byte more than a chunk, so that the block needs a second digest.
    chunked.AddStored("a", Bytes(4097, 1));
    plain.AddStored("a", Bytes(4097, 1));
    const uint64_t c = Open(chunked.Build(), "c.pkv"), p = Open(plain.Build(), "p.pkv");
    // The lengths sit on both sides of a chunk edge: 1 and 4096 need one digest, 4097 needs two.
    // Zero and negative lengths need none.
    const struct {
        int64_t length, digests;
    } lengths[] = {{-5, 0}, {0, 0}, {1, 16}, {4096, 16}, {4097, 32}, {3 * 4096, 48}};
    for (const auto& l : lengths) {
        EXPECT_EQ(SFileComputeChunkMD5Size(c, l.length), l.digests) << l.length;
        // Without a chunk size there are no digests, whatever the length.
        EXPECT_EQ(SFileComputeChunkMD5Size(p, l.length), 0) << l.length;
    }
    // The block takes its 4097 bytes plus two digests of 16, which makes 4129.
    EXPECT_EQ(SFileGetBlockStoredSize(c, 0), 4097 + 32);
    EXPECT_EQ(SFileGetBlockStoredSize(p, 0), 4097);
    // The archive has one entry, so index 1 lies just past its block table and the answer is 0.
    EXPECT_EQ(SFileGetBlockStoredSize(c, 1), 0);
    EXPECT_EQ(SFileGetBlockStoredSize(c, -1), 0);
    EXPECT_EQ(SFileGetMD5ChunkSetting(c), 0u);  // set by creation only
}

TEST_F(ArchiveInfoTest, DescribingFiles) {
    PkvFixture::Archive a;
    a.AddStored("dir\\x", Bytes(4, 4));
    const uint64_t h = Open(a.Build());
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(h, "dir\\x", 0, &f));
    // The description sets spaces around the #, unlike the display name of a view.
    EXPECT_EQ(DescribeArchiveFile(f), dir_ + "/a.pkv # dir\\x");
    SFileCloseFile(f);
    FileCell empty;
    // An empty cell and a null handle are described by the same fixed text, so callers can log
    // either one without a check.
    EXPECT_EQ(DescribeArchiveFile(&empty), "<invalid handle>");
    EXPECT_EQ(DescribeArchiveFile(nullptr), "<invalid handle>");
}

}  // namespace
}  // namespace Vexmoor::Pakvane
