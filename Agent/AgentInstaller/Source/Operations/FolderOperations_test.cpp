/*
 * Tests the delete and create-folder operations, and the log file entry made by FinishInstall,
 * against a real temporary folder. The operations and the tests meet in global singletons: the
 * installer state supplies the target folder and current pass, and the conflict manager journals
 * what a pass will do. Checks therefore need the state, the root and the pass set up first. Mostly
 * ConflictCheck is run and its status or the journal is inspected, with nothing changed on disk;
 * one test goes on to CreateAll and ResolveConflicts and looks at the folders made.
 */
#include "Agent/AgentInstaller/Source/Operations/FolderOperations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"
#include "Agent/AgentInstaller/Source/Operations/StructureOperations.h"

namespace {

using installer_test::TempDir;
using installer_test::WriteFile;

// Gives each test an empty journal rooted at its own temporary folder. The singletons outlive a
// test, so both ends of the fixture reset them; a leftover root or pass would change the next
// test's results.
class FolderOperations : public ::testing::Test {
protected:
    void SetUp() override {
        // With no translations loaded, a message token comes out as its bare name in angle
        // brackets, which is what the "<GameAlreadyInstalled>" check below relies on.
        GetInstallerLocalization().Clear();
        GetInstallerProductData().Clear();
        GetInstallerProductData().Set("DisplayProductName", "Game");
        GetConflictManager().Clear();
        GetConflictManager().AddRoot(dir_.Path(), false);
        // Tests give paths relative to this folder, such as "there.dat", while dir_.File builds
        // the full path for the same file on disk.
        GetInstallerState().targetPath = dir_.Path() + "/";
        // Pass 1 is the pass the tests later ask about through GetKindAfterPass(1, ...).
        GetInstallerState().currentPass = 1;
    }
    void TearDown() override {
        GetConflictManager().Clear();
        GetInstallerState().targetPath.clear();
        GetInstallerState().currentPass = 0;
    }

    // Creates the operation from "name", "value" pairs; the creation status in *created.
    template <class T>
    std::unique_ptr<T> Make(std::vector<const char*> attributes, InstallerStatus* created = nullptr) {
        // The attribute list carries no length, so the null pointer marks its end for the parser.
        attributes.push_back(nullptr);
        FileOperation* op = nullptr;
        const InstallerStatus s = T::Create(&op, attributes.data());
        if (created) *created = s;
        // The operation is handed over even when Create reports an error, so a test can still
        // inspect what a refused attribute left behind. The pointer owns it from here on.
        return std::unique_ptr<T>(static_cast<T*>(op));
    }

    TempDir dir_;
};

TEST_F(FolderOperations, DeleteTypesAndTheirRefusals) {
    InstallerStatus created;
    // Type names are case-sensitive: "File" is refused while "file" is accepted below, and the
    // refused value leaves the operation a plain file delete.
    auto capital = Make<DeleteFile>({"type", "File", "path", "x"}, &created);
    EXPECT_EQ(created.Severity(), kSeverityError);
    EXPECT_EQ(created.Message(), "Unrecognized delete type \"File\". (DeleteFile::SetType)");
    EXPECT_EQ(capital->type, DeleteFile::kFile);
    EXPECT_EQ(Make<DeleteFile>({"type", "file"})->Validate().Severity(), kSeverityError)
        << "a file needs a path";
    // A folder delete without a path passes validation, unlike a file delete.
    EXPECT_EQ(Make<DeleteFile>({"type", "folder"})->Validate().Severity(), kSeverityOk);

    // A plain "folder" delete needs an empty folder. One remaining file gives error 103, and
    // "optional" turns the same case into success.
    ASSERT_EQ(::mkdir(dir_.File("full").c_str(), 0755), 0);
    WriteFile(dir_.File("full/keep.txt"), "x");
    const InstallerStatus notEmpty = Make<DeleteFile>({"type", "folder", "path", "full"})->ConflictCheck();
    EXPECT_EQ(notEmpty.Severity(), kSeverityError);
    EXPECT_EQ(notEmpty.Code(), 103);
    EXPECT_NE(notEmpty.Message().find("(DeleteFile::ConflictCheck/not empty)"), std::string::npos);
    EXPECT_EQ(
        Make<DeleteFile>({"type", "folder", "path", "full", "optional", "1"})->ConflictCheck().Severity(),
        kSeverityOk);

    WriteFile(dir_.File("there.dat"), "x");
    // The "warning" text is the message reported when the file exists. With the file absent and
    // the delete optional, nothing is reported, not even that text.
    const InstallerStatus warned =
        Make<DeleteFile>({"path", "there.dat", "warning", "Careful"})->ConflictCheck();
    EXPECT_EQ(warned.Severity(), kSeverityWarning);
    EXPECT_EQ(warned.Message(), "Careful");
    const InstallerStatus skipped =
        Make<DeleteFile>({"path", "absent.dat", "warning", "Careful", "optional", "1"})->ConflictCheck();
    EXPECT_EQ(skipped.Severity(), kSeverityOk);
    EXPECT_EQ(skipped.Message(), "");
}

// A recursive delete of the scope's own root would empty the install folder: it is refused, however
// the path is written; a folder inside it is still deleted.
TEST_F(FolderOperations, ARecursiveDeleteOfTheScopeRootIsRefused) {
    ASSERT_EQ(::mkdir(dir_.File("Data").c_str(), 0755), 0);
    WriteFile(dir_.File("Data/keep.txt"), "x");
    WriteFile(dir_.File("game.bin"), "x");
    // The refused spellings all lead back to the root: an empty path, a dot, and "Data" followed
    // by a parent step, with either separator and with or without a trailing one.
    struct Case {
        const char* path;
        bool refused;
    } cases[] = {{"", true}, {".", true}, {"Data\\..", true}, {"Data/../", true}, {"Data", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A fresh journal for each case keeps one case's recorded deletions from affecting the
        // next.
        GetConflictManager().Clear();
        GetConflictManager().AddRoot(dir_.Path(), false);
        const InstallerStatus s =
            Make<DeleteFile>({"type", "recursive_folder", "path", c.path})->ConflictCheck();
        if (c.refused) {
            EXPECT_EQ(s.Severity(), kSeverityError);
            EXPECT_EQ(s.Code(), 103);
            EXPECT_NE(s.Message().find("(DeleteFile::ConflictCheck/scope root)"), std::string::npos)
                << s.Message();
            // A refusal must also leave no trace in the journal: game.bin still counts as a file
            // after the pass.
            EXPECT_EQ(GetConflictManager().GetKindAfterPass(1, dir_.File("game.bin")),
                      ConflictManager::kFile);
        } else {
            EXPECT_EQ(s.Severity(), kSeverityOk) << s.Message();
            // Kind 0 means that nothing is at the path once the pass is done. The folder goes
            // although it holds keep.txt, because this delete is recursive.
            EXPECT_EQ(GetConflictManager().GetKindAfterPass(1, dir_.File("Data")), 0);
        }
    }
}

// ConflictCheck only journals, so f/only.txt stays on disk in both orders. The folder can count as
// empty only if its check reads the journal of the same pass, which makes the order of the two
// checks decide the result.
TEST_F(FolderOperations, FolderDeletionSeesTheSamePass) {
    for (const bool fileFirst : {true, false}) {
        SCOPED_TRACE(fileFirst ? "file deleted first" : "folder deleted first");
        // Each order gets its own folder, root and target path, replacing those that SetUp made.
        TempDir dir;
        GetConflictManager().Clear();
        GetConflictManager().AddRoot(dir.Path(), false);
        GetInstallerState().targetPath = dir.Path() + "/";
        ASSERT_EQ(::mkdir(dir.File("f").c_str(), 0755), 0);
        WriteFile(dir.File("f/only.txt"), "x");
        auto file = Make<DeleteFile>({"path", "f/only.txt"});
        auto folder = Make<DeleteFile>({"type", "folder", "path", "f"});
        if (fileFirst) {
            EXPECT_EQ(file->ConflictCheck().Severity(), kSeverityOk);
            EXPECT_EQ(folder->ConflictCheck().Severity(), kSeverityOk);
            EXPECT_EQ(GetConflictManager().GetKindAfterPass(1, dir.File("f")), 0);
        } else {
            // The file's deletion has not been journaled yet, so the folder is still seen as full
            // and refused with 103.
            EXPECT_EQ(folder->ConflictCheck().Code(), 103);
        }
    }
}

// Covers an existing folder under the "already_installed" conflict rule, the validation of a lone
// "option_message", and the access rights of folders that are really created.
TEST_F(FolderOperations, CreateFolderConflictsAndRights) {
    ASSERT_EQ(::mkdir(dir_.File("old").c_str(), 0755), 0);
    const InstallerStatus refused =
        Make<CreateFolder>({"path", "old", "conflict", "already_installed"})->ConflictCheck();
    EXPECT_EQ(refused.Severity(), kSeverityError);
    EXPECT_EQ(refused.Message(), "<GameAlreadyInstalled>");
    EXPECT_EQ(Make<CreateFolder>({"path", "old", "conflict", "already_installed", "optional", "1"})
                  ->ConflictCheck()
                  .Severity(),
              kSeverityOk);
    EXPECT_EQ(Make<CreateFolder>({"path", "x", "option_message", "m"})->Validate().Severity(),
              kSeverityError);

    auto plain = Make<CreateFolder>({"path", "plain", "grant_everyone", "0"});
    auto open = Make<CreateFolder>({"path", "open", "grant_everyone", "1"});
    ASSERT_EQ(plain->ConflictCheck().Severity(), kSeverityOk);
    ASSERT_EQ(open->ConflictCheck().Severity(), kSeverityOk);
    ConflictManager::StatusList statuses;
    // The checks above only journaled the two folders. CreateAll and then ResolveConflicts,
    // sharing one status list, must both succeed before the folders are looked for on disk.
    ASSERT_TRUE(GetConflictManager().CreateAll(statuses));
    ASSERT_TRUE(GetConflictManager().ResolveConflicts(statuses));
    struct stat st;
    ASSERT_EQ(::stat(dir_.File("plain").c_str(), &st), 0);
    // Only the write bit for others is tested, as the remaining bits may depend on the process
    // umask.
    EXPECT_EQ(st.st_mode & 0002, 0u);
    ASSERT_EQ(::stat(dir_.File("open").c_str(), &st), 0);
    // All nine bits must be set. A plain mkdir under the common umask of 022 would give 0755 and
    // fail here.
    EXPECT_EQ(st.st_mode & 0777, 0777u);
}

}  // namespace

namespace {

// Runs outside the fixture, so it sets up the singletons itself and clears them at the end. Here
// installFolder, not targetPath, names the folder that holds the log.
TEST(FinishInstallLog, TheLogFileIsJournaledAsAnOptionalFile) {
    TempDir dir;
    GetConflictManager().Clear();
    GetConflictManager().AddRoot(dir.Path(), false);
    GetInstallerState().installFolder = dir.Path();
    GetInstallerState().currentPass = 1;
    GetInstallerProductData().Clear();
    FinishInstall finish;
    EXPECT_EQ(finish.ConflictCheck().Severity(), kSeverityOk);
    EXPECT_EQ(GetConflictManager().GetLastPass(), 0) << "no log file name: nothing journaled";
    GetInstallerProductData().Set("LogFileName", "Install Log");
    EXPECT_EQ(finish.ConflictCheck().Severity(), kSeverityOk);
    // Journal keys are in the installer's own path form, so the POSIX path is converted before the
    // lookup. The product data holds "Install Log", and the journaled name has ".html" added.
    const std::string key = InstallerUtil::ToInstallerPath(dir.File("Install Log.html"));
    const auto& objects = GetConflictManager().Objects();
    ASSERT_EQ(objects.count(key), 1u);
    // The index is the pass number, matching currentPass above.
    EXPECT_EQ(objects.at(key).passes[1].state, ConflictManager::fileWillBeCreated);
    EXPECT_TRUE(objects.at(key).optional);
    GetConflictManager().Clear();
    GetInstallerProductData().Clear();
    GetInstallerState().installFolder.clear();
    GetInstallerState().currentPass = 0;
}

}  // namespace
