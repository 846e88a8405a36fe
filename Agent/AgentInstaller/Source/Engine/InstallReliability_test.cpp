// An install over an older version, in a process of its own, killed during its writes and during its
// commit: the next run puts the folder right from the journal's record file (the old or the new
// product, byte for byte, nothing else), and a run after that installs the new one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "InstallerProduct.h"
#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/PakvaneFormat.h"
#include "Packages/Pakvane/SFile.h"

namespace {

namespace fs = std::filesystem;
using installer_test::ReadFile;
using installer_test::TempDir;
using installer_test::WriteFile;
using Vexmoor::Publisher::InstallerProduct;
using Vexmoor::Publisher::InstallerProductSpec;

using Tree = std::map<std::string, std::string>;

// What the child said, line by line, and whether it stopped where asked (and was killed there).
struct ChildRun {
    std::vector<std::string> lines;
    bool stopped = false;
    bool exitedZero = false;
    std::string ending;  // how it ended and what it wrote to its error stream, for a failure message
    bool Said(const std::string& start) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    }
    long Number(const std::string& key) const {
        for (const std::string& l : lines) {
            const size_t at = l.find(" " + key + "=");
            if ((l.rfind("DONE", 0) == 0 || l.rfind("STOP", 0) == 0) && at != std::string::npos)
                return std::atol(l.c_str() + at + key.size() + 2);
        }
        return -1;
    }
    std::string Text() const {
        std::string text;
        for (const std::string& l : lines) text += l + "\n";
        return text + ending;
    }
};

// Where the child's debug lines go (the last run's only), to keep them out of the test's output.
std::string childErrors = "/dev/null";

// Runs the child to its end, or until it says "STOP", when it is killed with SIGKILL.
ChildRun RunChild(const std::vector<std::string>& args) {
    ChildRun run;
    int out[2];
    if (::pipe(out) != 0) return run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        const int errors = ::open(childErrors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (errors >= 0) ::dup2(errors, STDERR_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> argv{const_cast<char*>(INSTALLER_RUN_CHILD)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    FILE* in = ::fdopen(out[0], "r");
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t got;
    while ((got = ::getline(&line, &capacity, in)) > 0) {
        run.lines.emplace_back(line, size_t(got) - (line[got - 1] == '\n' ? 1 : 0));
        if (run.lines.back().rfind("STOP", 0) == 0) {
            run.stopped = true;
            ::kill(pid, SIGKILL);
            break;
        }
    }
    std::free(line);
    std::fclose(in);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitedZero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.stopped) {
        run.ending = WIFSIGNALED(status) ? "(ended by signal " + std::to_string(WTERMSIG(status)) + ")\n"
                                         : "(exit status " + std::to_string(WEXITSTATUS(status)) + ")\n";
        if (childErrors != "/dev/null") {
            const std::string errors = ReadFile(childErrors);
            run.ending += errors.size() > 4000 ? errors.substr(errors.size() - 4000) : errors;
        }
    }
    return run;
}

// The entries' names of the new archive (the same in both versions).
std::vector<std::string> archiveNames;

// The entry's bytes as the archive gives them back; "<missing>" when it does not open.
std::string ReadArchived(uint64_t archive, const std::string& name) {
    using namespace Vexmoor::Pakvane;
    SFileHandle file = nullptr;
    if (!SFileOpenFile(archive, name.c_str(), 0, &file)) return "<missing>";
    std::string data(static_cast<size_t>(SFileGetFileSize(file)), '\0');
    uint32_t got = 0;
    const bool ok =
        data.empty() || (SFileReadFile(file, data.data(), uint32_t(data.size()), &got) && got == data.size());
    SFileCloseFile(file);
    return ok ? data : "<unreadable>";
}

// What the archive holds, entry by entry: its bytes are not the same from one run to the next.
std::string ArchiveContents(const std::string& path) {
    uint64_t archive = 0;
    if (!Vexmoor::Pakvane::SFileOpenArchive(path.c_str(), 0, 0, &archive)) return "<no archive>";
    std::string contents;
    for (const std::string& name : archiveNames) contents += name + "=" + ReadArchived(archive, name) + "\n";
    Vexmoor::Pakvane::SFileCloseArchive(archive);
    return contents;
}

// Scrambles the back half of the entry's stored bytes in the archive file; false when it is not found.
bool CorruptEntry(const std::string& path, const std::string& name) {
    using namespace Vexmoor::Pakvane;
    uint64_t archive = 0;
    if (!SFileOpenArchive(path.c_str(), 0, 0, &archive)) return false;
    ArchiveRecord* record = nullptr;
    int32_t index = -1;
    uint64_t found = 0;
    BlockEntry block;
    const bool located =
        GetFileBlockEntry(archive, name.c_str(), nullptr, 0, &found, &record, &index, nullptr, -1) != 0 &&
        record && GetArchiveBlockEntry(record, uint32_t(index), &block);
    if (record) SFileReleaseArchive(record);  // the lookup's reference on the archive it found
    SFileCloseArchive(archive);
    if (!located || block.storedSize < 16) return false;
    std::string bytes = ReadFile(path);
    if (block.dataPosition + block.storedSize > bytes.size()) return false;
    for (uint64_t i = block.storedSize / 2; i < block.storedSize; ++i)
        bytes[size_t(block.dataPosition + i)] ^= 0x5A;
    WriteFile(path, bytes);
    return true;
}

// Every file and folder below the folder with its bytes (the new archive with its entries); the
// install log is only noted.
Tree TreeOf(const std::string& folder) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(entry.path(), folder).string();
        if (entry.is_directory())
            tree[relative] = "<folder>";
        else if (relative == "InstallLog.html")
            tree[relative] = "<log>";
        else if (relative == "Data/common.pkv")
            tree[relative] = ArchiveContents(entry.path().string());
        else
            tree[relative] = ReadFile(entry.path().string());
    }
    return tree;
}

// The first difference of two trees, for the failure message.
std::string FirstDifference(const Tree& a, const Tree& b) {
    for (const auto& [name, data] : a) {
        const auto it = b.find(name);
        if (it == b.end()) return name + " only in the first";
        if (it->second != data) return name + " differs";
    }
    for (const auto& [name, data] : b)
        if (!a.count(name)) return name + " only in the second";
    return "none";
}

const char kLocalization[] =
    "<localization>\nInstalledFile%s Installed file %s\nInstalledFolder%s Installed folder %s\n"
    "DeletedFile%s Deleted file %s\nDeletedFolder%s Deleted folder %s\nWarning Warning\nError Error\n"
    "MediaError%dReading%sonDisk%s Media error %d reading %s on disk %s\nDiskIsTooFullFor%s Disk is too full "
    "for %s\n"
    "</localization>";

// About 2,000 small files, the versions told apart by their seed.
InstallerProduct WriteVersion(const std::string& installer, std::uint32_t seed, const std::string& conflict) {
    InstallerProductSpec spec;
    spec.seed = seed;
    spec.fileCount = 2000;
    spec.largeSize = 64 * 1024;
    spec.intoArchive = 60;
    spec.intoArchiveRaw = 20;
    InstallerProduct product = Vexmoor::Publisher::MakeInstallerProduct(spec);
    for (auto& entry : product.data)
        if (entry.data.size() > 1500 && entry.name.find("Movies") == std::string::npos)
            entry.data.resize(1500);
    EXPECT_TRUE(Vexmoor::Publisher::WriteInstallerProduct(product, spec, installer, conflict));
    WriteFile(installer + "/Localization.xml", kLocalization);
    return product;
}

struct KillPoint {
    const char* where;  // "progress" or "rename"
    long at;
};

class InstallReliabilityTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        childErrors = dir_->File("child.err");
        WriteVersion(Old(), 1, "");
        const InstallerProduct product = WriteVersion(New(), 2, "replace");
        archiveNames.clear();
        for (const auto* entry : product.archived) archiveNames.push_back(entry->name);
        for (const auto& entry : product.other) archiveNames.push_back(entry.name);
        archiveNames.push_back(product.deleted);
        fs::create_directories(Reference());
        const ChildRun first = RunChild({Old(), Reference(), Record(), "run"});
        ASSERT_TRUE(first.Said("DONE ok=1")) << first.Text();
        oldTree_ = new Tree(TreeOf(Reference()));
        fs::copy(Reference(), OldCopy(), fs::copy_options::recursive);
        const ChildRun second = RunChild({New(), Reference(), Record(), "run"});
        ASSERT_TRUE(second.Said("DONE ok=1")) << second.Text();
        newTree_ = new Tree(TreeOf(Reference()));
        renames_ = second.Number("renames");
        progress_ = second.Number("progress");
    }
    static void TearDownTestSuite() {
        delete oldTree_;
        delete newTree_;
        delete dir_;
        oldTree_ = newTree_ = nullptr;
        dir_ = nullptr;
    }
    static std::string Old() { return dir_->File("old"); }
    static std::string New() { return dir_->File("new"); }
    static std::string Reference() { return dir_->File("reference"); }
    static std::string OldCopy() { return dir_->File("oldcopy"); }
    static std::string Record() { return dir_->File("install.journal"); }
    static std::string Folder() { return dir_->File("product"); }

    // The product folder afresh with the old version in it.
    static void ResetFolder() {
        fs::remove_all(Folder());
        fs::copy(OldCopy(), Folder(), fs::copy_options::recursive);
    }

    // Kills the install of the new version over the old one at each point, recovers, runs again.
    void KillAndRecover(const std::vector<KillPoint>& points) {
        ASSERT_NE(oldTree_, nullptr);
        ASSERT_NE(newTree_, nullptr);
        ASSERT_GE(oldTree_->size(), 2000u);
        ASSERT_TRUE(*oldTree_ != *newTree_);
        for (const KillPoint& point : points) {
            SCOPED_TRACE(std::string(point.where) + " " + std::to_string(point.at));
            ResetFolder();
            const ChildRun killed =
                RunChild({New(), Folder(), Record(), "run", point.where, std::to_string(point.at)});
            ASSERT_TRUE(killed.stopped || killed.Said("DONE ok=1")) << killed.Text();

            const ChildRun recovery = RunChild({New(), Folder(), Record(), "recover"});
            EXPECT_TRUE(recovery.exitedZero && recovery.Said("RECOVERED")) << recovery.Text();
            EXPECT_FALSE(fs::exists(Record()));
            Tree recovered = TreeOf(Folder());
            // The install log is written after the commit and is no part of the product: a page killed
            // half-written stays beside it until the next run writes the log again (checked below).
            recovered.erase("InstallLog.html.new");
            const bool isOld = recovered == *oldTree_, isNew = recovered == *newTree_;
            EXPECT_TRUE(isOld || isNew) << "against the old: " << FirstDifference(recovered, *oldTree_)
                                        << "; against the new: " << FirstDifference(recovered, *newTree_);
            if (std::string(point.where) == "progress" && point.at == 1) {
                EXPECT_TRUE(killed.stopped && killed.Number("renames") == 0)
                    << "the first progress report comes before the commit: " << killed.Text();
            }
            if (killed.stopped && killed.Number("renames") == 0) {
                EXPECT_TRUE(isOld) << "killed before its commit";
            }

            const ChildRun again = RunChild({New(), Folder(), Record(), "run"});
            EXPECT_TRUE(again.Said("DONE ok=1")) << again.Text();
            const Tree after = TreeOf(Folder());
            EXPECT_TRUE(after == *newTree_) << FirstDifference(after, *newTree_);
        }
    }

    static TempDir* dir_;
    static Tree* oldTree_;
    static Tree* newTree_;
    static long renames_;
    static long progress_;
};

TempDir* InstallReliabilityTest::dir_ = nullptr;
Tree* InstallReliabilityTest::oldTree_ = nullptr;
Tree* InstallReliabilityTest::newTree_ = nullptr;
long InstallReliabilityTest::renames_ = 0;
long InstallReliabilityTest::progress_ = 0;

TEST_F(InstallReliabilityTest, AnInstallKilledDuringItsWritesRecoversToTheOldProduct) {
    ASSERT_GT(progress_, 4);
    std::vector<KillPoint> points;
    for (long at : {1L, progress_ / 4, progress_ / 2, progress_ * 3 / 4, progress_ - 1})
        points.push_back({"progress", std::max(at, 1L)});
    KillAndRecover(points);
}

TEST_F(InstallReliabilityTest, AnInstallKilledDuringItsCommitRecoversToTheOldOrTheNewProduct) {
    ASSERT_GT(renames_, 2000) << "the commit renames every replaced file";
    std::vector<KillPoint> points;
    for (long at : {1L, 2L, 3L, renames_ / 10, renames_ / 3, renames_ / 2, renames_ * 2 / 3, renames_ - 2,
                    renames_ - 1, renames_})
        points.push_back({"rename", std::max(at, 1L)});
    KillAndRecover(points);
}

// A damaged entry fails the install with the media error that names it, and the old product stays as it was.
TEST_F(InstallReliabilityTest, ACorruptEntryEndsWithTheMediaErrorNamingItAndChangesNothing) {
    ASSERT_NE(oldTree_, nullptr);
    const std::string corrupt = dir_->File("corrupt");
    fs::copy(New(), corrupt, fs::copy_options::recursive);
    // A zlib entry that goes into the folder only, so that no raw copy carries it past the decompression.
    const std::string name = "Art\\Set5\\Part1\\file61.dat";
    ASSERT_TRUE(CorruptEntry(corrupt + "/Data.pkv", name));
    ResetFolder();

    const ChildRun run = RunChild({corrupt, Folder(), Record(), "run"});
    EXPECT_TRUE(run.Said("DONE ok=0")) << run.Text();
    bool named = false;
    for (const std::string& line : run.lines)
        named = named || (line.rfind("STATUS", 0) == 0 && line.find("Media error") != std::string::npos &&
                          line.find("file61.dat") != std::string::npos);
    EXPECT_TRUE(named) << run.Text();
    EXPECT_FALSE(fs::exists(Record()));
    const Tree after = TreeOf(Folder());
    EXPECT_TRUE(after == *oldTree_) << FirstDifference(after, *oldTree_);
}

// What the old product takes on a disk of 4 KiB pages.
uint64_t SpaceTaken(const std::string& folder) {
    uint64_t bytes = 4096;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        bytes += entry.is_directory() ? 4096 : (entry.file_size() + 4095) / 4096 * 4096;
    return bytes;
}

// An install onto a disk with room for the old product and little more: it fails with the disk-full
// or the write error, and the old product stays as it was. The disk is a small tmpfs in a mount
// namespace of the child's own; the folder as the run left it is copied out for the checks.
TEST_F(InstallReliabilityTest, AFullDiskEndsWithTheWriteErrorAndTheOldProductIntact) {
    ASSERT_NE(oldTree_, nullptr);
    const std::string disk = dir_->File("disk"), out = dir_->File("full.out"), left = dir_->File("full.left");
    fs::create_directories(disk);
    const uint64_t size = SpaceTaken(OldCopy()) + 1024 * 1024;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0) ::_exit(77);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, ("size=" + std::to_string(size)).c_str()) != 0)
            ::_exit(77);
        try {
            fs::copy(OldCopy(), disk + "/product", fs::copy_options::recursive);
        } catch (...) {
            ::_exit(78);
        }
        const ChildRun run = RunChild({New(), disk + "/product", Record(), "run"});
        WriteFile(out, run.Text());
        try {
            fs::copy(disk + "/product", left, fs::copy_options::recursive);
        } catch (...) {
            ::_exit(79);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace with a tmpfs here";
    ASSERT_EQ(WEXITSTATUS(status), 0)
        << "78: the old product did not fit, 79: the folder could not be copied out";

    const std::string said = ReadFile(out);
    EXPECT_NE(said.find("DONE ok=0"), std::string::npos) << said;
    EXPECT_TRUE(said.find("Disk is too full for") != std::string::npos ||
                said.find("STATUS code=104 ") != std::string::npos)
        << said;
    EXPECT_FALSE(fs::exists(Record()));
    const Tree after = TreeOf(left);
    EXPECT_TRUE(after == *oldTree_) << FirstDifference(after, *oldTree_);
}

// The same small disk turned read-only before the run: little room is left, yet the disk is not
// full, and the run says what it is.
TEST_F(InstallReliabilityTest, AReadOnlyDiskIsSaidAsSuchAndNotAsAFullOne) {
    ASSERT_NE(oldTree_, nullptr);
    const std::string disk = dir_->File("disk"), out = dir_->File("ro.out");
    fs::create_directories(disk);
    const uint64_t size = SpaceTaken(OldCopy()) + 1024 * 1024;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0) ::_exit(77);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, ("size=" + std::to_string(size)).c_str()) != 0)
            ::_exit(77);
        try {
            fs::copy(OldCopy(), disk + "/product", fs::copy_options::recursive);
        } catch (...) {
            ::_exit(78);
        }
        if (::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) ::_exit(77);
        const ChildRun run = RunChild({New(), disk + "/product", Record(), "run"});
        WriteFile(out, run.Text());
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace with a tmpfs here";
    ASSERT_EQ(WEXITSTATUS(status), 0) << "78: the old product did not fit";

    const std::string said = ReadFile(out);
    EXPECT_NE(said.find("DONE ok=0"), std::string::npos) << said;
    EXPECT_EQ(said.find("Disk is too full for"), std::string::npos) << said;
    EXPECT_TRUE(said.find("the volume is read-only") != std::string::npos ||
                said.find("IsReadOnly>") != std::string::npos)
        << said;
    EXPECT_FALSE(fs::exists(Record()));
}

}  // namespace
