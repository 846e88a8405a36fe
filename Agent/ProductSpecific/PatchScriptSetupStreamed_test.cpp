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
#include "Agent/ProductSpecific/PatcherTestSupport.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "System/Streaming/Streaming.h"

using namespace streamed_test;
using Vexmoor::Pakvane::SFileCloseArchive;
using Vexmoor::Pakvane::SFileOpenArchive;

namespace {

class PatchScriptStreamedTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        if (!server_.Available()) GTEST_SKIP() << server_.Reason();
        product_ = std::make_unique<StreamedProduct>(dir_.Path());
        Vexmoor::Streaming::Testing::Publish(server_, "new.pkv", product_->NewArchive(), kChunk, 65536);
        installer_test::WriteFile(dir_.File("game.mfil"), product_->Manifest(server_.Url("/")));
        Vexmoor::File::EnsureParentDirectory(dir_.File("primers/x").c_str());
        installer_test::WriteFile(dir_.File("primers/new.pkv.primer"), product_->Primer());
        product_->WriteSources(dir_.File("src/old.pkv"), dir_.File("src/moved.pkv"),
                               dir_.File("src/patch.pkv"));
        PrepareInstallerJobs();
        GetInstallerState().targetPath = dir_.Path() + "/";
        GetConflictManager().AddRoot(dir_.Path(), true);
        SetInstallerLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> hold(logLock_);
            log_ += line;
        });
        SetStreamedArchiveSleep([](uint32_t) {});
        ClearFoundSourceRecord();
        ClearMD5List();
        path_ = dir_.File("new.pkv");
    }
    void TearDown() override {
        if (!server_.Available()) return ScriptTest::TearDown();
        GetInstallerJobController().StopJobs();
        GetInstallerState().ResetAll();
        Vexmoor::Streaming::ShutdownStreaming();
        SetStreamingManifestLookup({});
        SetInstallerLogSink(nullptr);
        SetStreamedArchiveSleep(nullptr);
        ScriptTest::TearDown();
    }
    void OpenSources() {
        uint64_t h = 0;
        ASSERT_TRUE(SFileOpenArchive(dir_.File("src/old.pkv").c_str(), 6000, 0, &h));
        GetInstallerState().PushArchive(0, h);
        ASSERT_TRUE(SFileOpenArchive(dir_.File("src/moved.pkv").c_str(), 6001, 0, &h));
        GetInstallerState().PushArchive(0, h);
        ASSERT_TRUE(SFileOpenArchive(dir_.File("src/patch.pkv").c_str(), 7000, 0, &h));
        GetInstallerState().AddPatchArchive(h);
        ASSERT_FALSE(LoadInstallerPatchList(GetInstallerState().GetInstallerPatchMap(), h).IsFailure());
    }
    bool Logged(const std::string& text) {
        std::lock_guard<std::mutex> hold(logLock_);
        return log_.find(text) != std::string::npos;
    }
    // The section as the product rules write it for one migrated container.
    std::string MigrationSection(int32_t mode, bool copy) {
        patcher_test::CountedPatcher patcher(0);
        patcher.migrationMode = mode;
        patcher.migrateList = {{1, {"new.pkv", "base", int64_t(product_->NewArchive().size()), copy, 0}}};
        LanguageTable languages;
        languages.Append("base");
        installer_test::WriteFile(dir_.File("section.txt"), "");
        LineWriter writer;
        EXPECT_EQ(writer.Open(dir_.File("section.txt")).Severity(), kSeverityOk);
        EXPECT_EQ(
            patcher.WriteMigrationSetup(writer, GetInstallerState().installFolder, languages, 1).Severity(),
            kSeverityOk);
        EXPECT_EQ(writer.Close().Severity(), kSeverityOk);
        return installer_test::ReadFile(dir_.File("section.txt"));
    }

    installer_test::TempDir dir_;
    Vexmoor::URL::TestSupport::NginxServer server_;
    std::unique_ptr<StreamedProduct> product_;
    std::string path_;
    std::mutex logLock_;
    std::string log_;
};

TEST_F(PatchScriptStreamedTest, TheProductRulesMigrationSectionMigratesThroughTheEngine) {
    product_->PlaceOldArchive(path_);
    ASSERT_TRUE(Vexmoor::Streaming::InitializeStreaming(dir_.File("game.mfil").c_str(), dir_.Path().c_str(),
                                                        nullptr, nullptr));
    OpenSources();
    RegisterStreamedArchiveTypes();
    GetInstallerState().installFolder = dir_.Path() + "/";
    const std::string section = MigrationSection(1, true);
    ASSERT_NE(section.find("type=\"migratepkv\""), std::string::npos) << section;
    const std::string script = "<install>\r\n" + section + "</install>\r\n";
    InstallScript loaded;
    ASSERT_FALSE(LoadInstallScriptFromMemory(script.data(), script.size(), loaded).IsFailure()) << script;
    InstallScript::Collected collected;
    ConflictManager::StatusList statuses;
    bool ok = loaded.Validate(collected) && loaded.CalculateDiskSpaceAndDurations(collected) &&
              loaded.ConflictCheck(collected) && GetConflictManager().CreateAll(statuses) &&
              loaded.Preflight(collected) && loaded.Execute(collected);
    const InstallerStatus jobs = GetInstallerJobController().WaitForJobs(false);
    ok = ok && jobs.Severity() <= kSeverityWarning && GetConflictManager().ResolveConflicts(statuses) &&
         loaded.Postflight(collected);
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
        EXPECT_EQ(std::string(static_cast<char*>(data), size), ToText(f.newBytes));
        Vexmoor::Pakvane::SFileUnloadFile(data);
    }
    SFileCloseArchive(h);
}

}  // namespace
