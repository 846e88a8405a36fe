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
    File::LayerCell stack;
    File::PushLayer(&stack, &BottomLayerOperation);
    for (std::uint32_t slot = 0; slot < File::SlotCount; ++slot) {
        File::FileRequest request(static_cast<File::Slot>(slot));
        EXPECT_EQ(slot == File::SlotShutdown, File::Dispatch(&stack, &request)) << slot;
    }
    File::ReleaseLayerRef(&stack);
    File::FileRequest request(File::SlotWrite);
    EXPECT_FALSE(NullWriteOperation(nullptr, &request));
    EXPECT_TRUE(PosixShutdownOperation(nullptr, &request));
    EXPECT_TRUE(WrapperShutdownOperation(nullptr, &request));
}

TEST(TerminalOperations, ProbingADirectoryStopsAtTheFirstEntry) {
    File::Testing::TempDir dir;
    File::Testing::WriteText(dir / "a", "1");
    File::Testing::WriteText(dir / "b", "2");
    EXPECT_FALSE(File::ProcessDirFast(dir.path().c_str(), nullptr, StopEnumerationCallback, true));
}

TEST(EndOfFile, TwoWordsMakeTheSize) {
    File::Testing::TempDir dir;
    const std::string path = dir / "f";
    File::Handle* handle = nullptr;
    ASSERT_TRUE(File::Open(path.c_str(), File::ModeWriteCreate, &handle));
    ASSERT_TRUE(SetEndOfFile32(handle, 0x1000, 1));  // 4 GiB + 4096, sparse
    File::FileInfo info;
    ASSERT_TRUE(File::GetFileInfo(handle, &info));
    EXPECT_EQ(0x100001000ull, info.size);
    ASSERT_TRUE(SetEndOfFile32(handle, 10, 0));
    ASSERT_TRUE(File::GetFileInfo(handle, &info));
    EXPECT_EQ(10u, info.size);
    File::Close(handle);
}

struct Seen {
    std::vector<std::string> calls;
    std::string base;
    std::string stopAt;
};
bool Note(void* context, const char* path, bool isDirectory) {
    auto* seen = static_cast<Seen*>(context);
    std::string rest = std::string(path).substr(seen->base.size() + 1);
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
    EXPECT_EQ((std::vector<std::string>{"top.txt", "sub/"}), flat.calls);

    Seen deep{{}, dir.path(), ""};
    EXPECT_TRUE(EnumerateDirectory(dir.path().c_str(), &deep, Note, true));
    EXPECT_EQ(
        (std::vector<std::string>{"top.txt", "sub/", "sub/inner.txt", "sub/deeper/", "sub/deeper/last.txt"}),
        deep.calls);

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
