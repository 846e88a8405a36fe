// The storage files that are no loose file: alignment and dummy files that
// never touch the disk, and streamed archives in partial files.
#include <gtest/gtest.h>

#include <filesystem>

#include "Agent/BitTorrent/StreamingStorageFile.h"
#include "Agent/BitTorrent/ZeroStorageFiles.h"
#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "Publisher.h"

namespace Shared::BitTorrent::Testing {
namespace {

using Vexmoor::Publisher::MakeBytes;

// Runs both kinds through the common interface first, then checks where they differ: which ranges
// they claim to hold.
TEST(ZeroStorageFiles, ReadZerosAndWriteNothing) {
    TempFolder folder;
    AlignmentStorageFile alignment(folder / "alignment", 1000);
    DummyStorageFile dummy(folder / "unwanted.pkv", 1000);
    for (StorageFile* file : {static_cast<StorageFile*>(&alignment), static_cast<StorageFile*>(&dummy)}) {
        // Filled with 'x' so that the zeros found later must have been put there by Read.
        std::string buffer(300, 'x');
        std::uint32_t length = 300;
        ASSERT_TRUE(file->Write(0, buffer.data(), &length));
        // Length is in and out: Write stored its count there, so it is set again before the next
        // call.
        length = 300;
        // 300 bytes from 800 would pass the size of 1000, so the read succeeds with the 200 that
        // remain.
        ASSERT_TRUE(file->Read(800, buffer.data(), &length));
        EXPECT_EQ(length, 200u);  // up to the end of the file
        EXPECT_EQ(buffer.substr(0, 200), std::string(200, '\0'));
        EXPECT_TRUE(file->IsComplete());
        EXPECT_EQ(file->GetSize(), 1000);
    }
    EXPECT_TRUE(alignment.HasRange(0, 1000));
    // A dummy file counts as complete yet holds no range, not even an empty one at 500.
    EXPECT_FALSE(dummy.HasRange(0, 1));
    EXPECT_FALSE(dummy.HasRange(500, 0));
    EXPECT_EQ(alignment.GetKind(), StorageFileAlignment);
    EXPECT_EQ(dummy.GetKind(), StorageFileDummy);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST(StreamingStorageFile, KeepsChunksInAPartialFile) {
    TempFolder folder;
    const std::string path = folder / "Data/base.pkv";
    // With 16384-byte chunks, 40000 bytes split at 0, 16384 and 32768; the last chunk has 7232
    // bytes.
    const std::string data = MakeBytes(40000, 9);
    const auto put = [](StorageFile& file, std::int64_t offset, const std::string& bytes) {
        std::uint32_t length = static_cast<std::uint32_t>(bytes.size());
        return file.Write(offset, bytes.data(), &length);
    };
    {
        auto file = StreamingStorageFile::Create(path, 40000, 3, nullptr);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->GetKind(), StorageFileStreaming);
        EXPECT_FALSE(file->HasRange(0, 1));
        // The length is a whole chunk, so the offset alone is what gets this write refused.
        EXPECT_FALSE(put(*file, 100, data.substr(100, 16384)));  // not on a chunk boundary
        ASSERT_TRUE(put(*file, 0, data.substr(0, 16384)));
        ASSERT_TRUE(put(*file, 32768, data.substr(32768)));  // the last chunk, ending at the end
        EXPECT_TRUE(file->HasRange(0, 16384));
        // One byte more reaches into the middle chunk, which has not been written.
        EXPECT_FALSE(file->HasRange(0, 16385));
        EXPECT_FALSE(file->IsComplete());
        std::string buffer(16384, '\0');
        std::uint32_t length = 16384;
        EXPECT_FALSE(file->Read(16384, buffer.data(), &length));  // not local
        file->Close();
    }
    // A new object on the same path must find the chunks from the first one, which shows that the
    // record of local chunks is kept on disk.
    auto file = StreamingStorageFile::Create(path, 40000, 3, nullptr);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->HasRange(32768, 40000 - 32768));
    ASSERT_TRUE(put(*file, 16384, data.substr(16384, 16384)));
    EXPECT_TRUE(file->IsComplete());
    std::string buffer(40000, '\0');
    std::uint32_t length = 40000;
    ASSERT_TRUE(file->Read(0, buffer.data(), &length));
    EXPECT_EQ(buffer, data);
    // One bad byte costs its whole chunk, 16384 to 32767, while the chunk before it stays.
    EXPECT_TRUE(file->Invalidate(20000, 1));
    EXPECT_FALSE(file->HasRange(16384, 16384));
    EXPECT_TRUE(file->HasRange(0, 16384));
    EXPECT_FALSE(file->IsComplete());
}

TEST(StreamingStorageFile, AFolderThatCannotBeMadeThrows) {
    TempFolder folder;
    // A regular file takes the name of the parent folder, so creating that folder has to fail.
    WriteWhole(folder / "Data", "a file where the folder belongs");
    try {
        StreamingStorageFile::Create(folder / "Data/base.pkv", 100, 1, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const StorageException& e) {
        EXPECT_NE(e.code, 0);
        // The exception names the requested file, not the folder that could not be made.
        EXPECT_EQ(e.path, folder / "Data/base.pkv");
    }
}

}  // namespace
}  // namespace Shared::BitTorrent::Testing
