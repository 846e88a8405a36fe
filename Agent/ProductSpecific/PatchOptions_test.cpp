#include "Agent/ProductSpecific/PatchOptions.h"

#include <gtest/gtest.h>

#include <functional>

#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Script/Conditions.h"
#include "Agent/ProductSpecific/PatcherTestSupport.h"

namespace {

using patcher_test::CountedPatcher;
using patcher_test::PatcherTest;

class PatchOptionsTest : public PatcherTest {
protected:
    void SetUp() override {
        PatcherTest::SetUp();
        SetInstallerLogSink([this](const std::string& line) { log.push_back(line); });
    }
    void TearDown() override {
        SetInstallerLogSink(nullptr);
        PatcherTest::TearDown();
    }
    // Reads the text as the options file named by installer parameter 10.
    InstallerStatus Read(CountedPatcher& patcher, PatchOptions& options, const std::string& text) {
        const std::string path = dir.File("patch.cmd");
        installer_test::WriteFile(path, text);
        SetInstallerParameter(path.c_str(), 10);
        return patcher.ReadPatchOptions("/install/", 0, options, "patch.cmd");
    }

    std::vector<std::string> log;
};

struct Outcome {
    const CountedPatcher& patcher;
    const PatchOptions& options;
    const InstallerStatus& status;
    const std::vector<std::string>& log;
};

}  // namespace

TEST_F(PatchOptionsTest, LinesAndTheirEffects) {
    struct Case {
        const char* text;
        int32_t archiveCount;
        bool streaming;
        std::function<void(const Outcome&)> check;
    };
    const Case cases[] = {
        {"PatchIndex 1\nPatchVersion 9\n", 4, false,
         [](const Outcome& o) {
             EXPECT_EQ(o.status.Message(), "Invalid PatchIndex \"1\". {ContactTechSupport}");
             EXPECT_EQ(o.status.Code(), 111);
             EXPECT_EQ(o.options.patchVersion, "");  // the read ended at once
         }},
        {"PatchIndex 0", 4, false,
         [](const Outcome& o) {
             EXPECT_EQ(o.status.Message(), "Invalid PatchIndex \"0\". {ContactTechSupport}");
         }},
        {"PatchIndex 5", 4, false,
         [](const Outcome& o) {
             EXPECT_EQ(o.status.Message(), "Invalid PatchIndex \"5\". {ContactTechSupport}");
         }},
        {"PatchIndex 2", 4, false, [](const Outcome& o) { EXPECT_EQ(o.options.patchIndex, 1); }},
        {"DRVPatchIndex 4", 4, false,
         [](const Outcome& o) {
             EXPECT_EQ(o.status.Severity(), kSeverityOk);
             EXPECT_EQ(o.options.patchIndex, 3);
         }},
        // Unknown keys, keys in another case and empty lines are passed over.
        {"Bogus 1\npatchversion 7\n\n\r\nPatchVersion 1.2\r\n", 0, false,
         [](const Outcome& o) {
             EXPECT_EQ(o.status.Severity(), kSeverityOk);
             EXPECT_EQ(o.options.patchVersion, "1.2");
         }},
        {"PatchType PTRToPTR", 0, false, [](const Outcome& o) { EXPECT_EQ(o.options.patchType, 2); }},
        {"PatchType RetailToPTR", 0, false, [](const Outcome& o) { EXPECT_EQ(o.options.patchType, 1); }},
        {"PatchType ptrtoptr", 0, false, [](const Outcome& o) { EXPECT_EQ(o.options.patchType, 0); }},
        {"ManifestFile HTTP://cdn/m.mfil", 0, false,
         [](const Outcome& o) { EXPECT_EQ(o.patcher.manifestPath, "HTTP://cdn/m.mfil"); }},
        {"ManifestFile https://cdn/m.mfil", 0, false,
         [](const Outcome& o) { EXPECT_EQ(o.patcher.manifestPath, "https://cdn/m.mfil"); }},
        {"ManifestFile Data/m.mfil", 0, false,
         [](const Outcome& o) { EXPECT_EQ(o.patcher.manifestPath, "/install/Data\\m.mfil"); }},
        {"ManifestFile ../../etc/m.mfil", 0, false,
         [](const Outcome& o) {
             EXPECT_EQ(o.status.Severity(), kSeverityError);
             EXPECT_NE(o.status.Message().find("line 1"), std::string::npos);
             EXPECT_EQ(o.patcher.manifestPath, "");
         }},
        {"SetLauncher \"$(InstallPath)\\Morrik III Launcher.app\"", 0, false,
         [](const Outcome& o) { EXPECT_EQ(o.options.launcherPath, "Morrik III Launcher.app"); }},
        {"PatchVersion 1\nSetLauncher /Applications/Other.app", 0, false,
         [](const Outcome& o) {
             EXPECT_EQ(o.status.Severity(), kSeverityError);
             EXPECT_NE(o.status.Message().find("line 2"), std::string::npos);
         }},
        {"Component orvl-bin\nSourceBaseBuildNumber 6080\nDestBaseBuildNumber 8874", 0, false,
         [](const Outcome& o) {
             EXPECT_EQ(o.options.sourceBaseBuildNumber, "");
             EXPECT_EQ(o.options.destBaseBuildNumber, "");
         }},
        {"SourceBaseBuildNumber 6080\nComponent orvl-bin", 0, false,
         [](const Outcome& o) { EXPECT_EQ(o.options.sourceBaseBuildNumber, "6080"); }},
        {"MigrationPatch", 0, false,
         [](const Outcome& o) {
             EXPECT_EQ(o.patcher.migrationMode, 1);
             ASSERT_EQ(o.log.size(), 1u);
             EXPECT_EQ(o.log[0], "Migration Patch was detected. 'migratepkv' option will be used.");
             EXPECT_FALSE(GetConditions().IsSet("UpgradeInstall"));
         }},
        {"MigrationPatch 2", 0, false,
         [](const Outcome& o) {
             EXPECT_EQ(o.patcher.migrationMode, 2);
             ASSERT_EQ(o.log.size(), 1u);
             EXPECT_EQ(o.log[0], "Migration Patch was detected. 'streampkv' option will be used.");
             EXPECT_TRUE(GetConditions().IsSet("UpgradeInstall"));
         }},
        // Without a migration a "LessThan" check changes nothing, even when its file is missing.
        {"FileVersionLessThan missing.app 1.0.0.0 -1.-1.-1.-1", 0, false,
         [](const Outcome& o) {
             EXPECT_EQ(o.status.Severity(), kSeverityOk);
             EXPECT_EQ(o.patcher.migrationMode, 0);
         }},
        // With one, a failing check switches the migration off and is not reported.
        {"MigrationPatch\nFileVersionLessThan missing.app 1.0.0.0 -1.-1.-1.-1", 0, false,
         [](const Outcome& o) {
             EXPECT_EQ(o.status.Severity(), kSeverityOk);
             EXPECT_EQ(o.patcher.migrationMode, 0);
         }},
        {"MigrationPatch\nStandalonePatch\nProductVersionLessThan missing.app 1.0.0.0 -1.-1.-1.-1", 0, false,
         [](const Outcome& o) {
             EXPECT_EQ(o.status.Severity(), kSeverityOk);
             EXPECT_EQ(o.patcher.migrationMode, 1);
             EXPECT_TRUE(o.patcher.standalonePatch);
         }},
        {"FileVersionEqualTo missing.app 1.0.0.0 -1.-1.-1.-1", 0, false,
         [](const Outcome& o) { EXPECT_EQ(o.status.Severity(), kSeverityWarning); }},
        // Checks 2 to 7 are passed over while streaming; the greater-or-equal check still runs.
        {"FileVersionEqualTo missing.app 1.0.0.0 -1.-1.-1.-1\nProductVersionNotEqualTo x 1.0.0.0 0.0.0.0", 0,
         true, [](const Outcome& o) { EXPECT_EQ(o.status.Severity(), kSeverityOk); }},
        {"FileVersionGreaterThanEqual missing.app 1.0.0.0 -1.-1.-1.-1", 0, true,
         [](const Outcome& o) { EXPECT_EQ(o.status.Severity(), kSeverityWarning); }},
        {"Language enU\nPatchVersion 3", 0, false,
         [](const Outcome& o) {
             EXPECT_EQ(o.status.Severity(), kSeverityError);
             EXPECT_EQ(o.options.language, "enU");
             EXPECT_EQ(o.options.patchVersion, "");  // reading stops after the error
         }},
        {"Language deDE\nTest\nComponentPatch tools\nTargetVersion 1.1\nSourceVersion 1.0\nFixFonts\n"
         "IgnoreBackupPkv\nAllowPatchSplitting\nDontRestartLauncher\nRepairlist x\nStandaloneBundle",
         0, false,
         [](const Outcome& o) {
             EXPECT_EQ(o.status.Severity(), kSeverityOk);
             EXPECT_EQ(o.options.language, "deDE");
             EXPECT_EQ(o.options.shortcutName, "");
             EXPECT_TRUE(o.patcher.componentPatch);
             EXPECT_TRUE(o.patcher.toolsPatch);
             EXPECT_EQ(o.options.component, "tools");
             EXPECT_EQ(o.patcher.targetVersion, "1.1");
             EXPECT_EQ(o.patcher.sourceVersion, "1.0");
             EXPECT_TRUE(o.patcher.fixFonts);
             EXPECT_TRUE(o.patcher.allowPatchSplitting);
             EXPECT_FALSE(GetInstallerState().launchAllowed);
         }},
        {"PatchIndex 3\nUniversal\nSourceVersion 1.0", 4, false,
         [](const Outcome& o) {
             EXPECT_TRUE(o.options.universal);
             EXPECT_EQ(o.options.patchIndex, 0);
             EXPECT_EQ(o.patcher.sourceVersion, "Universal");
         }},
        {"PatchVersion 1\x01\x02", 0, false,
         [](const Outcome& o) {
             EXPECT_EQ(o.status.Severity(), kSeverityError);
             EXPECT_NE(o.status.Message().find("patch.cmd"), std::string::npos);
         }},
    };
    for (const Case& c : cases) {
        script_test::ResetInstaller();
        KeepKeysInBraces();
        GetInstallerProductData().Set("StartMenuShortcutName", "Morrik III");
        log.clear();
        CountedPatcher patcher(c.archiveCount);
        patcher.streaming = c.streaming;
        PatchOptions options;
        EXPECT_EQ(options.shortcutName, "Morrik III");
        SCOPED_TRACE(c.text);
        const InstallerStatus status = Read(patcher, options, c.text);
        c.check(Outcome{patcher, options, status, log});
    }
}

TEST_F(PatchOptionsTest, ParameterNineRaisesTheIndex) {
    SetInstallerParameter("1", 9);
    CountedPatcher patcher(0);
    PatchOptions options;
    EXPECT_EQ(Read(patcher, options, "PatchVersion 1").Severity(), kSeverityOk);
    EXPECT_EQ(options.patchIndex, 2);
}

TEST_F(PatchOptionsTest, OptionsOfTwoArchivesAccumulateAndTheLaterWins) {
    const std::string first = dir.File("first.pkv");
    const std::string second = dir.File("second.pkv");
    patcher_test::MakeArchive(first, {{"patch.cmd", "PatchVersion 1.0\nToolsPatch\nFixFonts\n"}});
    patcher_test::MakeArchive(second, {{"patch.cmd", "PatchVersion 2.0\r\n"}});
    patcher_test::OpenArchive a(first);
    patcher_test::OpenArchive b(second);
    CountedPatcher patcher(0);
    PatchOptions options;
    EXPECT_EQ(patcher.ReadPatchOptions("/install/", a.handle(), options, "patch.cmd").Severity(),
              kSeverityOk);
    EXPECT_TRUE(patcher.toolsPatch);
    EXPECT_EQ(patcher.ReadPatchOptions("/install/", b.handle(), options, "patch.cmd").Severity(),
              kSeverityOk);
    EXPECT_EQ(options.patchVersion, "2.0");
    EXPECT_FALSE(patcher.toolsPatch);  // only the last file read counts
    EXPECT_TRUE(patcher.fixFonts);

    // A missing options file is the load error.
    EXPECT_EQ(patcher.ReadPatchOptions("/install/", b.handle(), options, "other.cmd").Severity(),
              kSeverityError);
}
