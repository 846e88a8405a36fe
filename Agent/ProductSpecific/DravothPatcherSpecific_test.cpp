#include "Agent/ProductSpecific/DravothPatcherSpecific.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Agent/AgentInstaller/Source/Base/LineWriter.h"
#include "Agent/ProductSpecific/DravothTestSupport.h"
#include "Agent/ProductSpecific/PatchScript.h"

namespace {

using drv_test::MakeFolders;
using drv_test::TempDir;
using drv_test::Touch;

class DRVPatcherTest : public drv_test::DRVTest {
protected:
    static std::vector<std::string> Codes(const LanguageTable& table) {
        std::vector<std::string> codes;
        for (int i = 0; i < table.Count(); ++i) codes.emplace_back(table.codes[i]);
        return codes;
    }
    std::string Folder(const TempDir& dir) const { return InstallerUtil::ToInstallerPath(dir.Path() + "/"); }
};

PatchMap MapOf(const std::vector<const char*>& groups) {
    PatchMap map;
    for (const char* group : groups) {
        PatchEntry entry;
        entry.SetGroup(group);
        map.emplace("Interface\\x.blp", entry);
    }
    return map;
}

}  // namespace

TEST_F(DRVPatcherTest, NamesAndConstants) {
    DRVPatcherSpecific patcher;
    EXPECT_EQ(patcher.GetApplicationName(), "Dravoth Realms.app");
    EXPECT_EQ(patcher.GetProductTag(), "DRV");
    EXPECT_STREQ(patcher.GetVirtualStoreKey(),
                 "Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\Vexmoor Entertainment\\Dravoth Realms");
    EXPECT_EQ(patcher.GetGameDataLayout()->productIndex(), DRV::kGameKind);
    std::vector<std::string> archives;
    for (const InstallerArchiveTemplate& entry : patcher.GetInstallerArchives())
        archives.push_back(entry.path);
    EXPECT_EQ(archives,
              (std::vector<std::string>{"{BootstrapEXE}", "{Bundle}standalone.PKV",
                                        "{BootstrapPath}drv-patch.PKV", "{BootstrapPath}drv-final.PKV"}));
    std::vector<std::string> known;
    for (const char* code : patcher.knownLanguages)
        if (code) known.push_back(code);
    EXPECT_EQ(known,
              (std::vector<std::string>{"base", "enUS", "koKR", "enGB", "frFR", "deDE", "esES", "zhCN",
                                        "zhTW", "enCN", "enTW", "ruRU", "esMX", "ptBR", "ptPT", "itIT"}));
    EXPECT_EQ(patcher.GetPatchNotesName("deDE"), "Data\\deDE\\patch-deDE.txt");
    EXPECT_EQ(patcher.GetBaseArchiveName(), "Data\\base-OSX.PKV");
    EXPECT_EQ(patcher.GetBackupSourceFolder("base", "1", 0), "");
    EXPECT_EQ(patcher.GetBackupArchiveName("base", "1", 0), "");
    EXPECT_STREQ(patcher.GetManifestName(), "DRV.mfil");
    EXPECT_EQ(patcher.GetPatchArchiveCount(), 9);
    EXPECT_EQ(patcher.QueryPatchNumber(), 0);
    EXPECT_EQ(patcher.GetOptionalListCount(), 4);
    const char* const optional[] = {"", "expansiononly.lst", "expansion2only.lst", "expansion3only.lst"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(patcher.GetOptionalListName(i), optional[i]);
    EXPECT_EQ(patcher.GetOptionalListName(4), nullptr);
    EXPECT_EQ(patcher.GetOptionalListName(-1), nullptr);
    EXPECT_FALSE(patcher.IsRootLanguage("base"));
    EXPECT_TRUE(patcher.UsesBaseArchive("enUS", false));
    EXPECT_FALSE(patcher.UsesBaseArchive("base", true));
    EXPECT_TRUE(patcher.DropAfterBackup(false, "enUS"));
    EXPECT_TRUE(patcher.DropAfterBackup(true, "base"));
    EXPECT_FALSE(patcher.DropAfterBackup(false, "base"));
    EXPECT_TRUE(patcher.DropAfterBackup(false, "bas"));
    std::string unchanged = "kept";
    EXPECT_TRUE(patcher.MatchesProductLocale("xxXX", unchanged));
    EXPECT_EQ(unchanged, "kept");
    EXPECT_EQ(patcher.GetDataArchiveTable("", 0, 0).size(), 0u);
    EXPECT_EQ(patcher.GetPatchArchiveTable(0), nullptr);
    EXPECT_EQ(patcher.GetPatchArchiveTableSize(0), 0);

    const InstallerStatus expected = patcher.GetExpectedVersionError(2);
    EXPECT_EQ(expected.Message(), "{Dravoth RealmsExpectedVersion2.0.0.6080}");
    EXPECT_EQ(expected.Code(), kCodeFileFailure);
    EXPECT_EQ(patcher.GetExpectedVersionError(3).Message(), "{Dravoth RealmsExpectedVersion3.0.0.8874}");
    EXPECT_EQ(patcher.GetExpectedVersionError(0).Message(), "{Dravoth RealmsExpectedVersion0.0.0.0}");
}

TEST_F(DRVPatcherTest, InstalledLanguagesAreFoundOncePerRun) {
    TempDir first;
    MakeFolders(first.Path(), {"Data\\deDE", "Data\\enUS", "Data\\xxXX"});
    Touch(first.Path(), {"Data\\frFR"});  // a file, not a language folder
    TempDir second;
    MakeFolders(second.Path(), {"Data\\koKR"});
    DRVPatcherSpecific patcher;
    LanguageTable table;
    EXPECT_EQ(patcher.GetInstalledLanguages(Folder(first), table).Severity(), kSeverityOk);
    EXPECT_EQ(Codes(table), (std::vector<std::string>{"base", "enUS", "deDE"}));
    LanguageTable again;
    EXPECT_EQ(patcher.GetInstalledLanguages(Folder(second), again).Severity(), kSeverityOk);
    EXPECT_EQ(Codes(again), Codes(table)) << "the run keeps its first answer";

    // The next run looks afresh.
    DRVPatcherSpecific next;
    EXPECT_EQ(next.GetInstalledLanguages(Folder(second), again).Severity(), kSeverityOk);
    EXPECT_EQ(Codes(again), (std::vector<std::string>{"base", "koKR"}));

    // A folder "Data\base" lists "base" twice; none at all is an error that still lists "base".
    TempDir base;
    MakeFolders(base.Path(), {"Data\\base"});
    DRVPatcherSpecific twice;
    EXPECT_EQ(twice.GetInstalledLanguages(Folder(base), table).Severity(), kSeverityOk);
    EXPECT_EQ(Codes(table), (std::vector<std::string>{"base", "base"}));
    TempDir empty;
    DRVPatcherSpecific none;
    for (int call = 0; call < 2; ++call) {
        const InstallerStatus status = none.GetInstalledLanguages(Folder(empty), table);
        EXPECT_EQ(status.Severity(), kSeverityError);
        EXPECT_EQ(status.Code(), kCodeFileFailure);
        EXPECT_EQ(status.Message(), "{NoLanguagesInstalled} {ContactTechSupport} (SetLanguage)");
        EXPECT_EQ(Codes(table), (std::vector<std::string>{"base"}));
    }
}

TEST_F(DRVPatcherTest, LanguageChecksOfTheFolder) {
    MakeFolders(game_.Path(), {"Data\\deDE"});
    DRVPatcherSpecific patcher;
    {
        drv_test::FileSpy spy;
        EXPECT_TRUE(patcher.IsLanguageInstalled(Root(), "base"));
        EXPECT_TRUE(patcher.IsLanguageInstalled("", "base"));
        EXPECT_FALSE(patcher.IsLanguageInstalled("", "deDE"));
        EXPECT_EQ(spy.Calls(), 0);
    }
    EXPECT_TRUE(patcher.IsLanguageInstalled(Root(), "deDE"));
    EXPECT_FALSE(patcher.IsLanguageInstalled(Root(), "frFR"));
    EXPECT_FALSE(patcher.IsLanguageInstalled(Root(), "bas"));
}

TEST_F(DRVPatcherTest, ExpansionsAreCountedInOrderOncePerRun) {
    const struct {
        std::vector<std::string> files;
        int32_t expected;
    } cases[] = {
        {{}, 0},
        {{"Data\\rimeward.PKV"}, 0},
        {{"Data\\expansion.PKV"}, 1},
        {{"Data\\expansion1.PKV", "Data\\expansion2.PKV"}, 2},
        {{"Data\\expansion.PKV", "Data\\rimeward.PKV", "Data\\expansion4.PKV"}, 2},
        {{"Data\\expansion.PKV", "Data\\rimeward.PKV", "Data\\expansion3.PKV"}, 3},
        {{"Data\\expansion.PKV", "Data\\rimeward.PKV", "Data\\expansion3.PKV", "Data\\expansion4.PKV"}, 4},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Touch(dir.Path(), c.files);
        EXPECT_EQ(DRVPatcherSpecific().GetInstalledExpansionCount(Folder(dir)), c.expected) << c.files.size();
    }
    TempDir full;
    Touch(full.Path(), {"Data\\expansion.PKV"});
    DRVPatcherSpecific patcher;
    EXPECT_EQ(patcher.GetInstalledExpansionCount(Folder(full)), 1);
    Touch(full.Path(), {"Data\\expansion2.PKV"});
    EXPECT_EQ(patcher.GetInstalledExpansionCount(Folder(full)), 1) << "kept for the run";
    EXPECT_EQ(DRVPatcherSpecific().GetInstalledExpansionCount(Folder(full)), 2)
        << "counted again by the next";
}

TEST_F(DRVPatcherTest, ArchiveNames) {
    DRVPatcherSpecific patcher;
    const struct {
        int32_t n;
        const char* first;
        const char* second;
        const char* expected;
    } partial[] = {
        {3, "12", "0", "drv-12-partial-3.PKV"}, {3, "12", "7", "drv-12-7-partial-3.PKV"},
        {3, "0", "7", "drv-partial-3.PKV"},     {1, "12", "-2", "drv-partial-1.PKV"},
        {2, "", "", "drv-partial-2.PKV"},       {2, nullptr, nullptr, "drv-partial-2.PKV"},
    };
    for (const auto& c : partial)
        EXPECT_EQ(patcher.GetPartialArchiveName(c.n, c.first, c.second), c.expected) << c.expected;

    const struct {
        bool base;
        int32_t index;
        const char* expected;
    } patches[] = {
        {false, 1, "Data\\frFR\\patch-frFR-2.PKV"},
        {false, 0, "Data\\frFR\\patch-frFR.PKV"},
        {true, 0, "Data\\patch.PKV"},
        {true, 3, "Data\\patch-4.PKV"},
    };
    for (const auto& c : patches)
        EXPECT_STREQ(patcher.GetPatchArchiveName(c.base, c.index, "frFR", "9", 1), c.expected);
    // Pooled: the same name comes back at the same address.
    EXPECT_EQ(patcher.GetPatchArchiveName(false, 1, "frFR", "", 0),
              patcher.GetPatchArchiveName(false, 1, "frFR", "", 0));

    std::string expanded;
    patcher.ExpandLanguagePattern(expanded, "Data\\****\\locale-****.PKV", "deDE", "unused");
    EXPECT_EQ(expanded, "Data\\deDE\\locale-deDE.PKV");
    // A language made of the placeholder itself is put in once per placeholder.
    patcher.ExpandLanguagePattern(expanded, "a****b", "****", nullptr);
    EXPECT_EQ(expanded, "a****b");
    patcher.ExpandLanguagePattern(expanded, std::string(600, 'x').c_str(), "deDE", nullptr);
    EXPECT_EQ(expanded.size(), 511u);
}

TEST_F(DRVPatcherTest, PatchArchiveNamesCarryTheirBuilds) {
    DRVPatcherSpecific patcher;
    const struct {
        const char* name;
        bool matches;
        const char* first;
        const char* second;
    } cases[] = {
        {"drv-patch.PKV", false, "f", "s"},          {"DRV-12-7-{OS}-Ptr-final.pkv", true, "12", "7"},
        {"drv-12-{OS}-patch.PKV", true, "12", "s"},  {"drv-12-OSX-patch.PKV", false, "f", "s"},
        {"t2-5-6-{OS}-patch.PKV", true, "5", "6"},   {"drv-12-{OS}-patch.PKV.part", false, "f", "s"},
        {"xdrv-12-{OS}-patch.PKV", false, "f", "s"},
    };
    for (const auto& c : cases) {
        std::string first = "f";
        std::string second = "s";
        EXPECT_EQ(patcher.ParsePatchArchiveName(c.name, first, second), c.matches) << c.name;
        EXPECT_EQ(first, c.first) << c.name;
        EXPECT_EQ(second, c.second) << c.name;
    }
}

TEST_F(DRVPatcherTest, ProductCodesOfMoreThanFourCharactersAreRefused) {
    GetInstallerLocalization().Set("InvalidProductCode", "{InvalidProductCode %d %s}");
    DRVPatcherSpecific patcher;
    InstallerStatus status = patcher.CheckProductCode(Root(), "ABCDE");
    EXPECT_EQ(status.Severity(), kSeverityError);
    EXPECT_EQ(status.Code(), kCodeGeneric);
    EXPECT_EQ(status.Message(), "{InvalidProductCode 5 ABCDE} {ContactTechSupport}");
    EXPECT_EQ(patcher.CheckProductCode(Root(), "ABCD").Severity(), kSeverityOk);
    EXPECT_EQ(patcher.CheckProductCode(Root(), "").Severity(), kSeverityOk);
}

TEST_F(DRVPatcherTest, TheCleanupEmptiesTheCachesOfTheLanguages) {
    const std::string script = game_.File("script.xml");
    installer_test::WriteFile(script, "");
    LineWriter writer;
    ASSERT_EQ(writer.Open(script).Severity(), kSeverityOk);
    LanguageTable languages;
    for (const char* code : {"base", "enUS", "orvl", "deDE"}) languages.Append(code);
    DRVPatcherSpecific patcher;
    // A folder without left-over files adds no base lines.
    EXPECT_EQ(patcher.WriteTemporaryFileCleanup(writer, Root() + "missing\\", languages).Severity(),
              kSeverityOk);
    writer.Close();
    EXPECT_EQ(installer_test::ReadFile(script),
              "  <!-- cleaning up WDBs -->\r\n"
              "  <target location=\"user\">\r\n"
              "    <create_folder path=\"Cache\" conflict=\"overlay_folders\" uninstall=\"recursive\" />\r\n"
              "    <delete type=\"recursive_folder\" path=\"Cache\\WDB\" optional=\"1\" />\r\n"
              "    <create_folder path=\"Cache\\WDB\\enUS\" uninstall=\"recursive\" />\r\n"
              "    <delete type=\"recursive_folder\" path=\"Data\\enUS\\WDB\" optional=\"1\" />\r\n"
              "    <create_folder path=\"Cache\\WDB\\deDE\" uninstall=\"recursive\" />\r\n"
              "    <delete type=\"recursive_folder\" path=\"Data\\deDE\\WDB\" optional=\"1\" />\r\n"
              "  </target>\r\n");
}

TEST_F(DRVPatcherTest, AToolsPatchKeepsEveryInstalledLanguage) {
    MakeFolders(game_.Path(), {"Data\\enUS", "Data\\deDE"});
    const PatchMap map = MapOf({"enUS"});
    DRVPatcherSpecific patcher;
    LanguageTable table;
    EXPECT_EQ(patcher.SelectPatchLanguages(table, Root(), map).Severity(), kSeverityOk);
    EXPECT_EQ(Codes(table), (std::vector<std::string>{"enUS"}));
    patcher.toolsPatch = true;
    EXPECT_EQ(patcher.SelectPatchLanguages(table, Root(), map).Severity(), kSeverityOk);
    EXPECT_EQ(Codes(table), (std::vector<std::string>{"base", "enUS", "deDE"}));

    // Without any language folder the failure comes back with an empty selection.
    TempDir empty;
    DRVPatcherSpecific none;
    none.toolsPatch = true;
    LanguageTable selected;
    EXPECT_EQ(none.SelectPatchLanguages(selected, Folder(empty), map).Severity(), kSeverityError);
    EXPECT_EQ(selected.Count(), 0);
}
