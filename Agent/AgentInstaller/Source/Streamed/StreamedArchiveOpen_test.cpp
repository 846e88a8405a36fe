// The preparation of a streamed archive's file: its disk space (the whole partial file, and a full
// disk), the retried open while its tables are on their way, and the names it derives.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveFlows.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Streaming/PartialFile.h"
#include "System/File/File.h"
#include "System/File/FileError.h"

namespace {

// Replaces the sleep and the open of the retry loop, so that many attempts run at once and without
// a real archive. Both hooks are plain function pointers that cannot capture the fixture, which is
// why the counters and switches are static.
class StreamedArchiveOpenTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // Static members outlive a test. The call count and the recorded impediments are reset
        // here; g_failures is set by each test that installs the opener, and g_tablesMissing is
        // put back to true by the tests that change it.
        g_calls = 0;
        g_impediments.clear();
        SetStreamedArchiveSleep(RecordSleep);
        GetInstallerMessages().SetStatusCallback([](int32_t state) { g_impediments.push_back(state); });
    }
    void TearDown() override {
        // The hooks belong to the process, so without this they would stay in place for later
        // tests.
        SetStreamedArchiveSleep(nullptr);
        SetStreamedArchiveOpener(nullptr);
        ScriptTest::TearDown();
    }
    static void RecordSleep(uint32_t) {}

    static inline int g_calls = 0;
    static inline int g_failures = 0;
    static inline bool g_tablesMissing = true;
    static inline std::vector<int32_t> g_impediments;
    // Fails the first g_failures calls and then succeeds: with 25, call 26 returns the handle. The
    // error code it records is what lets the caller tell missing tables from another failure. The
    // handle is only a recognizable number, not an open archive.
    static bool FailingOpen(const char*, uint64_t* archive) {
        if (++g_calls <= g_failures) {
            Vexmoor::File::AddErrorInfo(g_tablesMissing ? 2100 : 2, "OpenArchive - not local", 4);
            return false;
        }
        *archive = 0x1234;
        return true;
    }

    installer_test::TempDir dir_;
    StreamedArchiveWork work_;
};

TEST_F(StreamedArchiveOpenTest, TablesOnTheirWayAreAwaitedWithTheImpedimentAndOtherFailuresEnd) {
    SetStreamedArchiveOpener(FailingOpen);
    // Twenty-five attempts without the tables: the impediment at the tenth and twentieth, then cleared.
    g_failures = 25;
    uint64_t archive = 0;
    InstallerStatus status = OpenStreamedArchive(work_, dir_.File("a.pkv"), &archive);
    EXPECT_FALSE(status.IsFailure());
    EXPECT_EQ(archive, 0x1234u);
    // Twenty-five failures and one success, well past kOpenAttemptLimit: waiting for the tables
    // does not use up the limit of 10.
    EXPECT_EQ(g_calls, 26);
    EXPECT_EQ(g_impediments,
              (std::vector<int32_t>{kImpedimentWaitingForTables, kImpedimentWaitingForTables, 0}));
    EXPECT_EQ(GetInstallerMessages().GetImpediment(), 0);

    // Any other failure gives up after a bounded number of tries.
    g_calls = 0;
    // Far more failures than the limit, so the loop has to end by itself.
    g_failures = 1000;
    g_tablesMissing = false;
    g_impediments.clear();
    status = OpenStreamedArchive(work_, dir_.File("a.pkv"), &archive);
    g_tablesMissing = true;
    EXPECT_TRUE(status.IsFailure());
    EXPECT_EQ(status.Code(), kCodeFileFailure);
    EXPECT_EQ(g_calls, kOpenAttemptLimit);
    EXPECT_NE(status.Message().find("(OpenRepackTarget::RetrieveNewBlockHashTable)"), std::string::npos);
    // The variable still held 0x1234 from the first part, so a zero shows that the failed open
    // cleared it.
    EXPECT_EQ(archive, 0u);

    // A halt ends the wait.
    g_calls = 0;
    // The opener again reports missing tables and would do so for 1000 calls, a wait that the
    // attempt limit does not end. Only the halt stops it early.
    BaseProductSpecific::RequestHalt();
    status = OpenStreamedArchive(work_, dir_.File("a.pkv"), &archive);
    EXPECT_EQ(status.Severity(), kSeverityHalted);
}

TEST_F(StreamedArchiveOpenTest, TheCodeSaysWhetherTheTablesWereMissing) {
    SetStreamedArchiveOpener(FailingOpen);
    for (bool missing : {true, false}) {
        // Reset in each round: with g_failures at 1 only the first call fails, and a count carried
        // over would let the second round succeed.
        g_calls = 0;
        g_failures = 1;
        g_tablesMissing = missing;
        uint64_t archive = 0;
        const InstallerStatus status = RetrieveNewBlockHashTable(dir_.File("a.pkv"), &archive);
        EXPECT_EQ(status.Code(), missing ? kCodeTablesNotLocal : kCodeFileFailure);
    }
    g_tablesMissing = true;
}

TEST_F(StreamedArchiveOpenTest, ListNames) {
    struct Case {
        const char* path;
        const char* list;
    } cases[] = {
        {"/games/x/Data/Base.pkv", "Base-md5.lst"},
        {"C:\\games\\x\\Data\\Base.v2.pkv", "Base.v2-md5.lst"},
        {"/games/x.d/NoExtension", "NoExtension-md5.lst"},
        {"Plain", "Plain-md5.lst"},
    };
    // Both kinds of separator are understood, only the last extension is cut ("Base.v2.pkv" gives
    // "Base.v2"), and a dot in a folder name is not taken for an extension.
    for (const Case& c : cases) EXPECT_EQ(InterleavedMD5ListName(c.path), c.list) << c.path;
}

TEST_F(StreamedArchiveOpenTest, PreallocationReservesTheWholePartialFile) {
    // A size of zero succeeds without creating the file.
    EXPECT_FALSE(EnsureDiskSpace(work_, dir_.File("none.pkv"), 0).IsFailure());
    EXPECT_EQ(Vexmoor::File::Exists(dir_.File("none.pkv").c_str()), 0);
    // Sizes at and just past multiples of 16384, the last being 393221, where a difference in
    // rounding would show.
    for (uint64_t size : {uint64_t(1), uint64_t(16384), uint64_t(16385), uint64_t(16384 * 8 * 3 + 5)}) {
        SCOPED_TRACE(size);
        const std::string reserved = dir_.File("reserved" + std::to_string(size));
        ASSERT_FALSE(EnsureDiskSpace(work_, reserved, size).IsFailure());
        // The landed partial file of that size, for comparison.
        const std::string made = dir_.File("made" + std::to_string(size));
        Vexmoor::Storage::PartialFile* partial =
            Vexmoor::Storage::OpenPartialFile(made.c_str(), size, 1, nullptr);
        ASSERT_NE(partial, nullptr);
        partial->Close();
        delete partial;
        // The reserved length is held against a real partial file and against PartialFileLength,
        // so the formula cannot drift from what the storage layer creates.
        EXPECT_EQ(installer_test::ReadFile(reserved).size(), installer_test::ReadFile(made).size());
        EXPECT_EQ(installer_test::ReadFile(reserved).size(), PartialFileLength(size));
    }
}

TEST_F(StreamedArchiveOpenTest, ContainerPathsPassTheJournalsChecks) {
    GetConflictManager().AddRoot(dir_.File("product"), true);
    // The folder must exist, or "product/../outside.pkv" could not be resolved on disk and the
    // file would be absent even without the check.
    ASSERT_TRUE(Vexmoor::File::CreateDirectory(dir_.File("product").c_str(), true, false));
    // The first path begins with the root's own text and leaves it through "..", so comparing
    // prefixes would not be enough; the second lies beside the root.
    for (const std::string& path : {dir_.File("product/../outside.pkv"), dir_.File("elsewhere/a.pkv")}) {
        SCOPED_TRACE(path);
        StreamedArchiveWork work;
        // A copy, because ExecuteStreamPKV may replace the path it is given.
        std::string streamed = path;
        EXPECT_TRUE(ExecuteStreamPKV(work, streamed).IsFailure());
        EXPECT_TRUE(ExecuteMigratePKV(work, path).IsFailure());
        EXPECT_EQ(Vexmoor::File::Exists(dir_.File("outside.pkv").c_str()), 0);
        EXPECT_EQ(Vexmoor::File::Exists(dir_.File("elsewhere/a.pkv").c_str()), 0);
    }
}

// A disk with too little room: "{DiskIsTooFullFor%s}" with code 105; with room again the same call
// succeeds. The disk is a tmpfs in a mount namespace of a child of its own.
TEST_F(StreamedArchiveOpenTest, AFullDiskDuringPreallocationAndTheRunWithRoom) {
    const std::string disk = dir_.File("disk"), out = dir_.File("out");
    ASSERT_TRUE(Vexmoor::File::CreateDirectory(disk.c_str(), true, false));
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Exit code 77 means that the system does not allow the setup, and the parent skips the
        // test; any other nonzero code fails it. Leaving through _exit keeps the child from
        // running the parent's cleanup, such as the removal of the shared test folder.
        if (::unshare(CLONE_NEWNS) != 0) ::_exit(77);
        // Makes all mounts private first, so that the tmpfs does not spread to the namespace of
        // the parent.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) ::_exit(77);
        const uint64_t size = 3 * 1024 * 1024;
        const InstallerStatus full = EnsureDiskSpace(work_, disk + "/a.pkv", size);
        std::string said = std::to_string(full.Code()) + "|" + full.Message() + "\n";
        // A remount changes the size and keeps the contents, so the second call starts from
        // whatever the failed one left on the disk.
        if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_REMOUNT, "size=8m") != 0) ::_exit(78);
        const InstallerStatus room = EnsureDiskSpace(work_, disk + "/a.pkv", size);
        said += std::to_string(room.Severity()) + "|" +
                std::to_string(installer_test::ReadFile(disk + "/a.pkv").size()) + "\n";
        // Written outside the tmpfs, which the parent cannot see and which goes away with the
        // child.
        installer_test::WriteFile(out, said);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace with a tmpfs here";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::string said = installer_test::ReadFile(out);
    EXPECT_EQ(said.rfind("105|", 0), 0u) << said;
    EXPECT_NE(said.find("DiskIsTooFullFor"), std::string::npos) << said;
    // The leading newline ties the match to the second line: severity 0 and the full length of the
    // partial file, not just the 3 MiB of data.
    EXPECT_NE(said.find("\n0|" + std::to_string(PartialFileLength(3 * 1024 * 1024)) + "\n"),
              std::string::npos)
        << said;
}

}  // namespace
