/*
 * Checks the extent record for files in an archive that starts 512 bytes into a bigger file, with
 * and without checksum records behind the data. The parameter cases share one fixture, which
 * writes the image, opens it and cleans up. A plain test covers handles that lead to no archive.
 */
#include "Packages/Pakvane/SFileExtent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Packages/Pakvane/testdata/PkvFixture.h"

namespace Vexmoor::Pakvane {
namespace {

using PkvFixture::Bytes;

// (chunk size, file size, extent): 16 bytes per started chunk only when the archive keeps them.
struct ExtentCase {
    uint32_t chunk;
    size_t size;
    uint64_t extent;
};

class SFileExtentTest : public testing::TestWithParam<ExtentCase> {
protected:
    void TearDown() override {
        if (archive_) SFileCloseArchive(archive_);
        std::filesystem::remove_all(dir_);
    }
    // The archive behind 512 bytes of other data, as an archive inside a bigger file lies.
    void Open(const PkvFixture::Archive& a) {
        Bytes file(512, 0);
        PkvFixture::Append(file, a.Build());
        std::filesystem::create_directories(dir_);
        const std::string path = dir_ + "/a.pkv";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the open below reads it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
        ASSERT_TRUE(SFileOpenArchive(path.c_str(), 0, 0, &archive_));
    }
    // The process id keeps test processes that run at the same time out of each other's directory.
    std::string dir_ = std::filesystem::temp_directory_path() / ("extent" + std::to_string(::getpid()));
    uint64_t archive_ = 0;
};

TEST_P(SFileExtentTest, StoredSizeWithChunkDigests) {
    const ExtentCase c = GetParam();
    PkvFixture::Options o;
    o.version = 3;
    o.md5ChunkSize = c.chunk;
    PkvFixture::Archive a(o);
    // With a file in front, x does not begin where the archive's file data begins.
    a.AddStored("pad", Bytes(100, 1));
    a.AddStored("x", Bytes(c.size, 2));
    Open(a);
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(archive_, "x", 0, &f));
    ArchiveFileExtent e;
    ASSERT_TRUE(SFileGetArchiveFileExtent(f, &e));
    EXPECT_EQ(e.dataOffset, 512 + SFileGetFileArchiveOffset(f));
    EXPECT_EQ(e.storedSize, c.size);
    EXPECT_EQ(e.extent, c.extent);
    EXPECT_FALSE(e.deleteMarker);
    EXPECT_FALSE(e.patchFile);
    SFileCloseFile(f);
}

// With 4096-byte chunks, 10000 bytes start three chunks and add 48, exactly 4096 add 16, and one
// byte more starts a second chunk and adds 32.
INSTANTIATE_TEST_SUITE_P(Chunks, SFileExtentTest,
                         testing::Values(ExtentCase{0, 10000, 10000}, ExtentCase{4096, 10000, 10000 + 3 * 16},
                                         ExtentCase{4096, 4096, 4096 + 16},
                                         ExtentCase{4096, 4097, 4097 + 32}));

TEST(SFileExtent, HandlesOutsideArchives) {
    ArchiveFileExtent e;
    EXPECT_FALSE(SFileGetArchiveFileExtent(nullptr, &e));
    FileCell empty;
    EXPECT_FALSE(SFileGetArchiveFileExtent(&empty, &e));
}

}  // namespace
}  // namespace Vexmoor::Pakvane
