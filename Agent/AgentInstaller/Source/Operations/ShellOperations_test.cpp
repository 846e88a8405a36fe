// The shell-integration elements: read, checked where the firewall element needs it, and inert.
#include "Agent/AgentInstaller/Source/Operations/ShellOperations.h"

#include <gtest/gtest.h>

#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Operations/FileListParser.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"

using InstallerUtil::FormatLocalized;

namespace {

// Most tests follow one path: Load fills `script` from a body of elements, All picks the
// operations of one type out of it, and the test reads their public fields.
class ShellOperationsTest : public script_test::ScriptTest {
protected:
    // Page localization is reached through a global accessor, so an entry set by one test would
    // still expand in the next unless it is cleared here.
    void TearDown() override {
        GetPageLocalization().Clear();
        ScriptTest::TearDown();
    }
    // Replaces the script held before. A severity other than ok is recorded as a test failure, but
    // the result is false only for a real failure, so after a mere warning the caller's
    // ASSERT_TRUE lets the test go on.
    bool Load(const std::string& body) {
        script.Clear();
        const std::string xml = "<install>" + body + "</install>";
        const InstallerStatus read = LoadInstallScriptFromMemory(xml.data(), xml.size(), script);
        EXPECT_EQ(read.Severity(), kSeverityOk) << read.Message();
        return !read.IsFailure();
    }
    // Keeps script order and skips other operation types. The pointers refer to the script's own
    // operations, so they must not be used after the next Load or Clear.
    template <class T>
    std::vector<const T*> All() const {
        std::vector<const T*> found;
        for (size_t i = 0; i < script.Size(); ++i)
            if (const T* op = dynamic_cast<const T*>(script.At(i))) found.push_back(op);
        return found;
    }
    InstallScript script;
};

TEST_F(ShellOperationsTest, TheFirewallElementNeedsBothAttributes) {
    struct Case {
        const char* attributes;
        std::string message;
    };
    // Expected texts go through the same formatter as the real ones, so the comparison does not
    // depend on what {ContactTechSupport} expands to.
    const std::string noExecutable = FormatLocalized(
        "Executable left unspecified. {ContactTechSupport} (WindowsFirewallAddApp::Validate)");
    // The executable is checked first: with both attributes missing, its message is the one
    // expected. An empty message stands for success.
    const Case cases[] = {
        {"", noExecutable},
        {" display_name=\"Game\"", noExecutable},
        {" executable=\"Game.app\"",
         FormatLocalized(
             "Display name left unspecified. {ContactTechSupport} (WindowsFirewallAddApp::Validate)")},
        {" executable=\"Game.app\" display_name=\"Game\"", ""},
    };
    for (const Case& c : cases) {
        // The attributes are joined straight to the tag name, which is why each non-empty case
        // starts with a space.
        ASSERT_TRUE(Load(std::string("<windows_firewall_add_app") + c.attributes + "/>"));
        const auto found = All<WindowsFirewallAddApp>();
        ASSERT_EQ(found.size(), 1u);
        // Validate is not const, while All hands out const pointers.
        const InstallerStatus status = const_cast<WindowsFirewallAddApp*>(found[0])->Validate();
        EXPECT_EQ(status.Message(), c.message) << c.attributes;
        EXPECT_EQ(status.Severity(), c.message.empty() ? kSeverityOk : kSeverityError);
    }
}

// A task takes the identifier while it is being read, so element order matters: "Early" comes
// before the registration and stays empty, and the two later tasks get "{1234}".
TEST_F(ShellOperationsTest, TasksCopyTheRegistrationsIdentifier) {
    GetSymbols().Set("Guid", "{1234}");
    ASSERT_TRUE(
        Load("<play_task name=\"Early\" file=\"a\"/>"
             "<register_games_explorer guid=\"{Guid}\" executable=\"Game.app\"/>"
             "<play_task name=\"Play\" file=\"Game.app\" args=\"-x\" working_dir=\"w\"/>"
             "<support_task name=\"Help\" file=\"help.html\" all_users=\"0\"/>"));
    const auto play = All<GamesExplorerPlayTask>();
    const auto support = All<GamesExplorerSupportTask>();
    ASSERT_EQ(play.size(), 2u);
    ASSERT_EQ(support.size(), 1u);
    EXPECT_EQ(play[0]->gameId, "") << "read before the registration";
    EXPECT_EQ(play[1]->gameId, "{1234}");
    EXPECT_EQ(support[0]->gameId, "{1234}");
    EXPECT_EQ(play[1]->args, "-x");
    // No all_users was given here, so true is the default; the support task switches it off with
    // "0".
    EXPECT_TRUE(play[1]->allUsers);
    EXPECT_FALSE(support[0]->allUsers);
    // The task without an identifier is still in the script, so an empty gameId must not fail
    // either stage.
    InstallScript::Collected collected;
    EXPECT_TRUE(script.Validate(collected));
    EXPECT_TRUE(script.Execute(collected));
}

// Each name is set in one table only, so a right value shows that this table was consulted.
TEST_F(ShellOperationsTest, TaskNamesFallBackFromSymbolsToProductDataToPageLocalization) {
    GetSymbols().Set("Title", "From symbols");
    GetInstallerProductData().Set("Product", "From product data");
    GetPageLocalization().Set("Page", "From the pages");
    ASSERT_TRUE(
        Load("<play_task name=\"{Title}\" file=\"{Product}\"/><play_task name=\"{Page}\" file=\"plain\"/>"));
    const auto tasks = All<GamesExplorerPlayTask>();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0]->name, "From symbols");
    EXPECT_EQ(tasks[0]->file, "From product data");
    EXPECT_EQ(tasks[1]->name, "From the pages");
    // Text without symbols is unchanged by the symbols, and by the product data.
    EXPECT_EQ(tasks[1]->file, "plain");
}

TEST_F(ShellOperationsTest, AFileAssociationStartsFromTheDefaults) {
    // The first element overrides the extension alone and keeps "SaveFile"; the second has no
    // attributes and keeps the default extension and icon index.
    GetInstallerState().fileAssociationDefaults = {".sav", "SaveFile", "Game.app", "2"};
    ASSERT_TRUE(Load("<register_file_association extension=\".rep\"/><register_file_association/>"));
    const auto found = All<RegisterFileAssociation>();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->extension, ".rep");
    EXPECT_EQ(found[0]->fileType, "SaveFile");
    EXPECT_EQ(found[1]->extension, ".sav");
    EXPECT_EQ(found[1]->iconIndex, "2");
    GetInstallerState().fileAssociationDefaults = {};
    script.Clear();
    const std::string bad = "<install><register_file_association verb=\"x\"/></install>";
    // Load is bypassed because it would record the expected failure as a test failure.
    EXPECT_TRUE(LoadInstallScriptFromMemory(bad.data(), bad.size(), script).IsFailure());
}

}  // namespace
