/*
 * Checks what file cells, file objects and archive records answer about themselves, and how
 * references to them are counted. The tests that need an archive build it with PkvFixture, open it
 * through the Open helper of the test folder class and then compare an accessor's answer with the
 * record or object behind it. Files opened in a test are closed there, and a test that closes an
 * archive itself also takes its handle out of opened_.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/ChunkChecksums.h"
#include "Packages/Pakvane/IOHandler.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/testdata/ArchiveFolder.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"

namespace Vexmoor::Pakvane {
namespace {

using PkvFixture::Bytes;

class AccessorTest : public Testing::ArchiveFolderTest {};

TEST_F(AccessorTest, EmptyCellAnswers) {
    FileCell empty;
    // A null handle and a cell without an object must give the same answers, so each check runs
    // for both. The cast gives the two list elements one common type.
    for (SFileHandle h : {static_cast<SFileHandle>(nullptr), &empty}) {
        // Sizes answer -1, which no real length can be, while the archive offset answers plain 0.
        EXPECT_EQ(GetFileCompressedSize(h), -1);
        EXPECT_EQ(SFileGetFileCompressedSize32(h), -1);
        EXPECT_EQ(GetFileArchiveOffset(h), 0u);
        EXPECT_EQ(SFileGetFileDiskHandle(h), nullptr);
        EXPECT_EQ(SFileGetArchiveDiskHandle(h), nullptr);
        EXPECT_FALSE(SFileSetChunkOrigin(h, 5));
        SFileSetFilePosition(h, 9);  // no object: nothing to store
        SFileDestroyFileHandler(h);
        EXPECT_FALSE(QueryBadSectors(h, nullptr));
        FileStorageInfo info;
        // Set to a value other than 0, so that the check below proves the record is reset and not
        // merely left alone.
        info.archive = 3;
        EXPECT_TRUE(GetFileStorageInfo(h, &info));
        EXPECT_EQ(info.archive, 0u);
        EXPECT_EQ(info.disk, nullptr);
        // The call must replace this text with an empty string and set end to its terminator,
        // which is then the buffer's first byte.
        char name[4] = "abc";
        char* end = nullptr;
        EXPECT_TRUE(Vexmoor::File::GetObjectName(h, name, sizeof name, &end));
        EXPECT_STREQ(name, "");
        EXPECT_EQ(end, name);
    }
}

TEST_F(AccessorTest, ArchivedAndDiskFiles) {
    PkvFixture::Archive a;
    // Added ahead of x, so that x is not the archive's first entry.
    a.AddStored("pad", Bytes(40, 0));
    a.AddStored("x", Bytes(300, 'x'));
    const uint64_t h = Open(a.Build());
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(h, "x", 0, &f));
    EXPECT_EQ(GetFileCompressedSize(f), 300);
    EXPECT_EQ(SFileGetFileCompressedSize32(f), 300);
    EXPECT_EQ(GetFileArchiveOffset(f), SFileGetFileArchiveOffset(f));
    EXPECT_EQ(SFileGetFileDiskHandle(f), nullptr);  // stored inside the archive
    ArchiveRecord* r = GetArchivePtr(h, false);
    ASSERT_NE(SFileGetArchiveDiskHandle(f), nullptr);
    EXPECT_EQ(SFileGetArchiveDiskHandle(f), r->hostFile->disk);
    FileStorageInfo info;
    EXPECT_TRUE(GetFileStorageInfo(f, &info));
    EXPECT_EQ(info.archive, h);
    EXPECT_EQ(info.disk, r->hostFile->disk);
    EXPECT_EQ(info.block.storedSize, 300u);
    // This needs more than 32 bits and lies far past the 300 bytes of x: the position is stored at
    // full width and is not clamped to the file size.
    SFileSetFilePosition(f, 123456789012);
    EXPECT_EQ(SFileGetFilePosition(f), 123456789012);
    SFileCloseFile(f);

    const std::string path = Write(Bytes(10, 'd'), "disk.bin");
    SFileHandle d = nullptr;
    // With archive 0 and flag 0x1 the path opens as a plain disk file. The result is a number, 2
    // here, so a mere test for success would check less.
    ASSERT_EQ(SFileOpenFileEx(0, path.c_str(), nullptr, 0x1, &d, nullptr, -1), 2);
    ASSERT_NE(SFileGetFileDiskHandle(d), nullptr);
    EXPECT_EQ(SFileGetArchiveDiskHandle(d), nullptr);
    // The record still holds the values of the archived file, so an archive of 0 shows that they
    // were overwritten.
    EXPECT_TRUE(GetFileStorageInfo(d, &info));
    EXPECT_EQ(info.archive, 0u);
    EXPECT_EQ(info.disk, SFileGetFileDiskHandle(d));
    char name[1024];
    char* end = nullptr;
    EXPECT_TRUE(Vexmoor::File::GetObjectName(d, name, sizeof name, &end));
    EXPECT_EQ(std::string(name), path);
    EXPECT_EQ(end, name + path.size());
    // Room for five characters and the terminator. Cutting the name still counts as success, and
    // end points at the terminator.
    char small[6];
    EXPECT_TRUE(Vexmoor::File::GetObjectName(d, small, sizeof small, &end));
    EXPECT_EQ(std::string(small), path.substr(0, 5));
    EXPECT_EQ(end, small + 5);
    EXPECT_TRUE(Vexmoor::File::GetObjectName(d, nullptr, 0));
    SFileCloseFile(d);
}

TEST_F(AccessorTest, LocatingStorageRecords) {
    PkvFixture::Archive low, high;
    low.AddStored("only-low", Bytes(5, 1));
    high.AddStored("x", Bytes(7, 2));
    const uint64_t l = Open(low.Build(), "low.pkv");
    const uint64_t hi = Open(high.Build(), "high.pkv");
    FileStorageInfo info;
    // Archive 0 does not tie the search to one archive: the name is found in low.pkv although
    // high.pkv is open as well.
    ASSERT_TRUE(LocateFileStorageInfo(0, "only-low", nullptr, 0, &info));
    EXPECT_EQ(info.archive, l);
    EXPECT_EQ(info.disk, GetArchivePtr(l, false)->hostFile->disk);
    EXPECT_EQ(info.block.fileSize, 5u);
    ASSERT_TRUE(LocateFileStorageInfo(hi, "x", nullptr, 0, &info));
    EXPECT_EQ(info.archive, hi);
    // Naming an archive confines the search to it, so the entry of low.pkv stays out of reach
    // here.
    EXPECT_FALSE(LocateFileStorageInfo(hi, "only-low", nullptr, 0, &info));
    EXPECT_FALSE(LocateFileStorageInfo(0, "missing", nullptr, 0, &info));
    EXPECT_FALSE(LocateFileStorageInfo(0, nullptr, nullptr, 0, &info));
    // The lookup's reference is dropped again: the archive closes for good.
    ASSERT_TRUE(SFileCloseArchive(l));
    // The archive l was opened first, so its handle is at the front. Left in the list, a closed
    // handle would remain there for the cleanup.
    opened_.erase(opened_.begin());
    EXPECT_EQ(GetArchivePtr(l, false), nullptr);
}

TEST_F(AccessorTest, ReferenceCells) {
    ByteArray bytes;
    bytes.bytes = Bytes(8, 3);
    FileObject* object = OpenMemoryFileObject(&bytes);
    ASSERT_NE(object, nullptr);
    // This first reference belongs to the creator. No cell owns it until the cell named last takes
    // it over further down.
    ASSERT_EQ(object->refCount.load(), 1);
    FileCell a, b, c;
    InitFileRef(&a, object);
    EXPECT_EQ(object->refCount.load(), 2);
    CopyFileRef(&b, &a);
    EXPECT_EQ(b.object, object);
    EXPECT_EQ(object->refCount.load(), 3);
    AssignFileRef(&b, &b);  // onto itself: the object stays
    EXPECT_EQ(object->refCount.load(), 3);
    AssignFileRef(&c, &a);
    EXPECT_EQ(object->refCount.load(), 4);
    AssignFileRef(&c, nullptr);
    EXPECT_EQ(c.object, nullptr);
    EXPECT_EQ(object->refCount.load(), 3);
    SFileReleaseFileRefAndClear(&b);
    EXPECT_EQ(b.object, nullptr);
    EXPECT_EQ(object->refCount.load(), 2);
    // Not the last reference: the cell keeps pointing at the object.
    SFileReleaseFileRef(&a);
    // The cell now points without owning: the one count left is the creator's, so a must not be
    // released again.
    EXPECT_EQ(a.object, object);
    EXPECT_EQ(object->refCount.load(), 1);
    // Initializing the cell directly adds no count, unlike InitFileRef. It takes over the
    // creator's reference, so this release is the last one and clears the cell.
    FileCell last{object};
    SFileReleaseFileRef(&last);
    EXPECT_EQ(last.object, nullptr);
    InitFileRef(&c, nullptr);
    EXPECT_EQ(c.object, nullptr);
}

TEST_F(AccessorTest, HandlerStreamRedirectsReads) {
    PkvFixture::Archive a;
    a.AddStored("x", Bytes(6, 'a'));
    const uint64_t h = Open(a.Build());
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(h, "x", 0, &f));
    ByteArray bytes;
    bytes.bytes = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    FileCell stream{OpenMemoryFileObject(&bytes)};
    // Reads now start at byte 3 of the ten, so the six bytes asked for are 3 to 8 and none of the
    // archived 'a' bytes appear.
    ASSERT_TRUE(SetHandlerStream(f, &stream, 3));
    EXPECT_EQ(stream.object->refCount.load(), 2);  // the handler holds one
    char got[6] = {};
    uint32_t n = 0;
    ASSERT_TRUE(SFileReadFile(f, got, 6, &n));
    EXPECT_EQ(std::string(got, n), "345678");
    EXPECT_FALSE(SetHandlerStream(f, nullptr, 0));
    FileCell empty;
    EXPECT_FALSE(SetHandlerStream(f, &empty, 0));
    SFileCloseFile(f);
    // Closing the file gives back the handler's reference and leaves the one the cell owns.
    EXPECT_EQ(stream.object->refCount.load(), 1);
    SFileReleaseFileRefAndClear(&stream);
    // A disk file has no handler.
    SFileHandle d = nullptr;
    const std::string path = Write(Bytes(3, 1), "d.bin");
    ASSERT_EQ(SFileOpenFileEx(0, path.c_str(), nullptr, 0x1, &d, nullptr, -1), 2);
    FileCell other{OpenMemoryFileObject(&bytes)};
    EXPECT_FALSE(SetHandlerStream(d, &other, 0));
    SFileReleaseFileRefAndClear(&other);
    SFileCloseFile(d);
}

TEST_F(AccessorTest, ChunkOriginAndHandlerDestruction) {
    PkvFixture::Options o;
    o.version = 3;
    o.md5ChunkSize = 512;  // the smallest an archive may have
    // Both archives hold a file of the same name and size, but only the first is given a chunk
    // size, so only its stream has a view to take an origin.
    PkvFixture::Archive chunked(o), plain;
    chunked.AddStored("x", Bytes(200, 'c'));
    plain.AddStored("x", Bytes(200, 'p'));
    const uint64_t c = Open(chunked.Build(), "c.pkv"), p = Open(plain.Build(), "p.pkv");
    SFileHandle f = nullptr, g = nullptr;
    ASSERT_TRUE(SFileOpenFile(c, "x", 0, &f));
    ASSERT_TRUE(SFileOpenFile(p, "x", 0, &g));
    FileObject* view = f->object->handler->Stream();
    ASSERT_NE(view->chunkView, nullptr);
    EXPECT_TRUE(SFileSetChunkOrigin(f, 4242));
    EXPECT_EQ(view->chunkView->origin, 4242);
    EXPECT_FALSE(SFileSetChunkOrigin(g, 1));
    // Destroying must also clear the pointer, because closing g meets the same object again.
    SFileDestroyFileHandler(g);
    EXPECT_EQ(g->object->handler, nullptr);
    SFileCloseFile(g);  // closing without a handler is safe
    SFileCloseFile(f);
}

// The bits 0x4, 0x20 and 0x400 add up to 0x424. Those present are returned and cleared in the
// caller's word, and the others stay: 0x1001 holds none of the three, so it yields 0 and keeps its
// value.
TEST(OpenOnlyFlags, AreTakenOutOfTheWord) {
    const struct {
        uint32_t in, taken, left;
    } cases[] = {
        {0, 0, 0}, {0x4 | 0x20 | 0x400, 0x424, 0}, {0xFFFFFFFF, 0x424, ~0x424u}, {0x1001, 0, 0x1001}};
    for (const auto& c : cases) {
        uint32_t flags = c.in;
        EXPECT_EQ(TakeOpenOnlyFlags(&flags), c.taken);
        EXPECT_EQ(flags, c.left);
    }
    EXPECT_EQ(TakeOpenOnlyFlags(nullptr), 0u);
}

TEST_F(AccessorTest, ArchiveRecordRefTakesASlotReference) {
    PkvFixture::Archive a;
    a.AddStored("x", Bytes(1, 1));
    const uint64_t h = Open(a.Build());
    ArchiveSlot* slot = GetArchiveSlot(h, nullptr);
    // No low byte of a handle can be 999, so the check on index proves that it was written.
    uint32_t index = 999;
    EXPECT_EQ(GetArchiveSlot(h, &index), slot);
    EXPECT_EQ(index, uint32_t(h & 0xFF));
    // The count is read and not assumed, so the test does not depend on how many references an
    // open archive holds.
    const int32_t before = slot->refCount.load();
    ArchiveRecordRef ref;
    ArchiveRecordRef::Assign(&ref, GetArchivePtr(h, false));
    EXPECT_EQ(slot->refCount.load(), before + 1);
    // The archive outlives its close while the holder's reference stands.
    opened_.clear();
    SFileCloseArchive(h);
    EXPECT_EQ(slot->record.load(), ref.record);
    // Gives back by hand the reference that Assign took. As the last one it also sets the slot's
    // handle to 0.
    SFileReleaseArchive(ref.record);
    EXPECT_EQ(slot->handle.load(), 0u);
    ArchiveRecordRef none;
    ArchiveRecordRef::Assign(&none, nullptr);
    EXPECT_EQ(none.record, nullptr);
}

}  // namespace
}  // namespace Vexmoor::Pakvane
