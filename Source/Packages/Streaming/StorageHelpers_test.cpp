/*
 * Checks the helpers against real files in temporary directories and against small layer tables
 * built here. The bottom layer is tried on a private stack, while the failing close is pushed on
 * the process stack, because CloseStreamFile goes through that one. The stream tests share a
 * fixture that opens a fresh file and closes it through the code under test. The directory tests
 * record each callback in order, so both the sequence and the stopping point can be compared.
 */
#include "Packages/Streaming/StorageHelpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "System/File/File.h"
#include "System/File/FileTestSupport.h"

namespace Vexmoor::Storage {
namespace {

TEST(TerminalOperations, TheBottomLayerAnswersOnlyShutdown) {
    // A local cell keeps this stack apart from the process stack; the reference taken by the push
    // has to be given back below.
    File::LayerCell stack;
    File::PushLayer(&stack, &BottomLayerOperation);
    for (std::uint32_t slot = 0; slot < File::SlotCount; ++slot) {
        File::FileRequest request(static_cast<File::Slot>(slot));
        // The expected answer is computed from the slot, true for shutdown alone, and the slot
        // number is printed on a mismatch.
        EXPECT_EQ(slot == File::SlotShutdown, File::Dispatch(&stack, &request)) << slot;
    }
    File::ReleaseLayerRef(&stack);
    File::FileRequest request(File::SlotWrite);
    // These functions read neither argument, so a null cursor and a request for an unrelated slot
    // will do.
    EXPECT_FALSE(NullWriteOperation(nullptr, &request));
    EXPECT_TRUE(PosixShutdownOperation(nullptr, &request));
    EXPECT_TRUE(WrapperShutdownOperation(nullptr, &request));
}

TEST(TerminalOperations, ProbingADirectoryStopsAtTheFirstEntry) {
    File::Testing::TempDir dir;
    File::Testing::WriteText(dir / "a", "1");
    File::Testing::WriteText(dir / "b", "2");
    // The directory exists and has entries, so the false comes from the callback ending the
    // listing. The callback never reads its context, which may therefore be null.
    EXPECT_FALSE(File::ProcessDirFast(dir.path().c_str(), nullptr, StopEnumerationCallback, true));
}

TEST(EndOfFile, TwoWordsMakeTheSize) {
    File::Testing::TempDir dir;
    const std::string path = dir / "f";
    File::Handle* handle = nullptr;
    ASSERT_TRUE(File::Open(path.c_str(), File::ModeWriteCreate, &handle));
    // Different values in the two words make a swapped order or a lost high word show up in the
    // size.
    ASSERT_TRUE(SetEndOfFile32(handle, 0x1000, 1));  // 4 GiB + 4096, sparse
    File::FileInfo info;
    ASSERT_TRUE(File::GetFileInfo(handle, &info));
    EXPECT_EQ(0x100001000ull, info.size);
    // With a high word of 0 the low word alone is the size, and the same call also shrinks the
    // file.
    ASSERT_TRUE(SetEndOfFile32(handle, 10, 0));
    ASSERT_TRUE(File::GetFileInfo(handle, &info));
    EXPECT_EQ(10u, info.size);
    File::Close(handle);
}

// A layer that hands every request down but reports a failed close, after the handle is freed
// below it.
bool PassDown(File::LayerCell* cursor, File::FileRequest* request) {
    // Dispatch goes on from the next cell; starting at the cursor again would call this layer
    // without end.
    return File::Dispatch(&cursor->layer->next, request);
}
bool FailingClose(File::LayerCell* cursor, File::FileRequest* request) {
    PassDown(cursor, request);
    return false;
}
File::OperationTable MakeFailingCloseTable() {
    File::OperationTable table;
    // Each slot needs a forwarder, because a layer on the process stack sees other operations
    // besides the close.
    for (auto& entry : table.entries) entry = PassDown;
    table.entries[File::SlotClose] = FailingClose;
    return table;
}
// The same table address is used to push the layer and to remove it, and the constant outlives the
// time it is on the stack.
const File::OperationTable kFailingClose = MakeFailingCloseTable();

class StreamFile : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_ / "stream";
        ASSERT_TRUE(File::Open(path_.c_str(), File::ModeWriteCreate, &stream_.handle));
    }
    // Also fine after a test that has closed the stream itself, since a forgotten handle makes
    // this a no-op. It runs before the members are destroyed, so the file is closed before its
    // directory goes.
    void TearDown() override { CloseStreamFile(&stream_); }
    std::uint64_t SizeOnDisk() {
        struct stat st {};
        // A failed stat gives the largest 64-bit value, which cannot pass for an expected size
        // such as 0.
        return stat(path_.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : ~0ull;
    }
    File::Testing::TempDir dir_;
    std::string path_;
    StreamFileRecord stream_;
};

TEST_F(StreamFile, WritesItsCountAtItsOffsetAndSetsItsSize) {
    stream_.buffer = {'a', 'b', 'c', 'd'};
    stream_.offset = 2;
    stream_.count = 3;  // fewer than the buffer holds
    ASSERT_TRUE(WriteStreamAt(&stream_));
    // The length is given because the text starts with NUL bytes, the gap left by writing at
    // offset 2 of an empty file. The fourth buffer byte, d, must not appear.
    EXPECT_EQ(std::string("\0\0abc", 5), File::Testing::ReadText(path_));
    // Cut to 32 bits this would be 3, so the size on disk shows whether the full value got
    // through.
    stream_.size = 0x100000003ll;  // beyond 32 bits
    ASSERT_TRUE(SetStreamEndOfFile(&stream_));
    EXPECT_EQ(0x100000003ull, SizeOnDisk());
    stream_.size = 4;
    ASSERT_TRUE(SetStreamEndOfFile(&stream_));
    EXPECT_EQ(std::string("\0\0ab", 4), File::Testing::ReadText(path_));
}

TEST_F(StreamFile, RefusesACountBeyondItsBuffer) {
    stream_.buffer = {'a', 'b'};
    stream_.count = 3;
    EXPECT_FALSE(WriteStreamAt(&stream_));
    // The write is refused as a whole; the two bytes that do exist are not written either.
    EXPECT_EQ(0u, SizeOnDisk());
}

TEST_F(StreamFile, CloseFreesTheBufferAndForgetsTheHandle) {
    stream_.buffer.assign(100, 'x');
    EXPECT_TRUE(CloseStreamFile(&stream_));
    EXPECT_EQ(nullptr, stream_.handle);
    // Capacity is checked rather than size, because a vector that was merely cleared would still
    // hold its 100 bytes.
    EXPECT_EQ(0u, stream_.buffer.capacity());
    // Without a handle nothing is written, sized or closed a second time.
    stream_.buffer = {'a'};
    stream_.count = 1;
    EXPECT_FALSE(WriteStreamAt(&stream_));
    EXPECT_FALSE(SetStreamEndOfFile(&stream_));
    EXPECT_TRUE(CloseStreamFile(&stream_));
    EXPECT_EQ(0u, SizeOnDisk());
}

TEST_F(StreamFile, AFailedCloseIsReportedAndTheHandleStillForgotten) {
    // Pushed after SetUp has opened the file, and removed before the result is checked, so
    // TearDown and later tests run on the usual stack.
    File::PushStackLayer(&kFailingClose);
    const bool closed = CloseStreamFile(&stream_);
    EXPECT_TRUE(File::RemoveTopLayer(&kFailingClose));
    EXPECT_FALSE(closed);
    EXPECT_EQ(nullptr, stream_.handle);
}

TEST(InfoFromStat, KindSizesTimesAndTheValidFlag) {
    File::Testing::TempDir dir;
    File::Testing::WriteText(dir / "f", "12345");
    struct Case {
        std::string path;
        bool keepsOwnSize;
        std::int32_t kind;
    };
    const Case cases[] = {
        {dir / "f", false, File::KindFile},
        {dir / "f", true, File::KindFile},
        {dir.path(), false, File::KindDirectory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.keepsOwnSize ? " (own size)" : ""));
        struct stat st {};
        ASSERT_EQ(0, stat(c.path.c_str(), &st));
        // 946684800 is 2000-01-01 in Unix seconds, so the expected time is one day plus 7 ns. The
        // odd 7 shows that the nanoseconds are added.
        st.st_mtim.tv_sec = 946684800 + 86400;  // 2000-01-02
        st.st_mtim.tv_nsec = 7;
        File::HandleExtension extension;
        extension.identifier = c.keepsOwnSize ? 1 : 0;
        File::Handle handle;
        handle.extension = &extension;
        // 99 differs from the file's 5 bytes, which tells sizes left alone from sizes overwritten.
        handle.info.size = handle.info.storedSize = 99;
        EXPECT_EQ(c.kind, FillInfoFromStat(&handle, st));
        EXPECT_EQ(c.kind, handle.info.kind);
        EXPECT_EQ(1, handle.infoValid);
        const std::uint64_t size = c.keepsOwnSize ? 99u : static_cast<std::uint64_t>(st.st_size);
        EXPECT_EQ(size, handle.info.size);
        EXPECT_EQ(size, handle.info.storedSize);
        EXPECT_EQ(86400ll * 1000000000ll + 7, handle.info.lastWriteTime);
        EXPECT_EQ(handle.info.lastWriteTime, handle.info.otherTime);
    }
}

// Shared by the walks below: base is cut off the reported paths, and stopAt names the path to
// refuse. An empty stopAt refuses nothing, as no reported path is empty once cut.
struct Seen {
    std::vector<std::string> calls;
    std::string base;
    std::string stopAt;
};
bool Note(void* context, const char* path, bool isDirectory) {
    auto* seen = static_cast<Seen*>(context);
    // The extra 1 skips the separator: with base /tmp/d, the path /tmp/d/sub/a becomes sub/a.
    std::string rest = std::string(path).substr(seen->base.size() + 1);
    // Recorded before the answer is given, so a refused path is the last one in calls.
    seen->calls.push_back(rest + (isDirectory ? "/" : ""));
    return rest != seen->stopAt;
}

TEST(DirectoryWalk, FilesFirstThenEachSubdirectory) {
    File::Testing::TempDir dir;
    File::Testing::WriteText(dir / "top.txt", "1");
    mkdir((dir / "sub").c_str(), 0700);
    File::Testing::WriteText(dir / "sub/inner.txt", "2");
    mkdir((dir / "sub/deeper").c_str(), 0700);
    File::Testing::WriteText(dir / "sub/deeper/last.txt", "3");

    Seen flat{{}, dir.path(), ""};
    EXPECT_TRUE(EnumerateDirectory(dir.path().c_str(), &flat, Note, false));
    // Without recursion the subdirectory is still reported, but nothing inside it is.
    EXPECT_EQ((std::vector<std::string>{"top.txt", "sub/"}), flat.calls);

    Seen deep{{}, dir.path(), ""};
    EXPECT_TRUE(EnumerateDirectory(dir.path().c_str(), &deep, Note, true));
    // No directory here has more than one file or one subdirectory, so the expected order does not
    // depend on how the system lists entries.
    EXPECT_EQ(
        (std::vector<std::string>{"top.txt", "sub/", "sub/inner.txt", "sub/deeper/", "sub/deeper/last.txt"}),
        deep.calls);

    // The refusal happens inside the recursive call, so the outer walk has to pass the false on,
    // and sub/deeper is never reported.
    Seen stopped{{}, dir.path(), "sub/inner.txt"};
    EXPECT_FALSE(EnumerateDirectory(dir.path().c_str(), &stopped, Note, true));
    EXPECT_EQ("sub/inner.txt", stopped.calls.back());
    EXPECT_FALSE(EnumerateDirectory((dir / "absent").c_str(), &flat, Note, true));
}

TEST(ArchivedFileFlags, NoFileHasNoFlag) {
    EXPECT_FALSE(SFileHasFileFlag0x200(nullptr));
}

}  // namespace
}  // namespace Vexmoor::Storage
