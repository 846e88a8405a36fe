/*
 * Checks how the conflict journal plans file and folder changes, using real temporary folders as
 * the disk it looks at. The fixture gives each test a journal with one root folder; the tests then
 * send it adds and deletes with a pass number and read back the status, the kind or path of an
 * object in a pass, or the whole dump. The changes are only planned, so the disk keeps what a test
 * put there, and a test can clear the journal and start again on the same contents. Localization,
 * random numbers and product data are global, so tests set them to a known state before relying on
 * them.
 */
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManagerTestSupport.h"

namespace {

using installer_test::TempDir;
using installer_test::WriteFile;

ConflictResolution Resolution(const char* text) {
    ConflictResolution r;
    r.Parse(text);
    return r;
}

// Reduces runs of blanks to one and drops those at both ends, so expected lines need not copy the
// dump's padded key column or the gaps left by empty flags. "  ==== PASS 1 ====" becomes "====
// PASS 1 ====".
std::string Collapse(const std::string& line) {
    std::string out;
    for (char c : line)
        if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// base_ and root_ name the same folder in slash and in backslash form and must change together,
// which is why tests switch folders through UseFolder.
class ConflictJournal : public ::testing::Test {
protected:
    void SetUp() override {
        // The table outlives a test, and RefusalsBeforeAnyChange puts an entry into it; the
        // expected texts with names in angle brackets need it cleared.
        GetInstallerLocalization().Clear();
        // A fixed seed makes any random part of a working name the same in every run.
        SeedInstallerRandom(7);
        UseFolder(dir_.Path());
    }

    // Tests also call this halfway through to forget all planned changes. The files on disk stay,
    // so the next operation meets them afresh.
    void UseFolder(const std::string& folder) {
        base_ = folder;
        root_ = InstallerUtil::ToInstallerPath(folder);
        manager_.Clear();
        manager_.AddRoot(folder, false);
    }
    // For messages, which carry disk paths. Dump lines carry keys, so DumpLines replaces root_
    // instead.
    std::string R(const std::string& text) const { return InstallerUtil::ReplaceAll(text, base_, "R"); }

    // "R" stands for the test folder in both forms.
    std::string Key(const std::string& relative) const {
        // An empty name gives the root folder itself without a trailing backslash. The relative
        // part must already be in backslash form.
        return root_ + (relative.empty() ? "" : "\\" + relative);
    }
    std::string Posix(const std::string& relative) const { return base_ + "/" + relative; }
    void MakeFolder(const std::string& relative) {
        // A failed ASSERT leaves only this helper, and the calling test runs on.
        // DepthOfTheContentsSearch relies on one call making a whole chain of missing folders.
        ASSERT_TRUE(Vexmoor::File::CreateDirectory(Posix(relative).c_str(), true, false));
    }

    // The dump's lines for objects inside the test folder, blanks collapsed,
    // the folder's key written as "R".
    std::vector<std::string> DumpLines() const {
        std::vector<std::string> lines;
        std::istringstream in(manager_.KnownObjectsText());
        for (std::string line; std::getline(in, line);) {
            if (line.find("==== PASS") != std::string::npos) {
                lines.push_back(Collapse(line));
                continue;
            }
            // The backslash after the root matters: it drops the root's own line, whose key is
            // followed by blanks, and any neighbour whose name merely begins the same way.
            if (line.rfind(root_ + "\\", 0) != 0) continue;
            // Replaces the root in the key and in the working path alike, so expected lines do not
            // depend on the temporary folder's name.
            std::string text = InstallerUtil::ReplaceAll(Collapse(line), root_, "R");
            lines.push_back(text);
        }
        return lines;
    }

    TempDir dir_;
    std::string base_;
    std::string root_;
    ConflictManager manager_;
    // Default settings, which the dump shows with no uninstall word; the expected lines count on
    // that.
    UninstallInfo normal_;
};

// One journal script: operations with the severity and message each gives,
// then the whole dump of the test folder.
struct Step {
    const char* op;  // file, optional, folder, delfile, delfolder
    int32_t pass;
    // Written in slash form; the test converts it to a key before use.
    const char* path;
    // Read for adds only; the two delete operations take no resolution.
    const char* conflict;
    // 0 is success, 2 a warning and 3 an error.
    int32_t severity;
    const char* message;  // "" to skip the check
};

struct Script {
    const char* name;
    // Made in the order listed, so a folder stands before its contents.
    std::vector<const char*> onDisk;  // "dir/" for folders
    std::vector<Step> steps;
    // Must match the complete dump below the test folder, so an object the journal took in
    // unexpectedly fails the script too.
    std::vector<const char*> dump;
};

TEST_F(ConflictJournal, ScriptsAgainstTheDump) {
    // Each new part of a path gets its own ".temp": a/b/f.dat with nothing on disk is planned as
    // a.temp\b.temp\f.dat.temp, and the dump shows this for all three objects. An object that
    // stays or is removed keeps its plain name as the working path. Pass 0 shows what was found on
    // disk, even for objects first met in a later pass.
    const Script scripts[] = {
        {"missing folders become working folders",
         {},
         {{"file", 1, "a/b/f.dat", "replace", 0, ""}},
         {"==== PASS 0 ====", "R\\a : .. nothingIsHere (working path = R\\a)",
          "R\\a\\b : .. nothingIsHere (working path = R\\a\\b)",
          "R\\a\\b\\f.dat : .. nothingIsHere (working path = R\\a\\b\\f.dat)",
          "==== PASS 1 ====", "R\\a : .. folderWillBeCreated (working path = R\\a.temp)",
          "R\\a\\b : .. folderWillBeCreated (working path = R\\a.temp\\b.temp)",
          "R\\a\\b\\f.dat : .. fileWillBeCreated (working path = R\\a.temp\\b.temp\\f.dat.temp)"}},
        {"another letter case is the same object",
         {},
         {{"optional", 1, "F.dat", "replace", 0, ""}, {"optional", 1, "f.DAT", "replace", 0, ""}},
         {"==== PASS 0 ====", "R\\F.dat : .. nothingIsHere optional (working path = R\\F.dat)",
          "==== PASS 1 ====", "R\\F.dat : .. fileWillBeCreated optional (working path = R\\F.dat.temp)"}},
        {"delete then add in one pass replaces",
         {"f.dat"},
         {{"delfile", 1, "f.dat", "", 0, ""}, {"file", 1, "f.dat", "replace", 0, ""}},
         {"==== PASS 0 ====", "R\\f.dat : .. fileIsHere (working path = R\\f.dat)",
          "==== PASS 1 ====", "R\\f.dat : .. fileWillBeReplacedByFile (working path = R\\f.dat.temp)"}},
        {"add then delete in one pass is refused",
         {},
         {{"file", 1, "g.dat", "replace", 0, ""},
          {"delfile", 1, "g.dat", "", 3,
           "File \"R/g.dat\" is being created and deleted in the same pass. <ContactTechSupport> "
           "(ConflictManager::DeleteFile)"}},
         {"==== PASS 0 ====", "R\\g.dat : .. nothingIsHere (working path = R\\g.dat)",
          "==== PASS 1 ====", "R\\g.dat : .. fileWillBeCreated (working path = R\\g.dat.temp)"}},
        {"deleted in pass 1, added again in pass 2",
         {"h.dat"},
         {{"delfile", 1, "h.dat", "", 0, ""}, {"file", 2, "h.dat", "replace", 0, ""}},
         {"==== PASS 0 ====", "R\\h.dat : .. fileIsHere (working path = R\\h.dat)",
          "==== PASS 1 ====", "R\\h.dat : .. fileWillBeRemoved (working path = R\\h.dat)",
          "==== PASS 2 ====", "R\\h.dat : .. fileWillBeCreated (working path = R\\h.dat.temp)"}},
        {"missing file warns, a folder there is an error",
         {"d/"},
         {{"delfile", 1, "none.dat", "", 2,
           "<RequiredFileR/none.datMissing> (ConflictManager::DeleteFile/missing)"},
          {"delfile", 1, "d", "", 3, "<RequiredFileR/dMissing> (ConflictManager::DeleteFile/folder)"}},
         {"==== PASS 0 ====", "R\\d : .. folderIsHere optional (working path = R\\d)",
          "R\\none.dat : .. nothingIsHere optional (working path = R\\none.dat)",
          "==== PASS 1 ====", "R\\d : .. folderIsHere optional (working path = R\\d)",
          "R\\none.dat : .. nothingIsHere optional (working path = R\\none.dat)"}},
        {"replace on a folder marks its contents",
         {"k/", "k/one.txt", "k/sub/", "k/sub/two.txt"},
         {{"folder", 1, "k", "replace", 2, "<FolderR/kAlreadyExists> <FolderContentsWillBeErased>"}},
         {"==== PASS 0 ====", "R\\k : .. folderIsHere (working path = R\\k)",
          "R\\k\\one.txt : .. fileIsHere optional (working path = R\\k\\one.txt)",
          "R\\k\\sub : .. folderIsHere optional (working path = R\\k\\sub)",
          "R\\k\\sub\\two.txt : .. fileIsHere optional (working path = R\\k\\sub\\two.txt)",
          "==== PASS 1 ====", "R\\k : .. folderIsHere (working path = R\\k)",
          "R\\k\\one.txt : .. fileWillBeRemoved optional (working path = R\\k\\one.txt)",
          "R\\k\\sub : .. folderWillBeRemoved optional (working path = R\\k\\sub)",
          "R\\k\\sub\\two.txt : .. fileWillBeRemoved optional (working path = R\\k\\sub\\two.txt)"}},
        {"a file where a folder is wanted",
         {"x.dat"},
         {{"file", 1, "x.dat/inner", "replace", 3,
           "<CouldntCreateFolderR/x.dat> <Filex.datAlreadyExists> (ConflictManager::CreateFoldersForPath)"}},
         {"==== PASS 0 ====", "R\\x.dat : .. fileIsHere optional (working path = R\\x.dat)",
          "==== PASS 1 ====", "R\\x.dat : .. fileIsHere optional (working path = R\\x.dat)"}},
        {"a folder where a file is wanted",
         {"y/"},
         {{"file", 1, "y", "replace", 3,
           "<CouldntCreateFileR/y> <FolderyAlreadyExists> (ConflictManager::AddFile)"}},
         {"==== PASS 0 ====", "R\\y : .. folderIsHere (working path = R\\y)",
          "==== PASS 1 ====", "R\\y : .. folderIsHere (working path = R\\y)"}},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        // A new folder and a cleared journal for each script, so neither files nor planned changes
        // reach the next one.
        TempDir fresh;
        UseFolder(fresh.Path());
        for (const char* item : script.onDisk) {
            std::string p = item;
            if (p.back() == '/')
                MakeFolder(p.substr(0, p.size() - 1));
            else
                WriteFile(Posix(p), "old");
        }
        for (const Step& step : script.steps) {
            const std::string op = step.op;
            const std::string key = Key(InstallerUtil::ToInstallerPath(step.path));
            InstallerStatus s;
            // Both words call AddFile and differ only in its last argument, which sets the
            // optional flag seen in the dump.
            if (op == "file" || op == "optional")
                s = manager_.AddFile(step.pass, key, normal_, Resolution(step.conflict), op == "optional");
            else if (op == "folder")
                s = manager_.AddFolder(step.pass, key, normal_, Resolution(step.conflict), false);
            else if (op == "delfile")
                s = manager_.DeleteFile(step.pass, key);
            else
                s = manager_.DeleteFolder(step.pass, key);
            // EXPECT and not ASSERT, so that after a wrong step the remaining steps and the dump
            // are still compared.
            EXPECT_EQ(s.Severity(), step.severity) << step.op << " " << step.path << ": " << s.Message();
            if (*step.message) {
                EXPECT_EQ(R(s.Message()), step.message) << step.path;
            }
        }
        const std::vector<std::string> expected(script.dump.begin(), script.dump.end());
        EXPECT_EQ(DumpLines(), expected);
    }
}

// With x.temp occupied, the journal has to put a random number into the working name. The test
// draws the number first, then seeds again with the same value so the journal's first draw repeats
// it; one more draw inside the journal before that would break the match.
TEST_F(ConflictJournal, TakenWorkingNameGetsARandomPart) {
    WriteFile(Posix("x.temp"), "someone's");
    SeedInstallerRandom(99);
    const uint32_t expected = InstallerRandom();
    SeedInstallerRandom(99);
    ASSERT_EQ(manager_.AddFile(1, Key("x"), normal_, Resolution("replace"), false).Severity(), 0);
    EXPECT_EQ(manager_.GetCurrentPath(1, Key("x")),
              Key(InstallerUtil::FormatString("x.%08x.temp", expected)));
    // The path before pass 1 is still the plain name, since the working name belongs to the pass
    // that creates the file.
    EXPECT_EQ(manager_.GetPreviousPath(1, Key("x")), Key("x"));
}

TEST_F(ConflictJournal, WorkingPathLimit) {
    // The working path is the key plus ".temp".
    for (const size_t length : {size_t(1023), size_t(1024)}) {
        // R\<200 d>.temp\<name>.temp
        const std::string folder(200, 'd');
        // The subtracted parts are a separator, the folder with its ".temp" (205), another
        // separator and the file's ".temp" (5), 212 in all. With a root of 30 characters and a
        // length of 1023 the name gets 781, and 30 + 212 + 781 is 1023 again.
        const std::string name(length - root_.size() - 1 - 205 - 1 - 5, 'n');
        UseFolder(dir_.Path());
        const InstallerStatus s =
            manager_.AddFile(1, Key(folder + "\\" + name), normal_, Resolution("replace"), false);
        // Checked for the refused path as well, which proves that the two cases lie exactly on
        // either side of the limit.
        EXPECT_EQ(manager_.GetCurrentPath(1, Key(folder + "\\" + name)).size(), length);
        if (length == 1023) {
            EXPECT_EQ(s.Severity(), 0) << s.Message();
        } else {
            EXPECT_EQ(s.Message(), "<PathTooLong>");
        }
    }
}

TEST_F(ConflictJournal, RefusalsBeforeAnyChange) {
    GetInstallerLocalization().Set("ContactTechSupport", "");
    struct Case {
        int32_t pass;
        std::string path;
        const char* message;
    };
    // Pass 0 is refused because it holds the starting state. The third path begins inside the
    // root, but its second ".." climbs out of it.
    const Case cases[] = {
        {0, Key("f"), "File operations must be wrapped inside a <pass> block. (ConflictManager::AddFile)"},
        {1, "relative\\f", "<Filerelative/fNotFound>"},
        {1, Key("a\\..\\..\\etc\\f"), "goes up a folder"},
        {1, "\\etc\\passwd", "is outside the folders of this install"},
        {1, "\\", "is outside the folders of this install"},
    };
    for (const Case& c : cases) {
        // The file is added as optional to show that this does not soften a refusal. Messages are
        // searched for a part, since some of them also contain the path.
        const InstallerStatus s = manager_.AddFile(c.pass, c.path, normal_, Resolution("replace"), true);
        EXPECT_EQ(s.Severity(), kSeverityError) << c.path;
        EXPECT_NE(s.Message().find(c.message), std::string::npos) << s.Message();
    }
    // Nothing was journaled for the refused paths.
    EXPECT_EQ(manager_.Objects().count("\\etc\\passwd"), 0u);
}

// Covers two kinds of protected folder: a root added with true, and the folder HOME names. HOME
// changes only after the manager has been built and given its root, so its value at the time of
// the operation has to count.
TEST_F(ConflictJournal, ProtectedFoldersAreNeverEmptied) {
    MakeFolder("loc");
    WriteFile(Posix("loc/keep.txt"), "mine");
    manager_.AddRoot(Posix("loc"), true);
    const std::string home = dir_.Path() + "/home";
    MakeFolder("home");
    const char* oldHome = std::getenv("HOME");
    // Copied into a string because the pointer from getenv may no longer hold after setenv.
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", home.c_str(), 1);
    // Deleting the folder and adding it with "replace" would both empty it, so both must be
    // refused.
    for (const std::string& folder : {Key("loc"), Key("home")}) {
        EXPECT_EQ(manager_.DeleteFolder(1, folder).Severity(), kSeverityError) << folder;
        EXPECT_EQ(manager_.AddFolder(1, folder, normal_, Resolution("replace"), false).Severity(),
                  kSeverityError);
    }
    // The refused operations must not have marked the contents for removal either.
    EXPECT_EQ(manager_.GetKindAfterPass(1, Key("loc\\keep.txt")), ConflictManager::kFile);
    // Inside a location folder the ordinary rules hold.
    MakeFolder("loc/sub");
    // Protection covers the location folder itself and does not extend to the folders below it.
    EXPECT_EQ(manager_.DeleteFolder(1, Key("loc\\sub")).Severity(), 0);
    ::setenv("HOME", savedHome.c_str(), 1);
}

// The chain runs from d through l1 to l14, so bottom.txt lies 15 levels below d and is the deepest
// file accepted. A folder at that same level is refused, as its contents would lie deeper still.
TEST_F(ConflictJournal, DepthOfTheContentsSearch) {
    std::string deep = "d";
    for (int level = 1; level <= 14; ++level) deep += "/l" + std::to_string(level);
    MakeFolder(deep);
    WriteFile(Posix(deep + "/bottom.txt"), "x");
    // Files 15 levels down are found and marked.
    ASSERT_EQ(manager_.DeleteFolder(1, Key("d")).Severity(), 0);
    EXPECT_EQ(manager_.GetKindAfterPass(1, Key(InstallerUtil::ToInstallerPath(deep + "/bottom.txt"))), 0);
    // A folder 15 levels down is too deep.
    UseFolder(dir_.Path());
    // The first deletion was only planned, so the chain is still on disk and needs just one more
    // folder.
    MakeFolder(deep + "/l15");
    const InstallerStatus s = manager_.DeleteFolder(1, Key("d"));
    EXPECT_EQ(s.Severity(), kSeverityError);
    EXPECT_NE(s.Message().find("(ConflictManager::FindObjectsRecursive/too deep)"), std::string::npos);
}

TEST_F(ConflictJournal, PhantomFileAndFolderChecks) {
    MakeFolder("p");
    // This question makes the journal record the file as absent. Without it, the search would meet
    // late.txt for the first time and simply mark it for removal.
    ASSERT_EQ(manager_.GetKindBeforePass(1, Key("p\\late.txt")), 0);  // seen as absent first
    WriteFile(Posix("p/late.txt"), "x");
    const InstallerStatus s = manager_.DeleteFolder(1, Key("p"));
    EXPECT_NE(s.Message().find("(ConflictManager::FindObjectsRecursive/phantom file)"), std::string::npos)
        << s.Message();
}

TEST_F(ConflictJournal, CheckFolderEmptyAndLaterPasses) {
    MakeFolder("e");
    WriteFile(Posix("e/one"), "1");
    // Starts as the opposite of the expected answer, so a call that leaves it untouched fails the
    // test.
    bool empty = true;
    ASSERT_EQ(manager_.CheckFolderEmpty(1, Key("e"), &empty).Severity(), 0);
    EXPECT_FALSE(empty);
    ASSERT_EQ(manager_.DeleteFile(1, Key("e\\one")).Severity(), 0);
    ASSERT_EQ(manager_.CheckFolderEmpty(1, Key("e"), &empty).Severity(), 0);
    // The file is still on disk; the folder counts as empty because the journal plans to remove
    // its only content in this pass.
    EXPECT_TRUE(empty);
    // Only passes after the given one count: the deletion in pass 1 is later than pass 0 but not
    // later than pass 1.
    EXPECT_TRUE(manager_.ChangesInLaterPass(0, Key("e\\one")));
    EXPECT_FALSE(manager_.ChangesInLaterPass(1, Key("e\\one")));
    EXPECT_EQ(manager_.GetLastPass(), 1);
}

TEST_F(ConflictJournal, StrategiesForAnExistingFolder) {
    GetInstallerProductData().Clear();
    // The product name appears in the message expected for "already_installed".
    GetInstallerProductData().Set("DisplayProductName", "Game");
    MakeFolder("s");
    WriteFile(Posix("s/inside"), "x");
    struct Case {
        const char* conflict;
        int32_t severity;
        const char* message;
        // Kind of s\inside after the pass: 1 is a file, 0 is nothing. Of the four strategies only
        // "replace" plans to clear the folder.
        int32_t insideAfter;
    };
    const Case cases[] = {
        {"already_installed", 3, "<GameAlreadyInstalled>", 1},
        {"warn", 2, "<FolderR/sAlreadyExists>", 1},
        {"overlay_folders", 0, "", 1},
        {"replace", 2, "<FolderR/sAlreadyExists> <FolderContentsWillBeErased>", 0},
    };
    for (const Case& c : cases) {
        // Clears the plan of the previous strategy, so each one meets the folder with its file and
        // the order of the cases does not matter.
        UseFolder(dir_.Path());
        const InstallerStatus s = manager_.AddFolder(1, Key("s"), normal_, Resolution(c.conflict), false);
        EXPECT_EQ(s.Severity(), c.severity) << c.conflict;
        EXPECT_EQ(R(s.Message()), c.message) << c.conflict;
        EXPECT_EQ(manager_.GetKindAfterPass(1, Key("s\\inside")), c.insideAfter) << c.conflict;
    }
}

// A name with no leading backslash comes back unchanged, without ".temp", in pass 0 and in pass 1.
// Asking for a path is thus more lenient than AddFile, which refuses such a name.
TEST_F(ConflictJournal, RelativeNamesWithoutAFolder) {
    // The disk-space stage asks for archive paths before any target folder is set.
    EXPECT_EQ(manager_.GetCurrentPath(0, "Data"), "Data");
    EXPECT_EQ(manager_.GetCurrentPath(1, "Data\\common.pkv"), "Data\\common.pkv");
}

}  // namespace
