// The migration section the patcher's product rules write, read as a script and run through the
// engine's stages with streaming storage up: the container is found in the loaded manifest, so the
// migration runs instead of being skipped as optional, and the archive reads as the new build.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerStreaming.h"
#include "Agent/AgentInstaller/Source/Base/LineWriter.h"
#include "Agent/AgentInstaller/Source/Jobs/InstallerJobController.h"
#include "Agent/AgentInstaller/Source/Jobs/InterleavedMD5List.h"
#include "Agent/AgentInstaller/Source/Operations/FileListParser.h"
#include "Agent/AgentInstaller/Source/Script/InstallScript.h"
#include "Agent/AgentInstaller/Source/Script/InstallerPatchList.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveFlows.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveManifest.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveTestSupport.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedProductTestSupport.h"
#include "Agent/ProductSpecific/PatcherTestSupport.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "System/Streaming/Streaming.h"

using namespace streamed_test;
using Vexmoor::Pakvane::SFileCloseArchive;
using Vexmoor::Pakvane::SFileOpenArchive;

namespace {

// Writes one migration section with the patcher's own writer, wraps it in an install root element,
// loads it as a script and takes it through validation, disk space, conflict checks, preflight,
// execution and postflight against a streamed container. The fixture supplies the product, the
// temporary folder and the container path, while the install folder, the conflict manager and the
// job controller are process-wide state shared by the section writer and the engine. The old
// archive has to be in place and streaming started before the script is loaded. The closing loop
// reads each file of the build back and compares it with its new bytes.
class PatchScriptStreamedTest : public StreamedProductTest {
protected:
    // The section as the product rules write it for one migrated container.
    std::string MigrationSection(int32_t mode, bool copy) {
        patcher_test::CountedPatcher patcher(0);
        patcher.migrationMode = mode;
        // The entry names the same container that the engine finds in the install folder, with the
        // size of the new archive as the size to expect and the copy flag passed through from the
        // caller.
        patcher.migrateList = {{1, {"new.pkv", "base", int64_t(product_->NewArchive().size()), copy, 0}}};
        LanguageTable languages;
        languages.Append("base");
        installer_test::WriteFile(dir_.File("section.txt"), "");
        LineWriter writer;
        EXPECT_EQ(writer.Open(dir_.File("section.txt")).Severity(), kSeverityOk);
        EXPECT_EQ(
            patcher.WriteMigrationSetup(writer, GetInstallerState().installFolder, languages, 1).Severity(),
            kSeverityOk);
        // The writer is closed before the file is read back, so none of the section can still be
        // held in it.
        EXPECT_EQ(writer.Close().Severity(), kSeverityOk);
        return installer_test::ReadFile(dir_.File("section.txt"));
    }
};

TEST_F(PatchScriptStreamedTest, TheProductRulesMigrationSectionMigratesThroughTheEngine) {
    product_->PlaceOldArchive(path_);
    ASSERT_TRUE(Vexmoor::Streaming::InitializeStreaming(dir_.File("game.mfil").c_str(), dir_.Path().c_str(),
                                                        nullptr, nullptr));
    OpenSources();
    RegisterStreamedArchiveTypes();
    // This must come before MigrationSection, which hands the install folder to the section
    // writer, and before the engine stages that work on the same folder.
    GetInstallerState().installFolder = dir_.Path() + "/";
    const std::string section = MigrationSection(1, true);
    // Mode 1 has to yield the migratepkv type. Checking the text here tells a wrong section apart
    // from a failure in the engine further down.
    ASSERT_NE(section.find("type=\"migratepkv\""), std::string::npos) << section;
    const std::string script = "<install>\r\n" + section + "</install>\r\n";
    InstallScript loaded;
    ASSERT_FALSE(LoadInstallScriptFromMemory(script.data(), script.size(), loaded).IsFailure()) << script;
    InstallScript::Collected collected;
    ConflictManager::StatusList statuses;
    // The stages depend on each other in this order, and the && chain stops at the first one that
    // fails, so Execute is not reached after a failed Preflight.
    bool ok = loaded.Validate(collected) && loaded.CalculateDiskSpaceAndDurations(collected) &&
              loaded.ConflictCheck(collected) && GetConflictManager().CreateAll(statuses) &&
              loaded.Preflight(collected) && loaded.Execute(collected);
    // Jobs are waited for even when a stage failed, so none is left running behind the assertions.
    // Conflicts are resolved and Postflight runs only if the jobs ended with no more than a
    // warning.
    const InstallerStatus jobs = GetInstallerJobController().WaitForJobs(false);
    ok = ok && jobs.Severity() <= kSeverityWarning && GetConflictManager().ResolveConflicts(statuses) &&
         loaded.Postflight(collected);
    // The collected messages are reported before the assertion on ok, because that assertion
    // leaves the test and would hide which stage complained.
    for (const InstallerStatus& s : collected) EXPECT_LE(s.Severity(), kSeverityWarning) << s.Message();
    ASSERT_TRUE(ok) << jobs.Message();
    EXPECT_TRUE(Logged("ExecuteMigratePKV - "));
    EXPECT_TRUE(Logged(" Found file from our local set - Data\\u1.png"));
    EXPECT_TRUE(IsMigrationComplete(path_));
    // Every file reads as the new build (what had no source here comes from the server).
    uint64_t h = 0;
    ASSERT_TRUE(SFileOpenArchive(path_.c_str(), 0, 0, &h));
    for (const BuildFile& f : product_->Files()) {
        SCOPED_TRACE(f.name);
        void* data = nullptr;
        uint32_t size = 0;
        ASSERT_TRUE(Vexmoor::Pakvane::SFileLoadFile(h, f.name.c_str(), &data, &size, 0, 0));
        // The string copies the loaded bytes with their explicit size, so embedded zero bytes take
        // part in the comparison and the buffer can be released right after it.
        EXPECT_EQ(std::string(static_cast<char*>(data), size), ToText(f.newBytes));
        Vexmoor::Pakvane::SFileUnloadFile(data);
    }
    SFileCloseArchive(h);
}

}  // namespace
