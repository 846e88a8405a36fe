// The "create_shortcut" element through the stages of an install: desktop shortcuts handed to the
// engine, others journalled and made as desktop entries after the commit.
#include "Agent/AgentInstaller/Source/Operations/ShortcutOperation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Operations/FileListParser.h"
#include "Agent/AgentInstaller/Source/Operations/InstallerShortcut.h"
#include "Agent/AgentInstaller/Source/Operations/PathOperations.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "Platform/Foundation/DesktopEntry.h"

using installer_test::ReadFile;
using installer_test::WriteFile;
using InstallerUtil::FormatLocalized;

namespace {

// Every test gets a temporary product folder that holds one program, "Game", and is registered as
// a root of the install. Install runs a script through all stages and leaves the statuses in
// `collected`, which Messages turns into searchable text.
class ShortcutTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        product = dir.File("product");
        ::mkdir(product.c_str(), 0755);
        // The trailing slash is needed because the operation joins folder and path without adding
        // one.
        GetInstallerState().installFolder = product + "/";
        // Sources must lie inside a registered root, so without this each shortcut to "Game" would
        // be refused.
        GetConflictManager().AddRoot(product + "/", false);
        // Written straight to disk, so scripts can use "Game" as a source without installing it
        // first.
        WriteFile(product + "/Game", "program");
        ::chmod((product + "/Game").c_str(), 0755);
    }
    // The stages of an install, as the engine runs them; the statuses they collected.
    bool Install(const std::string& xml) {
        // Clears what an earlier run left in `collected`, the script and the host, but not the
        // conflict manager. A test that installs twice has to reset that itself.
        collected.clear();
        script.Clear();
        GetInstallerHost().Reset();  // a failed stage before asked for a halt
        const InstallerStatus read = LoadInstallScriptFromMemory(xml.data(), xml.size(), script);
        if (read.IsFailure()) {
            collected.push_back(read);
            return false;
        }
        ConflictManager::StatusList statuses;
        // The chain stops at the first stage that fails. The order matters: ConflictCheck fills
        // the journal before CreateAll works from it, and ResolveConflicts puts files in their
        // final place before Postflight looks for the shortcut's source.
        const bool ok = script.Validate(collected) && script.CalculateDiskSpaceAndDurations(collected) &&
                        script.ConflictCheck(collected) && GetConflictManager().CreateAll(statuses) &&
                        script.Preflight(collected) && script.Execute(collected) &&
                        GetConflictManager().ResolveConflicts(statuses) && script.Postflight(collected);
        // The conflict manager reports into its own list, which is added even after a failed run
        // so that Messages shows its part too.
        for (const InstallerStatus& s : statuses) collected.push_back(s);
        return ok;
    }
    std::string Messages() const {
        std::string all;
        for (const InstallerStatus& s : collected) all += s.Message() + "\n";
        return all;
    }
    // Reads the target back out of the written entry, so tests compare where a shortcut leads and
    // not the exact bytes of the file.
    static std::string EntryTarget(const std::string& path) {
        const std::string data = ReadFile(path);
        return Vexmoor::Platform::Foundation::ReadDesktopEntryTarget(data.data(), data.size());
    }
    installer_test::TempDir dir;
    std::string product;
    InstallScript script;
    InstallScript::Collected collected;
};

TEST_F(ShortcutTest, ADesktopShortcutIsHandedToTheEngine) {
    // The folder root is shared by the whole process, so the old value is kept and put back at the
    // end.
    const std::string savedRoot = Vexmoor::File::GetFolderRoot();
    Vexmoor::File::SetFolderRoot(dir.File("root").c_str());
    // Asked for only after the root was moved, so the desktop lies inside the temporary folder and
    // not in the account that runs the test.
    const std::string desktopFolder =
        Vexmoor::File::StandardFolderPath(Vexmoor::File::StandardFolder::Desktop);
    ASSERT_TRUE(Vexmoor::File::CreateDirectory(desktopFolder.c_str(), true, false));
    ASSERT_TRUE(
        Install("<install><target location=\"desktop\"><create_shortcut origin=\"user\" path=\"Game\" "
                "shortcut_name=\"Play\" tooltip=\"Tip\" app_id=\"app.id\"/></target></install>"))
        << Messages();
    // The four values arrive in parameters 39 to 42. The source is already joined to its folder,
    // while the name stays bare.
    EXPECT_STREQ(GetInstallerParameter(39), "Play");
    EXPECT_STREQ(GetInstallerParameter(40), "Tip");
    EXPECT_STREQ(GetInstallerParameter(41), (product + "/Game").c_str());
    EXPECT_STREQ(GetInstallerParameter(42), "app.id");
    std::string desktop;
    ASSERT_TRUE(GetLocationFolder(kLocationDesktop, &desktop));
    // The location ends in a separator. Validate compares the target folder with this form.
    EXPECT_EQ(InstallerUtil::ToPosixPath(desktop), desktopFolder + "/");
    // After the handover the install must not write the shortcut itself.
    EXPECT_FALSE(std::filesystem::exists(desktopFolder + "/Play"));
    Vexmoor::File::SetFolderRoot(savedRoot.c_str());
}

// Target and origin are both the install folder, so the entry lands beside the program it points
// to.
TEST_F(ShortcutTest, AUserShortcutIsADesktopEntryInTheInstallFolder) {
    ASSERT_TRUE(
        Install("<install><target location=\"user\"><create_shortcut origin=\"user\" path=\"Game\" "
                "shortcut_name=\"Play Game\"/></target></install>"))
        << Messages();
    EXPECT_EQ(EntryTarget(product + "/Play Game"), product + "/Game");
    // Parameter 39 staying empty shows that nothing was handed over. The std::string makes this a
    // comparison of text and not of pointers.
    EXPECT_EQ(GetInstallerParameter(39), std::string());
}

// "Saves" is only journalled when the check runs, because folders are created in a later stage.
// The element that makes it must come before the shortcut. This also covers a folder as a source.
TEST_F(ShortcutTest, ASourceMadeEarlierInThePassPassesTheCheck) {
    ASSERT_TRUE(
        Install("<install><target location=\"user\"><create_folder path=\"Saves\"/>"
                "<create_shortcut origin=\"user\" path=\"Saves\" shortcut_name=\"Saves link\"/>"
                "</target></install>"))
        << Messages();
    EXPECT_EQ(EntryTarget(product + "/Saves link"), product + "/Saves");
}

TEST_F(ShortcutTest, AMissingSourceFailsTheCheckUnlessOptional) {
    // The path reaches the parser as "Gone\", with a trailing separator, yet the message is
    // expected to name plain "Gone".
    EXPECT_FALSE(
        Install("<install><target location=\"user\"><create_shortcut origin=\"user\" path=\"Gone\\\" "
                "shortcut_name=\"Link\"/></target></install>"));
    const std::string expected = FormatLocalized("{CouldntCreateShortcut%s}", product + "/Link") +
                                 FormatLocalized(" {File%sNotFound}", "Gone");
    EXPECT_NE(Messages().find(expected), std::string::npos) << Messages();

    // The second run starts from an empty journal, and the root is registered again because
    // sources must lie inside one.
    GetConflictManager().Clear();
    GetConflictManager().AddRoot(product + "/", false);
    ASSERT_TRUE(
        Install("<install><target location=\"user\"><create_shortcut origin=\"user\" path=\"Gone\" "
                "shortcut_name=\"Link\" optional=\"1\"/></target></install>"))
        << Messages();
    // An optional shortcut without a source lets the install succeed but leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(product + "/Link"));
}

TEST_F(ShortcutTest, ASourceOutsideTheInstallIsRefused) {
    // The file really exists, so the check for a missing source passes and only the check against
    // the roots can refuse it. The parent of the product folder is not a root.
    WriteFile(dir.File("elsewhere"), "x");
    GetInstallerState().uninstallFolder = dir.Path() + "/";
    EXPECT_FALSE(
        Install("<install><target location=\"user\"><create_shortcut origin=\"uninstall\" "
                "path=\"elsewhere\" shortcut_name=\"Link\"/></target></install>"));
    EXPECT_NE(Messages().find("outside the folders of this install"), std::string::npos) << Messages();
    EXPECT_FALSE(std::filesystem::exists(product + "/Link"));
}

// Pass 1 adds "Link" and pass 2 deletes it. Shortcuts are made after the commit, so Postflight
// must notice the later change or the deleted link would reappear.
TEST_F(ShortcutTest, AShortcutChangedInALaterPassIsNotMadeEarlier) {
    ASSERT_TRUE(
        Install("<multipass_install><pass/><target location=\"user\"><create_shortcut origin=\"user\" "
                "path=\"Game\" shortcut_name=\"Link\"/></target>"
                "<pass/><target location=\"user\"><delete path=\"Link\"/></target></multipass_install>"))
        << Messages();
    EXPECT_FALSE(std::filesystem::exists(product + "/Link"));
}

TEST_F(ShortcutTest, AttributesAndValidation) {
    struct Case {
        const char* attributes;
        std::string message;
    };
    // The first case fails while the script is read, because "Source" differs in case from the
    // keyword; the other two fail in Validate. The second name is b\c and shows up as b/c in the
    // message.
    const Case cases[] = {
        {"origin=\"Source\" path=\"a\" shortcut_name=\"b\"",
         FormatLocalized(
             "Unrecognized shortcut origin \"%s\". {ContactTechSupport} (CreateShortcut::SetOrigin)",
             "Source")},
        {"shortcut_name=\"b\\c\"",
         FormatLocalized(
             "Shortcut source path for \"%s\" not specified. {ContactTechSupport} (CreateShortcut::Validate)",
             "b/c")},
        {"path=\"a\"",
         FormatLocalized(
             "Shortcut path for \"%s\" not specified. {ContactTechSupport} (CreateShortcut::Validate)", "a")},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Install(std::string("<install><target location=\"user\"><create_shortcut ") +
                             c.attributes + "/></target></install>"));
        EXPECT_NE(Messages().find(c.message), std::string::npos) << c.attributes << "\n" << Messages();
    }
}

// Calls the makers directly, without a script or a journal.
TEST_F(ShortcutTest, TheMakerReplacesFilesButNotFolders) {
    ::mkdir((product + "/Folder").c_str(), 0755);
    // A folder in the way is left alone and gives a warning. The message names the source by its
    // last part only, but the folder by its full path.
    const InstallerStatus folder = InstallerCreateShortcut(product + "/Game", product + "/Folder");
    EXPECT_EQ(folder.Severity(), kSeverityWarning);
    EXPECT_EQ(folder.Message(), FormatLocalized("{CouldntCreateShortcut%s} ", "Game") +
                                    FormatLocalized("{Folder%sAlreadyExists}", product + "/Folder"));

    WriteFile(dir.File("precious"), "keep me");
    // The maker has to replace the link itself. Writing through it would overwrite "precious",
    // which must keep its text while "Linked" becomes an entry for the program.
    std::filesystem::create_symlink(dir.File("precious"), product + "/Linked");
    EXPECT_EQ(
        Installer::CreateShortcut(InstallerUtil::ToInstallerPath(product + "/Game"), product + "/Linked")
            .Severity(),
        kSeverityNote);
    EXPECT_EQ(ReadFile(dir.File("precious")), "keep me");
    EXPECT_EQ(EntryTarget(product + "/Linked"), product + "/Game");

    // A missing source is a warning too, again with only the last part of its path in the message.
    const InstallerStatus missing = InstallerCreateShortcut(product + "/Missing", product + "/M");
    EXPECT_EQ(missing.Severity(), kSeverityWarning);
    EXPECT_EQ(missing.Message(),
              FormatLocalized("{CouldntCreateShortcut%s} (InstallerCreateShortcut)", "Missing"));
}

}  // namespace
