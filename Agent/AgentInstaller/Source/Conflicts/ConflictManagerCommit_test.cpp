/*
 * Runs ConflictManager through its stages against real files in a temporary folder and checks what
 * is left on disk, in the status list and in the log. The usual path is to register objects, let
 * CreateAll make placeholders under ".temp" working names, have Execute put the new bytes there,
 * and call ResolveConflicts to rename them to their final names; UncreateAll is the undo.
 * FaultLayer records or refuses chosen file operations, ElevationRecorder supplies the answer to
 * an elevation request, and a fake clock makes retries cost no real waiting. Localization, host
 * and random generator are reached through global functions, so the fixture puts them in a known
 * state before a test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>

#include "Agent/AgentInstaller/Source/Base/InstallerHost.h"
#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManagerTestSupport.h"

namespace {

using installer_test::ElevationRecorder;
using installer_test::FaultLayer;
using installer_test::ReadFile;
using installer_test::TempDir;
using installer_test::WriteFile;
namespace F = Vexmoor::File;

ConflictResolution Replace() {
    ConflictResolution r;
    r.strategy = ConflictResolution::kReplace;
    return r;
}

class ConflictCommit : public ::testing::Test {
protected:
    // With the localization table empty, messages show their keys in angle brackets with the
    // arguments filled in, which is the form the tests compare. The fixed seed makes any random
    // part of a name repeatable.
    void SetUp() override {
        GetInstallerLocalization().Clear();
        GetInstallerHost().Reset();
        SeedInstallerRandom(3);
        manager_.AddRoot(dir_.Path(), false);
        installer_test::UseFakeClock(manager_, &now_, &sleeps_);
        manager_.GetEnvironment().writeLog = [this](const std::string& line) { log_.push_back(line); };
    }
    // The host outlives the fixture, so a halt requested in one test would otherwise still stand
    // in the next.
    void TearDown() override { GetInstallerHost().Reset(); }

    // The manager looks objects up by paths in installer form; Posix() below gives the native form
    // of the same path, for direct checks on disk.
    std::string Key(const std::string& relative) const {
        return InstallerUtil::ToInstallerPath(dir_.Path() + "/" + relative);
    }
    std::string Posix(const std::string& relative) const { return dir_.Path() + "/" + relative; }
    // Puts "R" in place of the temporary folder's path, which lets expected strings be written out
    // in full.
    std::string R(const std::string& text) const { return InstallerUtil::ReplaceAll(text, dir_.Path(), "R"); }
    // Writes the new bytes where the execute stage would: the working path.
    void Execute(const std::string& relative, const std::string& bytes) {
        // The path has to be asked for after CreateAll and before the commit: by then "new/h.dat"
        // stands for "new.temp/h.dat.temp", while after ResolveConflicts it stands for the final
        // name and the bytes would bypass the commit.
        WriteFile(InstallerUtil::ToPosixPath(manager_.GetCurrentPath(1, Key(relative))), bytes);
    }
    // Warnings are accepted here. A failed ASSERT leaves this helper but not the calling test,
    // which goes on with the failure recorded.
    void AddFile(const std::string& relative, bool optional = false) {
        const InstallerStatus s = manager_.AddFile(1, Key(relative), normal_, Replace(), optional);
        ASSERT_LE(s.Severity(), kSeverityWarning) << s.Message();
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const InstallerStatus& s : statuses_) out.push_back(R(s.Message()));
        return out;
    }
    bool Exists(const std::string& relative) const { return F::Exists(Posix(relative).c_str()) != 0; }

    TempDir dir_;
    ConflictManager manager_;
    UninstallInfo normal_;
    ConflictManager::StatusList statuses_;
    // The fake clock holds pointers to now_ and sleeps_, so a test can read the elapsed time and
    // the list of waits straight from these members.
    uint64_t now_ = 1000;
    std::vector<uint32_t> sleeps_;
    std::vector<std::string> log_;
};

TEST_F(ConflictCommit, ReplacedFileGoesThroughItsTrashName) {
    WriteFile(Posix("f.dat"), "old");
    WriteFile(Posix("g.dat"), "old g");
    WriteFile(Posix("g.dat.Trash"), "someone's");  // taken: a random part goes in
    AddFile("f.dat");
    AddFile("g.dat");
    AddFile("new/h.dat");
    FaultLayer faults;
    ASSERT_TRUE(manager_.CreateAll(statuses_));
    // Creation reserves the working name with an empty file; the old f.dat is not touched until
    // the commit.
    EXPECT_EQ(ReadFile(Posix("f.dat.temp")), "");
    Execute("f.dat", "new");
    Execute("g.dat", "new g");
    Execute("new/h.dat", "h");
    // Draws the first number of the seed and then seeds again, so that the commit draws the same
    // number. This predicts the trash name of g.dat, and holds as long as nothing else in
    // ResolveConflicts draws a number before it.
    SeedInstallerRandom(11);
    const uint32_t random = InstallerRandom();
    SeedInstallerRandom(11);
    ASSERT_TRUE(manager_.ResolveConflicts(statuses_)) << testing::PrintToString(Messages());
    EXPECT_TRUE(statuses_.empty()) << testing::PrintToString(Messages());
    EXPECT_EQ(ReadFile(Posix("f.dat")), "new");
    EXPECT_EQ(ReadFile(Posix("g.dat")), "new g");
    EXPECT_EQ(ReadFile(Posix("new/h.dat")), "h");
    EXPECT_EQ(ReadFile(Posix("g.dat.Trash")), "someone's");
    const std::string gTrash = InstallerUtil::FormatString("g.dat.%08x.Trash", random);
    std::vector<std::string> moves;
    for (const std::string& m : faults.Moves()) moves.push_back(R(m));
    // The commit walks the paths in descending order: new/h.dat, new, g.dat, f.dat. A child
    // therefore gets its final name while its folder still has the working one, and a single
    // rename then brings the whole folder into place. A replaced file takes two moves, old version
    // to trash and then new version to its name, so the old bytes still exist if the second move
    // fails.
    EXPECT_EQ(moves,
              (std::vector<std::string>{"R/new.temp/h.dat.temp -> R/new.temp/h.dat", "R/new.temp -> R/new",
                                        "R/g.dat -> R/" + gTrash, "R/g.dat.temp -> R/g.dat",
                                        "R/f.dat -> R/f.dat.Trash", "R/f.dat.temp -> R/f.dat"}));
    EXPECT_FALSE(Exists("f.dat.Trash"));
    EXPECT_FALSE(Exists(gTrash));
    EXPECT_FALSE(Exists("f.dat.temp"));
    // The journal now names the new objects by their own names.
    EXPECT_EQ(manager_.GetCurrentPath(1, Key("new/h.dat")), Key("new/h.dat"));
    // A later stage that fails undoes nothing the commit installed: the old versions are gone.
    manager_.UncreateAll(statuses_);
    EXPECT_EQ(ReadFile(Posix("f.dat")), "new");
    EXPECT_EQ(ReadFile(Posix("new/h.dat")), "h");
}

// An install script carries no file modes: what the install writes must still be startable, so a
// new file and a replaced one both get execution beside read and write, as the mask allows.
TEST_F(ConflictCommit, InstalledFilesCanBeStarted) {
    WriteFile(Posix("old.bin"), "old");
    // The old file starts without execute bits, so the 0755 expected below cannot have been copied
    // from it: it is 0777 less the mask 022.
    ASSERT_EQ(::chmod(Posix("old.bin").c_str(), 0644), 0);
    AddFile("old.bin");
    AddFile("Game.app/Contents/MacOS/Game");
    // The mask belongs to the whole process. It is put back before the next ASSERT, because a
    // failing ASSERT leaves the test at once and would hand the changed mask to later tests.
    const mode_t previous = ::umask(022);
    const bool created = manager_.CreateAll(statuses_);
    ::umask(previous);
    ASSERT_TRUE(created);
    Execute("old.bin", "new");
    Execute("Game.app/Contents/MacOS/Game", "#!/bin/sh\n");
    ASSERT_TRUE(manager_.ResolveConflicts(statuses_)) << testing::PrintToString(Messages());
    for (const char* name : {"old.bin", "Game.app/Contents/MacOS/Game"}) {
        struct stat info {};
        ASSERT_EQ(::stat(Posix(name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_mode & 07777, 0755u) << name;
    }
}

// Each creation gives its placeholders the modes of the creation mask as it stands when that creation
// starts (the mask may change between two runs of one Agent), and exactly those: a folder's default
// permissions, which would replace the mask in a plain creation, do not change them.
TEST_F(ConflictCommit, PlaceholdersTakeTheMaskOfTheirCreation) {
    struct Case {
        const char* folder;
        mode_t mask;
        bool defaultPermissions;  // the folder hands rwx, r-x, --- to what is made in it
        mode_t mode;
    };
    // The expected mode is 0777 with the mask's bits cleared, so 002 gives 0775 and 077 gives
    // 0700. Rows e and f repeat two masks in folders with default permissions; a plain creation
    // with 0777 there would ignore the mask and give 0750 in both.
    const Case cases[] = {{"a", 022, false, 0755}, {"b", 077, false, 0700}, {"c", 002, false, 0775},
                          {"d", 0, false, 0777},   {"e", 022, true, 0755},  {"f", 077, true, 0700}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        ASSERT_EQ(::mkdir(Posix(c.folder).c_str(), 0755), 0);
        if (c.defaultPermissions) {
            // A default access list in the kernel's form: the owner, group and other entries.
            struct Entry {
                // The list is handed to the kernel as raw bytes, so the field sizes and their
                // order are fixed: 8 bytes for an entry, and 4 + 3 * 8 = 28 for the list, with no
                // padding.
                uint16_t tag, permissions;
                uint32_t id;
            };
            const struct {
                uint32_t version;
                Entry entries[3];
            } list = {2, {{0x01, 7, ~0u}, {0x04, 5, ~0u}, {0x20, 0, ~0u}}};
            if (::setxattr(Posix(c.folder).c_str(), "system.posix_acl_default", &list, sizeof list, 0) != 0) {
                // A volume without access lists is the one accepted reason for a refusal; the row
                // is then noted in the test's properties and left out. Another error ends the
                // test, so that a malformed list cannot pass as a skipped row.
                ASSERT_EQ(errno, EOPNOTSUPP) << "the folder's access list was refused";
                RecordProperty(c.folder, "the volume keeps no access lists");
                continue;
            }
        }
        const std::string file = std::string(c.folder) + "/f.bin";
        // A separate manager for each row keeps the objects of earlier rows out of this creation.
        ConflictManager manager;
        manager.AddRoot(dir_.Path(), false);
        const InstallerStatus added = manager.AddFile(1, Key(file), normal_, Replace(), false);
        ASSERT_LE(added.Severity(), kSeverityWarning) << added.Message();
        const mode_t previous = ::umask(c.mask);
        const bool created = manager.CreateAll(statuses_);
        ::umask(previous);
        ASSERT_TRUE(created) << testing::PrintToString(Messages());
        struct stat info {};
        // The folder already exists, so it keeps its own name and just the file gets a working
        // name, for example "a/f.bin.temp".
        ASSERT_EQ(::stat(Posix(file + ".temp").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode) << "mask " << c.mask;
        manager.UncreateAll(statuses_);
    }
}

TEST_F(ConflictCommit, NewFolderOverAKeptOneIsMerged) {
    // Folder k does not exist at this point, so it is planned as a new folder under the working
    // name k.temp.
    AddFile("k/new.txt");
    ASSERT_TRUE(manager_.CreateAll(statuses_));
    Execute("k/new.txt", "new");
    // Something made the folder meanwhile; it stays and takes the new contents.
    ASSERT_EQ(::mkdir(Posix("k").c_str(), 0755), 0);
    // The content matters: a POSIX rename may replace an empty folder but fails on one that holds
    // something, so moving k.temp over k as a whole cannot work and the contents have to be
    // merged.
    WriteFile(Posix("k/old.txt"), "old");
    ASSERT_TRUE(manager_.ResolveConflicts(statuses_)) << testing::PrintToString(Messages());
    EXPECT_EQ(ReadFile(Posix("k/new.txt")), "new");
    EXPECT_EQ(ReadFile(Posix("k/old.txt")), "old");
    EXPECT_FALSE(Exists("k.temp"));
}

TEST_F(ConflictCommit, FailedSecondRenameRollsBack) {
    WriteFile(Posix("a.dat"), "old a");
    WriteFile(Posix("z.dat"), "old z");
    AddFile("a.dat");
    AddFile("z.dat");
    ASSERT_TRUE(manager_.CreateAll(statuses_));
    Execute("a.dat", "new a");
    Execute("z.dat", "new z");
    FaultLayer faults;
    // Since z.dat comes before a.dat in the commit, this refusal strikes when z.dat is already
    // replaced and the old a.dat is already in the trash. The rollback has to mend both states,
    // which requires that z's old version was not deleted right after its own renames.
    faults.Refuse(F::SlotMove, "/a.dat.temp");
    EXPECT_FALSE(manager_.ResolveConflicts(statuses_));
    ASSERT_FALSE(statuses_.empty());
    // The first status has to name the rename that failed, so whatever the rollback adds must come
    // after it.
    EXPECT_EQ(
        Messages().front(),
        "<CouldntRenameR/a.dat.tempToR/a.dat> <ContactTechSupport> (ConflictManager::ResolveConflicts/2)");
    EXPECT_EQ(ReadFile(Posix("a.dat")), "old a");
    EXPECT_EQ(ReadFile(Posix("z.dat")), "old z");  // z was committed first, then rolled back
    EXPECT_FALSE(Exists("a.dat.Trash"));
    EXPECT_FALSE(Exists("z.dat.Trash"));
    manager_.UncreateAll(statuses_);
    EXPECT_FALSE(Exists("a.dat.temp"));
    EXPECT_FALSE(Exists("z.dat.temp"));
}

// The same refused rename as for a required file, but the object is optional: the commit still
// succeeds, the failure is lowered to a warning, and the old version returns from the trash.
TEST_F(ConflictCommit, OptionalObjectGetsItsOldVersionBack) {
    WriteFile(Posix("o.dat"), "old");
    AddFile("o.dat", true);
    ASSERT_TRUE(manager_.CreateAll(statuses_));
    Execute("o.dat", "new");
    FaultLayer faults;
    faults.Refuse(F::SlotMove, "/o.dat.temp");
    EXPECT_TRUE(manager_.ResolveConflicts(statuses_));
    ASSERT_EQ(statuses_.size(), 1u);
    EXPECT_EQ(statuses_[0].Severity(), kSeverityWarning);
    EXPECT_EQ(ReadFile(Posix("o.dat")), "old");
    EXPECT_FALSE(Exists("o.dat.Trash"));
    // The commit as a whole succeeded, so there is no undo to clear up after the skipped object;
    // this call makes sure that its working file does not remain.
    manager_.DeleteLeftoverWorkingNames();
    EXPECT_FALSE(Exists("o.dat.temp"));
}

TEST_F(ConflictCommit, RetriesGrowAndStopAtTheLimit) {
    struct Case {
        uint64_t bytesWritten;
        uint32_t limit;
    };
    // The limits fit 60 ms per million bytes, held between 5000 and 300000. 83333333 bytes come to
    // just under 5000 and 83333334 to just over, both giving 5000; 100000000 give 6000; 5000000000
    // reach the upper bound exactly, and larger amounts stay there.
    const Case cases[] = {{0, 5000},         {83333333, 5000},        {83333334, 5000},
                          {100000000, 6000}, {5000000000ull, 300000}, {100000000000ull, 300000}};
    for (const Case& c : cases) {
        WriteFile(Posix("stuck"), "x");
        // The amount has to be set before ResolveConflicts, which works out the limit from it;
        // DeleteObject then runs under that limit.
        manager_.SetBytesWritten(c.bytesWritten);
        manager_.ResolveConflicts(statuses_);  // an empty commit takes its own limit
        EXPECT_EQ(manager_.RetryLimitMs(), c.limit) << c.bytesWritten;
        FaultLayer faults;
        faults.Refuse(F::SlotDelete, "/stuck");
        sleeps_.clear();
        log_.clear();
        const uint64_t start = now_;
        EXPECT_FALSE(manager_.DeleteObject(Posix("stuck")));
        // Waits of 100, 200, 300 ms … until the limit or the 50th attempt.
        const int32_t attempts = faults.Count(F::SlotDelete);
        // With a limit of 5000 the waits add up to 4500 after nine and 5500 after ten, so the
        // eleventh attempt is the last. With 300000 the count decides first: 49 waits add up to
        // 122500 ms, well below the limit, and the 50th attempt ends it.
        for (size_t i = 0; i < sleeps_.size(); ++i) EXPECT_EQ(sleeps_[i], 100 * (i + 1));
        // There is no wait after the last attempt, so the clock still shows the time of that
        // attempt when it is read below.
        EXPECT_EQ(int32_t(sleeps_.size()), attempts - 1);
        const uint64_t lastAttemptAt = now_ - start;
        EXPECT_TRUE(attempts == 50 || lastAttemptAt > c.limit) << c.bytesWritten;
        // Takes the last wait off again to get the time of the attempt before, which must still
        // have been within the limit: 5500 - 1000 = 4500 for a limit of 5000.
        EXPECT_LE(lastAttemptAt - 100 * (attempts - 1), c.limit) << "gave up one attempt late";
        ASSERT_FALSE(log_.empty());
        EXPECT_EQ(R(log_.back()),
                  InstallerUtil::FormatString("Failed to delete R/stuck.  (%d attempt(s) in %dms)", attempts,
                                              int(lastAttemptAt)));
    }
}

TEST_F(ConflictCommit, ElevationAnswersWhenAFolderCannotBeMade) {
    struct Case {
        ElevationResult answer;
        bool result;
        int32_t severity;
        int32_t errorCode;
        bool halted;
    };
    // Declining stops the whole install with a halt request, disabled elevation is an ordinary
    // error without a halt, and a completed request counts as if the folder had been made
    // directly.
    const Case cases[] = {
        {ElevationResult::Declined, false, kSeverityHalted, 2160, true},
        {ElevationResult::Disabled, false, kSeverityError, 2601, false},
        {ElevationResult::Done, true, kSeverityOk, 0, false},
    };
    for (const Case& c : cases) {
        // The rows share host, messages, manager and disk. Without this clearing, the halt or
        // error code of one row would be read as the result of the next, and a remaining e.temp
        // would block the creation, since an existing working object is not taken over.
        GetInstallerHost().Reset();
        GetInstallerMessages().SetErrorMessage(0, "");
        manager_.Clear();
        manager_.AddRoot(dir_.Path(), false);
        F::RemoveDirectoryAndContents(Posix("e.temp").c_str(), true);
        statuses_.clear();
        ASSERT_EQ(manager_.AddFolder(1, Key("e"), normal_, Replace(), false).Severity(), 0);
        ElevationRecorder elevation(c.answer);
        FaultLayer faults;
        faults.Refuse(F::SlotCreateDirectory, "/e.temp");
        EXPECT_EQ(manager_.CreateAll(statuses_), c.result);
        const int32_t severity = statuses_.empty() ? 0 : statuses_.back().Severity();
        EXPECT_EQ(severity, c.severity);
        if (c.errorCode) {
            EXPECT_EQ(GetInstallerMessages().GetErrorCode(), c.errorCode);
        }
        EXPECT_EQ(GetInstallerHost().IsHaltRequested(), c.halted);
        // The install folder is made known before the first command.
        ASSERT_EQ(elevation.commands.size(), 2u);
        EXPECT_EQ(elevation.commands[0], "register " + dir_.Path());
        EXPECT_EQ(R(elevation.commands[1]), "create_folder R/e.temp");
        // The journal may mark the folder as created in pass 1 only if the request succeeded.
        EXPECT_EQ(manager_.Objects().at(Key("e")).passes[1].created, c.result);
    }
}

TEST_F(ConflictCommit, UndoDeletesOnlyWhatItCreated) {
    WriteFile(Posix("mine.txt"), "user");
    WriteFile(Posix("arch.pak.writeCacheBackup"), "backup");
    AddFile("d/one.dat");
    AddFile("mine.txt");
    // From here on the backup counts as the install's own file, so the undo deletes it along with
    // the working objects.
    manager_.SetWriteCacheBackup(Posix("arch.pak.writeCacheBackup"));
    ASSERT_TRUE(manager_.CreateAll(statuses_));
    // Something made in the working folder belongs to the install and goes with it.
    Execute("d/one.dat", "x");
    manager_.UncreateAll(statuses_);
    EXPECT_TRUE(statuses_.empty()) << testing::PrintToString(Messages());
    EXPECT_FALSE(Exists("d.temp"));
    EXPECT_FALSE(Exists("mine.txt.temp"));
    EXPECT_FALSE(Exists("arch.pak.writeCacheBackup"));
    EXPECT_EQ(ReadFile(Posix("mine.txt")), "user");
    // A second undo has nothing left and reports nothing.
    manager_.UncreateAll(statuses_);
    EXPECT_TRUE(statuses_.empty());
}

TEST_F(ConflictCommit, WorkingObjectThatAppearedIsNeverAdopted) {
    AddFile("w/f.dat");
    // The working name was free when the file was registered and is taken by the time of
    // CreateAll. Adopting the folder would make it look like the install's own, and the undo would
    // then delete the foreign file in it.
    ASSERT_EQ(::mkdir(Posix("w.temp").c_str(), 0755), 0);
    WriteFile(Posix("w.temp/theirs"), "theirs");
    EXPECT_FALSE(manager_.CreateAll(statuses_));
    ASSERT_EQ(statuses_.size(), 1u);
    EXPECT_NE(statuses_[0].Message().find("already there"), std::string::npos);
    manager_.UncreateAll(statuses_);
    EXPECT_EQ(ReadFile(Posix("w.temp/theirs")), "theirs");
}

TEST_F(ConflictCommit, FolderModes) {
    // For AddFolder the last argument asks for a folder open to everybody, unlike in AddFile,
    // where it marks the object as optional. It applies to "inner" alone; the parent "open" is
    // made implicitly.
    ASSERT_EQ(manager_.AddFolder(1, Key("open/inner"), normal_, Replace(), true).Severity(), 0);
    ASSERT_EQ(manager_.AddFolder(1, Key("plain"), normal_, Replace(), false).Severity(), 0);
    ASSERT_TRUE(manager_.CreateAll(statuses_));
    ASSERT_TRUE(manager_.ResolveConflicts(statuses_));
    struct stat st;
    ASSERT_EQ(::stat(Posix("open/inner").c_str(), &st), 0);
    // An ordinary mask such as 022 would reduce a plain creation to 0755, so the full 0777 has to
    // survive the mask.
    EXPECT_EQ(st.st_mode & 0777, 0777u);
    ASSERT_EQ(::stat(Posix("open").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0777, 0777u) << "the parent stays ordinary";
    ASSERT_EQ(::stat(Posix("plain").c_str(), &st), 0);
    // Only the write bit for others is checked, because the remaining bits depend on the mask the
    // tests are run with.
    EXPECT_NE(st.st_mode & 0002, 0002u);
}

TEST_F(ConflictCommit, ReplaceRemovesEverySpelling) {
    ASSERT_EQ(::mkdir(Posix("c").c_str(), 0755), 0);
    WriteFile(Posix("c/a.txt"), "1");
    // On a case-sensitive volume these are two files whose names differ in case alone. Replacing
    // the folder has to remove both; handling them as one name would leave the other behind.
    WriteFile(Posix("c/A.txt"), "2");
    const InstallerStatus s = manager_.AddFolder(1, Key("c"), normal_, Replace(), false);
    ASSERT_LE(s.Severity(), kSeverityWarning) << s.Message();
    ASSERT_TRUE(manager_.CreateAll(statuses_));
    ASSERT_TRUE(manager_.ResolveConflicts(statuses_)) << testing::PrintToString(Messages());
    EXPECT_TRUE(statuses_.empty()) << testing::PrintToString(Messages());
    EXPECT_FALSE(Exists("c/a.txt"));
    EXPECT_FALSE(Exists("c/A.txt"));
    EXPECT_TRUE(Exists("c"));
}

TEST_F(ConflictCommit, ReportChangesAndCollections) {
    // SetUp emptied the table, so the texts of the report are given here; the path goes in at %s.
    GetInstallerLocalization().Set("InstalledFolder%s", "Installed folder %s");
    GetInstallerLocalization().Set("InstalledFile%s", "Installed file %s");
    GetInstallerLocalization().Set("DeletedFile%s", "Deleted file %s");
    GetInstallerLocalization().Set("DeletedFolder%s", "Deleted folder %s");
    WriteFile(Posix("replaced.dat"), "old");
    WriteFile(Posix("gone.dat"), "old");
    ASSERT_EQ(::mkdir(Posix("oldfolder").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Posix("declared").c_str(), 0755), 0);
    AddFile("added/new.dat");
    AddFile("replaced.dat");
    ASSERT_EQ(manager_.DeleteFile(1, Key("gone.dat")).Severity(), 0);
    ASSERT_EQ(manager_.DeleteFolder(1, Key("oldfolder")).Severity(), 0);
    // Overlaying keeps the existing folder, yet it is still reported as installed, because the
    // install declares it.
    ConflictResolution overlay;
    overlay.strategy = ConflictResolution::kOverlayFolders;
    ASSERT_EQ(manager_.AddFolder(1, Key("declared"), normal_, overlay, false).Severity(), 0);
    // Created in pass 1 and removed in pass 2: in no collection.
    AddFile("brief.dat");
    ASSERT_EQ(manager_.DeleteFile(2, Key("brief.dat")).Severity(), 0);
    ASSERT_TRUE(manager_.CreateAll(statuses_));
    ASSERT_TRUE(manager_.ResolveConflicts(statuses_)) << testing::PrintToString(Messages());
    manager_.ReportChanges();
    std::vector<std::string> lines;
    for (const std::string& l : log_) lines.push_back(R(l));
    // The groups come in the order installed folders, installed files, deleted files, deleted
    // folders, sorted by path in the groups with several lines. A replaced file appears once, as
    // installed, and not as deleted. Comparing the whole log also shows that creation and commit
    // wrote no lines of their own in this run.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Installed folder R/added", "Installed folder R/declared",
                                        "Installed file R/added/new.dat", "Installed file R/replaced.dat",
                                        "Deleted file R/gone.dat", "Deleted folder R/oldfolder"}));
    EXPECT_FALSE(Exists("brief.dat"));
    EXPECT_FALSE(Exists("gone.dat"));
    EXPECT_FALSE(Exists("oldfolder"));
}

}  // namespace
