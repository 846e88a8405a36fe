/*
 * Runs the functions of the header against the installer's process-wide tables: conditions,
 * symbols, product data, localization, messages and state. A test seeds those tables, makes its
 * call, then reads the outcome back from the same tables and from a fake product that records what
 * it was told. Because the tables outlive a test, the fixture empties them both before and after
 * each one. The last test turns to the shutdown queue, which works on real files in a temporary
 * folder.
 */
#include "Agent/AgentInstaller/Source/Engine/InstallFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Base/ShutdownQueue.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManagerTestSupport.h"
#include "Agent/AgentInstaller/Source/Script/Conditions.h"

namespace {

namespace fs = std::filesystem;
using installer_test::TempDir;
using installer_test::WriteFile;

// Stands in for the product rules. "Game.app" is the bundle name that makes a folder count as an
// existing install, and the fixed text from GetInstallFolder can be recognised when it turns up as
// the state's productFolder.
struct RecordingProduct : BaseProductSpecific {
    RecordingProduct() { applicationName_ = "Game.app"; }
    bool StoreInstallPath(const std::string& path) override {
        stored.push_back(path);
        return true;
    }
    void SetInstallConditions() override { ++conditionCalls; }
    std::string GetInstallFolder() override { return "product folder"; }
    std::vector<std::string> stored;
    int conditionCalls = 0;
};

class InstallFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clear();
        auto product = std::make_unique<RecordingProduct>();
        // The raw pointer is taken before ownership moves away. It stays usable until TearDown
        // replaces the product, so it must not be read after that.
        product_ = product.get();
        SetProductSpecifics(std::move(product));
        // With nothing required, the room check passes on whatever disk runs the tests; a test
        // about room sets its own figure.
        GetInstallerProductData().Set("RequiredSpace", "0");
        // The three places are filled in the order product, free space, needed space, as the
        // expected text in the test for too little room shows.
        GetInstallerLocalization().Set("CertainDiskHas%sButNeeds%sToInstall%s", "%s: too full (%s, %s)");
        GetInstallerLocalization().Set("CannotInstallInSystemDirectory", "system folder");
    }
    void TearDown() override {
        Clear();
        SetProductSpecifics(nullptr);
    }
    // The kept script path has to be forgotten as well, or a path computed in one test would
    // answer in the next. A leftover rebaselineInstall would likewise switch off the room check.
    static void Clear() {
        GetConditions().ClearAll();
        GetSymbols().Clear();
        GetInstallerProductData().Clear();
        GetInstallerLocalization().Clear();
        GetInstallerMessages().Reset();
        GetInstallerState().ResetAll();
        GetInstallerState().rebaselineInstall = false;
        ForgetInstallerFileListPath();
    }
    static std::string ErrorMessage() { return GetInstallerMessages().GetMessage(InstallerMessages::kError); }

    RecordingProduct* product_ = nullptr;
};

}  // namespace

TEST_F(InstallFolderTest, WithoutAPathTheRunIsCompleted) {
    // A marker: completing the run empties the run conditions, so its disappearance shows that the
    // completion took place.
    GetConditions().SetRun("ChosenOption", true);
    EXPECT_FALSE(LocateInstallFolder(""));
    EXPECT_FALSE(GetConditions().IsSet("ChosenOption")) << "the run's conditions were emptied";
    EXPECT_FALSE(GetConditions().IsSet("InstallComplete"));
}

TEST_F(InstallFolderTest, TooLittleRoomIsReportedAndCompletesTheRun) {
    TempDir dir;
    GetInstallerProductData().Set("DisplayProductName", "Morrik III");
    // More than a signed 32-bit number holds. The sizes in the message count 10^9 bytes to the
    // gigabyte: 3000000000 reads 3.0, where units of 2^30 would give 2.8.
    GetInstallerProductData().Set("RequiredSpace", "3000000000");
    GetInstallerLocalization().Set("%.1fGB", "%.1f GB");
    installer_test::FaultLayer layer;
    layer.AnswerFreeSpace(1'000'000'000);
    GetConditions().SetRun("ChosenOption", true);
    EXPECT_FALSE(LocateInstallFolder(dir.Path() + "/Games/"));
    EXPECT_EQ(ErrorMessage(), "  ERROR: Morrik III: too full (1.0 GB, 3.0 GB)");
    EXPECT_FALSE(GetConditions().IsSet("ChosenOption"));
    EXPECT_TRUE(GetInstallerState().installFolder.empty());

    // A rebaseline install does not ask for room.
    GetInstallerMessages().Reset();
    GetInstallerState().rebaselineInstall = true;
    // No free byte at all while 3000000000 are still required, so success can only mean that the
    // check was passed over.
    layer.AnswerFreeSpace(0);
    EXPECT_TRUE(LocateInstallFolder(dir.Path() + "/Games/"));
    EXPECT_EQ(ErrorMessage(), "");
    EXPECT_EQ(GetInstallerState().installFolder, dir.Path() + "/Games/");
}

TEST_F(InstallFolderTest, AFolderThePathRulesRefuseIsReported) {
    // The subfolder is part of the folder checked.
    EXPECT_FALSE(LocateInstallFolder("\\", "System\\Games"));
    EXPECT_EQ(ErrorMessage(), "  ERROR: system folder");
    EXPECT_TRUE(GetInstallerState().installFolder.empty());
}

TEST_F(InstallFolderTest, AFoundInstallIsAdoptedWhenItsBundleIsThere) {
    TempDir dir;
    fs::create_directories(dir.Path() + "/Games/Morrik/Game.app");
    GetConditions().SetSystem("Find-Install", true);
    EXPECT_TRUE(LocateInstallFolder(dir.Path(), "Games/Morrik"));
    // The adopted folder is expected in slash form with a closing '/', although neither argument
    // ended in one.
    const std::string found = dir.Path() + "/Games/Morrik/";
    EXPECT_EQ(product_->stored, std::vector<std::string>{found});
    // The request is used up by the call, even though it was set as a kept condition.
    EXPECT_FALSE(GetConditions().IsSet("Find-Install"));
    EXPECT_TRUE(GetConditions().IsSet("OptionsChanged"));
    EXPECT_EQ(GetSymbols().Expand("{OriginalInstallPath}"), found);
    EXPECT_EQ(product_->conditionCalls, 1);
    EXPECT_EQ(GetInstallerState().installFolder, found);
    EXPECT_EQ(GetInstallerState().productFolder, "product folder");
}

TEST_F(InstallFolderTest, WithoutAFindRequestOrABundleNothingIsAdopted) {
    TempDir dir;
    fs::create_directories(dir.Path() + "/Games/Game.app");
    fs::create_directories(dir.Path() + "/Other");
    // In the first two rows the bundle does exist in the folder, so only the absent request
    // prevents the adoption. Their folder keeps the backslash form, since the rewrite to slashes
    // belongs to an adopted install.
    const struct {
        const char* condition;  // kept condition set before
        const char* path;       // below the temporary folder
        const char* subfolder;
        const char* installFolder;  // expected, below the temporary folder; null: none
    } cases[] = {
        {"FindInstall", "", "Games", "\\Games\\"},  // not the request's name: the folder as given
        {nullptr, "", "Games", "\\Games\\"},
        {"Find-Install", "/Other/", nullptr, nullptr},  // asked to find, no bundle: the folder is not taken
    };
    for (const auto& c : cases) {
        // The framework sets the fixture up once per test, so each row renews it by hand; this
        // also gives product_ a new, empty recorder.
        TearDown();
        SetUp();
        if (c.condition) GetConditions().SetSystem(c.condition, true);
        // True even in the last row, where no folder is taken: the result alone does not tell that
        // installFolder is filled.
        EXPECT_TRUE(LocateInstallFolder(dir.Path() + c.path, c.subfolder));
        EXPECT_TRUE(product_->stored.empty());
        EXPECT_FALSE(GetConditions().IsSet("OptionsChanged"));
        EXPECT_FALSE(GetConditions().IsSet("Find-Install"));
        EXPECT_FALSE(GetSymbols().Contains("OriginalInstallPath"));
        const std::string expected = c.installFolder ? dir.Path() + c.installFolder : "";
        EXPECT_EQ(GetInstallerState().installFolder, expected) << (c.condition ? c.condition : "-");
    }
}

TEST_F(InstallFolderTest, RequiredSpaceIsReadDigitByDigit) {
    // For "12x" the digits give 12, then 'x' counts 120 - 48 = 72, so the total is 12 * 10 + 72 =
    // 192.
    const struct {
        const char* text;
        uint64_t bytes;
    } cases[] = {{"1000", 1000}, {"12x", 192}, {"", 0}};
    for (const auto& c : cases) {
        GetInstallerProductData().Set("RequiredSpace", c.text);
        EXPECT_EQ(GetRequiredSpace(), c.bytes) << c.text;
    }
    // The entry has to leave both the base and the working values before the script's total is
    // asked for.
    GetInstallerProductData().RemoveBase("RequiredSpace");
    GetInstallerProductData().RemoveWorking("RequiredSpace");
    EXPECT_EQ(GetRequiredSpace(), 0u) << "the empty script's total";
}

TEST_F(InstallFolderTest, RunOptionsStopAtTheFirstEmptyField) {
    SetRunOptions("a,,b");
    EXPECT_TRUE(GetConditions().IsSet("a"));
    EXPECT_FALSE(GetConditions().IsSet("b"));
    // New names in each call, so that a condition left from an earlier one cannot satisfy the
    // check.
    SetRunOptions("x,y");
    EXPECT_TRUE(GetConditions().IsSet("x") && GetConditions().IsSet("y"));
    SetRunOptions(",z");
    EXPECT_FALSE(GetConditions().IsSet("z"));
}

TEST_F(InstallFolderTest, TheScriptPathIsKeptForTheRunOnly) {
    // This call comes before the symbol is set and thereby fixes the default; with the two
    // swapped, the symbol's path would be returned at once.
    EXPECT_EQ(GetInstallerFileListPath(), "InstallCD\\InstallerFileList\\InstallerFileList.xml");
    GetSymbols().Set("InstallerFileListPath", "InstallCD\\Other.xml");
    EXPECT_EQ(GetInstallerFileListPath(), "InstallCD\\InstallerFileList\\InstallerFileList.xml")
        << "kept while the run lasts";
    ForgetInstallerFileListPath();  // the shutdown: the next product's run asks again
    EXPECT_EQ(GetInstallerFileListPath(), "InstallCD\\Other.xml");
}

TEST_F(InstallFolderTest, QueuedPathsGoFilesFirstAtShutdown) {
    TempDir dir;
    const std::string folder = dir.Path() + "/stale";
    fs::create_directories(folder);
    WriteFile(folder + "/file", "x");
    // Queued below while it holds a file that is not, so it can't be removed and must survive with
    // its content.
    fs::create_directories(dir.Path() + "/busy");
    WriteFile(dir.Path() + "/busy/unqueued", "x");
    fs::create_directories(dir.Path() + "/target");
    fs::create_directory_symlink(dir.Path() + "/target", dir.Path() + "/link");
    // The folder queued before its file still goes: files are deleted first.
    DeleteAtShutdown(InstallerUtil::ToInstallerPath(folder) + "\\");
    DeleteAtShutdown(folder + "/file");
    DeleteAtShutdown(dir.Path() + "/busy/");
    DeleteAtShutdown(dir.Path() + "/link/");
    // A path that does not exist must not keep the rest of the queue from being worked through.
    DeleteAtShutdown(dir.Path() + "/never was");
    DeleteQueuedPaths();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(dir.Path() + "/busy/unqueued")) << "only empty folders are removed";
    // symlink_status looks at the link itself; a plain status would follow it to the target.
    EXPECT_EQ(fs::symlink_status(dir.Path() + "/link").type(), fs::file_type::not_found);
    EXPECT_TRUE(fs::is_directory(dir.Path() + "/target")) << "a link goes, not what it points to";
    // The queue ends up empty even though one folder could not be removed, so nothing is tried
    // again later.
    EXPECT_TRUE(GetQueuedPaths().empty());
}
