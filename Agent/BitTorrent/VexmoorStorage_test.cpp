// The storage back end under a real session, against aria2c as the other
// peer: downloads into a product folder, the start check without resume
// data, the space check before anything is written, and serving the
// finished folder back.
#include "Agent/BitTorrent/VexmoorStorage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <libtorrent/io_context.hpp>
#include <libtorrent/performance_counters.hpp>
#include <libtorrent/settings_pack.hpp>

#include "Agent/BitTorrent/LooseStorageFile.h"
#include "Agent/BitTorrent/testdata/PartFixture.h"
#include "Agent/BitTorrent/testdata/SameBytes.h"
#include "Agent/BitTorrent/testdata/StorageSession.h"
#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "Packages/Streaming/PartialFile.h"
#include "Publisher.h"

namespace Shared::BitTorrent::Testing {
namespace {

using Vexmoor::Publisher::Aria2Peer;
using Vexmoor::Publisher::Product;

// Loose files (one empty), a wanted and an unwanted streamed archive, each
// streamed archive between alignment files.
Product MixedProduct() {
    Product product("Game", 16384, 11);
    product.AddLoose("Game.exe", 50000);
    product.AddLoose("empty.txt", 0);
    product.AddStreamed("Data/enUS/locale.pkv", 4, 9000).tags = {"enUS"};
    product.AlignToPiece();
    product.AddStreamed("Data/deDE/locale.pkv", 4, 9000).tags = {"deDE"};
    product.AlignToPiece();
    product.AddLoose("Data/next.bin", 40000).tags = {"NEXT"};
    product.AddLoose("readme.txt", 777);
    return product;
}

bool Wanted(const Vexmoor::Publisher::ProductFile& file, const std::vector<std::string>& tags) {
    return TagFilter(tags).Accepts(file.tags);
}

// Reads an archive whole through PartialFile. A failure comes back as a short text in place of the
// bytes, so the caller's comparison fails there. The storage must have released the file first,
// because its bitmap is written then.
std::string ReadStreamed(const std::string& path, std::size_t size, std::int32_t version) {
    std::unique_ptr<Vexmoor::Storage::PartialFile> partial(
        Vexmoor::Storage::OpenPartialFile(path.c_str(), size, version, nullptr));
    if (!partial) return "(no partial file)";
    std::string bytes(size, '\0');
    if (!partial->Read(bytes.data(), 0, static_cast<std::uint32_t>(size))) return "(not local)";
    return bytes;
}

// A folder that does not exist yet counts as having none, so a wait may poll this before the
// storage has made anything. It therefore says nothing about progress by itself.
bool NoPartFiles(const std::string& folder) {
    if (!std::filesystem::exists(folder)) return true;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".part") return false;
    return true;
}

// What the product folder must hold after a download of `tags`.
void ExpectProductFolder(const Product& product, const std::string& root,
                         const std::vector<std::string>& tags) {
    for (std::size_t i = 0; i < product.Files().size(); ++i) {
        const auto& file = product.Files()[i];
        const std::string path = product.PathUnder(root, i);
        if (file.type == "alignment") {
            EXPECT_FALSE(std::filesystem::exists(path)) << file.path;
        } else if (file.type == "streaming") {
            // Absence is asked of the file system, because OpenPartialFile creates a missing file,
            // as the restart test relies on.
            if (Wanted(file, tags))
                EXPECT_TRUE(SameBytes(
                    ReadStreamed(path, file.data.size(), static_cast<std::int32_t>(*file.streamVersion)),
                    file.data))
                    << file.path;
            else
                EXPECT_FALSE(std::filesystem::exists(path)) << file.path;
        } else if (Wanted(file, tags)) {
            // An unwanted loose file matches no branch, so nothing is asserted about it, neither
            // that it exists nor that it is absent.
            EXPECT_TRUE(SameBytes(ReadWhole(path), file.data)) << file.path;
        }
    }
    EXPECT_TRUE(NoPartFiles(root));
}

class StorageAgainstAria2 : public ::testing::Test {
protected:
    // An ASSERT in a helper returns from the helper alone, so callers wrap this in
    // ASSERT_NO_FATAL_FAILURE. Otherwise a test would go on with a null seeder_.
    void Seed(const Product& product) {
        ASSERT_TRUE(product.WriteTo(seedFolder_.Path()));
        WriteWhole(seedFolder_ / "game.torrent", product.Torrent());
        std::string why;
        seeder_ = Aria2Peer::Seed(seedFolder_ / "game.torrent", seedFolder_.Path(), &why);
        ASSERT_TRUE(seeder_) << why;
    }

    TempFolder seedFolder_, ours_;
    std::unique_ptr<Aria2Peer> seeder_;
};

TEST_F(StorageAgainstAria2, DownloadsIntoTheProductFolder) {
    const Product product = MixedProduct();
    ASSERT_NO_FATAL_FAILURE(Seed(product));
    const std::vector<std::string> tags = {"enUS", "NEXT"};
    StorageSession session;
    lt::torrent_handle handle = session.Add(product.Torrent(), ours_.Path(), tags);
    ASSERT_TRUE(handle.is_valid());
    ConnectLoopback(handle, seeder_->Port());
    const std::string root = ours_ / "Game";
    // Waits for is_finished and not is_seeding, because the deDE archive is filtered out and its
    // pieces stay missing. The `.part` condition is separate, as a loose file takes its final name
    // in a step of its own.
    ASSERT_TRUE(session.WaitFor([&] { return handle.status().is_finished && NoPartFiles(root); }))
        << session.Log() << seeder_->Log();
    ASSERT_TRUE(session.Registry().ReleaseFiles(session.InfoHash()));  // partial files write their bitmaps
    ExpectProductFolder(product, ours_.Path(), tags);
    // No piece carries a byte of an empty file, so the storage has to create it without any write.
    // Its existence is checked apart from the contents.
    EXPECT_TRUE(std::filesystem::exists(root + "/empty.txt"));
    EXPECT_EQ(session.Registry().LastError(session.InfoHash()).code, 0);
}

TEST_F(StorageAgainstAria2, AnotherPeerDownloadsTheFinishedFolderFromUs) {
    Product product("Game", 16384, 12);
    product.AddLoose("Game.exe", 60000);
    product.AddStreamed("Data/base.pkv", 5, 10000);
    product.AlignToPiece();
    product.AddLoose("Data/last.bin", 12345);
    ASSERT_NO_FATAL_FAILURE(Seed(product));
    StorageSession session;
    lt::torrent_handle handle = session.Add(product.Torrent(), ours_.Path());
    ConnectLoopback(handle, seeder_->Port());
    ASSERT_TRUE(session.WaitFor([&] { return handle.status().is_seeding && NoPartFiles(ours_.Path()); }))
        << session.Log();
    seeder_.reset();

    TempFolder theirs;
    WriteWhole(theirs / "game.torrent", product.Torrent());
    std::string why;
    auto fetcher = Aria2Peer::Fetch(theirs / "game.torrent", theirs / "out", &why);
    ASSERT_TRUE(fetcher) << why;
    ConnectLoopback(handle, fetcher->Port());
    int status = -1;
    bool exited = false;
    ASSERT_TRUE(session.WaitFor([&] {
        // A zero timeout makes this a poll, so the deadline is WaitFor's. `exited` and `status`
        // keep the result for the checks below.
        return exited = fetcher->WaitForExit(std::chrono::seconds(0), &status);
    })) << fetcher->Log();
    ASSERT_TRUE(exited);
    EXPECT_EQ(status, 0) << fetcher->Log();
    // aria2c stores alignment entries as ordinary files, so this loop also shows that the storage
    // serves the bytes of entries it keeps no file for.
    for (std::size_t i = 0; i < product.Files().size(); ++i)
        EXPECT_TRUE(SameBytes(ReadWhole(product.PathUnder(theirs / "out", i)), product.Files()[i].data))
            << product.Files()[i].path;
}

// The folder as a crash left it: some files whole, one missing, a loose file
// partly collected in its ".part", a streamed archive partly present.
TEST_F(StorageAgainstAria2, ARestartHashesOnlyPiecesWhoseRangesArePresent) {
    Product product("Game", 16384, 13);
    product.AddLoose("whole.bin", 3 * 16384);      // pieces 0-2, present
    product.AddLoose("missing.bin", 2 * 16384);    // pieces 3-4, absent
    product.AddLoose("collected.bin", 3 * 16384);  // pieces 5-7: 5 whole, 6 half, 7 absent
    product.AddStreamed("Data/base.pkv", 2, 30000);
    product.AlignToPiece();
    const auto& files = product.Files();
    const std::string root = ours_.Path();
    WriteWhole(product.PathUnder(root, 0), files[0].data);
    const std::string& collected = files[2].data;
    // Two runs listed out of file order: offset 16384 for 8192 bytes, then offset 0 for 16384.
    // Together they cover bytes 0 to 24575 of the file, which is piece 5 whole and the first half
    // of piece 6.
    WriteWhole(PartPath(product.PathUnder(root, 2)), PartBytes({{16384, 8192, collected.substr(16384, 8192)},
                                                                {0, 16384, collected.substr(0, 16384)}}));
    {  // the first chunk of the archive arrived
        // The end of this block closes the partial file before the session opens the same path.
        std::unique_ptr<Vexmoor::Storage::PartialFile> partial(Vexmoor::Storage::OpenPartialFile(
            product.PathUnder(root, 3).c_str(), files[3].data.size(), 1, nullptr));
        ASSERT_TRUE(partial);
        ASSERT_TRUE(partial->WriteChunks(files[3].data.data(), 0, 16384));
    }
    // The loose files take 3 + 2 + 3 pieces and end on a piece edge, so the archive starts at
    // piece 8 with no alignment file in front of it and has index 3.
    const int firstArchivePiece = 8;
    const int pieces = static_cast<int>((product.TotalSize() + 16383) / 16384);

    StorageSession session;
    lt::torrent_handle handle = session.Add(product.Torrent(), root);
    ASSERT_TRUE(session.WaitChecked(handle)) << session.Log();
    // libtorrent fills status.pieces when query_pieces is asked for. Without it the bitfield is
    // empty and get_bit has nothing to read.
    const lt::torrent_status status = handle.status(lt::torrent_handle::query_pieces);
    ASSERT_FALSE(status.errc) << status.errc.message();
    std::set<int> have;
    for (int p = 0; p < pieces; ++p)
        if (status.pieces.get_bit(lt::piece_index_t(p))) have.insert(p);
    EXPECT_EQ(have, (std::set<int>{0, 1, 2, 5, firstArchivePiece}));
    const auto counts = session.Registry().Counts();
    // Five reads for the five pieces held: piece 6, half stored, was skipped like the absent ones
    // and not read to fail its hash. The counts are taken before a seeder connects, so they belong
    // to the check.
    EXPECT_EQ(counts.pieceReads, 5);
    EXPECT_EQ(counts.pieceSkips, pieces - 5);

    ASSERT_NO_FATAL_FAILURE(Seed(product));
    ConnectLoopback(handle, seeder_->Port());
    ASSERT_TRUE(session.WaitFor([&] { return handle.status().is_seeding && NoPartFiles(root); }))
        << session.Log();
    ASSERT_TRUE(session.Registry().ReleaseFiles(session.InfoHash()));
    ExpectProductFolder(product, root, {});
}

TEST_F(StorageAgainstAria2, CorruptBytesAreFetchedAgain) {
    Product product("Game", 16384, 14);
    product.AddLoose("loose.bin", 3 * 16384);
    product.AddLoose("final.bin", 2 * 16384);
    product.AddStreamed("Data/base.pkv", 2, 20000);
    product.AlignToPiece();
    const auto& files = product.Files();
    const std::string root = ours_.Path();
    // A ".part" with a bad byte, a final file with a bad byte, an archive chunk with a bad byte.
    std::string bad = files[0].data.substr(0, 32768);
    // Byte 100 spoils piece 0 and leaves piece 1 good, while piece 2 is not stored at all. One
    // `.part` thus holds both data to keep and data to replace.
    bad[100] ^= 0x5A;
    WriteWhole(PartPath(product.PathUnder(root, 0)), PartBytes({{0, 32768, bad}}));
    std::string badFinal = files[1].data;
    // Byte 20000 lies in the file's second piece, number 4 in the torrent. The file already has
    // its final name, so the repair has to deal with a file that looks complete.
    badFinal[20000] ^= 0x5A;
    WriteWhole(product.PathUnder(root, 1), badFinal);
    {
        std::unique_ptr<Vexmoor::Storage::PartialFile> partial(Vexmoor::Storage::OpenPartialFile(
            product.PathUnder(root, 2).c_str(), files[2].data.size(), 1, nullptr));
        ASSERT_TRUE(partial);
        std::string chunk = files[2].data.substr(0, 16384);
        chunk[7] ^= 0x5A;
        ASSERT_TRUE(partial->WriteChunks(chunk.data(), 0, 16384));
    }
    ASSERT_NO_FATAL_FAILURE(Seed(product));
    StorageSession session;
    lt::torrent_handle handle = session.Add(product.Torrent(), root);
    ConnectLoopback(handle, seeder_->Port());
    ASSERT_TRUE(session.WaitFor([&] { return handle.status().is_seeding && NoPartFiles(root); }))
        << session.Log();
    ASSERT_TRUE(session.Registry().ReleaseFiles(session.InfoHash()));
    ExpectProductFolder(product, root, {});
}

TEST_F(StorageAgainstAria2, ADiskWithoutRoomIsRefusedBeforeWriting) {
    Product product("Game", 16384, 15);
    product.AddLoose("Game.exe", 30000);
    product.AddStreamed("Data/enUS.pkv", 2, 9000).tags = {"enUS"};
    product.AlignToPiece();
    product.AddStreamed("Data/deDE.pkv", 2, 9000).tags = {"deDE"};
    product.AlignToPiece();
    // The space count goes by name: this 5000-byte entry is left out of `need` although its type
    // is empty, while the next one, typed alignment under another name, counts with its 3000
    // bytes.
    product.Add({"Data/alignment", std::string(5000, '\0'), "", {}, {}, {}, {}, {}});         // by name only
    product.Add({"Data/pad.bin", std::string(3000, '\0'), "alignment", {}, {}, {}, {}, {}});  // by type only
    const auto& files = product.Files();
    // files[2] is the enUS archive, as an alignment file stands before it at index 1. The deDE
    // archive is left out because the session's tags do not accept it, and 1048576 bytes are
    // wanted on top of the files.
    const std::int64_t need = 30000 + static_cast<std::int64_t>(files[2].data.size()) + 3000 + 1048576;
    // The limit from both sides: free space equal to `need` is refused, one byte more is accepted.
    for (const std::int64_t free : {need, need + 1}) {
        TempFolder folder;
        StorageSession session([free](const std::string&) { return static_cast<std::uint64_t>(free); });
        lt::torrent_handle handle = session.Add(product.Torrent(), folder / "Products/Game", {"enUS"});
        ASSERT_TRUE(session.WaitChecked(handle)) << session.Log();
        const lt::torrent_status status = handle.status();
        const RecordedError error = session.Registry().LastError(session.InfoHash());
        if (free == need) {
            EXPECT_EQ(status.errc.value(), ENOSPC) << status.errc.message();
            EXPECT_EQ(error.code, 28);
            EXPECT_EQ(error.path, folder / "Products/Game");
            // is_empty throws for a missing path, so the save folder itself must have been made by
            // now, with nothing in it.
            EXPECT_TRUE(std::filesystem::is_empty(folder / "Products/Game"));
            EXPECT_FALSE(session.Registry().HasEnoughSpace(session.InfoHash()));
        } else {
            EXPECT_FALSE(status.errc) << status.errc.message();
            EXPECT_EQ(error.code, 0);
            // The first Game is the save folder, the second the torrent's name. No peer is
            // connected, so the `.part` comes from preparing the files and not from received data.
            EXPECT_TRUE(std::filesystem::exists(folder / "Products/Game/Game/Game.exe.part"));
            EXPECT_TRUE(session.Registry().HasEnoughSpace(session.InfoHash()));
        }
    }
}

// The storage's disk jobs driven straight, without a session, so that their order is the test's:
// the handlers come back through an io_context that only this thread runs.
class StorageDiskJobs : public ::testing::Test {
protected:
    void Open(const Product& product, const std::string& savePath) {
        std::string why;
        ASSERT_TRUE(ParsePublisherTorrent(product.Torrent(), &torrent_, &why)) << why;
        infoHash_ = torrent_.info->info_hashes().v1;
        StorageUserData data;
        data.tags = std::make_shared<TagFilter>(std::vector<std::string>{});
        data.files = torrent_.extras.files;
        // lt::storage_params has no place for tags or the publisher's file records, so they are
        // bound to the info-hash before new_torrent opens the storage under the same hash.
        registry_->Bind(infoHash_, std::move(data));
        disk_ = registry_->Constructor()(io_, settings_, counters_);
        savePath_ = savePath;
        priorities_.resize(torrent_.info->num_files(), lt::default_priority);
        const lt::storage_params params(torrent_.info->files(), nullptr, savePath_, lt::storage_mode_sparse,
                                        priorities_, infoHash_);
        holder_ = disk_->new_torrent(params, nullptr);
    }

    void Check() {
        bool done = false;
        // Null resume data and no links leave the storage to find out by itself what is on disk.
        // The status is not looked at; the tests learn the outcome from HasPieceData and the
        // hashes.
        disk_->async_check_files(holder_, nullptr, {}, [&](lt::status_t, const lt::storage_error& error) {
            EXPECT_FALSE(error) << error.ec.message();
            done = true;
        });
        RunUntil(done);
    }

    // The whole piece as one block, as a web seed's answer for a small payload arrives.
    void Write(int piece, const std::string& bytes) {
        bool done = false;
        lt::peer_request request;
        request.piece = lt::piece_index_t(piece);
        request.start = 0;
        request.length = static_cast<int>(bytes.size());
        disk_->async_write(holder_, request, bytes.data(), nullptr, [&](const lt::storage_error& error) {
            EXPECT_FALSE(error) << error.ec.message();
            done = true;
        });
        RunUntil(done);
    }

    // Gets the v1 hash from the storage and compares it here, so this call does not tell the
    // storage the verdict. The tests pass that on themselves through InvalidatePiece or
    // FinalizeFile.
    bool HashPasses(int piece) {
        bool done = false;
        lt::sha1_hash hash;
        disk_->async_hash(holder_, lt::piece_index_t(piece), {}, {},
                          [&](lt::piece_index_t, const lt::sha1_hash& h, const lt::storage_error&) {
                              hash = h;
                              done = true;
                          });
        RunUntil(done);
        return hash == torrent_.info->hash_for_piece(lt::piece_index_t(piece));
    }

    // Takes the flag by reference because a handler run inside run_one sets it; a copy would loop
    // for ever. Handlers run on this thread, so a plain bool is enough.
    void RunUntil(const bool& done) {
        while (!done) io_.run_one();
    }

    lt::io_context io_;
    // Keeps run_one waiting while a job is still on its way. Without the guard an io_context with
    // nothing queued counts as out of work and stops, and RunUntil would spin.
    boost::asio::executor_work_guard<lt::io_context::executor_type> work_ = boost::asio::make_work_guard(io_);
    lt::settings_pack settings_;
    lt::counters counters_;
    std::shared_ptr<StorageRegistry> registry_ = StorageRegistry::Create();
    PublisherTorrent torrent_;
    lt::sha1_hash infoHash_;
    std::string savePath_;
    lt::aux::vector<lt::download_priority_t, lt::file_index_t> priorities_;
    std::unique_ptr<lt::disk_interface> disk_;
    // Gives the torrent back to disk_ when reset or destroyed, so it has to go before disk_ does.
    // Being declared after it ensures that order.
    lt::storage_holder holder_;
};

// The self-update's one-piece payload: the check ends, the web seed's write lands, and only then
// does the driver look at what the check found, before the piece's hash has passed. The new data
// is not taken for stored data that failed the check, nor forgotten before its hash; data that
// really predates the check still is.
TEST_F(StorageDiskJobs, AWriteLandingAfterTheCheckIsKeptForItsOwnHash) {
    struct Case {
        const char* name;
        bool staleBytes;  // damaged bytes from an earlier run lie in the final file
    };
    const Case cases[] = {{"nothing stored", false}, {"damaged bytes stored", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        Product product("Update", 16384, 21);
        product.AddLoose("payload.bin", 1700);
        const std::string& payload = product.Files()[0].data;
        const std::string path = product.PathUnder(folder.Path(), 0);
        // One run covering all 1700 bytes lies in the payload's `.part` with byte 3 changed, so
        // the check finds a complete piece whose hash cannot pass.
        if (c.staleBytes) {
            std::string damaged = payload;
            damaged[3] = char(damaged[3] ^ 0x5a);
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            WriteWhole(PartPath(path), PartBytes({{0, 1700, damaged}}));
        }
        ASSERT_NO_FATAL_FAILURE(Open(product, folder.Path()));
        Check();
        EXPECT_EQ(registry_->HasPieceData(infoHash_, lt::piece_index_t(0)), c.staleBytes)
            << "what the check hashed";

        Write(0, payload);
        EXPECT_FALSE(registry_->HasPieceData(infoHash_, lt::piece_index_t(0)))
            << "written since the check: not what the check found";
        // This is the driver's late reaction to the check. The call succeeds, yet the block
        // written since must stay readable, which the passing hash on the next line shows.
        ASSERT_TRUE(registry_->InvalidatePiece(infoHash_, lt::piece_index_t(0)));
        EXPECT_TRUE(HashPasses(0));
        ASSERT_TRUE(registry_->FinalizeFile(infoHash_, lt::file_index_t(0)));
        ASSERT_TRUE(registry_->ReleaseFiles(infoHash_));
        EXPECT_TRUE(SameBytes(ReadWhole(path), payload));

        // A later check hashes what is stored again, whoever wrote it.
        Check();
        EXPECT_TRUE(registry_->HasPieceData(infoHash_, lt::piece_index_t(0)));
        EXPECT_TRUE(HashPasses(0));
        // The holder is reset first because it gives its torrent back to disk_. Left to the next
        // Open, disk_ would be replaced while the holder still pointed at it. The new registry
        // keeps the first case's state out of the second.
        holder_.reset();
        disk_.reset();
        registry_ = StorageRegistry::Create();
    }
}

// Stored data that failed the check is still forgotten when no new write came first.
TEST_F(StorageDiskJobs, StoredDataThatFailedTheCheckIsForgotten) {
    TempFolder folder;
    Product product("Update", 16384, 22);
    product.AddLoose("payload.bin", 40000);  // the first two pieces stored, the second damaged
    const std::string& payload = product.Files()[0].data;
    const std::string path = product.PathUnder(folder.Path(), 0);
    std::string damaged = payload;
    // 17000 is 616 bytes into the second piece. The last 7232 bytes of the file, piece 2, are not
    // stored.
    damaged[17000] = char(damaged[17000] ^ 0x5a);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteWhole(PartPath(path), PartBytes({{0, 16384, damaged.substr(0, 16384)},
                                          {16384, 16384, damaged.substr(16384, 16384)}}));
    ASSERT_NO_FATAL_FAILURE(Open(product, folder.Path()));
    Check();
    EXPECT_TRUE(HashPasses(0));
    EXPECT_FALSE(HashPasses(1));
    // The data counts as found although its hash failed. No Write stands between the check and
    // InvalidatePiece here, unlike in the test above, so the piece is the check's own find and is
    // dropped.
    ASSERT_TRUE(registry_->HasPieceData(infoHash_, lt::piece_index_t(1)));
    ASSERT_TRUE(registry_->InvalidatePiece(infoHash_, lt::piece_index_t(1)));
    EXPECT_FALSE(registry_->HasPieceData(infoHash_, lt::piece_index_t(1))) << "forgotten";
    EXPECT_TRUE(registry_->HasPieceData(infoHash_, lt::piece_index_t(0))) << "the good piece stays";
}

}  // namespace
}  // namespace Shared::BitTorrent::Testing
