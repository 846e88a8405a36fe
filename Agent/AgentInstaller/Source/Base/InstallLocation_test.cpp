#include "Agent/AgentInstaller/Source/Base/InstallLocation.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManagerTestSupport.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"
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

TEST(InstallLocation, RegistryPathsOfEitherRootMachineFirst) {
    TempDir dir;
    ASSERT_TRUE(F::CreateDirectory((dir.Path() + "/Machine").c_str(), true, false));
    ASSERT_TRUE(F::CreateDirectory((dir.Path() + "/User").c_str(), true, false));
    using Vexmoor::Registry::RootCurrentUser;
    using Vexmoor::Registry::RootLocalMachine;
    Vexmoor::Registry::SetString("Vexmoor Test\\Any", "Both", RootLocalMachine,
                                 (dir.Path() + "/Machine").c_str());
    Vexmoor::Registry::SetString("Vexmoor Test\\Any", "Both", RootCurrentUser,
                                 (dir.Path() + "/User").c_str());
    Vexmoor::Registry::SetString("Vexmoor Test\\Any", "UserOnly", RootCurrentUser,
                                 (dir.Path() + "/User").c_str());
    EXPECT_EQ(ReadRegistryPathAnyRoot("Vexmoor Test\\Any\\Both"),
              ToInstallerPath(dir.Path() + "/Machine") + "\\");
    EXPECT_EQ(ReadRegistryPathAnyRoot("Vexmoor Test\\Any\\UserOnly"),
              ToInstallerPath(dir.Path() + "/User") + "\\");
    EXPECT_EQ(ReadRegistryPathAnyRoot("Vexmoor Test\\Any\\None"), "");
    Vexmoor::Registry::DeleteKey("Vexmoor Test", RootLocalMachine);
    Vexmoor::Registry::DeleteKey("Vexmoor Test", RootCurrentUser);
}

TEST(InstallLocation, TheUsersFoldersAreMadeAndEndInABackslash) {
    TempDir dir;
    const std::string root = F::GetFolderRoot();
    F::SetFolderRoot(dir.Path().c_str());
    for (const std::string& folder : {GetApplicationSupportFolder(), GetDocumentsFolder()}) {
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ(folder.rfind(dir.Path(), 0), 0u) << folder;
        EXPECT_EQ(folder.back(), '\\');
        EXPECT_TRUE(F::IsDirectory(folder.substr(0, folder.size() - 1).c_str())) << folder;
    }
    F::SetFolderRoot(root.c_str());
}

TEST(InstallLocation, TheInstalledRegionComesFromTheArchivesSettings) {
    TempDir dir;
    const struct {
        const char* name;
        const char* ini;  // null: no DRV.ini
        const char* region;
    } cases[] = {
        {"both lines", "Version=3\r\nLanguage=en\r\nCountry=US\r\n", "enUS"},
        {"country first, lines ended by LF", "Country=DE\nLanguage=de\n", "deDE"},
        {"a three-letter language", "Language=eng\r\nCountry=US\r\n", nullptr},
        {"no country", "Language=fr\r\n", nullptr},
        {"no settings file", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path() + "/Installed.pkv";
        uint64_t h = 0;
        ASSERT_TRUE(Vexmoor::Pakvane::SFileCreateArchiveOnPath(path.c_str(), 0, 0, &h, nullptr));
        if (c.ini) {
            Vexmoor::Pakvane::SFileHandle f = nullptr;
            const uint32_t n = uint32_t(std::strlen(c.ini));
            ASSERT_TRUE(Vexmoor::Pakvane::SFileCreateFile(h, "DRV.ini", n, 0, &f));
            ASSERT_TRUE(Vexmoor::Pakvane::SFileWriteFile(f, c.ini, n));
            Vexmoor::Pakvane::SFileCloseFile(f);
        }
        ASSERT_TRUE(Vexmoor::Pakvane::SFileCloseArchive(h));
        char region[5] = "xxxx";
        const InstallerStatus status = ReadInstalledRegion(path, region);
        if (c.region) {
            EXPECT_FALSE(status.IsFailure()) << status.Message();
            EXPECT_STREQ(region, c.region);
        } else {
            EXPECT_EQ(status.Severity(), kSeverityError);
            EXPECT_EQ(status.Code(), kCodeFileFailure);
        }
        F::Delete(path.c_str());
    }
    char region[5];
    EXPECT_EQ(ReadInstalledRegion(dir.Path() + "/missing.pkv", region).Code(), kCodeFileFailure);
}

// WriteFile with its folders made first.
static void Put(const std::string& path, const std::string& bytes) {
    F::CreateDirectory(path.substr(0, path.find_last_of('/')).c_str(), true, false);
    WriteFile(path, bytes);
}

TEST(InstallLocation, FilesByExtensionGoAndFoldersStay) {
    TempDir dir;
    Put(dir.Path() + "/a.temp", "x");
    Put(dir.Path() + "/keep.txt", "x");
    Put(dir.Path() + "/work.temp/inner.temp", "x");
    Put(dir.Path() + "/work.temp/inner.txt", "x");
    DeleteFilesByExtension(dir.Path(), "temp", 6);
    EXPECT_EQ(F::Exists((dir.Path() + "/a.temp").c_str()), F::KindNone);
    EXPECT_EQ(F::Exists((dir.Path() + "/work.temp/inner.temp").c_str()), F::KindNone);
    EXPECT_TRUE(F::IsDirectory((dir.Path() + "/work.temp").c_str()));
    EXPECT_TRUE(F::IsFile((dir.Path() + "/work.temp/inner.txt").c_str()));
    EXPECT_TRUE(F::IsFile((dir.Path() + "/keep.txt").c_str()));
}

TEST(InstallLocation, FolderContentsMoveAndTheSourceGoes) {
    for (bool skipExisting : {false, true}) {
        SCOPED_TRACE(skipExisting);
        TempDir dir;
        Put(dir.Path() + "/from/top.txt", "top");
        Put(dir.Path() + "/from/sub/deep/file.bin", "deep");
        Put(dir.Path() + "/from/sub/there.txt", "new");
        Put(dir.Path() + "/to/sub/there.txt", "old");
        const InstallerStatus status =
            MoveFolderContents(dir.Path() + "/from", dir.Path() + "/to", skipExisting);
        EXPECT_EQ(installer_test::ReadFile(dir.Path() + "/to/top.txt"), "top");
        EXPECT_EQ(installer_test::ReadFile(dir.Path() + "/to/sub/deep/file.bin"), "deep");
        // A move never replaces what is there; with the flag that is no failure.
        EXPECT_EQ(installer_test::ReadFile(dir.Path() + "/to/sub/there.txt"), "old");
        if (skipExisting) {
            EXPECT_FALSE(status.IsFailure()) << status.Message();
            EXPECT_EQ(status.Severity(), kSeverityOk);
            EXPECT_EQ(F::Exists((dir.Path() + "/from").c_str()), F::KindNone);
        } else {
            EXPECT_EQ(status.Severity(), kSeverityWarning);
            EXPECT_TRUE(F::IsFile((dir.Path() + "/from/sub/there.txt").c_str()));
        }
    }
    TempDir dir;
    EXPECT_EQ(MoveFolderContents(dir.Path() + "/none", dir.Path() + "/to", false).Severity(), kSeverityError);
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
