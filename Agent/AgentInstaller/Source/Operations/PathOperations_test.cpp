// The path scope elements: location folders, the folders they set in each
// stage, and the release of the repack target at the end of "repack_into".
#include "Agent/AgentInstaller/Source/Operations/PathOperations.h"

#include <gtest/gtest.h>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/RepackTargetTestSupport.h"
#include "Agent/AgentInstaller/Source/Operations/FileListParser.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "System/File/FileTestSupport.h"

using namespace script_test;

namespace {

class PathOperationsTest : public ScriptTest {
protected:
    // Clears the script first, so that one test can load several scripts and Op still counts from
    // the start of the latest.
    InstallerStatus Load(const std::string& xml) {
        script.Clear();
        return LoadInstallScriptFromMemory(xml.data(), xml.size(), script);
    }
    // The operations between the script's own header and trailer.
    FileOperation* Op(size_t index) { return script.At(index + 2); }
    InstallScript script;
};

// Checks each location from 1 to 11 against a temporary folder root, so the results do not depend
// on the folders of the user running the test.
TEST_F(PathOperationsTest, LocationFoldersFollowTheRedirectedFolderRoot) {
    installer_test::TempDir root;
    Vexmoor::File::Testing::ScopedFolderRoot redirected(root.Path());
    InstallerState& state = GetInstallerState();
    state.installFolder = "\\Games\\Product\\";
    state.uninstallFolder = "\\Games\\Product\\Uninstall\\";

    const std::string desktop = Vexmoor::File::StandardFolderPath(Vexmoor::File::StandardFolder::Desktop);
    const std::string library = Vexmoor::File::StandardFolderPath(Vexmoor::File::StandardFolder::Library);
    const std::string shared =
        Vexmoor::File::StandardFolderPath(Vexmoor::File::StandardFolder::SharedUserData);
    // Searching backwards from position 0 can only match at the start, so this is a prefix check.
    // It has to hold before the next step creates a directory, which would otherwise land outside
    // the temporary root.
    ASSERT_EQ(desktop.rfind(root.Path(), 0), 0u) << desktop;
    // GetDesktopFolder does not create the folder, so it must exist for the desktop case to give a
    // path.
    ASSERT_TRUE(Vexmoor::File::CreateDirectory(desktop.c_str(), true, false));

    struct Case {
        int32_t location;
        std::string folder;
    };
    const Case cases[] = {
        {kLocationRoot, ""},
        {kLocationUser, state.installFolder},
        {kLocationUninstall, state.uninstallFolder},
        {kLocationDesktop, InstallerUtil::ToInstallerPath(desktop) + "\\"},
        {kLocationStartMenu, state.installFolder},
        {kLocationStartMenuRoot, state.installFolder},
        {kLocationStartMenuUser, state.installFolder},
        {kLocationStartMenuUserRoot, state.installFolder},
        {kLocationMyDocumentsUser, library + "\\"},
        {kLocationAppDataUser, state.installFolder},
        {kLocationAppDataCommon, shared + "\\"},
    };
    for (const Case& c : cases) {
        // The starting text shows that the root case really empties the string and does not merely
        // leave it alone.
        std::string folder = "unchanged";
        EXPECT_TRUE(GetLocationFolder(c.location, &folder)) << c.location;
        EXPECT_EQ(folder, c.folder) << c.location;
    }
    // The values just outside the range, 0 and 12, and a negative one: the lookup fails and the
    // output keeps its text.
    for (int32_t outside : {0, 12, -1}) {
        std::string folder = "unchanged";
        EXPECT_FALSE(GetLocationFolder(outside, &folder));
        EXPECT_EQ(folder, "unchanged");
    }
}

// Here the desktop directory is not created under the temporary root, so the lookup finds nothing.
// The operation must still succeed.
TEST_F(PathOperationsTest, AMissingDesktopGivesAnEmptyFolder) {
    installer_test::TempDir root;
    Vexmoor::File::Testing::ScopedFolderRoot redirected(root.Path());
    // Set so that a fallback to the install folder, as other locations have, would show up as a
    // non-empty target.
    GetInstallerState().installFolder = "\\Games\\Product\\";
    ASSERT_FALSE(Load("<install><target location=\"desktop\"></target></install>").IsFailure());
    // Execute has to overwrite this with the empty folder; skipping the assignment would leave it
    // in place.
    GetInstallerState().targetPath = "stale";
    EXPECT_EQ(Op(0)->Execute().Severity(), kSeverityOk);
    EXPECT_EQ(GetInstallerState().targetPath, "");
}

// Runs the same nested elements through six stages. Op(0) to Op(2) are the start tags, Op(3) to
// Op(5) the end tags, in script order.
TEST_F(PathOperationsTest, TargetAndSourceSetTheirFolderInEveryStageAndInnerEndsEmptyIt) {
    GetInstallerState().installFolder = "\\Games\\Product\\";
    GetInstallerState().uninstallFolder = "\\Uninstall\\";
    ASSERT_FALSE(Load("<install>"
                      "<target location=\"user\"><source destination=\"root\" location=\"uninstall\">"
                      "<target location=\"root\"></target>"
                      "</source></target></install>")
                     .IsFailure());
    // Three elements give six operations, a start and an end each. The other three are the
    // script's own: two in front, which Op skips, and one at the end.
    ASSERT_EQ(script.Size(), 9u);
    using Stage = InstallerStatus (FileOperation::*)();
    // Pointers to the base class members still call the overrides, so one loop covers all these
    // stages. The disk-space stage is missing here because it must not set folders; it is checked
    // after the loop.
    const Stage stages[] = {&FileOperation::Validate,  &FileOperation::ConflictCheck,
                            &FileOperation::Preflight, &FileOperation::Preload,
                            &FileOperation::Execute,   &FileOperation::Postflight};
    for (Stage stage : stages) {
        InstallerState& state = GetInstallerState();
        // Both folders are emptied so that a stage cannot pass on what the previous one left
        // behind.
        state.targetPath.clear();
        state.sourcePath.clear();
        EXPECT_EQ((Op(0)->*stage)().Severity(), kSeverityOk);
        EXPECT_EQ(state.targetPath, "\\Games\\Product\\");
        EXPECT_EQ((Op(1)->*stage)().Severity(), kSeverityOk);
        EXPECT_EQ(state.sourcePath, "\\Uninstall\\");  // the later of the two synonyms wins
        (Op(2)->*stage)();
        // Empty because the inner element's location is root; no end tag has run yet.
        EXPECT_EQ(state.targetPath, "");
        (Op(3)->*stage)();  // the inner end: the outer folder is not restored
        EXPECT_EQ(state.targetPath, "");
        (Op(4)->*stage)();
        EXPECT_EQ(state.sourcePath, "");
    }
    // The disk-space stage leaves the folders alone.
    GetInstallerState().targetPath = "kept";
    // The start and the end of the outer target: the first must not set the folder, the second
    // must not empty it.
    Op(0)->CalculateDiskSpaceAndInstallDuration();
    Op(5)->CalculateDiskSpaceAndInstallDuration();
    EXPECT_EQ(GetInstallerState().targetPath, "kept");
}

// A wrong keyword already fails the load, while a missing one is found only by the stages.
TEST_F(PathOperationsTest, LocationErrors) {
    const InstallerStatus unknown = Load("<install><target location=\"User\"></target></install>");
    EXPECT_EQ(unknown.Severity(), kSeverityError);
    EXPECT_NE(unknown.Message().find("Unrecognized location \"User\". (OpenSourceOrTargetPath::SetLocation)"),
              std::string::npos)
        << unknown.Message();

    // Without an attribute the location setter never runs, so the load has nothing to object to.
    ASSERT_FALSE(Load("<install><source></source></install>").IsFailure());
    const InstallerStatus missing = Op(0)->Validate();
    EXPECT_EQ(missing.Severity(), kSeverityError);
    EXPECT_EQ(missing.Code(), kCodeGeneric);
    // The name in braces comes out as the bare name here, without its braces.
    EXPECT_EQ(missing.Message(),
              "Location not specified. ContactTechSupport (OpenSourceOrTargetPath::Validate)");
    // Execute does not repeat the check made by Validate; location 0 fails in the folder lookup
    // instead, hence the other message.
    const InstallerStatus unset = Op(0)->Execute();
    EXPECT_EQ(unset.Message(), "Unknown target location. (OpenSourceOrTargetPath::InternalExecute)");
}

TEST_F(PathOperationsTest, TheBaseFolderExistsOnlyWhilePreloadingAndExecuting) {
    // Must come before Load, because the path attribute is expanded while the script is parsed.
    GetSymbols().Set("Data", "Data\\Base");
    ASSERT_FALSE(Load("<install><base path=\"{Data}\\\"></base></install>").IsFailure());
    // A start and an end operation, plus the script's own three.
    ASSERT_EQ(script.Size(), 5u);
    struct Case {
        InstallerStatus (FileOperation::*stage)();
        const char* expected;
    };
    // An empty expectation means the stage must succeed without touching the base folder.
    const Case cases[] = {
        {&FileOperation::Validate, ""},
        {&FileOperation::CalculateDiskSpaceAndInstallDuration, ""},
        {&FileOperation::ConflictCheck, ""},
        {&FileOperation::Preflight, ""},
        {&FileOperation::Preload, "Data\\Base\\"},
        {&FileOperation::Execute, "Data\\Base\\"},
        {&FileOperation::Postflight, ""},
    };
    for (const Case& c : cases) {
        // Emptied in each round, so the folder seen below comes from this stage alone.
        GetInstallerState().basePath.clear();
        EXPECT_EQ((Op(0)->*c.stage)().Severity(), kSeverityOk);
        EXPECT_EQ(GetInstallerState().basePath, c.expected);
        (Op(1)->*c.stage)();
        // Holds for all stages: where the end tag does nothing, the start tag set nothing either.
        EXPECT_EQ(GetInstallerState().basePath, "");
    }
}

TEST_F(PathOperationsTest, TheRepackScopeEndReleasesTheTargetAndForgetsTheBackup) {
    CloseRepackTarget close;
    int releases = 0;
    InstallerState& state = GetInstallerState();
    // This target counts its releases and makes each one fail, which shows that a failure is
    // passed on and that the target is dropped all the same.
    state.SetRepackTarget(new repack_test::ReleaseWatchingTarget([&releases] {
        ++releases;
        return InstallerStatus::Error("failed");
    }));
    state.writeCacheBackupPath = "\\Games\\Data.pkv.writeCacheBackup";
    // Non-zero starting figures, so that the zeros below prove a reset.
    close.duration = 5.0f;
    close.diskSpace = 9;
    const InstallerStatus status = close.CalculateDiskSpaceAndInstallDuration();
    EXPECT_EQ(status.Message(), "failed");  // the target's status comes back
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(state.GetRepackTarget(), nullptr);
    EXPECT_EQ(state.writeCacheBackupPath, "");
    EXPECT_EQ(close.duration, 0.0f);
    EXPECT_EQ(close.diskSpace, 0u);
    // The failed release is not tried again: no target is left, so Execute succeeds and the count
    // stays at 1.
    EXPECT_EQ(close.Execute().Severity(), kSeverityOk);  // nothing current
    EXPECT_EQ(releases, 1);
}

}  // namespace
