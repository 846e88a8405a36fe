#include "Agent/ProductSpecific/M3ProductSpecific.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Script/Conditions.h"
#include "Packages/Version/ComponentRegistry.h"
#include "System/Prefs/Registry.h"

namespace {

namespace fs = std::filesystem;

// The registry's files go to folders of the test for its scope.
class ScopedRegistryFolders {
public:
    ScopedRegistryFolders() { Vexmoor::Registry::SetFolders(prefs_.Path(), shared_.Path()); }
    ~ScopedRegistryFolders() {
        Vexmoor::Registry::DeleteKey("Morrik III", 4);
        Vexmoor::Registry::Flush();
        Vexmoor::Registry::SetFolders("", "");
    }
    bool NothingWritten() const { return fs::is_empty(prefs_.Path()) && fs::is_empty(shared_.Path()); }

private:
    installer_test::TempDir prefs_;
    installer_test::TempDir shared_;
};

}  // namespace

TEST(M3ProductSpecificTest, NamesItsBundleArchivesTagAndCondition) {
    M3ProductSpecific product;
    EXPECT_EQ(product.GetApplicationName(), "Morrik III.app");
    EXPECT_EQ(product.GetProductTag(), "M3");
    const char* const expected[] = {
        "{BootstrapEXE}",
        "{Bundle}Internal.pkv",
        "{BootstrapPath}Internal.pkv",
        "{BootstrapPath}Installer UI.pkv",
        "{BootstrapPath}Installer UI 1.pkv",
        "{BootstrapPath}Installer Tome.pkv",
        "{BootstrapPath}Installer Tome.pkve",
        "{BootstrapPath}Installer Tome 1.pkv",
        "{BootstrapPath}Installer Tome 1.pkve",
    };
    ASSERT_EQ(product.GetInstallerArchives().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(product.GetInstallerArchives()[i].path, expected[i]);
        EXPECT_EQ(product.GetInstallerArchives()[i].openFlags, 0);
    }
    EXPECT_TRUE(product.GetDiscNames().empty());

    GetConditions().ClearAll();
    product.SetInstallConditions();
    EXPECT_TRUE(GetConditions().IsSet("CleanInstall"));
    GetConditions().ClearAll();
}

TEST(M3ProductSpecificTest, TheInstallPathIsStoredAsAnAliasAndWrittenBack) {
    installer_test::TempDir game;
    ScopedRegistryFolders folders;
    M3ProductSpecific product;
    // A path no alias can be made of: false, and nothing reaches the files.
    Vexmoor::Registry::SetString("Morrik III", "Pending", 4, "not yet written");
    EXPECT_FALSE(product.StoreInstallPath(game.Path() + "/missing/"));
    EXPECT_TRUE(folders.NothingWritten());

    ASSERT_TRUE(product.StoreInstallPath(game.Path() + "/"));
    EXPECT_FALSE(folders.NothingWritten());
    // Flushed: this read comes from the files.
    char stored[1024] = {};
    ASSERT_TRUE(Vexmoor::Registry::GetAliasPath("Morrik III", "InstallPath", 4, stored, sizeof stored));
    EXPECT_TRUE(fs::equivalent(stored, game.Path())) << stored;
}

TEST(M3ProductSpecificTest, OneGameDataLayoutWhileItsSpecificsLive) {
    struct Launcher : BaseProductSpecific {
        Version::ComponentRegistry* GetGameDataLayout() override { return ProcessGameDataLayout(5); }
    };
    Version::ComponentRegistry::Destroy();
    {
        M3ProductSpecific third;
        Version::ComponentRegistry* layout = third.GetGameDataLayout();
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->productIndex(), 4);
        EXPECT_EQ(third.GetGameDataLayout(), layout);
        // Another product's rules get the same object, whatever kind they name.
        Launcher other;
        EXPECT_EQ(other.GetGameDataLayout(), layout);
        // Rules that never asked leave it alone when they go.
        { BaseProductSpecific bystander; }
        EXPECT_EQ(Version::ComponentRegistry::Get(1), layout);
    }
    // Gone with its specifics: the next request makes one of its own kind.
    Launcher next;
    EXPECT_EQ(next.GetGameDataLayout()->productIndex(), 5);
}
