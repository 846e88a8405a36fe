/*
 * Runs LocateInstalledProduct through a table of path sources and outcomes, then checks the
 * answers of a plain BaseProductSpecific. The inputs arrive two ways: as arguments, and through
 * process-wide state made of the installer parameters, the installer state's source path and the
 * localization table. That state outlives a test, so the fixture empties it around each test and
 * the table loop empties it again before each row. Results come back in the two string arguments
 * and the returned status, and the loop compares all of them.
 */
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"

namespace {

// The slot whose path wins over the caller's folder: the rows that set it get "a\b\" back whatever
// folder they passed.
constexpr int kInstallPathParameter = 30;
// Its last component is dropped, so "x/y/z" comes back as "x\y\". The rows show it read when the
// caller requires it and ignored otherwise.
constexpr int kExtraPathParameter = 37;

// Makes the streaming answer selectable per row and fixes the bundle name, which must match the
// Game.app folder created on disk and the name in the expected error text.
struct Product : BaseProductSpecific {
    explicit Product(bool streaming) : streaming_(streaming) { applicationName_ = "Game.app"; }
    bool IsStreamingInstall() override { return streaming_; }
    bool streaming_;
};

class ProductRulesTest : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    // Also called between rows, so whatever a row needs has to be set after it.
    static void Clear() {
        ClearInstallerParameters();
        GetInstallerState().installerSourcePath.clear();
        GetInstallerLocalization().Clear();
    }
};

}  // namespace

TEST_F(ProductRulesTest, LocateInstalledProduct) {
    installer_test::TempDir dir;
    std::filesystem::create_directories(dir.Path() + "/Installed/Game.app");
    std::filesystem::create_directories(dir.Path() + "/Empty");
    // The caller passes this folder with forward slashes and expects it back in installer form
    // with one closing backslash.
    const std::string installed = InstallerUtil::ToInstallerPath(dir.Path()) + "\\Installed\\";
    const std::string empty = dir.Path() + "/Empty";
    GetInstallerLocalization().Set("File%sNotFound", "File %s not found.");
    GetInstallerLocalization().Set("ContactTechSupport", "Call us.");

    // Without parameter 30, a folder that holds Game.app is taken. Failing that, a full install
    // falls back to the installer's source path, while a streaming install keeps the caller's
    // folder. The streaming rows with an empty folder have nothing to keep and fail, with a
    // message that depends on whether the extra path was required.
    const struct {
        const char* installPath;  // parameter 30
        const char* extraPath;    // parameter 37
        std::string folder;       // the caller's
        bool streaming;
        bool required;
        std::string expectFolder;
        std::string expectExtra;  // the caller's is "untouched"
        const char* error;        // null: success
    } cases[] = {
        {"a/b", "", "ignored", false, false, "a\\b\\", "untouched", nullptr},
        {"a/b//", "", "", true, false, "a\\b\\", "untouched", nullptr},
        {"", "", dir.Path() + "/Installed/", false, false, installed, "untouched", nullptr},
        // Not where the caller looked: the installer's own folder.
        {"", "", empty, false, false, "\\Installer\\Source\\", "untouched", nullptr},
        // Streaming: the caller's folder stays, bundle or not.
        {"", "", empty, true, false, InstallerUtil::ToInstallerPath(empty) + "\\", "untouched", nullptr},
        {"", "x/y/z", empty, true, true, InstallerUtil::ToInstallerPath(empty) + "\\", "x\\y\\", nullptr},
        {"", "", empty, true, true, InstallerUtil::ToInstallerPath(empty) + "\\", "", nullptr},
        {"", "x/y/z", empty, true, false, InstallerUtil::ToInstallerPath(empty) + "\\", "untouched", nullptr},
        {"", "", "", true, true, "", "untouched", "File Game.app not found. Call us."},
        {"", "", "", true, false, "", "untouched", "Unable to find installed product."},
    };
    // The folder and extra strings are created anew for each row because the call writes to them.
    for (const auto& c : cases) {
        // This wipes the localized texts too, so they must be set again before the call or the
        // "not found" row would lose its wording.
        Clear();
        GetInstallerLocalization().Set("File%sNotFound", "File %s not found.");
        GetInstallerLocalization().Set("ContactTechSupport", "Call us.");
        GetInstallerState().installerSourcePath = "\\Installer\\Source\\";
        SetInstallerParameter(c.installPath, kInstallPathParameter);
        SetInstallerParameter(c.extraPath, kExtraPathParameter);
        Product product(c.streaming);
        std::string folder = c.folder;
        // The marker tells an argument left alone from one set to the empty text, which is what a
        // required but empty parameter 37 produces.
        std::string extra = "untouched";
        const InstallerStatus s = product.LocateInstalledProduct(folder, extra, c.required);
        const std::string label = c.folder + " streaming " + std::to_string(c.streaming);
        EXPECT_EQ(folder, c.expectFolder) << label;
        EXPECT_EQ(extra, c.expectExtra) << label;
        EXPECT_EQ(s.Severity(), c.error ? kSeverityError : kSeverityOk) << label;
        EXPECT_EQ(s.Message(), c.error ? c.error : "") << label;
        // The failing rows also carry kCodeNone, so callers have to look at the severity to detect
        // them.
        EXPECT_EQ(s.Code(), kCodeNone) << label;
    }
}

// The object is the base class itself, so these are the answers a derived product inherits
// wherever it overrides nothing.
TEST_F(ProductRulesTest, TheBaseAnswersForAPlainFullInstall) {
    BaseProductSpecific base;
    EXPECT_EQ(base.Execute(nullptr).Severity(), kSeverityOk) << "no archive is touched";
    EXPECT_TRUE(base.IsComponentIncluded({"a"}));
    EXPECT_TRUE(base.StoreInstallPath("/anywhere/"));
    EXPECT_EQ(base.GetGameDataLayout(), nullptr);
    EXPECT_EQ(base.QueryProductNumber(), -1);
    EXPECT_TRUE(base.UsesStreamingInstallerData());
    EXPECT_FALSE(base.SkipsSystemCheck());
    EXPECT_TRUE(base.LoadsProductDefinitions());
    EXPECT_EQ(base.GetVirtualStoreKey(), nullptr);
    EXPECT_TRUE(base.GetInstallerArchives().empty());
}
