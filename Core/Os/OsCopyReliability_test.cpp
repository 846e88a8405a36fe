// A 256 MiB copy over an existing target, killed at random points and run onto a full file system
// (a private mount namespace with tmpfs mounts): the target is always the old file or the new one,
// whole, never a part.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Core/Basics/Path/CPath.h"
#include "Core/Os/OsSystem.h"

namespace {

constexpr size_t kMiB = 1 << 20;
constexpr size_t kSize = 256 * kMiB;

// Writes kSize bytes drawn from the seed; false on any failure.
bool WritePattern(const std::string& path, uint32_t seed) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::vector<uint64_t> block(kMiB / 8);
    uint64_t x = seed;
    bool ok = true;
    for (size_t done = 0; ok && done < kSize; done += kMiB) {
        for (uint64_t& word : block) word = (x = x * 6364136223846793005ull + 1442695040888963407ull);
        ok = write(fd, block.data(), kMiB) == ssize_t(kMiB);
    }
    return close(fd) == 0 && ok;
}

// A hash of the whole file with its size; 0 when unreadable.
uint64_t Fingerprint(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::vector<uint64_t> block(kMiB / 8);
    uint64_t hash = 1469598103934665603ull, total = 0;
    for (ssize_t n; (n = read(fd, block.data(), kMiB)) > 0;) {
        total += uint64_t(n);
        for (size_t i = 0; i < size_t(n) / 8; ++i) hash = (hash ^ block[i]) * 1099511628211ull;
        for (size_t i = size_t(n) / 8 * 8; i < size_t(n); ++i)
            hash = (hash ^ reinterpret_cast<const uint8_t*>(block.data())[i]) * 1099511628211ull;
    }
    close(fd);
    return hash ^ total;
}

// The size of the copy being made beside the target; -1 when there is none.
off_t CopyInProgress(const std::string& folder) {
    off_t size = -1;
    DIR* dir = opendir(folder.c_str());
    while (const dirent* entry = dir ? readdir(dir) : nullptr) {
        if (std::string(entry->d_name).find(".~copy-") == std::string::npos) continue;
        struct stat status;
        if (stat((folder + "/" + entry->d_name).c_str(), &status) == 0) size = status.st_size;
    }
    if (dir) closedir(dir);
    return size;
}

void RemoveCopies(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    std::vector<std::string> names;
    while (const dirent* entry = dir ? readdir(dir) : nullptr)
        if (std::string(entry->d_name).find(".~copy-") != std::string::npos) names.push_back(entry->d_name);
    if (dir) closedir(dir);
    for (const std::string& name : names) unlink((folder + "/" + name).c_str());
}

// Runs in the private namespace; its exit status says what went wrong.
int KillAndFill(const std::string& root) {
    const std::string big = root + "/big", small = root + "/small";
    if (mkdir(big.c_str(), 0755) != 0 || mkdir(small.c_str(), 0755) != 0) return 20;
    if (std::system(("mount --make-rprivate / && mount -t tmpfs -o size=900m tmpfs '" + big +
                     "' && mount -t tmpfs -o size=300m tmpfs '" + small + "'")
                        .c_str()) != 0)
        return 78;
    const std::string source = big + "/source", target = big + "/target";
    if (!WritePattern(source, 2)) return 21;
    const uint64_t fresh = Fingerprint(source);
    std::mt19937 random(std::random_device{}());
    uint64_t old = 0;
    for (int round = 0; round < 6; ++round) {
        if (!WritePattern(target, 1)) return 22;
        if (old == 0) old = Fingerprint(target);
        // The kill lands once the copy beside has reached a random size (or the copy is done).
        const off_t at = off_t(random() % kSize);
        const pid_t copier = fork();
        if (copier == 0) _exit(OsCopyFile(CPath(source.c_str()), CPath(target.c_str()), true) == 0 ? 0 : 1);
        int status = 0;
        while (waitpid(copier, &status, WNOHANG) == 0) {
            if (CopyInProgress(big) >= at) {
                kill(copier, SIGKILL);
                waitpid(copier, &status, 0);
                break;
            }
            usleep(200);
        }
        const uint64_t now = Fingerprint(target);
        if (now != old && now != fresh) return 30 + round;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && now != fresh) return 40 + round;
        RemoveCopies(big);
    }
    // Room for the old target but not for a second whole file beside it.
    const std::string full = small + "/target";
    if (!WritePattern(full, 1)) return 23;
    if (OsCopyFile(CPath(source.c_str()), CPath(full.c_str()), true) == 0) return 50;
    if (Fingerprint(full) != old) return 51;
    if (CopyInProgress(small) != -1) return 52;  // nothing left beside
    return 0;
}

TEST(OsCopyFileReliability, AKilledOrFullCopyLeavesTheOldOrTheNewTargetWhole) {
    std::string pattern = (std::filesystem::temp_directory_path() / "oscopy-XXXXXX").string();
    const std::string root = mkdtemp(pattern.data());
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0) _exit(77);
        _exit(KillAndFill(root));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 78) GTEST_SKIP() << "no private mount namespace";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
