// A download through the engine killed with SIGKILL at many points: asked for again, it ends
// byte for byte from the data present.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "Agent/BitTorrent/testdata/SameBytes.h"
#include "Agent/Engine/testdata/EngineFixture.h"
#include "Packages/Streaming/PartialFile.h"

// POSIX leaves the declaration of environ to the program; it is passed on so that the child runs
// with this process's environment.
extern char** environ;

namespace Agent {
namespace {

using namespace Agent::Testing;
using Shared::BitTorrent::Testing::SameBytes;
using Vexmoor::Publisher::Aria2Peer;
using Vexmoor::Publisher::Product;
using Vexmoor::Publisher::ScriptedTracker;

// Gives the child's process id, or -1 when it could not be started. The pointers in argv refer to
// the strings in args, which outlive the call, and the list must end with a null pointer.
pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// Follows the shell's convention: an exit code is returned as it is, a signal as 128 plus its
// number, so SIGKILL (9) gives 137.
int Reap(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// With WNOHANG, waitpid returns 0 only while the child exists and has not ended.
bool Running(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

// Adds up file sizes as they stand while the child is writing. A folder that is not there yet
// counts as 0 bytes.
int64_t BytesIn(const std::string& folder) {
    int64_t total = 0;
    std::error_code ignored;
    if (!std::filesystem::exists(folder)) return 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored))
        if (entry.is_regular_file(ignored)) total += int64_t(entry.file_size(ignored));
    return total;
}

TEST(DownloaderReliability, KilledAtManyPointsTheDownloadAskedForAgainEndsWhole) {
    TempFolder folder;
    ScriptedTracker tracker;
    // The product mixes loose and streamed files, since the two are stored, and later compared, in
    // different ways.
    Product product("Game", 16384, 41);
    product.AddLoose("Game.exe", 900000);
    product.AddStreamed("Data/base.pkv", 6, 60000);
    product.AlignToPiece();
    product.AddLoose("Data/two.bin", 500000);
    product.TopLevel()["announce"] = tracker.AnnounceUrl();
    const std::string seedRoot = folder / "seed";
    ASSERT_TRUE(product.WriteTo(seedRoot));
    const std::string torrentPath = folder / "game.torrent";
    WriteWhole(torrentPath, product.Torrent());
    std::string why;
    auto seeder = Aria2Peer::Seed(torrentPath, seedRoot, &why);
    ASSERT_TRUE(seeder) << why;
    tracker.Answer(200, PeersReply({seeder->Port()}));

    const std::string root = folder / "ours";
    // Every child works in the same root. Those to be killed get a rate, so that the download
    // lasts long enough to be caught midway; the last one runs without it.
    const auto child = [&](const char* rate) {
        std::vector<std::string> args = {DOWNLOADER_CHILD, torrentPath, root, "0"};
        if (rate != nullptr) args.push_back(rate);
        return Spawn(args);
    };
    const int64_t total = product.TotalSize();
    int kills = 0;
    // Shares of the whole product, not of one run. Each child starts from what the killed one
    // before it left, so the later kills hit a download that was itself resumed.
    for (const double share : {0.05, 0.2, 0.35, 0.5, 0.65, 0.8, 0.95}) {
        const pid_t pid = child("400000");
        ASSERT_GT(pid, 0);
        // The event is the folder reaching the share; the bound only ends a stuck child.
        const auto until = std::chrono::steady_clock::now() + kBound;
        while (Running(pid) && BytesIn(root) < share * total && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (kill(pid, SIGKILL) == 0) ++kills;
        Reap(pid);
    }
    // With no kill at all, the final run would show nothing about going on from partial data.
    EXPECT_GE(kills, 1);
    const pid_t last = child(nullptr);
    ASSERT_GT(last, 0);
    // A child that was ended by a signal would give 128 or more here.
    EXPECT_EQ(Reap(last), 0);

    for (size_t i = 0; i < product.Files().size(); ++i) {
        const auto& file = product.Files()[i];
        const std::string path = product.PathUnder(root, i);
        SCOPED_TRACE(file.path);
        if (file.type == "alignment") continue;
        if (file.type == "streaming") {
            // Streamed files are read back through PartialFile and not as plain bytes from the
            // disk.
            std::unique_ptr<Vexmoor::Storage::PartialFile> partial(
                Vexmoor::Storage::OpenPartialFile(path.c_str(), file.data.size(), 1, nullptr));
            ASSERT_TRUE(partial);
            std::string bytes(file.data.size(), '\0');
            EXPECT_TRUE(partial->Read(bytes.data(), 0, uint32_t(bytes.size())));
            EXPECT_TRUE(SameBytes(bytes, file.data));
        } else {
            EXPECT_TRUE(SameBytes(ReadWhole(path), file.data));
        }
    }
}

}  // namespace
}  // namespace Agent
