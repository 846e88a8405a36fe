// Downloads through our storage that are killed at many points, and one on
// a volume too small to assemble its largest file: after restarts each ends
// byte for byte, and every chunk collected before a kill is still there but
// the one being written.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "Agent/BitTorrent/LooseStorageFile.h"
#include "Agent/BitTorrent/testdata/PartFixture.h"
#include "Agent/BitTorrent/testdata/SameBytes.h"
#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "Packages/Streaming/PartialFile.h"
#include "Publisher.h"

extern char** environ;

namespace Shared::BitTorrent::Testing {
namespace {

using Vexmoor::Publisher::Aria2Peer;
using Vexmoor::Publisher::Product;

pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// Waits for the child's end; its exit code, or 128 + the signal.
int Reap(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool Running(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

std::int64_t BytesIn(const std::string& folder) {
    std::int64_t total = 0;
    std::error_code ignored;
    if (!std::filesystem::exists(folder)) return 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored))
        if (entry.is_regular_file(ignored)) total += static_cast<std::int64_t>(entry.file_size(ignored));
    return total;
}

// Loose files across piece edges (one larger than 1 MiB) and a streamed archive.
Product ReliabilityProduct() {
    Product product("Game", 16384, 31);
    product.AddLoose("Game.exe", 1600000);
    product.AddLoose("Data/one.bin", 450001);
    product.AddStreamed("Data/base.pkv", 6, 60000);
    product.AlignToPiece();
    product.AddLoose("Data/two.bin", 500000);
    return product;
}

// Every whole record of every ".part" and every local chunk of every
// streamed archive holds the product's bytes, and a restarted storage still
// has them.
void ExpectCollectedDataKept(const Product& product, const std::string& root) {
    for (std::size_t i = 0; i < product.Files().size(); ++i) {
        const auto& file = product.Files()[i];
        const std::string path = product.PathUnder(root, i);
        const auto size = static_cast<std::int64_t>(file.data.size());
        if (file.type == "streaming") {
            if (!std::filesystem::exists(path)) continue;
            std::unique_ptr<Vexmoor::Storage::PartialFile> partial(
                Vexmoor::Storage::OpenPartialFile(path.c_str(), file.data.size(), 1, nullptr));
            ASSERT_TRUE(partial) << file.path;
            for (std::int64_t at = 0; at < size; at += 16384) {
                const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(16384, size - at));
                if (!partial->IsRangeLocal(at, n)) continue;
                std::string bytes(n, '\0');
                ASSERT_TRUE(partial->Read(bytes.data(), at, n));
                EXPECT_TRUE(SameBytes(bytes, file.data.substr(at, n))) << file.path << " at " << at;
            }
            continue;
        }
        if (!file.type.empty() || !std::filesystem::exists(PartPath(path))) continue;
        std::vector<PartRecord> whole;
        for (const PartRecord& r : ParsePart(ReadWhole(PartPath(path))))
            if (r.length > 0 && static_cast<std::int64_t>(r.data.size()) == r.length && r.start >= 0 &&
                r.start + r.length <= size)
                whole.push_back(r);
        for (const PartRecord& r : whole)
            EXPECT_TRUE(SameBytes(r.data, file.data.substr(r.start, r.length)))
                << file.path << " at " << r.start;
        auto reopened = LooseStorageFile::Create(path, size, nullptr);
        ASSERT_TRUE(reopened) << file.path;
        for (const PartRecord& r : whole) EXPECT_TRUE(reopened->HasRange(r.start, r.length)) << file.path;
    }
}

// `noPartLeft`: also no ".part" beside a final file (a kill right after an
// assembly wrote the final file's last byte leaves the log beside a final file
// of the right size, which is then taken as complete and the log left alone).
void ExpectComplete(const Product& product, const std::string& root, bool noPartLeft) {
    for (std::size_t i = 0; i < product.Files().size(); ++i) {
        const auto& file = product.Files()[i];
        const std::string path = product.PathUnder(root, i);
        if (file.type == "alignment") continue;
        if (file.type == "streaming") {
            std::unique_ptr<Vexmoor::Storage::PartialFile> partial(
                Vexmoor::Storage::OpenPartialFile(path.c_str(), file.data.size(), 1, nullptr));
            ASSERT_TRUE(partial);
            std::string bytes(file.data.size(), '\0');
            EXPECT_TRUE(partial->Read(bytes.data(), 0, static_cast<std::uint32_t>(bytes.size())));
            EXPECT_TRUE(SameBytes(bytes, file.data)) << file.path;
        } else {
            EXPECT_TRUE(SameBytes(ReadWhole(path), file.data)) << file.path;
            if (noPartLeft) {
                EXPECT_FALSE(std::filesystem::exists(PartPath(path))) << file.path;
            }
        }
    }
}

class StorageReliability : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(product_.WriteTo(seed_.Path()));
        torrentPath_ = seed_ / "game.torrent";
        WriteWhole(torrentPath_, product_.Torrent());
        std::string why;
        seeder_ = Aria2Peer::Seed(torrentPath_, seed_.Path(), &why);
        ASSERT_TRUE(seeder_) << why;
    }
    std::vector<std::string> Child(const std::string& savePath, const char* rate = nullptr) const {
        std::vector<std::string> args = {STORAGE_DOWNLOAD_CHILD, torrentPath_, savePath,
                                         std::to_string(seeder_->Port())};
        if (rate) args.push_back(rate);
        return args;
    }

    const Product product_ = ReliabilityProduct();
    TempFolder seed_, ours_;
    std::string torrentPath_;
    std::unique_ptr<Aria2Peer> seeder_;
};

TEST_F(StorageReliability, KilledAtManyPointsTheDownloadResumes) {
    const std::int64_t total = product_.TotalSize();
    const std::string root = ours_.Path();
    int kills = 0;
    for (const double share : {0.1, 0.25, 0.4, 0.55, 0.7, 0.85, 0.95}) {
        const pid_t child = Spawn(Child(root, "600000"));
        ASSERT_GT(child, 0);
        // The event is the folder reaching the share; the bound only ends a stuck child.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (Running(child) && BytesIn(root) < share * total && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (kill(child, SIGKILL) == 0) ++kills;
        Reap(child);
        ASSERT_NO_FATAL_FAILURE(ExpectCollectedDataKept(product_, root)) << "after the kill at " << share;
    }
    // Once more, killed while a final file is being assembled beside its ".part" if that is seen.
    {
        const pid_t child = Spawn(Child(root));
        ASSERT_GT(child, 0);
        const std::string exe = product_.PathUnder(root, 0), two = product_.PathUnder(root, 5);
        while (Running(child) && !((std::filesystem::exists(exe) && std::filesystem::exists(PartPath(exe))) ||
                                   (std::filesystem::exists(two) && std::filesystem::exists(PartPath(two)))))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        kill(child, SIGKILL);
        Reap(child);
        ASSERT_NO_FATAL_FAILURE(ExpectCollectedDataKept(product_, root));
    }
    EXPECT_GE(kills, 1);
    const pid_t last = Spawn(Child(root));
    ASSERT_GT(last, 0);
    const int rc = Reap(last);
    EXPECT_TRUE(rc == 0 || rc == 3) << rc;
    ExpectComplete(product_, root, false);
}

TEST_F(StorageReliability, AVolumeTooSmallToAssembleKeepsTheCollectedData) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    const pid_t probe = Spawn({"unshare", "-m", "true"});
    if (probe <= 0 || Reap(probe) != 0) GTEST_SKIP() << "no private mount namespace here";
    // Room for the download and the 1 MiB margin, not for a second copy of the largest file.
    const std::int64_t size = product_.TotalSize() + 1048576 + 65536;
    TempFolder mount, out;
    const std::string script = "mount -t tmpfs -o size=" + std::to_string(size) +
                               " tmpfs \"$1\" || exit 99; \"$2\" \"$3\" \"$1\" \"$4\"; "
                               "rc=$?; cp -a \"$1\"/. \"$5\"/; exit $rc";
    const pid_t child =
        Spawn({"unshare", "-m", "sh", "-c", script, "sh", mount.Path(), STORAGE_DOWNLOAD_CHILD, torrentPath_,
               std::to_string(seeder_->Port()), out.Path()});
    ASSERT_GT(child, 0);
    const int rc = Reap(child);
    if (rc == 99) GTEST_SKIP() << "no private tmpfs here";
    // Either an assembly found no room (".part" kept) or a write did (no space left on device).
    EXPECT_TRUE(rc == 3 || rc == ENOSPC) << rc;
    ASSERT_NO_FATAL_FAILURE(ExpectCollectedDataKept(product_, out.Path()));

    const pid_t again = Spawn(Child(out.Path()));
    ASSERT_GT(again, 0);
    EXPECT_EQ(Reap(again), 0);
    ExpectComplete(product_, out.Path(), true);
}

}  // namespace
}  // namespace Shared::BitTorrent::Testing
