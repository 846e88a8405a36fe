#include "Agent/AgentInstaller/Source/Conflicts/ConflictJournalFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <random>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManagerTestSupport.h"

namespace {

using installer_test::FaultLayer;
using installer_test::ReadFile;
using installer_test::TempDir;
using installer_test::WriteFile;
namespace F = Vexmoor::File;

TEST(ConflictJournalFile, ReadsWhatWasWrittenAndIgnoresATornLine) {
    TempDir dir;
    const std::string path = dir.File("run.journal");
    {
        auto file = ConflictJournalFile::Create(path);
        ASSERT_TRUE(file);
        EXPECT_FALSE(ConflictJournalFile::Create(path)) << "an unfinished record is never overwritten";
        EXPECT_TRUE(file->RecordCreate("/i/a.temp"));
        EXPECT_TRUE(file->RecordCreate("/i/odd\tname%\n.temp"));
        EXPECT_TRUE(file->RecordCreate("/i/b.temp"));
        EXPECT_TRUE(file->RecordCreateFailed("/i/b.temp"));
        EXPECT_TRUE(file->RecordMove("/i/f", "/i/f.Trash"));
        EXPECT_TRUE(file->RecordDelete("/i/f.Trash"));
        EXPECT_TRUE(file->MarkCommitted());
    }
    {
        // The kill came in the middle of a line.
        FILE* f = std::fopen(path.c_str(), "ab");
        std::fputs("M /i/g\t/i/g.Tr", f);
        std::fclose(f);
    }
    ConflictJournalFile::Contents contents;
    ASSERT_TRUE(ConflictJournalFile::Read(path, &contents));
    EXPECT_EQ(contents.created, (std::vector<std::string>{"/i/a.temp", "/i/odd\tname%\n.temp"}));
    ASSERT_EQ(contents.moves.size(), 1u);
    EXPECT_EQ(contents.moves[0], (std::pair<std::string, std::string>{"/i/f", "/i/f.Trash"}));
    EXPECT_EQ(contents.deletions, (std::vector<std::string>{"/i/f.Trash"}));
    EXPECT_TRUE(contents.committed);

    WriteFile(dir.File("other"), "not a record\nC /etc\n");
    EXPECT_FALSE(ConflictJournalFile::Read(dir.File("other"), &contents));
}

// A child journals 2,000 files of which 1,000 replace files on disk, commits,
// and is killed at a chosen point; the parent recovers through the record.
class ConflictJournalKill : public ::testing::Test {
protected:
    explicit ConflictJournalKill(int files = 2000, int existing = 1000)
        : files_(files), existing_(existing) {}

    const int files_;
    const int existing_;

    std::string Name(int i) const {
        return InstallerUtil::FormatString("%s/data/d%02d/f%04d.dat", dir_.Path().c_str(), i % 40, i);
    }
    static std::string Old(int i) { return std::string(64, 'o') + std::to_string(i); }
    static std::string New(int i) { return std::string(300, 'n') + std::to_string(i); }
    std::string Journal() const { return dir_.Path() + "/data.journal"; }

    void SetUp() override {
        for (int i = 0; i < existing_; ++i) {
            F::EnsureParentDirectory(Name(i).c_str());
            WriteFile(Name(i), Old(i));
        }
    }

    int Moves() const { return 2 * existing_ + (files_ - existing_); }

    // Runs the install in a child; `arm` sets the kill point. Returns the wait status.
    int RunChild(const std::function<void(FaultLayer&)>& arm, bool killAfterCreate) {
        const pid_t child = ::fork();
        if (child == 0) {
            ConflictManager manager;
            manager.AddRoot(dir_.Path() + "/data", false);
            manager.SetJournalFile(Journal());
            UninstallInfo normal;
            ConflictResolution replace;
            replace.strategy = ConflictResolution::kReplace;
            for (int i = 0; i < files_; ++i)
                if (manager.AddFile(1, Name(i), normal, replace, false).IsFailure()) ::_exit(10);
            FaultLayer faults;
            arm(faults);
            ConflictManager::StatusList statuses;
            if (!manager.CreateAll(statuses)) ::_exit(11);
            for (int i = 0; i < files_; ++i)
                WriteFile(InstallerUtil::ToPosixPath(manager.GetCurrentPath(1, Name(i))), New(i));
            if (killAfterCreate) ::raise(SIGKILL);
            if (!manager.ResolveConflicts(statuses)) ::_exit(12);
            ::_exit(statuses.empty() ? 0 : 13);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return status;
    }

    // Every file wholly old or wholly new, all of one generation; nothing of the journal left.
    void ExpectWhole(bool expectNew) {
        for (int i = 0; i < files_; ++i) {
            const bool there = F::Exists(Name(i).c_str()) == F::KindFile;
            if (expectNew) {
                ASSERT_TRUE(there) << Name(i);
                ASSERT_EQ(ReadFile(Name(i)), New(i)) << Name(i);
            } else if (i < existing_) {
                ASSERT_TRUE(there) << Name(i);
                ASSERT_EQ(ReadFile(Name(i)), Old(i)) << Name(i);
            } else {
                ASSERT_FALSE(there) << Name(i);
            }
        }
        std::vector<std::string> leftovers;
        std::function<void(const std::string&)> walk = [&](const std::string& folder) {
            std::vector<std::string> names;
            F::ProcessDirFast(
                folder.c_str(), &names,
                [](const F::DirEntry* e) {
                    static_cast<std::vector<std::string>*>(e->context)
                        ->push_back(std::string(e->name) + (e->isDirectory ? "/" : ""));
                    return true;
                },
                true);
            for (const std::string& n : names) {
                if (n.find(".temp") != std::string::npos || n.find(".Trash") != std::string::npos)
                    leftovers.push_back(folder + "/" + n);
                if (n.back() == '/') walk(folder + "/" + n.substr(0, n.size() - 1));
            }
        };
        walk(dir_.Path());
        EXPECT_TRUE(leftovers.empty()) << testing::PrintToString(leftovers);
        EXPECT_EQ(F::Exists(Journal().c_str()), 0);
    }

    TempDir dir_;
};

TEST_F(ConflictJournalKill, EveryKillPointRecoversToOneWholeGeneration) {
    struct Case {
        const char* name;
        std::function<void(FaultLayer&)> arm;
        bool killAfterCreate;
        bool expectNew;
    };
    const Case cases[] = {
        {"after CreateAll", [](FaultLayer&) {}, true, false},
        {"first rename", [](FaultLayer& f) { f.KillAt(F::SlotMove, 1); }, false, false},
        {"mid-commit", [](FaultLayer& f) { f.KillAt(F::SlotMove, 1777); }, false, false},
        {"last rename", [this](FaultLayer& f) { f.KillAt(F::SlotMove, files_ + existing_); }, false, false},
        {"before RemoveObjects", [](FaultLayer& f) { f.KillAt(F::SlotDelete, 1, ".Trash"); }, false, true},
        {"mid-RemoveObjects", [](FaultLayer& f) { f.KillAt(F::SlotDelete, 500, ".Trash"); }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int status = RunChild(c.arm, c.killAfterCreate);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
        ASSERT_EQ(F::Exists(Journal().c_str()), F::KindFile);

        // The next run refuses to start over an unfinished one, then recovers.
        ConflictManager next;
        next.AddRoot(dir_.Path() + "/data", false);
        next.SetJournalFile(Journal());
        ConflictManager::StatusList statuses;
        EXPECT_FALSE(next.CreateAll(statuses));
        statuses.clear();
        ASSERT_TRUE(next.RecoverUnfinishedRun(statuses));
        EXPECT_TRUE(statuses.empty());
        ExpectWhole(c.expectNew);
        if (c.expectNew) {
            // Back to the old generation for the next case.
            for (int i = 0; i < files_; ++i) ::unlink(Name(i).c_str());
            SetUp();
        }
    }
    // Without a kill the run finishes and leaves no record.
    const int status = RunChild([](FaultLayer&) {}, false);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ExpectWhole(true);
}

// The recovery itself is killed part-way (a player who pulls the plug twice): the next one must not
// mistake an old file it already put back for the new one still in its place.
TEST_F(ConflictJournalKill, ARecoveryKilledPartWayIsFinishedByTheNextOne) {
    for (const int32_t killAt : {2, 3, 4, 5, 501}) {
        SCOPED_TRACE(killAt);
        int status = RunChild([](FaultLayer& f) { f.KillAt(F::SlotMove, 1777); }, false);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child status " << status;
        const pid_t child = ::fork();
        if (child == 0) {
            ConflictManager recovery;
            recovery.AddRoot(dir_.Path() + "/data", false);
            recovery.SetJournalFile(Journal());
            FaultLayer faults;
            faults.KillAt(F::SlotMove, killAt);
            ConflictManager::StatusList statuses;
            ::_exit(recovery.RecoverUnfinishedRun(statuses) ? 0 : 1);
        }
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the recovery was to be killed; status " << status;

        ConflictManager next;
        next.AddRoot(dir_.Path() + "/data", false);
        next.SetJournalFile(Journal());
        ConflictManager::StatusList statuses;
        ASSERT_TRUE(next.RecoverUnfinishedRun(statuses)) << testing::PrintToString(statuses.size());
        EXPECT_TRUE(statuses.empty());
        ExpectWhole(false);
    }
}

// A few files, so that a commit can be killed before each of its moves and every recovery
// stopped between each move it puts back and that move's mark.
class ConflictJournalRecoveryKill : public ConflictJournalKill {
protected:
    ConflictJournalRecoveryKill() : ConflictJournalKill(6, 4) {}
    void TearDown() override { ConflictJournalFile::SetRecoveryHookForTesting(nullptr); }

    // Recovers as the next install does, stopped after the stopAt-th move it puts back (0: never).
    // Returns whether it was stopped; a recovery not stopped must succeed.
    bool RecoverStoppedAt(int stopAt) {
        int undone = 0;
        bool stopped = false;
        ConflictJournalFile::SetRecoveryHookForTesting([&](size_t) {
            stopped = ++undone == stopAt;
            return !stopped;
        });
        ConflictManager next;
        next.AddRoot(dir_.Path() + "/data", false);
        next.SetJournalFile(Journal());
        ConflictManager::StatusList statuses;
        const bool ok = next.RecoverUnfinishedRun(statuses);
        ConflictJournalFile::SetRecoveryHookForTesting(nullptr);
        if (!stopped) {
            EXPECT_TRUE(ok) << "a recovery that was not stopped reported problems";
            EXPECT_TRUE(statuses.empty());
        }
        return stopped;
    }

    void KillCommitBeforeMove(int move) {
        const int status = RunChild([move](FaultLayer& f) { f.KillAt(F::SlotMove, move); }, false);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
        ASSERT_EQ(F::Exists(Journal().c_str()), F::KindFile);
    }

    // Recoveries each stopped at the same point until one runs through; then all is old again.
    void RecoverInStops(int stopAt) {
        int rounds = 0;
        while (RecoverStoppedAt(stopAt)) ASSERT_LT(++rounds, 4 * Moves()) << "the recoveries never end";
        ExpectWhole(false);
    }
};

TEST_F(ConflictJournalRecoveryKill, EachMovePutBackWithoutItsMarkIsJudgedByTheDisk) {
    for (int killBefore = 2; killBefore <= Moves(); ++killBefore)
        for (const int stopAt : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "commit killed before move " << killBefore
                                            << ", recoveries stopped after their move " << stopAt);
            ASSERT_NO_FATAL_FAILURE(KillCommitBeforeMove(killBefore));
            ASSERT_NO_FATAL_FAILURE(RecoverInStops(stopAt));
        }
}

// A write that failed part-way left a torn last line: the recovery's first mark must not become
// the end of that line, or the move it marks is taken for one still to be judged.
TEST_F(ConflictJournalRecoveryKill, ATornLastLineDoesNotSwallowTheFirstMark) {
    for (const char* torn : {"M /x/y\t/x/y.Tr", "U", "C /x/", "COMM"}) {
        for (const int stopAt : {1, 2}) {
            SCOPED_TRACE(testing::Message() << torn << ", recovery stopped after its move " << stopAt);
            ASSERT_NO_FATAL_FAILURE(KillCommitBeforeMove(Moves()));
            {
                FILE* f = std::fopen(Journal().c_str(), "ab");
                std::fputs(torn, f);
                std::fclose(f);
            }
            ASSERT_TRUE(RecoverStoppedAt(stopAt));
            ASSERT_NO_FATAL_FAILURE(RecoverInStops(0));
        }
    }
}

// Commits killed before a random move, sometimes with a torn last line, then recoveries each
// stopped at a random move it puts back: every round ends with the old files whole.
TEST_F(ConflictJournalRecoveryKill, RandomKillsAndStopsEndWithOneWholeGeneration) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        ASSERT_NO_FATAL_FAILURE(KillCommitBeforeMove(2 + int(random() % uint32_t(Moves() - 1))));
        if (random() % 3 == 0) {
            FILE* f = std::fopen(Journal().c_str(), "ab");
            std::fputs(random() % 2 ? "M /x\t/y" : "U 1", f);
            std::fclose(f);
        }
        int rounds = 0;
        while (RecoverStoppedAt(int(random() % 4))) ASSERT_LT(++rounds, 100);
        ASSERT_NO_FATAL_FAILURE(ExpectWhole(false));
    }
}

// A line that a failed write left torn is cut off, so the next line the run writes stands alone.
TEST(ConflictJournalFile, AWriteThatFailsPartWayLeavesNoTornLineBehind) {
    TempDir dir;
    const std::string path = dir.File("run.journal");
    const pid_t child = ::fork();
    if (child == 0) {
        // The file-size limit makes the write stop part-way, as a full disk would.
        ::signal(SIGXFSZ, SIG_IGN);
        auto file = ConflictJournalFile::Create(path);
        if (!file || !file->RecordCreate("/i/a.temp")) ::_exit(10);
        struct stat info = {};
        ::stat(path.c_str(), &info);
        rlimit limit = {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit tight = {rlim_t(info.st_size + 5), limit.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &tight);
        if (file->RecordMove("/i/f", "/i/f.Trash")) ::_exit(11);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        if (!file->RecordCreate("/i/b.temp")) ::_exit(12);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ConflictJournalFile::Contents contents;
    ASSERT_TRUE(ConflictJournalFile::Read(path, &contents));
    EXPECT_EQ(contents.created, (std::vector<std::string>{"/i/a.temp", "/i/b.temp"}));
    EXPECT_TRUE(contents.moves.empty());
}

// Killed between making the record file and writing its first line: nothing was changed, so the
// next run has nothing to put right and must not refuse to start.
TEST(ConflictJournalFile, ARecordTornInItsHeaderIsAnEmptyRecord) {
    for (const char* torn : {"", "conflict jour", "conflict journal 1"}) {
        SCOPED_TRACE(torn);
        TempDir dir;
        const std::string path = dir.File("run.journal");
        WriteFile(path, torn);
        std::vector<std::string> problems;
        EXPECT_TRUE(ConflictJournalFile::Recover(path, &problems));
        EXPECT_TRUE(problems.empty());
        EXPECT_EQ(F::Exists(path.c_str()), F::KindNone);
        EXPECT_TRUE(ConflictJournalFile::Create(path)) << "a new run can record again";
    }
}

// A file the run makes beside its objects (an archive's write-cache backup) is recorded before it is
// made, so that the recovery of a killed run deletes it too.
TEST(ConflictJournalFile, TheRecoveryDeletesARecordedScratchFile) {
    TempDir dir;
    const std::string journal = dir.File("run.journal"), target = dir.File("data/common.pkv");
    F::EnsureParentDirectory(target.c_str());
    WriteFile(target, "old");
    std::string backup;
    {
        ConflictManager manager;
        manager.AddRoot(dir.File("data"), false);
        manager.SetJournalFile(journal);
        UninstallInfo normal;
        ConflictResolution replace;
        replace.strategy = ConflictResolution::kReplace;
        ASSERT_FALSE(manager.AddFile(1, target, normal, replace, false).IsFailure());
        backup = InstallerUtil::ToPosixPath(manager.GetCurrentPath(1, target)) + ".writeCacheBackup";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ConflictManager manager;
        manager.AddRoot(dir.File("data"), false);
        manager.SetJournalFile(journal);
        UninstallInfo normal;
        ConflictResolution replace;
        replace.strategy = ConflictResolution::kReplace;
        ConflictManager::StatusList statuses;
        if (manager.AddFile(1, target, normal, replace, false).IsFailure() || !manager.CreateAll(statuses))
            ::_exit(10);
        if (!manager.RecordScratchFile(manager.GetCurrentPath(1, target) + ".writeCacheBackup")) ::_exit(11);
        WriteFile(backup, "backup");
        ::raise(SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    ASSERT_EQ(F::Exists(backup.c_str()), F::KindFile);

    ConflictManager next;
    next.AddRoot(dir.File("data"), false);
    next.SetJournalFile(journal);
    ConflictManager::StatusList statuses;
    ASSERT_TRUE(next.RecoverUnfinishedRun(statuses));
    EXPECT_EQ(F::Exists(backup.c_str()), F::KindNone);
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(F::Exists(journal.c_str()), F::KindNone);
}

}  // namespace
