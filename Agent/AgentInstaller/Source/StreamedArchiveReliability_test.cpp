// A migration or a streamed install killed (SIGKILL) at chosen points, then run again: the next run
// finds the migration's negated version, keeps what the bitmap says is present, and ends with
// every file reading equal to the new build. Each run is a child process of its own, which kills
// itself when the chosen line is logged, so the point does not depend on timing.
//
// The archive is about 9 MiB; STREAMED_RELIABILITY_MIB sets another size (200 for the full run).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "Agent/AgentInstaller/Source/InstallerJobController.h"
#include "Agent/AgentInstaller/Source/InstallerLog.h"
#include "Agent/AgentInstaller/Source/InstallerPatchList.h"
#include "Agent/AgentInstaller/Source/ScriptTestSupport.h"
#include "Agent/AgentInstaller/Source/StreamedArchiveFlows.h"
#include "Agent/AgentInstaller/Source/StreamedArchiveTestSupport.h"
#include "Agent/AgentInstaller/Source/StreamingPKVTarget.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "Packages/URL/testdata/NginxServer.h"

using namespace streamed_test;

namespace {

// The forked child alone assigns these, so the parent's copies keep their defaults and each new
// child starts with no kill line and a count of 0.
std::string g_killLine;
int g_killAt = 0;
std::atomic<int> g_seen{0};

// An empty kill line turns the kill off. The count rises only on a matching line, and the equality
// test fires on one count alone: with 5, four matching lines pass and the fifth ends the process.
// SIGKILL can't be caught, so no destructor or cleanup runs, as in a real crash.
void KillAtLine(const std::string& line) {
    if (!g_killLine.empty() && line.find(g_killLine) != std::string::npos && ++g_seen == g_killAt)
        ::kill(::getpid(), SIGKILL);
}

uint32_t Scale() {
    const char* mib = std::getenv("STREAMED_RELIABILITY_MIB");
    // The product is about 0.57 MiB at scale 1.
    const double wanted = mib ? std::atof(mib) : 9.0;
    // The cast drops the fraction: the default gives 9.0 / 0.57 = 15.8, so scale 15, and 200 gives
    // 350. Text that is no number reads as 0 and ends at the minimum of 1.
    return std::max<uint32_t>(1, uint32_t(wanted / 0.57));
}

class StreamedArchiveReliabilityTest : public ::testing::Test {
protected:
    // The server comes first because the manifest is built with its URL. When it is unavailable
    // the test is skipped and product_ stays null.
    void SetUp() override {
        if (!server_.Available()) GTEST_SKIP() << server_.Reason();
        product_ = std::make_unique<StreamedProduct>(dir_.Path(), Scale());
        Vexmoor::Streaming::Testing::Publish(server_, "new.pkv", product_->NewArchive(), kChunk, 65536);
        installer_test::WriteFile(dir_.File("game.mfil"), product_->Manifest(server_.Url("/")));
        // The "x" only stands for some file in the folder: the call is there so that "primers"
        // exists before the primer is written into it.
        Vexmoor::File::EnsureParentDirectory(dir_.File("primers/x").c_str());
        installer_test::WriteFile(dir_.File("primers/new.pkv.primer"), product_->Primer());
        product_->WriteSources(dir_.File("src/old.pkv"), dir_.File("src/moved.pkv"),
                               dir_.File("src/patch.pkv"));
        path_ = dir_.File("new.pkv");
    }

    // One run in a child; the exit status (or the signal) tells how it ended. verify: read every
    // file afterwards (exit 3 on a difference). The log goes to `logPath`.
    int RunChild(int32_t type, const std::string& killLine, int killAt, bool verify,
                 const std::string& logPath) {
        // The child inherits the whole fixture by the fork, so product_ and dir_ are ready to use.
        // Its paths end in _exit, never in a return: otherwise the child would go on running the
        // test and destroy the temporary folder and server objects that the parent still needs.
        const pid_t pid = ::fork();
        if (pid == 0) {
            script_test::ResetInstaller();
            g_killLine = killLine;
            g_killAt = killAt;
            std::string log;
            std::mutex logLock;
            // The log is written out before the kill check, so the line that triggers the kill is
            // already in the file when the process dies. Capturing log and logLock by reference
            // works because the child leaves by _exit and never unwinds this block.
            SetInstallerLogSink([&](const std::string& line) {
                {
                    std::lock_guard<std::mutex> hold(logLock);
                    log += line;
                    installer_test::WriteFile(logPath, log);
                }
                KillAtLine(line);
            });
            if (!Vexmoor::Streaming::InitializeStreaming(dir_.File("game.mfil").c_str(), dir_.Path().c_str(),
                                                         nullptr, nullptr))
                ::_exit(10);
            PrepareInstallerJobs();
            RegisterStreamedArchiveTypes();
            GetInstallerState().targetPath = dir_.Path() + "/";
            GetConflictManager().AddRoot(dir_.Path(), true);
            uint64_t h = 0;
            if (!Vexmoor::Pakvane::SFileOpenArchive(dir_.File("src/old.pkv").c_str(), 6000, 0, &h))
                ::_exit(11);
            GetInstallerState().PushArchive(0, h);
            if (!Vexmoor::Pakvane::SFileOpenArchive(dir_.File("src/moved.pkv").c_str(), 6001, 0, &h))
                ::_exit(11);
            GetInstallerState().PushArchive(0, h);
            if (!Vexmoor::Pakvane::SFileOpenArchive(dir_.File("src/patch.pkv").c_str(), 7000, 0, &h))
                ::_exit(11);
            GetInstallerState().AddPatchArchive(h);
            // h was reused for each open and now holds the patch archive, the last one opened.
            // Moving this call above that open would read the list from a source archive.
            LoadInstallerPatchList(GetInstallerState().GetInstallerPatchMap(), h);
            StreamedArchiveWork work;
            work.type = type;
            work.container = "new.pkv";
            work.pkvCopy = "true";
            work.size = product_->NewArchive().size();
            work.duration = 1.0f;
            GetInstallerState().SetRepackTarget(new StreamingPKVTarget(path_, ConflictResolution(), nullptr));
            InstallerStatus status = ExecuteStreamedArchive(work, path_);
            // Closing the target can fail after the flow itself went well. Merging keeps the worse
            // of the two, so such a run still ends with 12.
            status.MergeIfWorse(GetInstallerState().CloseRepackTarget());
            if (status.IsFailure()) {
                installer_test::WriteFile(logPath, log + "\nSTATUS " + std::to_string(status.Code()) + " " +
                                                       status.Message() + "\n");
                ::_exit(12);
            }
            // The check opens the archive anew by its path, so it has to come after the repack
            // target is closed.
            if (verify && !ReadsEqual()) ::_exit(3);
            GetInstallerState().ResetAll();
            ::_exit(0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        // Signals come back negative and exit codes as they are, so the two can't be confused:
        // SIGKILL gives -9, while 10 is a failed streaming start, 11 a source archive that didn't
        // open, 12 a failed flow and 3 a content difference. 100 stands for neither kind of
        // ending.
        if (WIFSIGNALED(status)) return -WTERMSIG(status);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    }

    // A file that can't be loaded counts as a difference but doesn't stop the loop. Once false,
    // the result stays false.
    bool ReadsEqual() {
        uint64_t h = 0;
        if (!Vexmoor::Pakvane::SFileOpenArchive(path_.c_str(), 0, 0, &h)) return false;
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

    // Returns 0 when no trailer can be read, which matches neither the finished version nor its
    // negation.
    int32_t TrailerVersion() {
        Vexmoor::Storage::Trailer trailer;
        return Vexmoor::Storage::ReadTrailerOfPath(path_.c_str(), &trailer) ? trailer.identity : 0;
    }

    // Members are destroyed in reverse order, so the folder outlives the server and the product
    // that were set up with its path.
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
        // Puts the old build back for each case, since the case before it left a finished archive
        // at the same path.
        product_->PlaceOldArchive(path_);
        const std::string first = dir_.File("first.log"), second = dir_.File("second.log");
        // Had the line not been logged often enough, the child would have run to its end and
        // returned 0, so this also proves that the kill point was reached.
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

// No old archive is placed here, so the first run starts without one and the second meets whatever
// the killed run left at path_.
TEST_F(StreamedArchiveReliabilityTest, AKilledStreamedInstallIsCompletedByTheNextRun) {
    const std::string first = dir_.File("first.log"), second = dir_.File("second.log");
    ASSERT_EQ(RunChild(StreamedArchiveWork::kStreamPKV, "[Succeeded-Writejob]", 5, false, first), -SIGKILL)
        << installer_test::ReadFile(first);
    ASSERT_EQ(RunChild(StreamedArchiveWork::kStreamPKV, "", 0, true, second), 0)
        << installer_test::ReadFile(second);
    EXPECT_EQ(TrailerVersion(), kNewVersion);
}

}  // namespace
