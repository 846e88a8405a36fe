#include "Agent/ProductSpecific/TX2PatcherSpecific.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/ProductSpecific/ProductSpecificsFactory.h"

namespace {

namespace fs = std::filesystem;

void MakeDataFile(const std::string& root, const std::string& relative) {
    fs::create_directories(fs::path(root + "/" + relative).parent_path());
    installer_test::WriteFile(root + "/" + relative, "data");
}

}  // namespace

TEST(TX2PatcherSpecificTest, TheCodeT2PatchMakesTheseRules) {
    RegisterProductSpecifics();
    EXPECT_NE(dynamic_cast<TX2PatcherSpecific*>(CreateProductSpecifics("t2_patch").get()), nullptr);
    SetProductSpecificsFactory({});
}

TEST(TX2PatcherSpecificTest, NamesItsArchivesLanguagesAndFixedAnswers) {
    TX2PatcherSpecific patcher;
    EXPECT_EQ(patcher.GetApplicationName(), "TX2.app");
    EXPECT_EQ(patcher.GetProductTag(), "T2");
    const char* const archives[] = {"{BootstrapEXE}", "{Bundle}standalone.PKV",
                                    "{BootstrapPath}tx2-patch.PKV", "{BootstrapPath}tx2-final.PKV"};
    ASSERT_EQ(patcher.GetInstallerArchives().size(), std::size(archives));
    for (size_t i = 0; i < std::size(archives); ++i)
        EXPECT_EQ(patcher.GetInstallerArchives()[i].path, archives[i]);
    EXPECT_STREQ(patcher.knownLanguages[0], "base");
    EXPECT_STREQ(patcher.knownLanguages[1], "orvl");
    EXPECT_STREQ(patcher.knownLanguages[16], "enTW");
    EXPECT_EQ(patcher.knownLanguages[17], nullptr);
    EXPECT_EQ(patcher.GetManifestName(), std::string("T2.mfil"));
    EXPECT_EQ(patcher.GetPatchArchiveCount(), 9);
    EXPECT_EQ(patcher.QueryPatchNumber(), 54);
    EXPECT_EQ(patcher.GetOptionalListCount(), 4);
    EXPECT_STREQ(patcher.GetOptionalListName(1), "expansion1only.lst");
    EXPECT_EQ(patcher.GetOptionalListName(4), nullptr);
    EXPECT_TRUE(patcher.IsRootLanguage("base"));
    EXPECT_FALSE(patcher.IsRootLanguage("deDE"));
    EXPECT_FALSE(patcher.IsLanguageInstalled("/", "deDE"));
    // The archive names live in the patcher's pool: one copy per name.
    const char* first = patcher.GetPatchArchiveName(false, 1, "frFR", "16939", 2);
    EXPECT_STREQ(first, "Test\\Versions\\Base16939\\patch-frFR-2.TX2Archive");
    EXPECT_EQ(patcher.GetPatchArchiveName(false, 1, "frFR", "16939", 2), first);
    EXPECT_STREQ(patcher.GetPatchArchiveName(true, 0, "base", "", 0), "");
}

TEST(TX2PatcherSpecificTest, WhatItFindsIsKeptForItsRunOnly) {
    installer_test::TempDir one, two;
    MakeDataFile(one.Path(), "Mods/Core.TX2Mod/Base.TX2Data");
    MakeDataFile(one.Path(), "Mods/Core.TX2Mod/deDE.TX2Data");
    MakeDataFile(one.Path(), "Campaigns/Kyvel.TX2Campaign/Base.TX2Assets");
    MakeDataFile(two.Path(), "Mods/Core.TX2Mod/frFR.TX2Data");
    {
        TX2PatcherSpecific run;
        LanguageTable table;
        EXPECT_FALSE(run.GetInstalledLanguages(one.Path() + "/", table).IsFailure());
        EXPECT_EQ(table.Count(), 2);
        EXPECT_STREQ(table.codes[1], "deDE");
        // The same run keeps its first answer.
        LanguageTable again;
        run.GetInstalledLanguages(two.Path() + "/", again);
        EXPECT_STREQ(again.codes[1], "deDE");
        EXPECT_EQ(run.GetInstalledExpansionCount(one.Path() + "/"), 1);
        EXPECT_EQ(run.GetInstalledExpansionCount(two.Path() + "/"), 1);
    }
    // The next run in the same process asks its own folder.
    TX2PatcherSpecific next;
    LanguageTable table;
    EXPECT_FALSE(next.GetInstalledLanguages(two.Path() + "/", table).IsFailure());
    EXPECT_EQ(table.Count(), 1);
    EXPECT_STREQ(table.codes[0], "frFR");
    EXPECT_EQ(next.GetInstalledExpansionCount(two.Path() + "/"), 0);
}
