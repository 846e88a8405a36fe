#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "Agent/AgentInstaller/Source/Base/LineWriter.h"
#include "Agent/ProductSpecific/PatchOptions.h"
#include "Agent/ProductSpecific/PatcherTestSupport.h"

namespace {

using patcher_test::CountedPatcher;
using patcher_test::MakeArchive;
using patcher_test::OpenArchive;
using patcher_test::PatcherTest;

// Runs the writer over a fresh script file and returns what it wrote.
template <typename Fn>
std::string Written(const installer_test::TempDir& dir, InstallerStatus& status, Fn write) {
    const std::string path = dir.File("script.xml");
    installer_test::WriteFile(path, "");
    LineWriter writer;
    EXPECT_EQ(writer.Open(path).Severity(), kSeverityOk);
    status = write(writer);
    writer.Close();
    return installer_test::ReadFile(path);
}

}  // namespace

TEST_F(PatcherTest, BackupArchiveContentsMarkTheirEntries) {
    const std::string backup = dir.File("backup-deDE.pkv");
    MakeArchive(backup, {{"Data\\a.txt", "aaaa"}, {"Data\\b.txt", "bb"}, {"Data\\c.txt", "c"}});
    CountedPatcher patcher(0);
    HardDiskFileList files;
    HardDiskFile base;
    std::strcpy(base.language, "base");
    files.emplace("data/A.TXT", base);
    HardDiskFile french;
    std::strcpy(french.language, "frFR");
    files.emplace("Data/b.txt", french);
    bool hasBackup = false;
    EXPECT_EQ(patcher.ReadBackupArchive("", backup, "deDE", hasBackup, files).Severity(), kSeverityOk);
    EXPECT_TRUE(hasBackup);
    EXPECT_EQ(patcher.backupContents["deDE"],
              (std::map<std::string, uint32_t>{{"Data/a.txt", 4}, {"Data/b.txt", 2}, {"Data/c.txt", 1}}));
    // The base entry of a.txt is marked; b.txt of another language gets an entry of its own.
    const auto a = PatcherSpecific::FindLanguageEntry(files, "Data/a.txt", "deDE");
    ASSERT_NE(a, files.end());
    EXPECT_STREQ(a->second.language, "base");
    EXPECT_TRUE(a->second.present);
    EXPECT_EQ(a->second.size, 4u);
    EXPECT_EQ(files.count("Data/b.txt"), 2u);
    const auto b = PatcherSpecific::FindLanguageEntry(files, "Data/b.txt", "deDE");
    ASSERT_NE(b, files.end());
    EXPECT_STREQ(b->second.language, "deDE");
    EXPECT_TRUE(b->second.present);
    EXPECT_EQ(PatcherSpecific::FindLanguageEntry(files, "Data/b.txt", "frFR")->second.present, false);

    // A backup archive that does not open leaves the flag and the map alone.
    bool none = false;
    EXPECT_EQ(patcher.ReadBackupArchive("", dir.File("missing.pkv"), "enUS", none, files).Severity(),
              kSeverityOk);
    EXPECT_FALSE(none);
    EXPECT_TRUE(patcher.backupContents["enUS"].empty());
}

TEST_F(PatcherTest, PreallocationSectionTakesTheRunsLanguages) {
    MakeArchive(dir.File("installer.pkv"),
                {{"preallocate.lst",
                  "# language;path;size;files\nENUS;Data\\a.PKV;1048576;3\nfrFR;Data\\f.PKV;5;1\n"
                  "base;Data\\b&c.PKV;9000000000;2\n"}});
    OpenArchive archive(dir.File("installer.pkv"));
    CountedPatcher patcher(0);
    LanguageTable languages;
    languages.Append("base");
    languages.Append("enUS");
    InstallerStatus status;
    const std::string script = Written(
        dir, status, [&](LineWriter& w) { return patcher.WritePreallocatedFiles(w, "1.0", languages); });
    EXPECT_EQ(status.Severity(), kSeverityOk);
    EXPECT_NE(script.find("  <!-- Preallocated files -->\r\n"), std::string::npos);
    EXPECT_NE(script.find("   <preallocate path=\"Data\\a.PKV\" size=\"1048576\" numOfFiles=\"3\"/>\r\n"),
              std::string::npos);
    EXPECT_NE(
        script.find("   <preallocate path=\"Data\\b&amp;c.PKV\" size=\"9000000000\" numOfFiles=\"2\"/>\r\n"),
        std::string::npos);
    EXPECT_EQ(script.find("f.PKV"), std::string::npos);
}

TEST_F(PatcherTest, PreallocationWithoutItsListIsLeftOutAndARefusedPathStops) {
    CountedPatcher patcher(0);
    LanguageTable languages;
    languages.Append("base");
    InstallerStatus status;
    std::string script = Written(
        dir, status, [&](LineWriter& w) { return patcher.WritePreallocatedFiles(w, "1.0", languages); });
    EXPECT_EQ(status.Severity(), kSeverityOk);
    EXPECT_EQ(script, "");

    MakeArchive(dir.File("installer.pkv"), {{"preallocate.lst", "base;/etc/passwd;1;1\n"}});
    OpenArchive archive(dir.File("installer.pkv"));
    script = Written(dir, status,
                     [&](LineWriter& w) { return patcher.WritePreallocatedFiles(w, "1.0", languages); });
    EXPECT_EQ(status.Severity(), kSeverityError);
    EXPECT_NE(status.Message().find("preallocate.lst line 1"), std::string::npos);
    EXPECT_EQ(script, "");
}

TEST_F(PatcherTest, PostPatchActionsLaunchTheLauncherWhenOneIsSet) {
    CountedPatcher patcher(0);
    PatchOptions options;
    InstallerStatus status;
    std::string script =
        Written(dir, status, [&](LineWriter& w) { return patcher.WritePostPatchActions(w, options); });
    EXPECT_EQ(script,
              "\r\n   <!-- ======================================================================== -->\r\n"
              "   <!-- Post-patch actions -->\r\n"
              "   <!-- ======================================================================== -->\r\n");
    options.launcherPath = "Morrik III Launcher.app";
    script = Written(dir, status, [&](LineWriter& w) { return patcher.WritePostPatchActions(w, options); });
    EXPECT_NE(script.find("    <launch_on_shutdown path=\"Morrik III Launcher.app\" />\r\n"),
              std::string::npos);
}
