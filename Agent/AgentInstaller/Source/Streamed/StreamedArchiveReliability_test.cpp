// A migration or a streamed install killed (SIGKILL) at chosen points, then run again: the next run
// finds the migration's negated version, keeps what the bitmap says is present, and ends with
// every file reading equal to the new build. Each run is a child process of its own (a program run
// for it), which kills itself when the chosen line is logged, or at a random time.
//
// The archive is about 9 MiB; STREAMED_RELIABILITY_MIB sets another size (200 for the full run).
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Jobs/InstallerJobController.h"
#include "Agent/AgentInstaller/Source/Jobs/InstallerJobSetup.h"
#include "Agent/AgentInstaller/Source/Script/InstallerPatchList.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveFlows.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveTestSupport.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamingPKVTarget.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "Packages/URL/testdata/NginxServer.h"

using namespace streamed_test;

namespace {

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

    // One run in a child process of its own (a new program, not a fork of this one: this process
    // has threads of its own by now); the exit status (or the signal) tells how it ended. It kills
    // itself at the n-th log line holding killLine, or killAfter microseconds into the flow.
    // verify: every file must read as the new build afterwards (3 when one does not). The log goes
    // to `logPath`. A run that does not end within the bound is killed and counts as hung (-1).
    int RunChild(int32_t type, const std::string& killLine, int killAt, bool verify,
                 const std::string& logPath, long killAfter = 0) {
        const std::string args[] = {dir_.Path(),
                                    dir_.File("src"),
                                    path_,
                                    std::to_string(type),
                                    std::to_string(product_->NewArchive().size()),
                                    killLine,
                                    std::to_string(killAt),
                                    std::to_string(killAfter),
                                    logPath};
        std::vector<char*> argv{const_cast<char*>(STREAMED_RUN_CHILD)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        // A generous bound: the run is minutes at most even on a loaded machine; a hang is a fault.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        pid_t done = 0;
        while ((done = ::waitpid(pid, &status, WNOHANG)) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ADD_FAILURE() << "the run did not end";
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(done, pid);
        if (WIFSIGNALED(status)) return -WTERMSIG(status);
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 100;
        if (code == 0 && verify && !ReadsEqualThroughStreaming()) return 3;
        return code;
    }

    // What the run left, read as the game reads it: through streaming storage, which fetches what
    // the flow left to it.
    bool ReadsEqualThroughStreaming() {
        if (!Vexmoor::Streaming::InitializeStreaming(dir_.File("game.mfil").c_str(), dir_.Path().c_str(),
                                                     nullptr, nullptr))
            return false;
        const bool equal = ReadsEqual();
        Vexmoor::Streaming::ShutdownStreaming();
        return equal;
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

// Killed at a random time, anywhere in the migration and not only where it logs: the next run always
// ends with every file of the new build, never a mix of the two. STREAMED_RELIABILITY_ROUNDS sets the
// number of rounds.
TEST_F(StreamedArchiveReliabilityTest, AMigrationKilledAtRandomTimesIsCompletedByTheNextRun) {
    const char* wanted = std::getenv("STREAMED_RELIABILITY_ROUNDS");
    const int rounds = wanted ? std::max(1, std::atoi(wanted)) : 50;
    // How long a whole run takes here, to draw the kill times from.
    product_->PlaceOldArchive(path_);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(RunChild(StreamedArchiveWork::kMigratePKV, "", 0, true, dir_.File("whole.log")), 0)
        << installer_test::ReadFile(dir_.File("whole.log"));
    const long whole =
        long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
                 .count());
    std::srand(unsigned(whole));
    int killed = 0;
    for (int round = 0; round < rounds; ++round) {
        const long after = 1 + long((double(std::rand()) / RAND_MAX) * double(whole));
        SCOPED_TRACE("round " + std::to_string(round) + ", killed after " + std::to_string(after) + " us");
        product_->PlaceOldArchive(path_);
        const std::string first = dir_.File("first.log"), second = dir_.File("second.log");
        const int ended = RunChild(StreamedArchiveWork::kMigratePKV, "", 0, false, first, after);
        // Killed, or done before its time came.
        ASSERT_TRUE(ended == -SIGKILL || ended == 0) << ended << "\n" << installer_test::ReadFile(first);
        killed += ended == -SIGKILL;
        ASSERT_EQ(RunChild(StreamedArchiveWork::kMigratePKV, "", 0, true, second), 0)
            << installer_test::ReadFile(second);
        EXPECT_EQ(TrailerVersion(), kNewVersion);
    }
    EXPECT_GT(killed, 0) << "no round was killed before its end";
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
    // What the second run must give: the new build's archive and its names, for the run to compare.
    installer_test::WriteFile(dir_.File("expected.pkv"), product_->NewArchive());
    std::string names;
    for (const BuildFile& f : product_->Files()) names += f.name + "\n";
    installer_test::WriteFile(dir_.File("names.txt"), names);
    const std::string size = std::to_string(product_->NewArchive().size());
    const std::string args[] = {"--full-disk",
                                dir_.Path(),
                                dir_.File("src"),
                                size,
                                dir_.File("names.txt"),
                                dir_.File("expected.pkv"),
                                out};
    std::vector<char*> argv{const_cast<char*>(STREAMED_RUN_CHILD)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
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
