/*
 * Drives the create and update operations and the main-game repair on real files in a temporary
 * product folder, comparing the resulting text exactly. The fixture prepares the shared journal,
 * installer state and localisation table. A test queues its changes with AddFile, AddFolder and
 * DeleteFile, builds an operation with Make, then hands it to Run, which takes it from validation
 * through the commit. Changes have to be queued before Run, since the journal's creation happens
 * inside it. The repair tests call the repair function directly, except for one that reaches it
 * through an update.
 */
#include "Agent/AgentInstaller/Source/Operations/UninstallData.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "Agent/Util/Regex.h"
#include "System/File/File.h"

namespace {

using installer_test::ReadFile;
using installer_test::TempDir;
using installer_test::WriteFile;

class UninstallData : public script_test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ::mkdir(Game().c_str(), 0755);
        GetConflictManager().AddRoot(Game() + "/", false);
        GetInstallerState().targetPath = InstallerUtil::ToInstallerPath(Game() + "/");
        // The same number as the first argument the helpers below hand to the journal.
        GetInstallerState().currentPass = 1;
        GetInstallerLocalization().Clear();
        // The entry's text equals its key, so the expected validation messages can be spelled out
        // with the key.
        GetInstallerLocalization().Set("ContactTechSupport", "ContactTechSupport");
    }

    std::string Game() const { return dir_.File("Game"); }
    // Names may use either slash: "Data\\a&b.txt" becomes a journal key here and is listed as
    // "G/Data/a&amp;b.txt" in the file.
    std::string Key(const std::string& relative) const {
        return InstallerUtil::ToInstallerPath(Game() + "/" + relative);
    }
    // The file's text with the product folder written as "G".
    std::string Read(const std::string& relative) const {
        return InstallerUtil::ReplaceAll(ReadFile(Game() + "/" + relative), Game(), "G");
    }

    static UninstallInfo Record(int32_t type, const std::string& message = {}) {
        UninstallInfo info;
        info.type = type;
        info.message = message;
        return info;
    }
    void AddFile(const std::string& relative, int32_t type = UninstallInfo::kNormal) {
        ConflictResolution replace;
        replace.strategy = ConflictResolution::kReplace;
        const InstallerStatus s =
            GetConflictManager().AddFile(1, Key(relative), Record(type), replace, false);
        // Warnings pass, here and in the other helpers. A fatal assertion leaves just the helper,
        // so the test body still goes on after a failure.
        ASSERT_LE(s.Severity(), kSeverityWarning) << s.Message();
    }
    void AddFolder(const std::string& relative, const UninstallInfo& record) {
        ConflictResolution replace;
        replace.strategy = ConflictResolution::kReplace;
        const InstallerStatus s = GetConflictManager().AddFolder(1, Key(relative), record, replace, false);
        ASSERT_LE(s.Severity(), kSeverityWarning) << s.Message();
    }
    void DeleteFile(const std::string& relative) {
        const InstallerStatus s = GetConflictManager().DeleteFile(1, Key(relative));
        ASSERT_LE(s.Severity(), kSeverityWarning) << s.Message();
    }

    // Attributes are name and value strings in turn, ended by the null pointer added here. The
    // caller owns the result; the downcast holds because T::Create builds a T.
    template <class T>
    std::unique_ptr<T> Make(std::vector<const char*> attributes) {
        attributes.push_back(nullptr);
        FileOperation* op = nullptr;
        EXPECT_FALSE(T::Create(&op, attributes.data()).IsFailure());
        return std::unique_ptr<T>(static_cast<T*>(op));
    }

    // Conflict check of the operation, the journal's creation, Execute and the commit; Execute's status.
    InstallerStatus Run(FileOperation& op) {
        EXPECT_EQ(op.Validate().Severity(), kSeverityOk);
        // Has to precede CreateAll: this is where the operation journals its own file, which must
        // be known before the journal creates its objects.
        const InstallerStatus checked = op.ConflictCheck();
        EXPECT_LE(checked.Severity(), kSeverityWarning) << checked.Message();
        ConflictManager::StatusList statuses;
        EXPECT_TRUE(GetConflictManager().CreateAll(statuses));
        // Execute writes at the working path, so it sits between the journal's creation and the
        // commit that puts the result in place. Its status is returned unchecked because one test
        // expects a warning.
        const InstallerStatus executed = op.Execute();
        // Must succeed even after a warning from Execute, and takes the statuses CreateAll
        // collected.
        EXPECT_TRUE(GetConflictManager().ResolveConflicts(statuses));
        EXPECT_EQ(op.Postflight().Severity(), kSeverityOk);
        return executed;
    }

    // googletest builds a new fixture for each test, so no test sees another's files.
    TempDir dir_;
};

// Besides escaping, this pins the order of the lines and what is left out: the skip records of
// skipped.dat and Logs give no line, while Uninstall.xml lists itself as deferred, sorted among
// the other files.
TEST_F(UninstallData, NewFileByteForByte) {
    GetInstallerProductData().Set("AddRemoveProgramsKey", "Game & Tools");
    GetInstallerLocalization().Set("Q&A", "<b>");
    AddFolder("Data", Record(UninstallInfo::kRecursive, "Keep \"saves\"?"));
    AddFile("Data\\a&b.txt");
    AddFile("Game.lnk");
    AddFile("skipped.dat", UninstallInfo::kSkip);
    AddFolder("Logs", Record(UninstallInfo::kSkip));
    // Queued lines are XML already and appear unescaped, in this order, just before the root
    // closes.
    GetInstallerState().uninstallEntries = {"<remove_registry_key key=\"K\" value=\"V\" flags=\"1\" />",
                                            "<uninstall_add_remove_programs product=\"Game\" />"};

    auto op = Make<CreateUninstallData>({"path", "Uninstall.xml"});
    ASSERT_EQ(Run(*op).Severity(), kSeverityOk);

    // The expected block is built from the table itself, so it follows the table's order and
    // whatever entries it holds.
    std::string localization;
    for (const auto& [name, value] : GetInstallerLocalization().Working()) {
        std::string n = name, v = value;
        InstallerUtil::XMLEscape(n);
        InstallerUtil::XMLEscape(v);
        localization += InstallerUtil::FormatString("%-49s %s\r\n", n.c_str(), v.c_str());
    }
    // A literal check on the loop above: padding counts the escaped name. "Q&amp;A" has 7
    // characters, so filling to 49 adds 42 spaces, and the format's own space makes 43.
    EXPECT_NE(localization.find("Q&amp;A" + std::string(43, ' ') + "&lt;b&gt;\r\n"), std::string::npos);
    EXPECT_EQ(Read("Uninstall.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "<uninstall product=\"Game &amp; Tools\">\r\n"
              "<localization>\r\n" +
                  localization +
                  "</localization>\r\n"
                  "<uninstall_file path=\"G/Data/a&amp;b.txt\"  />\r\n"
                  "<uninstall_file path=\"G/Game.lnk\"  optional=\"1\" />\r\n"
                  "<uninstall_file path=\"G/Uninstall.xml\" type=\"defer\" />\r\n"
                  "<uninstall_folder path=\"G/Data\" type=\"recursive\" option_message=\"Keep "
                  "&quot;saves&quot;?\" />\r\n"
                  "<remove_registry_key key=\"K\" value=\"V\" flags=\"1\" />\r\n"
                  "<uninstall_add_remove_programs product=\"Game\" />\r\n"
                  "</uninstall>\r\n");
    // The host is given the uninstaller beside the list, not the list's own path.
    EXPECT_EQ(GetInstallerMessages().GetUninstallPath(), Key("Uninstall.exe"));
}

// A missing path does not make Create fail; it is Validate that reports it, with the localised
// support text in the message.
TEST_F(UninstallData, ValidationNeedsAPath) {
    EXPECT_EQ(Make<CreateUninstallData>({})->Validate().Message(),
              "Path not specified. ContactTechSupport (CreateUninstallData::Validate)");
    EXPECT_EQ(Make<UpdateUninstallData>({})->Validate().Message(),
              "Path not specified. ContactTechSupport (UpdateUninstallData::Validate)");
}

// An old file as an earlier install wrote it, with the product folder as "G".
std::string OldFile(const std::string& game) {
    // Every capital G is replaced, so the text may use that letter for the product folder alone.
    return InstallerUtil::ReplaceAll(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<uninstall product=\"Old key\">\r\n"
        "<localization>\r\nKey   a &amp; b\r\n</localization>\r\n"
        "<uninstall_file path=\"G/gone.txt\"  ><note>removed with it</note></uninstall_file>\r\n"
        "<uninstall_file path=\"G/again.txt\"  />\r\n"
        "<uninstall_folder path=\"G/Data\" type=\"recursive\" />\r\n"
        "<remove_registry_key key=\"K\" value=\"V\" flags=\"1\" />\r\n"
        "</uninstall>\r\n",
        "G", game);
}

TEST_F(UninstallData, UpdateDropsRemovedObjectsAndAddsNewOnes) {
    GetInstallerProductData().Set("ProductName", "Game & Co");
    // A decoy: the updated root takes its product from ProductName, while a new file takes it from
    // AddRemoveProgramsKey.
    GetInstallerProductData().Set("AddRemoveProgramsKey", "Other key");
    // Has to exist before Run, or the conflict check would skip the update.
    WriteFile(Game() + "/Uninstall.xml", OldFile(Game()));
    WriteFile(Game() + "/gone.txt", "x");
    DeleteFile("gone.txt");
    AddFile("again.txt");  // listed already: no second line
    AddFile("new.txt");

    auto op = Make<UpdateUninstallData>({"path", "Uninstall.xml"});
    const InstallerStatus s = Run(*op);
    EXPECT_EQ(s.Severity(), kSeverityOk) << s.Message();
    EXPECT_FALSE(op->skip);
    // Parsing turns CR LF into LF, so copied text ends in LF while the declaration and the added
    // line, written anew, keep CR LF. The blank line is the line end that followed the dropped
    // gone.txt element, whose nested note went with it. Copied tags are rebuilt with one space
    // before the slash. The line end after the root is not copied, and Uninstall.xml gets no line
    // for itself.
    EXPECT_EQ(Read("Uninstall.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "<uninstall product=\"Game &amp; Co\">\n"
              "<localization>\nKey   a &amp; b\n</localization>\n"
              "\n"
              "<uninstall_file path=\"G/again.txt\" />\n"
              "<uninstall_folder path=\"G/Data\" type=\"recursive\" />\n"
              "<remove_registry_key key=\"K\" value=\"V\" flags=\"1\" />\n"
              "<uninstall_file path=\"G/new.txt\"  />\r\n"
              "</uninstall>");
    EXPECT_FALSE(GetInstallerMessages().GetUninstallPath().empty());
}

// Two reasons to skip: no old file, then no target folder. A skipped update still passes through
// each step with an ok status, but creates nothing and reports no uninstaller.
TEST_F(UninstallData, UpdateWithoutAnOldFileOrFolderDoesNothing) {
    auto op = Make<UpdateUninstallData>({"path", "Uninstall.xml"});
    EXPECT_EQ(Run(*op).Severity(), kSeverityOk);
    EXPECT_TRUE(op->skip);
    EXPECT_EQ(Vexmoor::File::Exists((Game() + "/Uninstall.xml").c_str()), 0);
    EXPECT_TRUE(GetInstallerMessages().GetUninstallPath().empty());

    GetInstallerState().targetPath.clear();
    auto noTarget = Make<UpdateUninstallData>({"path", "Uninstall.xml"});
    // The conflict check alone is enough here, as it is the step that sets skip.
    EXPECT_EQ(noTarget->ConflictCheck().Severity(), kSeverityOk);
    EXPECT_TRUE(noTarget->skip);
}

TEST_F(UninstallData, MalformedOldFileWarnsAndStaysAsItWas) {
    // The uninstall_file element is left open, so the root's end tag does not match and parsing
    // fails. The copy is still in the writer's buffer then.
    const std::string old = "<uninstall product=\"x\">\r\n<uninstall_file path=\"a\" >\r\n</uninstall>\r\n";
    WriteFile(Game() + "/Uninstall.xml", old);
    AddFile("new.txt");
    auto op = Make<UpdateUninstallData>({"path", "Uninstall.xml"});
    const InstallerStatus s = Run(*op);
    EXPECT_EQ(s.Severity(), kSeverityWarning);
    EXPECT_EQ(s.Code(), kCodeNone);
    EXPECT_FALSE(s.Message().empty());
    EXPECT_EQ(ReadFile(Game() + "/Uninstall.xml"), old) << "the commit keeps the old content";
}

// ---- Main-game repair ----

class MainGameRepair : public UninstallData {
protected:
    void SetUp() override {
        UninstallData::SetUp();
        // The tests that call the repair directly pass the folder themselves, without the closing
        // slash.
        SetInstallerParameter((Game() + "/").c_str(), 30);
    }
};

TEST_F(MainGameRepair, RecursiveFoldersOfTheInstallBecomeForcedAndTheCampaignsAreListed) {
    // One folder of each kind: recursive inside the install folder, recursive outside it, and
    // inside without a type. Just the first qualifies.
    const std::string old = InstallerUtil::ReplaceAll(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<uninstall product=\"x\">\r\n"
        "<uninstall_folder path=\"G/Maps\" type=\"recursive\" />\r\n"
        "<uninstall_folder path=\"/elsewhere/Maps\" type=\"recursive\" />\r\n"
        "<uninstall_folder path=\"G/Plain\"  />\r\n"
        "</uninstall>\r\n",
        "G", Game());
    WriteFile(Game() + "/Uninstall.xml", old);
    ASSERT_TRUE(RepairMainGameUninstallFile(Game() + "/Uninstall.xml", Game()));
    // Unlike the update, the repair leaves the other old text as it was, CR LF included; the
    // campaign lines it adds end in LF alone.
    EXPECT_EQ(Read("Uninstall.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "<uninstall product=\"x\">\r\n"
              "<uninstall_folder path=\"G/Maps\" type=\"force_recursive\" />\r\n"
              "<uninstall_folder path=\"/elsewhere/Maps\" type=\"recursive\" />\r\n"
              "<uninstall_folder path=\"G/Plain\"  />\r\n"
              "<uninstall_folder path=\"G/Orvalis\"  />\n"
              "<uninstall_folder path=\"G/Campaigns\"  />\n"
              "<uninstall_folder path=\"G/Campaigns/Ostrane.TX2Campaign\"  />\n"
              "<uninstall_folder path=\"G/Campaigns/OstraneStory.TX2Campaign\"  />\n"
              "</uninstall>\r\n");
    // The working copy is gone because the rename moved it over the old file.
    EXPECT_EQ(Vexmoor::File::Exists((Game() + "/Uninstall.xml.new").c_str()), 0);
}

// A forced folder is what triggers a write. Missing campaigns alone leave the file as it is, and
// the result is false.
TEST_F(MainGameRepair, FilesNeedingNoForcedTypeKeepTheirContent) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"only the campaigns would be added",
         "<uninstall>\r\n<uninstall_folder path=\"G/Plain\"  />\r\n</uninstall>\r\n"},
        {"campaigns listed already, no recursive folder",
         "<uninstall>\r\n<uninstall_folder path=\"G/Campaigns\"  />\r\n</uninstall>\r\n"},
        // The patterns and the prefix compare letter case.
        {"other letter case",
         "<uninstall>\r\n<UNINSTALL_FOLDER path=\"G/Maps\" type=\"recursive\" />\r\n"
         "<uninstall_folder path=\"G/Maps\" type=\"Recursive\" />\r\n</uninstall>\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = InstallerUtil::ReplaceAll(c.text, "G", Game());
        WriteFile(Game() + "/Uninstall.xml", text);
        EXPECT_FALSE(RepairMainGameUninstallFile(Game() + "/Uninstall.xml", Game()));
        EXPECT_EQ(ReadFile(Game() + "/Uninstall.xml"), text);
        EXPECT_EQ(Vexmoor::File::Exists((Game() + "/Uninstall.xml.new").c_str()), 0);
    }
    // This line would qualify with the folder spelled as on disk; in capitals the prefix no longer
    // matches. An empty folder must not count as a prefix of every path.
    std::string upper = Game();
    InstallerUtil::ToUpper(upper);
    const std::string text = "<uninstall_folder path=\"" + Game() + "/Maps\" type=\"recursive\" />\r\n";
    WriteFile(Game() + "/Uninstall.xml", text);
    EXPECT_FALSE(RepairMainGameUninstallFile(Game() + "/Uninstall.xml", upper));
    EXPECT_FALSE(RepairMainGameUninstallFile(Game() + "/Uninstall.xml", "")) << "no install folder given";
    EXPECT_EQ(ReadFile(Game() + "/Uninstall.xml"), text);
}

TEST_F(MainGameRepair, RunsBeforeTheUpdateOfTheMainGame) {
    // With this product name the update runs the repair first.
    GetInstallerProductData().Set("ProductName", "Tharvex II");
    WriteFile(Game() + "/Uninstall.xml",
              InstallerUtil::ReplaceAll("<uninstall product=\"x\">\r\n"
                                        "<uninstall_folder path=\"G/Maps\" type=\"recursive\" />\r\n"
                                        "</uninstall>\r\n",
                                        "G", Game()));
    auto op = Make<UpdateUninstallData>({"path", "Uninstall.xml"});
    ASSERT_EQ(Run(*op).Severity(), kSeverityOk);
    const std::string updated = Read("Uninstall.xml");
    EXPECT_NE(updated.find("<uninstall_folder path=\"G/Maps\" type=\"force_recursive\" />"),
              std::string::npos)
        << updated;
    // The repair writes two spaces before the slash. The single space here shows that the updater
    // parsed and copied a line the repair had already added.
    EXPECT_NE(updated.find("<uninstall_folder path=\"G/Campaigns/OstraneStory.TX2Campaign\" />"),
              std::string::npos)
        << updated;
}

// Ignoring case is the default, so patterns that must tell "recursive" from "Recursive" have to
// ask for Case::Match.
TEST(CaseSensitiveRegex, MatchesLetterCaseAsWritten) {
    using Agent::Util::Regex;
    EXPECT_TRUE(Regex("^type$").Search("TYPE"));
    EXPECT_FALSE(Regex("^type$", Regex::Case::Match).Search("TYPE"));
    EXPECT_TRUE(Regex("^type$", Regex::Case::Match).Search("type"));
}

}  // namespace
