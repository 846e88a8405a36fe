/*
 * Checks that prefetching one file of a streamed archive downloads the pieces that hold it and
 * leaves distant pieces on the server. The fixture builds an archive, publishes it in pieces on a
 * test nginx, writes a manifest that points there and starts streaming. The test then compares the
 * file's byte range, read from the locally built copy, with the piece numbers found in the
 * server's access log.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "Agent/ProductSpecific/PatcherTestSupport.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "Packages/Streaming/testdata/StreamedSource.h"
#include "Packages/URL/testdata/NginxServer.h"

namespace {

namespace fs = std::filesystem;
using patcher_test::MakeArchive;
using patcher_test::PatcherTest;

constexpr size_t kSplit = 16384;
constexpr size_t kBlock = 4096;

// A streamed archive of fonts and one large other file, published split on a test nginx.
class PatcherPrefetchTest : public PatcherTest {
protected:
    // The manifest needs the archive's size and the server's address, and streaming needs the
    // manifest, which fixes the order of steps. A skip returns before streaming starts, yet gtest
    // still calls TearDown, so ShutdownStreaming runs in that case too.
    void SetUp() override {
        PatcherTest::SetUp();
        if (!server_.Available()) GTEST_SKIP() << server_.Reason();
        const std::string built = dir.File("built.pkv");
        MakeArchive(built, {{"Fonts\\VexmoorCJK1.TTF", Vexmoor::Streaming::Testing::MakeSource(3000, 1)},
                            {"Fonts\\VexmoorCJK2.TTF", Vexmoor::Streaming::Testing::MakeSource(60000, 2)},
                            {"Other.bin", Vexmoor::Streaming::Testing::MakeSource(400000, 3)}});
        archive_ = installer_test::ReadFile(built);
        Vexmoor::Streaming::Testing::Publish(server_, "fonts.pkv", archive_, kBlock, kSplit);
        fs::create_directories(dir.File("game"));
        // The temporary stream is closed at the end of this statement, so the manifest is complete
        // on disk when InitializeStreaming gets its path.
        std::ofstream(dir.File("game.mfil"), std::ios::binary)
            << "transport=tr\r\n\tmd5size=" << kBlock << "\r\n\tsplitsize=" << kSplit << "\r\n"
            << "server=mirror\r\n\tlocation=" << server_.Url("/") << "\r\n"
            << "file=fonts.pkv\r\n\tname=fonts.pkv\r\n\tsize=" << archive_.size()
            << "\r\n\ttransportitem=tr\r\n";
        ASSERT_TRUE(Vexmoor::Streaming::InitializeStreaming(dir.File("game.mfil").c_str(),
                                                            dir.File("game").c_str(), nullptr, nullptr));
    }
    void TearDown() override {
        Vexmoor::Streaming::ShutdownStreaming();
        PatcherTest::TearDown();
    }

    // The pieces of the published archive that the server was asked for.
    static std::set<size_t> FetchedPieces(const std::string& text) {
        std::set<size_t> pieces;
        std::istringstream log(text);
        std::string line;
        while (std::getline(log, line)) {
            const size_t at = line.find("/fonts.pkv.");
            // 11 is the length of "/fonts.pkv."; stoul stops at the first non-digit, so
            // "/fonts.pkv.12 HTTP" gives 12. Repeated requests for a piece count once in the set.
            if (at != std::string::npos) pieces.insert(std::stoul(line.substr(at + 11)));
        }
        return pieces;
    }

    // Where the file's stored bytes lie in the archive file.
    std::pair<int64_t, int64_t> StoredRange(const char* name) const {
        uint64_t handle = 0;
        // Opens the built copy rather than the streamed one, so measuring adds no requests to the
        // log.
        EXPECT_TRUE(Vexmoor::Pakvane::SFileOpenArchive(dir.File("built.pkv").c_str(), 0, 0, &handle));
        Vexmoor::Pakvane::SFileHandle file = nullptr;
        EXPECT_TRUE(Vexmoor::Pakvane::SFileOpenFile(handle, name, 0, &file));
        const int64_t position = int64_t(Vexmoor::Pakvane::SFileGetFileArchiveOffset(file));
        const int64_t stored = Vexmoor::Pakvane::SFileGetFileCompressedSize(file);
        Vexmoor::Pakvane::SFileCloseFile(file);
        Vexmoor::Pakvane::SFileCloseArchive(handle);
        return {position, stored};
    }

    Vexmoor::URL::TestSupport::NginxServer server_;
    std::string archive_;
};

}  // namespace

TEST_F(PatcherPrefetchTest, PrefetchOfAStreamedArchiveFetchesTheFilesStoredRange) {
    const std::string local = dir.File("game/fonts.pkv");
    EXPECT_TRUE(PatcherSpecific::PrefetchArchiveFile(local, "Fonts\\VexmoorCJK2.TTF"));
    const auto [position, stored] = StoredRange("Fonts\\VexmoorCJK2.TTF");
    // The -1 keeps a range that ends on a piece boundary from claiming the next piece. For
    // example, 60000 bytes at offset 5000 end at byte 64999, which gives pieces 0 to 3.
    const size_t first = size_t(position) / kSplit, last = size_t(position + stored - 1) / kSplit;
    // nginx logs a request when it finishes, so the lines can appear after the prefetch has
    // returned; hence the wait.
    const std::set<size_t> fetched = FetchedPieces(server_.WaitForAccessLog([&](const std::string& log) {
        const std::set<size_t> pieces = FetchedPieces(log);
        for (size_t piece = first; piece <= last; ++piece)
            if (!pieces.count(piece)) return false;
        return true;
    }));
    for (size_t piece = first; piece <= last; ++piece) EXPECT_EQ(fetched.count(piece), 1u) << piece;
    // The large file after the fonts stays on the server, but for the pieces its ends share.
    const auto [otherPosition, otherStored] = StoredRange("Other.bin");
    // Two pieces are left out at each end. If 400000 bytes were stored at offset 65000, the range
    // would span pieces 3 to 28 and the loop would check 5 to 25.
    for (size_t piece = size_t(otherPosition) / kSplit + 2;
         piece + 2 < size_t(otherPosition + otherStored) / kSplit; ++piece)
        EXPECT_EQ(fetched.count(piece), 0u) << piece;
    // Fonts 3 to 5 are not in the archive: the fonts stop after the first two.
    EXPECT_FALSE(PatcherSpecific::PrefetchFonts(local));
}
