// One torrent's storage without a session: the file map, the space check,
// the error form and finalising by file index.
#include "Agent/BitTorrent/TorrentStorage.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Agent/BitTorrent/LooseStorageFile.h"
#include "Agent/BitTorrent/testdata/SameBytes.h"
#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "Publisher.h"

namespace Shared::BitTorrent::Testing {
namespace {

using Vexmoor::Publisher::MakeBytes;

struct FileSpec {
    std::string path;
    std::int64_t size;
    std::string type;
    std::vector<std::string> tags;
};

// The fixture builds a storage from a short file list, with a temporary folder for the save path
// and a free-space figure that a test sets by hand.
class TorrentStorageTest : public ::testing::Test {
protected:
    std::unique_ptr<TorrentStorage> Make(const std::vector<FileSpec>& files, const std::string& savePath,
                                         std::vector<std::string> wanted = {},
                                         std::int64_t pieceLength = 16384) {
        TorrentLayout layout;
        StorageUserData data;
        data.tags = std::make_shared<TagFilter>(wanted);
        std::int64_t total = 0;
        // The layout and the user data reach the storage as two separate lists, so both are filled
        // in the same pass: entry i of one must describe entry i of the other.
        for (const FileSpec& f : files) {
            layout.files.push_back({f.path, f.size});
            FileExtras extras;
            extras.type = f.type;
            extras.tags = f.tags;
            data.files.push_back(extras);
            total += f.size;
        }
        layout.pieceLength = pieceLength;
        // Rounds up so that a short last piece is counted: 50000 bytes in pieces of 16384 give
        // (50000 + 16383) / 16384 = 4.
        layout.pieceCount = (total + pieceLength - 1) / pieceLength;
        // The callback reads free_ each time it is called, so a test can change the free space
        // after the storage is built.
        return std::make_unique<TorrentStorage>(layout, savePath, std::move(data),
                                                [this](const std::string&) { return free_; });
    }

    TempFolder folder_;
    // Large enough that a test which does not set it is not stopped by the space check.
    std::uint64_t free_ = std::uint64_t{1} << 40;
};

TEST_F(TorrentStorageTest, CoreErrorsAreRecordedAsGenericErrors) {
    // Several core codes share one recorded code. Core code 11 becomes 28, the same code the
    // failed space check below records.
    const std::pair<std::int32_t, int> table[] = {{0, 0},   {1, 17}, {2, 2}, {3, 13}, {4, 13},
                                                  {11, 28}, {8, 5},  {7, 5}, {6, 5},  {128, 5}};
    for (const auto& [core, recorded] : table) EXPECT_EQ(RecordedCodeOf(core), recorded) << core;
}

TEST_F(TorrentStorageTest, SpaceNeedLeavesOutAlignmentAndUnwantedFiles) {
    const std::vector<FileSpec> files = {
        {"Game/Game.exe", 1000, "", {}},
        {"Game/_a/alignment", 300, "alignment", {}},
        {"Game/Data/ALIGNMENT", 400, "", {}},         // by name alone, in any case
        {"Game/Data/pad.bin", 500, "alignment", {}},  // by type alone: counted
        {"Game/Data/deDE.pkv", 600, "streaming", {"deDE"}},
        {"Game/Data/enUS.pkv", 700, "streaming", {"enUS"}},
    };
    auto storage = Make(files, folder_ / "save", {"enUS"});
    // With enUS as the wanted tag the deDE file drops out. That leaves 1000 + 500 + 700 = 2200
    // bytes, and a constant 1048576 comes on top.
    EXPECT_EQ(storage->NeededBytes(), 1000 + 500 + 700 + 1048576);
    // The total is the plain sum of all six sizes, whatever their type, name or tags.
    EXPECT_EQ(storage->TotalBytes(), 3500);
    // What is on disk already is not needed again.
    WriteWhole(folder_ / "save/Game/Game.exe", std::string(600, 'x'));
    // Game.exe has 600 of its 1000 bytes on disk, so 400 are still needed.
    EXPECT_EQ(storage->NeededBytes(), 400 + 500 + 700 + 1048576);
    // Free space equal to the need is refused; the single byte added below tips it over.
    free_ = static_cast<std::uint64_t>(storage->NeededBytes());
    EXPECT_FALSE(storage->HasEnoughSpace());
    EXPECT_FALSE(storage->EnsureStorageReady());
    EXPECT_EQ(storage->Error().code, 28);
    // The error names the save path, not one of the files.
    EXPECT_EQ(storage->Error().path, folder_ / "save");
    ++free_;
    EXPECT_TRUE(storage->HasEnoughSpace());
    // Cleared first, so that the zero checked after set-up shows this second attempt recorded
    // nothing.
    storage->ClearError();
    EXPECT_TRUE(storage->EnsureStorageReady());
    EXPECT_EQ(storage->Error().code, 0);
    // Kinds by type and tags; nothing on disk for the alignment, padding and unwanted files.
    EXPECT_EQ(storage->FileAt(1)->GetKind(), StorageFileAlignment);
    // The name keeps this file out of the space need, but its kind follows the type, which is
    // empty here, so it is loose. The next file is the reverse: counted, yet of the alignment
    // kind.
    EXPECT_EQ(storage->FileAt(2)->GetKind(), StorageFileLoose);
    EXPECT_EQ(storage->FileAt(3)->GetKind(), StorageFileAlignment);
    EXPECT_EQ(storage->FileAt(4)->GetKind(), StorageFileDummy);
    EXPECT_EQ(storage->FileAt(5)->GetKind(), StorageFileStreaming);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "save/Game/_a"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "save/Game/Data/deDE.pkv"));
}

TEST_F(TorrentStorageTest, SetUpRefusesPathsOutsideTheSavePath) {
    const struct {
        std::string savePath;
        std::string path;
    } cases[] = {
        {"", "Game/a.bin"},
        {folder_ / "save", "../a.bin"},
        {folder_ / "save", "Game/../../a.bin"},
        {folder_ / "save", "/etc/a.bin"},
        {folder_ / "save", "Game//a.bin"},
    };
    for (const auto& c : cases) {
        // A fresh storage for each case, so that an error left by one cannot pass for the next
        // one's.
        auto storage = Make({{c.path, 10, "", {}}}, c.savePath);
        EXPECT_FALSE(storage->EnsureStorageReady()) << c.path;
        EXPECT_NE(storage->Error().code, 0) << c.path;
    }
    // Both paths with ".." would resolve to this file if they were followed from the save folder.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "a.bin"));
}

TEST_F(TorrentStorageTest, PiecesMapOntoFilesPastEmptyOnes) {
    const std::string a = MakeBytes(20000, 1), b = MakeBytes(30000, 2);
    auto storage = Make({{"Game/e1", 0, "", {}},
                         {"Game/e2", 0, "", {}},
                         {"Game/a.bin", 20000, "", {}},
                         {"Game/e3", 0, "", {}},
                         {"Game/b.bin", 30000, "", {}}},
                        folder_ / "save");
    ASSERT_TRUE(storage->EnsureStorageReady());
    EXPECT_TRUE(std::filesystem::exists(folder_ / "save/Game/e3"));
    // Empty files exist on disk after set-up but have no storage file object, so callers must
    // expect null here.
    EXPECT_EQ(storage->FileAt(0), nullptr);
    EXPECT_EQ(storage->FileAt(3), nullptr);
    const std::string all = a + b;
    // Piece 1 crosses from a.bin into b.bin; the last piece is short.
    for (std::int64_t piece = 0; piece < 4; ++piece) {
        // In the joined data a.bin covers bytes 0 to 19999 and b.bin the rest. Piece 1 starts at
        // 16384, so its first 3616 bytes go to a.bin and the other 12768 to b.bin.
        const std::int64_t size = storage->PieceSize(piece);
        EXPECT_EQ(storage->Write(piece, 0, all.data() + piece * 16384, static_cast<int>(size)), size);
    }
    EXPECT_EQ(storage->PieceSize(3), 50000 - 3 * 16384);
    std::string back(16384, '\0');
    EXPECT_EQ(storage->Read(1, 0, back.data(), 16384), 16384);
    EXPECT_TRUE(SameBytes(back, all.substr(16384, 16384)));
    // The last piece holds 50000 - 49152 = 848 bytes. A longer read is refused outright, not cut
    // short.
    EXPECT_EQ(storage->Read(3, 0, back.data(), 16384), -1);  // past the end of the piece
    EXPECT_EQ(storage->Read(3, 100, back.data(), static_cast<int>(storage->PieceSize(3)) - 100),
              storage->PieceSize(3) - 100);
    for (std::int64_t piece = 0; piece < 4; ++piece) EXPECT_TRUE(storage->ShouldCheckPiece(piece));

    // A piece that proved bad is forgotten in the ".part" logs of both files, and collected again.
    storage->InvalidatePiece(1);
    // The neighbours share files with piece 1 but must keep their own records.
    EXPECT_FALSE(storage->ShouldCheckPiece(1));
    EXPECT_TRUE(storage->ShouldCheckPiece(0));
    EXPECT_TRUE(storage->ShouldCheckPiece(2));
    EXPECT_EQ(storage->Write(1, 0, all.data() + 16384, 16384), 16384);
    EXPECT_TRUE(storage->ShouldCheckPiece(1));

    // Finalising file 4 reaches b.bin, not a.bin, and nothing else.
    storage->FinalizeFile(3);
    storage->FinalizeFile(0);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "save/Game/a.bin"));
    storage->FinalizeFile(4);
    EXPECT_TRUE(SameBytes(ReadWhole(folder_ / "save/Game/b.bin"), b));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "save/Game/b.bin.part"));
    EXPECT_TRUE(std::filesystem::exists(folder_ / "save/Game/a.bin.part"));
    storage->FinalizeFile(2);
    EXPECT_TRUE(SameBytes(ReadWhole(folder_ / "save/Game/a.bin"), a));
}

TEST_F(TorrentStorageTest, AReadyStorageDoesNotSetUpAgain) {
    auto storage = Make({{"Game/a.bin", 100, "", {}}}, folder_ / "save");
    ASSERT_TRUE(storage->EnsureStorageReady());
    // With the folder gone and no space left, a second set-up would either fail or create the
    // folder again. Neither happens, so the call returned early.
    std::filesystem::remove_all(folder_ / "save");
    free_ = 0;
    EXPECT_TRUE(storage->EnsureStorageReady());
    EXPECT_FALSE(std::filesystem::exists(folder_ / "save"));
}

}  // namespace
}  // namespace Shared::BitTorrent::Testing
