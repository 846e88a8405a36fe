#include "Agent/Admin/InstallerAdministration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "Agent/Admin/AdminPaths.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManagerTestSupport.h"
#include "Agent/Log/LogFolder.h"

namespace {

namespace fs = std::filesystem;

// When its own creation is refused, the journal makes its install folder a
// known root and only then asks for the administrator command, which works
// inside known roots only.
TEST(InstallerAdministration, JournalRegistersItsFolderBeforeTheFirstCommand) {
    if (::geteuid() != 0) GTEST_SKIP() << "the command runs here only as root (as in CI)";
    AgentTest::ScopedLogFolder logs;
    std::string pattern = (std::filesystem::temp_directory_path() / "installeradminXXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    Agent::Admin::InstallerAdministration runner;
    SetInstallerElevation(&runner);
    EXPECT_NE(RunElevatedCommand("create_folder", (root / "early").string()), ElevationResult::Done);
    EXPECT_FALSE(fs::exists(root / "early")) << "refused outside the known roots";

    ConflictManager manager;
    manager.AddRoot(root.string(), false);
    UninstallInfo normal;
    ConflictResolution replace;
    replace.strategy = ConflictResolution::kReplace;
    ASSERT_EQ(manager.AddFolder(1, (root / "made").string(), normal, replace, false).Severity(), 0);
    ConflictManager::StatusList statuses;
    {
        installer_test::FaultLayer faults;
        faults.Refuse(Vexmoor::File::SlotCreateDirectory, "/made.temp");
        EXPECT_TRUE(manager.CreateAll(statuses));
    }
    EXPECT_TRUE(statuses.empty());
    EXPECT_TRUE(fs::is_directory(root / "made.temp"));
    const std::vector<std::string> known = Agent::Admin::GetKnownRoots();
    EXPECT_NE(std::find(known.begin(), known.end(), root.string()), known.end());

    SetInstallerElevation(nullptr);
    Agent::Admin::RemoveKnownRoot(root.string());
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

}  // namespace
