#include "Agent/AgentInstaller/Source/Base/InstallLocation.h"

#include <gtest/gtest.h>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManagerTestSupport.h"
#include "System/Prefs/Registry.h"

namespace {

using installer_test::TempDir;
using installer_test::WriteFile;
using namespace InstallerUtil;
namespace F = Vexmoor::File;

TEST(InstallLocation, PathTexts) {
    EXPECT_EQ(GetDirectoryPart("name"), "");
    EXPECT_EQ(GetDirectoryPart("/a/b"), "\\a\\");
    EXPECT_EQ(SplitRegistryPath("Key\\Sub\\Value"),
              (std::pair<std::string, std::string>{"Key\\Sub", "Value"}));
    EXPECT_EQ(SplitRegistryPath("Key\\Sub\\"), (std::pair<std::string, std::string>{"Key\\Sub\\", ""}));
    EXPECT_EQ(SplitRegistryPath("\\Value"), (std::pair<std::string, std::string>{"\\Value", ""}));
    EXPECT_EQ(SplitRegistryPath("Key/Sub\\Value"), (std::pair<std::string, std::string>{"Key/Sub", "Value"}));

    EXPECT_TRUE(IsPathInside("\\a\\B\\c", "\\A\\b", false));
    EXPECT_TRUE(IsPathInside("\\a\\b\\", "\\a\\b", false));
    EXPECT_FALSE(IsPathInside("\\a\\b\\", "\\a\\b", true));
    EXPECT_FALSE(IsPathInside("\\a\\bc", "\\a\\b", false));
    EXPECT_FALSE(IsPathInside("\\a", "", false));
    EXPECT_TRUE(IsSystemPath("/System/Library/x"));
    EXPECT_FALSE(IsSystemPath("/Systems/x"));

    struct Case {
        const char* path;
        const char* result;
    };
    for (const Case& c : {Case{"\\a\\f.TEMP", "\\a\\f.dat"}, Case{"\\a.temp\\f", "\\a.temp\\f"},
                          Case{"\\a\\f.txt", "\\a\\f.txt"}}) {
        std::string p = c.path;
        ReplaceExtension(p, "temp", "dat");
        EXPECT_EQ(p, c.result) << c.path;
    }
    std::string bundle = "\\Applications\\Game\\Dravoth Realms.app\\Contents";
    TrimAtGameBundle(bundle);
    EXPECT_EQ(bundle, "\\Applications\\Game\\");
}

TEST(InstallLocation, FindExistingFolderAndDiskSpace) {
    TempDir dir;
    EXPECT_EQ(FindExistingFolder(dir.Path() + "/missing/deeper/f"), dir.Path() + "/");
    EXPECT_EQ(FindExistingFolder("/no-such-top-folder/x"), "/");

    GetInstallerLocalization().Clear();
    installer_test::FaultLayer faults;
    faults.AnswerFreeSpace(1000);
    const char* kTemplate = "{CertainDiskHas%sButNeeds%sToInstall%s}";
    EXPECT_EQ(CheckDiskSpace(dir.Path() + "/new/game", "Game", kTemplate, 1000).Severity(), kSeverityOk);
    EXPECT_EQ(faults.FreeSpacePath(), dir.Path() + "/") << "asked of the deepest existing folder";
    const InstallerStatus s = CheckDiskSpace(dir.Path() + "/new/game", "Game", kTemplate, 1001);
    EXPECT_EQ(s.Severity(), kSeverityError);
    EXPECT_EQ(s.Code(), kCodeDiskFull);
    EXPECT_EQ(s.Detail(), "1");
    EXPECT_EQ(s.Message().rfind("<CertainDiskHasGameButNeeds", 0), 0u) << s.Message();
}

TEST(InstallLocation, RegistryInstallPathNamesTheBundleFolder) {
    TempDir dir;
    ASSERT_TRUE(F::CreateDirectory((dir.Path() + "/Game/Game.app").c_str(), true, false));
    const uint32_t root = Vexmoor::Registry::RootLocalMachine;
    Vexmoor::Registry::SetString("Vexmoor Test\\Game", "InstallPath", root,
                                 (dir.Path() + "/Game/Game.app").c_str());
    Vexmoor::Registry::SetString("Vexmoor Test\\Game", "Other", root,
                                 (dir.Path() + "/Game/Game.app").c_str());
    Vexmoor::Registry::SetString("Vexmoor Test\\Game", "Gone", root, (dir.Path() + "/nothing").c_str());
    const std::string game = ToInstallerPath(dir.Path() + "/Game");
    EXPECT_EQ(ReadRegistryPath("Vexmoor Test\\Game\\InstallPath", root), game + "\\");
    EXPECT_EQ(ReadRegistryPath("Vexmoor Test\\Game\\Other", root), game + "\\Game.app\\");
    EXPECT_EQ(ReadRegistryPath("Vexmoor Test\\Game\\Gone", root), "");
    Vexmoor::Registry::DeleteKey("Vexmoor Test", root);
}

TEST(InstallLocation, LocaleFromSettingsOnlyWhenItsArchiveExists) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> files;  // path under the folder, contents
        const char* locale;
    };
    const Case cases[] = {
        {"run-once file names an installed locale",
         {{"Cfg/RunOnce.cfg", "SET locale \"frFR\"\n"}, {"Data/frFR/locale-frFR.PKV", ""}},
         "frFR"},
        {"lower-case spelling kept only with its archive",
         {{"Cfg/runonce2.CFG", "set locale \"dede\"\n"}, {"Data/deDE/locale-deDE.PKV", ""}},
         ""},
        {"lower-case spelling with an archive of that spelling",
         {{"Cfg/RunOnce.cfg", "set locale \"dede\"\n"}, {"Data/dede/locale-dede.PKV", ""}},
         "dede"},
        {"configuration file when no run-once file matches",
         {{"Cfg/Config.cfg", "SET locale \"esES\"\n"}, {"Data/esES/locale-esES.PKV", ""}},
         "esES"},
        {"run-once file without a locale line, then the configuration",
         {{"Cfg/RunOnce.cfg", "SET gamma \"1\"\n"},
          {"Cfg/Config.cfg", "SET locale \"koKR\"\n"},
          {"Data/koKR/locale-koKR.PKV", ""}},
         "koKR"},
        {"locale not installed", {{"Cfg/Config.cfg", "SET locale \"ruRU\"\n"}}, ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const auto& [path, text] : c.files) {
            F::EnsureParentDirectory(dir.File(path).c_str());
            WriteFile(dir.File(path), text);
        }
        EXPECT_EQ(FindLocaleInSettings(dir.Path()), c.locale) << c.name;
    }
}

TEST(InstallLocation, CachesAreKeptPerFolderUntilCleared) {
    TempDir first, second;
    for (const auto& [dir, locale] : {std::pair{&first, "enGB"}, std::pair{&second, "zhTW"}}) {
        const std::string p = dir->File(std::string("Data/") + locale + "/locale-" + locale + ".PKV");
        F::EnsureParentDirectory(p.c_str());
        WriteFile(p, "");
    }
    ClearLocationCaches();
    EXPECT_EQ(GetInstalledLocale(first.Path()), "enGB");
    EXPECT_EQ(GetInstalledLocale(second.Path()), "zhTW");
    EXPECT_EQ(GetDataArchiveGeneration(first.Path()), 1);
    WriteFile(first.File("Data/common.PKV"), "");
    WriteFile(first.File("Data/common-2.PKV"), "");
    EXPECT_EQ(GetDataArchiveGeneration(first.Path()), 1) << "kept until cleared";
    ClearLocationCaches();
    EXPECT_EQ(GetDataArchiveGeneration(first.Path() + "/"), 3);
    WriteFile(second.File("Data/art.PKV"), "");
    EXPECT_EQ(GetDataArchiveGeneration(second.Path()), 4);
    EXPECT_TRUE(HasDataArchives(second.Path()));
}

TEST(InstallLocation, SweepTakesExactlyTheExtension) {
    TempDir dir;
    ASSERT_TRUE(F::CreateDirectory(dir.File("w.temp/inner").c_str(), true, false));
    WriteFile(dir.File("w.temp/inner/x"), "x");
    WriteFile(dir.File("f.temp"), "x");
    WriteFile(dir.File("F.TEMP"), "x");
    WriteFile(dir.File("keep.dat"), "x");
    EXPECT_EQ(DeleteByExtension(dir.Path(), "temp", 6).Severity(), kSeverityOk);
    EXPECT_FALSE(F::Exists(dir.File("w.temp").c_str()));
    EXPECT_FALSE(F::Exists(dir.File("f.temp").c_str()));
    EXPECT_TRUE(F::Exists(dir.File("F.TEMP").c_str()));
    EXPECT_TRUE(F::Exists(dir.File("keep.dat").c_str()));

    // A folder found at the last level ends the listing there.
    ASSERT_TRUE(F::CreateDirectory(dir.File("l1/l2").c_str(), true, false));
    std::vector<std::string> files, folders;
    EXPECT_FALSE(ListTree(dir.Path(), files, folders, 2));
    EXPECT_TRUE(ListTree(dir.Path(), files, folders, 3));
}

TEST(InstallLocation, DefaultLocationAppendsTheProductFolder) {
    const std::string base = GetBaseInstallLocation();
    ASSERT_FALSE(base.empty());
    EXPECT_EQ(base.back(), '\\');
    EXPECT_NE(base, "\\") << "never the root, also where it can be written";
    GetSymbols().Set("AppendToInstallLocation", "Vexmoor/Game");
    EXPECT_EQ(GetDefaultInstallLocation(), base + "Vexmoor\\Game\\");
    GetSymbols().Set("MacOS_BaseInstallLocation", "\\elsewhere\\");
    EXPECT_EQ(GetBaseInstallLocation(), base) << "fixed for the process";
    GetSymbols().Clear();
}

}  // namespace
