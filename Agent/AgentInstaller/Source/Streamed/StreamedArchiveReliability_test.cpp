// A migration or a streamed install killed (SIGKILL) at chosen points, then run again: the next run
// finds the migration's negated version, keeps what the bitmap says is present, and ends with
// every file reading equal to the new build. Each run is a child process of its own, which kills
// itself when the chosen line is logged, so the point does not depend on timing.
//
// The archive is about 9 MiB; STREAMED_RELIABILITY_MIB sets another size (200 for the full run).
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Jobs/InstallerJobController.h"
#include "Agent/AgentInstaller/Source/Script/InstallerPatchList.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveFlows.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveTestSupport.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamingPKVTarget.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "Packages/URL/testdata/NginxServer.h"

using namespace streamed_test;

namespace {

std::string g_killLine;
int g_killAt = 0;
std::atomic<int> g_seen{0};

void KillAtLine(const std::string& line) {
    if (!g_killLine.empty() && line.find(g_killLine) != std::string::npos && ++g_seen == g_killAt)
        ::kill(::getpid(), SIGKILL);
}

uint32_t Scale() {
    const char* mib = std::getenv("STREAMED_RELIABILITY_MIB");
    // The product is about 0.57 MiB at scale 1.
    const double wanted = mib ? std::atof(mib) : 9.0;
    return std::max<uint32_t>(1, uint32_t(wanted / 0.57));
}

class StreamedArchiveReliabilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.Available()) GTEST_SKIP() << server_.Reason();
        product_ = std::make_unique<StreamedProduct>(dir_.Path(), Scale());
        Vexmoor::Streaming::Testing::Publish(server_, "new.pkv", product_->NewArchive(), kChunk, 65536);
        installer_test::WriteFile(dir_.File("game.mfil"), product_->Manifest(server_.Url("/")));
        Vexmoor::File::EnsureParentDirectory(dir_.File("primers/x").c_str());
        installer_test::WriteFile(dir_.File("primers/new.pkv.primer"), product_->Primer());
        product_->WriteSources(dir_.File("src/old.pkv"), dir_.File("src/moved.pkv"),
                               dir_.File("src/patch.pkv"));
        path_ = dir_.File("new.pkv");
    }

    // In a child: streaming storage for the folder's manifest, the jobs, the target folder and the
    // source archives. False when something could not be set up.
    bool PrepareRun(const std::string& folder, InstallerStatus*) {
        if (!Vexmoor::Streaming::InitializeStreaming((folder + "/game.mfil").c_str(), folder.c_str(), nullptr,
                                                     nullptr))
            return false;
        PrepareInstallerJobs();
        RegisterStreamedArchiveTypes();
        GetInstallerState().targetPath = folder + "/";
        GetConflictManager().AddRoot(folder, true);
        uint64_t h = 0;
        if (!Vexmoor::Pakvane::SFileOpenArchive(dir_.File("src/old.pkv").c_str(), 6000, 0, &h)) return false;
        GetInstallerState().PushArchive(0, h);
        if (!Vexmoor::Pakvane::SFileOpenArchive(dir_.File("src/moved.pkv").c_str(), 6001, 0, &h))
            return false;
        GetInstallerState().PushArchive(0, h);
        if (!Vexmoor::Pakvane::SFileOpenArchive(dir_.File("src/patch.pkv").c_str(), 7000, 0, &h))
            return false;
        GetInstallerState().AddPatchArchive(h);
        return !LoadInstallerPatchList(GetInstallerState().GetInstallerPatchMap(), h).IsFailure();
    }
    InstallerStatus RunFlow(int32_t type, const std::string& path) {
        StreamedArchiveWork work;
        work.type = type;
        work.container = "new.pkv";
        work.pkvCopy = "true";
        work.size = product_->NewArchive().size();
        work.duration = 1.0f;
        GetInstallerState().SetRepackTarget(new StreamingPKVTarget(path, ConflictResolution(), nullptr));
        InstallerStatus status = ExecuteStreamedArchive(work, path);
        status.MergeIfWorse(GetInstallerState().CloseRepackTarget());
        return status;
    }

    // One run in a child; the exit status (or the signal) tells how it ended. verify: read every
    // file afterwards (exit 3 on a difference). The log goes to `logPath`.
    int RunChild(int32_t type, const std::string& killLine, int killAt, bool verify,
                 const std::string& logPath) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            script_test::ResetInstaller();
            g_killLine = killLine;
            g_killAt = killAt;
            std::string log;
            std::mutex logLock;
            SetInstallerLogSink([&](const std::string& line) {
                {
                    std::lock_guard<std::mutex> hold(logLock);
                    log += line;
                    installer_test::WriteFile(logPath, log);
                }
                KillAtLine(line);
            });
            InstallerStatus status;
            if (!PrepareRun(dir_.Path(), &status)) ::_exit(10);
            status = RunFlow(type, path_);
            if (status.IsFailure()) {
                installer_test::WriteFile(logPath, log + "\nSTATUS " + std::to_string(status.Code()) + " " +
                                                       status.Message() + "\n");
                ::_exit(12);
            }
            if (verify && !ReadsEqual()) ::_exit(3);
            GetInstallerState().ResetAll();
            ::_exit(0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        if (WIFSIGNALED(status)) return -WTERMSIG(status);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    }

    bool ReadsEqual(const std::string& path = {}) {
        uint64_t h = 0;
        if (!Vexmoor::Pakvane::SFileOpenArchive((path.empty() ? path_ : path).c_str(), 0, 0, &h))
            return false;
        bool equal = true;
        for (const BuildFile& f : product_->Files()) {
            void* data = nullptr;
            uint32_t size = 0;
            if (!Vexmoor::Pakvane::SFileLoadFile(h, f.name.c_str(), &data, &size, 0, 0)) {
                equal = false;
                continue;
            }
            equal = equal && std::string(static_cast<char*>(data), size) == ToText(f.newBytes);
            Vexmoor::Pakvane::SFileUnloadFile(data);
        }
        Vexmoor::Pakvane::SFileCloseArchive(h);
        return equal;
    }

    int32_t TrailerVersion() {
        Vexmoor::Storage::Trailer trailer;
        return Vexmoor::Storage::ReadTrailerOfPath(path_.c_str(), &trailer) ? trailer.identity : 0;
    }

    installer_test::TempDir dir_;
    Vexmoor::URL::TestSupport::NginxServer server_;
    std::unique_ptr<StreamedProduct> product_;
    std::string path_;
};

TEST_F(StreamedArchiveReliabilityTest, AKilledMigrationIsCompletedByTheNextRun) {
    struct Case {
        const char* point;
        const char* line;
        int at;
        const char* keptLine;  // logged by the next run when the bitmap was kept, or null
    } cases[] = {
        {"after the restart", "ExecuteMigratePKV - OpenMigratePKV /", 1, nullptr},
        {"after the unchanged regions", "ExecuteMigratePKV - MigrateLocalFiles", 1,
         " Local file - Data\\u1.png"},
        {"during the writes", "[Succeeded-Writejob]", 5, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        product_->PlaceOldArchive(path_);
        const std::string first = dir_.File("first.log"), second = dir_.File("second.log");
        ASSERT_EQ(RunChild(StreamedArchiveWork::kMigratePKV, c.line, c.at, false, first), -SIGKILL)
            << installer_test::ReadFile(first);
        EXPECT_EQ(TrailerVersion(), -kNewVersion);
        ASSERT_EQ(RunChild(StreamedArchiveWork::kMigratePKV, "", 0, true, second), 0)
            << installer_test::ReadFile(second);
        EXPECT_EQ(TrailerVersion(), kNewVersion);
        if (c.keptLine) {
            const std::string said = installer_test::ReadFile(second);
            EXPECT_NE(said.find(c.keptLine), std::string::npos) << said;
        }
    }
}

TEST_F(StreamedArchiveReliabilityTest, AKilledStreamedInstallIsCompletedByTheNextRun) {
    const std::string first = dir_.File("first.log"), second = dir_.File("second.log");
    ASSERT_EQ(RunChild(StreamedArchiveWork::kStreamPKV, "[Succeeded-Writejob]", 5, false, first), -SIGKILL)
        << installer_test::ReadFile(first);
    ASSERT_EQ(RunChild(StreamedArchiveWork::kStreamPKV, "", 0, true, second), 0)
        << installer_test::ReadFile(second);
    EXPECT_EQ(TrailerVersion(), kNewVersion);
}

// A disk without room for the archive's partial file: the streamed install ends with the disk-full
// error; with room, the next run installs it. The disk is a tmpfs in a mount namespace of a child.
TEST_F(StreamedArchiveReliabilityTest, AFullDiskEndsTheStreamedInstallAndTheRunWithRoomCompletesIt) {
    const std::string disk = dir_.File("disk"), out = dir_.File("disk.out");
    ASSERT_TRUE(Vexmoor::File::CreateDirectory(disk.c_str(), true, false));
    const uint64_t size = product_->NewArchive().size();
    const pid_t pid = ::fork();
    if (pid == 0) {
        script_test::ResetInstaller();
        SetInstallerLogSink([](const std::string&) {});
        if (::unshare(CLONE_NEWNS) != 0) ::_exit(77);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
        const std::string small = "size=" + std::to_string(size / 2);
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, small.c_str()) != 0) ::_exit(77);
        Vexmoor::File::EnsureParentDirectory((disk + "/primers/x").c_str());
        installer_test::WriteFile(disk + "/game.mfil", installer_test::ReadFile(dir_.File("game.mfil")));
        installer_test::WriteFile(disk + "/primers/new.pkv.primer",
                                  installer_test::ReadFile(dir_.File("primers/new.pkv.primer")));
        InstallerStatus status;
        if (!PrepareRun(disk, &status)) ::_exit(10);
        status = RunFlow(StreamedArchiveWork::kStreamPKV, disk + "/new.pkv");
        std::string said = std::to_string(status.Code()) + "|" + status.Message() + "\n";
        const std::string room = "size=" + std::to_string(4 * size);
        if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_REMOUNT, room.c_str()) != 0) ::_exit(78);
        status = RunFlow(StreamedArchiveWork::kStreamPKV, disk + "/new.pkv");
        said += std::to_string(status.Severity()) + "|" +
                (ReadsEqual(disk + "/new.pkv") ? "equal" : "different") + "\n";
        installer_test::WriteFile(out, said);
        GetInstallerJobController().StopJobs();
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
    EXPECT_NE(said.find("\n0|equal\n"), std::string::npos) << said;
}

}  // namespace
