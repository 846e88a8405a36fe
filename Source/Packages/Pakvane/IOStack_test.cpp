/*
 * Exercises the layer stack from the outside: most tests open a file object of a chosen kind, send
 * it requests and check both the result and the fields the request carries back. The first tests
 * look at the chain of records and the shared pool; later ones run the memory, base-offset,
 * serialising and disk layers, then files inside an archive and the error handler's root. Small
 * fixtures own the bytes, the file objects and the temporary directory. Their contents follow a
 * pattern, so a byte's value shows which position it was read from.
 */
#include "Packages/Pakvane/IOStack.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <barrier>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Packages/Pakvane/ArchiveRecord.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/IOHandler.h"
#include "Packages/Pakvane/PkvErrorHandler.h"

namespace System_Pakvane {
namespace {

using namespace Vexmoor::Pakvane;

// Record kind words from the head down; each push ORs the kinds below it
// into the new head, so this spells the order of the layers.
std::vector<int32_t> Kinds(IOLayer* head) {
    std::vector<int32_t> k;
    for (IOLayer* r = head; r; r = r->lower) k.push_back(r->kind);
    return k;
}

// Traces BuildStack for each kind. For 1 | 0x100 the bottom is 0, disk gives 0x1, base offset
// 0x8001, write-verify 0x8101 and the aligned cache 0x8181. Setting 0x8000 in the request leaves
// the base-offset layer out, which is why 0x8002 has one record fewer than 2 would.
TEST(IOStack, LayersStackInTheirFixedOrder) {
    struct {
        int32_t kind;
        std::vector<int32_t> records;
    } cases[] = {
        {0, {0x8000, 0}},
        {1, {0x8001, 0x1, 0}},
        {0x8002, {0x2, 0}},
        {2 | 0x4000 | 0x10, {0xC012, 0xC002, 0x8002, 0x2, 0}},
        {4 | 0x8, {0x800C, 0x8004, 0x4, 0}},
        {1 | 0x100, {0x8181, 0x8101, 0x8001, 0x1, 0}},
        {3, {0x8002, 0x2, 0}},  // one primary layer only: archive-file wins
        {6, {0x8002, 0x2, 0}},
        {5, {0x8004, 0x4, 0}},
        {0x8080, {0}},  // bit 0x80 adds no layer, only a separate stack
    };
    for (auto& c : cases) EXPECT_EQ(Kinds(IOStackManager::GetStack(c.kind)), c.records) << std::hex << c.kind;
    EXPECT_EQ(IOStackManager::GetDefaultStack(), IOStackManager::GetStack(1));
    // The pool compares whole kind words. 0x41 adds only a transparent layer to disk, yet it gets
    // its own head.
    EXPECT_NE(IOStackManager::GetStack(1), IOStackManager::GetStack(0x41));
}

// Covers both early exits of IOSend: no file object at all, then a file object without a stack.
// The 5 placed in offset beforehand proves that -1 was really written.
TEST(IOStack, RequestsWithoutFileOrStackFail) {
    IORequest r;
    r.operation = kIOGetSize;
    r.offset = 5;
    EXPECT_FALSE(IOSend(&r));
    EXPECT_EQ(r.offset, -1);
    FileObject f;
    r.file = &f;
    r.offset = 5;
    EXPECT_FALSE(IOSend(&r));
    EXPECT_EQ(r.offset, -1);
}

// Kind 0 has no primary layer, so these operations end in the bottom record. GetSize and SetSize
// are not in the list.
TEST(IOStack, UndefinedOperationsReachTheBottom) {
    FileObject f;
    f.stack = IOStackManager::GetStack(0);  // base-offset layer only
    // With a zero base the shift adds nothing, so any change in a request would have to come from
    // another record.
    f.baseOffset = 0;
    for (uint32_t op :
         {kIOOpen, kIOClose, kIORead, kIOWrite, kIOFlush, kIOSetPosition, kIOReopen, kIODiscard}) {
        IORequest r;
        r.operation = op;
        r.file = &f;
        r.count = 7;
        EXPECT_FALSE(IOSend(&r)) << op;
        // A failing bottom entry returns without writing to the request, so the count is still
        // what the caller put in.
        EXPECT_EQ(r.count, 7u);
    }
    // The span query is the one operation the bottom accepts. It succeeds with offset and length
    // unchanged.
    IORequest span;
    span.operation = kIOGetPhysicalAddressSpan;
    span.file = &f;
    span.offset = 1234;
    span.count = 99;
    EXPECT_TRUE(IOSend(&span));
    EXPECT_EQ(span.offset, 1234);
    EXPECT_EQ(span.count, 99u);
}

// Checks that racing builders agree on one head: GetStack searches again under the lock, and a
// late builder frees its own copy. The pool keeps a stack once it is built, so kinds added here
// must not be used by other tests, or the first lookup would find them and no race would happen.
TEST(IOStack, TwoThreadsBuildingOneKindGetOneHead) {
    for (int32_t kind : {0x4004, 0x4014, 0x4044}) {
        IOLayer* heads[8] = {};
        std::barrier start(8);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                // The barrier releases all eight threads together, so several are likely to miss
                // the first lookup and build at the same time.
                start.arrive_and_wait();
                heads[i] = IOStackManager::GetStack(kind);
            });
        // Each thread writes its own slot of heads, and the joins make those writes visible before
        // the comparison.
        for (auto& t : threads) t.join();
        for (auto h : heads) EXPECT_EQ(h, heads[0]);
        EXPECT_EQ(IOStackManager::GetStack(kind), heads[0]);
    }
}

// A memory stream of `n` bytes 0, 1, 2, ...
struct MemoryFile {
    ByteArray bytes;
    FileObject* file = nullptr;
    explicit MemoryFile(size_t n, int32_t kind = kIOKindMemory) {
        bytes.bytes.resize(n);
        // Values wrap at 256, so a byte names its position only modulo 256.
        for (size_t i = 0; i < n; ++i) bytes.bytes[i] = uint8_t(i);
        IORequest open;
        // The array belongs to this fixture, so MemClose must leave it alone. Tests can inspect
        // bytes directly while the file is open.
        open.byteArray = &bytes;
        file = OpenFileObject(kind, &open, nullptr);
    }
    // Runs before the members are destroyed, so the byte array still exists while the file object
    // closes.
    ~MemoryFile() { SFileReleaseFileObject(file); }
    // Sends one request and copies the count back even on failure, so callers can check that it
    // was left alone. A null count sends 0.
    bool Request(uint32_t op, int64_t offset, void* buffer, uint32_t* count) {
        IORequest r;
        r.operation = op;
        r.file = file;
        r.offset = offset;
        r.buffer = buffer;
        r.count = count ? *count : 0;
        bool ok = IOSend(&r);
        if (count) *count = r.count;
        last = r;
        return ok;
    }
    // The whole request after it was sent; GetSize returns its result in offset, which is read
    // from here.
    IORequest last;
};

// The failing reads keep their count of 1, since MemRead checks the offset before it writes the
// count. Reading 16 at 95 gives the 5 bytes left, and at 100 it succeeds with 0.
TEST(IOStack, MemoryLayerReadsWritesAndSizes) {
    MemoryFile m(100);
    ASSERT_NE(m.file, nullptr);
    uint8_t buf[16];
    struct {
        int64_t offset;
        uint32_t count;
        bool ok;
        uint32_t got;
    } reads[] = {
        {0, 16, true, 16}, {95, 16, true, 5}, {100, 16, true, 0}, {101, 1, false, 1}, {-1, 1, false, 1}};
    for (auto c : reads) {
        uint32_t n = c.count;
        EXPECT_EQ(m.Request(kIORead, c.offset, buf, &n), c.ok) << c.offset;
        EXPECT_EQ(n, c.got) << c.offset;
    }
    uint8_t data[4] = {9, 9, 9, 9};
    uint32_t n = 4;
    // Starts 20 bytes past the end of a 100-byte array, which grows to 120 + 4 = 124.
    EXPECT_TRUE(m.Request(kIOWrite, 120, data, &n));
    EXPECT_EQ(m.bytes.bytes.size(), 124u);
    EXPECT_TRUE(m.Request(kIOGetSize, 0, nullptr, nullptr));
    EXPECT_EQ(m.last.offset, 124);
    n = 4;
    // The end would be 2^31 + 2. The limit is checked before the array is resized, so the refusal
    // allocates nothing.
    EXPECT_FALSE(m.Request(kIOWrite, (int64_t(1) << 31) - 2, data, &n));
    EXPECT_FALSE(m.Request(kIOSetSize, int64_t(1) << 31, nullptr, nullptr));
    // Setting a size can also shrink the array; the bytes from 10 on are dropped.
    EXPECT_TRUE(m.Request(kIOSetSize, 10, nullptr, nullptr));
    EXPECT_EQ(m.bytes.bytes.size(), 10u);
    EXPECT_TRUE(m.Request(kIOFlush, 0, nullptr, nullptr));
}

// No byteArray in the request makes MemOpen allocate its own, already 32768 bytes long.
TEST(IOStack, MemoryLayerOwnsAnArrayWhenNoneIsGiven) {
    IORequest open;
    FileObject* f = OpenFileObject(kIOKindMemory, &open, nullptr);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->memory, nullptr);
    EXPECT_TRUE(f->memory->owned);
    EXPECT_EQ(f->memory->array->bytes.size(), 32768u);
    SFileReleaseFileObject(f);  // frees the owned array (checked by the sanitizer build)
}

TEST(IOStack, BaseOffsetShiftsPositionsAndSizes) {
    MemoryFile m(100);
    // Can be set after the open because the layer reads it from the file object on each request.
    // Position 2 becomes 42, and the size is 100 - 40 = 60.
    m.file->baseOffset = 40;
    uint8_t b = 0;
    uint32_t n = 1;
    EXPECT_TRUE(m.Request(kIORead, 2, &b, &n));
    EXPECT_EQ(b, 42);
    EXPECT_TRUE(m.Request(kIOGetSize, 0, nullptr, nullptr));
    EXPECT_EQ(m.last.offset, 60);

    // Without the base-offset layer the same field has no effect, so position 2 reads byte 2.
    MemoryFile raw(100, kIOKindMemory | kIOKindNoBaseOffset);
    raw.file->baseOffset = 40;
    n = 1;
    EXPECT_TRUE(raw.Request(kIORead, 2, &b, &n));
    EXPECT_EQ(b, 2);
}

TEST(IOStack, SerialisingLayerPassesEveryOperationDown) {
    MemoryFile m(50, kIOKindMemory | kIOKindSerialised | kIOKindEmpty);
    ASSERT_NE(m.file, nullptr);
    // The mutex is created by SerialOpen after the layers below have opened, so a non-null pointer
    // shows that the serialising layer took part.
    EXPECT_NE(m.file->mutex, nullptr);
    // Flush passes the empty layer and the base-offset layer, neither of
    // which defines it, and reaches the memory layer.
    EXPECT_TRUE(m.Request(kIOFlush, 0, nullptr, nullptr));
    uint8_t buf[8];
    uint32_t n = 8;
    EXPECT_TRUE(m.Request(kIORead, 10, buf, &n));
    EXPECT_EQ(buf[0], 10);
    // Concurrent reads of one object are serialised.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // Request and target byte are local to each pass; the threads share only the file
                // object.
                IORequest r;
                r.operation = kIORead;
                r.file = m.file;
                uint8_t x = 0;
                r.buffer = &x;
                r.offset = 7;
                r.count = 1;
                EXPECT_TRUE(IOSend(&r));
                EXPECT_EQ(x, 7);
            }
        });
    for (auto& t : threads) t.join();
}

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvioXXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer and not a
        // literal.
        path_ = mkdtemp(tmpl.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string File(const char* name, const std::vector<uint8_t>& bytes) const {
        std::string p = path_ + "/" + name;
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before its path is returned.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return p;
    }

private:
    std::string path_;
};

// Follows one disk file through open, size, read, write and reopen with a base offset of 100.
TEST(IOStack, DiskLayerThroughTheFileStack) {
    TempDir dir;
    std::vector<uint8_t> bytes(300);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 3);
    std::string path = dir.File("disk.bin", bytes);
    IORequest open;
    open.path = path.c_str();
    open.mode = 0x1005 | 0x2;  // read-write an existing file
    FileObject* f = OpenFileObject(kIOKindDisk, &open, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->block.fileSize, 300u);
    EXPECT_EQ(f->diskPath, path);
    // Set after the open, so fileSize above is the whole 300 bytes while the size request below
    // gives 300 - 100 = 200.
    f->baseOffset = 100;

    IORequest r;
    r.file = f;
    r.operation = kIOGetSize;
    ASSERT_TRUE(IOSend(&r));
    EXPECT_EQ(r.offset, 200);
    uint8_t buf[4];
    // Requests are reset between uses because layers change them in place: the size is still in
    // offset here, and a read at 1 comes back with offset 101, which would be shifted again if it
    // were reused.
    r = IORequest{};
    r.operation = kIORead;
    r.file = f;
    r.buffer = buf;
    r.offset = 1;
    r.count = 4;
    ASSERT_TRUE(IOSend(&r));
    // Relative offset 1 is byte 101 of the file; 303 is cut to 8 bits, giving 47.
    EXPECT_EQ(buf[0], uint8_t(101 * 3));
    uint8_t w[2] = {0xEE, 0xEF};
    r = IORequest{};
    r.operation = kIOWrite;
    r.file = f;
    r.buffer = w;
    r.offset = 0;
    r.count = 2;
    ASSERT_TRUE(IOSend(&r));
    r = IORequest{};
    // Closes the handle and opens the saved path again, so the read that follows goes through a
    // new handle. The base offset survives, and offset 0 is still byte 100.
    r.operation = kIOReopen;
    r.file = f;
    ASSERT_TRUE(IOSend(&r));
    r = IORequest{};
    r.operation = kIORead;
    r.file = f;
    r.buffer = buf;
    r.offset = 0;
    r.count = 2;
    ASSERT_TRUE(IOSend(&r));
    EXPECT_EQ(buf[0], 0xEE);
    EXPECT_EQ(buf[1], 0xEF);
    SFileReleaseFileObject(f);

    IORequest missing;
    std::string nowhere = path + ".missing";
    missing.path = nowhere.c_str();
    missing.mode = 0x1005;
    // A failed disk open surfaces as a null file object.
    EXPECT_EQ(OpenFileObject(kIOKindDisk, &missing, nullptr), nullptr);
}

// A stored file inside an archive whose host is a memory stream.
struct ArchiveFile {
    ByteArray host;
    ArchiveRecord archive;
    FileObject* file = nullptr;

    ArchiveFile(BlockEntry entry, uint32_t openFlags, size_t hostSize = 400, uint32_t archiveFlags = 0) {
        host.bytes.resize(hostSize);
        // XOR with a non-zero constant makes each byte differ from the low 8 bits of its own
        // position, so a position returned by mistake as data would not match.
        for (size_t i = 0; i < hostSize; ++i) host.bytes[i] = uint8_t(i ^ 0x5A);
        archive.hostFile = OpenMemoryFileObject(&host);
        archive.name = "arch.pkv";
        archive.flags = archiveFlags;
        IORequest open;
        open.path = "dir\\name.bin";
        open.mode = openFlags;
        open.blockEntry = &entry;
        open.blockIndex = 3;
        file = OpenFileObject(kIOKindArchiveFile, &open, &archive);
    }
    ~ArchiveFile() {
        // The inner file goes first because its handler reads through the host; the host is
        // released after it.
        SFileReleaseFileObject(file);
        SFileReleaseFileObject(archive.hostFile);
    }
    bool Read(int64_t offset, void* buffer, uint32_t* count) {
        IORequest r;
        r.operation = kIORead;
        r.file = file;
        r.buffer = buffer;
        r.offset = offset;
        r.count = *count;
        bool ok = IOSend(&r);
        *count = r.count;
        return ok;
    }
};

// Equal stored and full sizes with no compression flag: the file's bytes lie in the host exactly
// as they are read.
BlockEntry Plain(uint64_t position, uint64_t size) {
    BlockEntry e;
    e.dataPosition = position;
    e.storedSize = e.fileSize = size;
    e.flags = kBlockExists;
    return e;
}

TEST(ArchiveFileLayer, OpensAPlainFileWithAReadHandler) {
    ArchiveFile a(Plain(50, 100), 0);
    ASSERT_NE(a.file, nullptr);
    EXPECT_EQ(a.file->name, "dir\\name.bin");
    EXPECT_EQ(a.file->blockIndex, 3);
    EXPECT_NE(dynamic_cast<PakvaneReadHandler*>(a.file->handler), nullptr);
    EXPECT_EQ(dynamic_cast<PakvaneReadWriteHandler*>(a.file->handler), nullptr);
    EXPECT_EQ(a.file->handler->Stream(), a.archive.hostFile);
    // One reference is the archive's own, the other appears with the opened file, so the host
    // stays alive until both are released.
    EXPECT_EQ(a.archive.hostFile->refCount.load(), 2);
    uint8_t buf[10];
    uint32_t n = 10;
    ASSERT_TRUE(a.Read(5, buf, &n));
    EXPECT_EQ(n, 10u);
    // File offset 5 is host byte 50 + 5 = 55.
    EXPECT_EQ(buf[0], uint8_t(55 ^ 0x5A));
    // A read moves the position to the end of what it returned: 5 + 10 = 15.
    EXPECT_EQ(a.file->position, 15);
}

TEST(ArchiveFileLayer, ReadsAtAndPastTheEnd) {
    ArchiveFile a(Plain(50, 100), 0);
    uint8_t buf[10];
    uint32_t n = 10;
    EXPECT_TRUE(a.Read(95, buf, &n));
    EXPECT_EQ(n, 5u);
    n = 10;
    EXPECT_TRUE(a.Read(100, buf, &n));
    EXPECT_EQ(n, 0u);
    // Cleared so that the code and message checked next can only come from the read at 101. The
    // end itself, 100, is a valid offset and reads 0 bytes.
    Vexmoor::Pakvane::Detail::ClearErrorChain();
    n = 10;
    EXPECT_FALSE(a.Read(101, buf, &n));
    EXPECT_EQ(Detail::LastErrorInfoCode(), 87);
    EXPECT_EQ(Detail::LastErrorInfoMessage(), "pakvane_read - offset:101 out of range (0, 100)");
    n = 1;
    EXPECT_FALSE(a.Read(-1, buf, &n));
}

// Asking for write access is not enough when the archive's flags are 0: the open succeeds with a
// handler that cannot write. Comparing the whole host array shows that no byte changed.
TEST(ArchiveFileLayer, ReadOnlyFileRefusesWritesWithoutTouchingData) {
    ArchiveFile a(Plain(50, 100), 0x4);  // write asked, archive not writable
    ASSERT_NE(a.file, nullptr);
    EXPECT_EQ(dynamic_cast<PakvaneReadWriteHandler*>(a.file->handler), nullptr);
    std::vector<uint8_t> before = a.host.bytes;
    uint8_t w[4] = {1, 2, 3, 4};
    IORequest r;
    r.operation = kIOWrite;
    r.file = a.file;
    r.buffer = w;
    r.count = 4;
    EXPECT_FALSE(IOSend(&r));
    EXPECT_EQ(a.host.bytes, before);
    EXPECT_EQ(a.file->position, 0);
}

// The flag 0x4 gives the read-write handler only together with SFILE_OPEN_WRITE on the archive,
// while 0x200 gives the in-place handler even with archive flags of 0.
TEST(ArchiveFileLayer, HandlerChoiceByOpenFlags) {
    ArchiveFile writer(Plain(0, 10), 0x4, 400, SFILE_OPEN_WRITE);
    EXPECT_NE(dynamic_cast<PakvaneReadWriteHandler*>(writer.file->handler), nullptr);
    EXPECT_EQ(dynamic_cast<PakvaneInPlaceReadWriteHandler*>(writer.file->handler), nullptr);
    ArchiveFile inPlace(Plain(0, 10), 0x200);
    EXPECT_NE(dynamic_cast<PakvaneInPlaceReadWriteHandler*>(inPlace.file->handler), nullptr);
}

// The host holds a plain pattern and not real zlib data, so the expected bytes can only appear if
// nothing is decompressed. The 1000 bytes of fileSize play no part in the length.
TEST(ArchiveFileLayer, RawOpenOfACompressedFileReadsItsStoredBytes) {
    BlockEntry e = Plain(20, 1000);
    e.storedSize = 60;
    e.flags |= kBlockCompressZlib;
    ArchiveFile a(e, 0x400);
    ASSERT_NE(a.file, nullptr);
    EXPECT_NE(dynamic_cast<PakvaneReadHandler*>(a.file->handler), nullptr);
    std::vector<uint8_t> buf(100);
    uint32_t n = 100;
    ASSERT_TRUE(a.Read(0, buf.data(), &n));
    EXPECT_EQ(n, 60u);  // the readable length is the stored size
    EXPECT_EQ(buf[0], uint8_t(20 ^ 0x5A));
}

TEST(ArchiveFileLayer, SizeFlushAndSpan) {
    ArchiveFile a(Plain(50, 100), 0);
    IORequest r;
    r.operation = kIOGetSize;
    r.file = a.file;
    ASSERT_TRUE(IOSend(&r));
    EXPECT_EQ(r.offset, 100);
    r = IORequest{};
    r.operation = kIOFlush;
    r.file = a.file;
    EXPECT_TRUE(IOSend(&r));
    // Offsets are relative to the file, not to its place in the host. The offset is capped at the
    // size 100 and the length at what remains: 50 from 90 becomes 10, and 500 becomes 100 with
    // length 0, still a success.
    struct {
        int64_t offset;
        uint32_t length;
        int64_t outOffset;
        uint32_t outLength;
    } spans[] = {{10, 50, 10, 50}, {90, 50, 90, 10}, {100, 5, 100, 0}, {500, 5, 100, 0}};
    for (auto s : spans) {
        r = IORequest{};
        r.operation = kIOGetPhysicalAddressSpan;
        r.file = a.file;
        r.offset = s.offset;
        r.count = s.length;
        EXPECT_TRUE(IOSend(&r));
        EXPECT_EQ(r.offset, s.outOffset);
        EXPECT_EQ(r.count, s.outLength);
    }
}

TEST(ArchiveFileLayer, UnreadableDataGoesToTheErrorHandlerAndFails) {
    // The entry claims data beyond the end of the host file.
    ArchiveFile a(Plain(380, 100), 0);
    ASSERT_NE(a.file, nullptr);
    Detail::ClearErrorChain();
    uint8_t buf[50];
    uint32_t n = 50;
    EXPECT_FALSE(a.Read(0, buf, &n));
    EXPECT_TRUE(Detail::ErrorChainHasMessage("ReadData - PerformRead error 0 50"));
    EXPECT_TRUE(Detail::ErrorChainHasMessage(
        "'HandleNonStreamableFileError' error handler disabled for 'arch.pkv # dir\\name.bin'."));
    EXPECT_TRUE(Detail::ErrorChainHasMessage(
        "'HandleReadPKVFileError' error handler disabled for 'arch.pkv # dir\\name.bin'."));
    // The chain holds the messages of each failed repair step, while the last error is the final
    // one from the read itself.
    EXPECT_EQ(Detail::LastErrorInfoMessage(), "pakvane_read - fail to repair offset 0 amount 50");
    EXPECT_EQ(Detail::LastErrorInfoCode(), 87);
}

// Each slot in the table must return false and report code 104 with its own name in the message,
// so a slot that reports under another's name is caught.
TEST(PkvErrorHandler, RootDeclinesEverySlot) {
    PkvErrorHandler h;
    FileObject f;
    f.name = "alone.bin";
    uint8_t buf[4] = {};
    uint32_t count = 4;
    std::vector<uint32_t> bad;
    struct {
        const char* slot;
        std::function<bool()> call;
    } cases[] = {
        {"HandleInitSectorTableError", [&] { return h.HandleInitSectorTableError(&f, buf, 0, 4); }},
        {"HandleReadChecksumError", [&] { return h.HandleReadChecksumError(&f); }},
        {"HandleReadPKVFileError", [&] { return h.HandleReadPKVFileError(&f, buf, 0, &count); }},
        {"HandleWriteFileError", [&] { return h.HandleWriteFileError(&f, buf, 0); }},
        {"HandleMD5BlockError", [&] { return h.HandleMD5BlockError(&f, buf, 0, 0, 4096, 4, buf); }},
        {"HandleNonStreamableFileError", [&] { return h.HandleNonStreamableFileError(&f, buf, 0, 4); }},
    };
    for (auto& c : cases) {
        // Without this, the error left by the previous case could satisfy the checks for the next
        // one.
        Detail::ClearErrorChain();
        EXPECT_FALSE(c.call()) << c.slot;
        EXPECT_EQ(Detail::LastErrorInfoCode(), 104);
        EXPECT_EQ(Detail::LastErrorInfoMessage(),
                  std::string("'") + c.slot + "' error handler disabled for 'alone.bin'.");
    }
    Detail::ClearErrorChain();
    EXPECT_FALSE(h.HandleSectorTransformError(3));
    EXPECT_FALSE(h.GetBadSectors(&bad));
    // Still 0 after the clear above, so these two slots decline without recording an error.
    EXPECT_EQ(Detail::LastErrorInfoCode(), 0);  // both silent
    EXPECT_EQ(DescribeFileObject(nullptr), "<invalid handle>");
}

}  // namespace
}  // namespace System_Pakvane
