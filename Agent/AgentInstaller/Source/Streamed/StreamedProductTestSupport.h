// A fixture over a streamed product published by nginx: the new archive served in chunks, its
// manifest and primer, the three local source archives, the installer's jobs and log sink, and
// everything put back at the end. Included only by tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerStreaming.h"
#include "Agent/AgentInstaller/Source/Jobs/InstallerJobController.h"
#include "Agent/AgentInstaller/Source/Jobs/InstallerJobSetup.h"
#include "Agent/AgentInstaller/Source/Jobs/InterleavedMD5List.h"
#include "Agent/AgentInstaller/Source/Script/InstallerPatchList.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveFlows.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveManifest.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveTestSupport.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "System/Streaming/Streaming.h"

namespace streamed_test {

class StreamedProductTest : public script_test::ScriptTest {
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
        ASSERT_TRUE(Vexmoor::Pakvane::SFileOpenArchive(dir_.File("src/old.pkv").c_str(), 6000, 0, &h));
        GetInstallerState().PushArchive(0, h);
        ASSERT_TRUE(Vexmoor::Pakvane::SFileOpenArchive(dir_.File("src/moved.pkv").c_str(), 6001, 0, &h));
        GetInstallerState().PushArchive(0, h);
        ASSERT_TRUE(Vexmoor::Pakvane::SFileOpenArchive(dir_.File("src/patch.pkv").c_str(), 7000, 0, &h));
        GetInstallerState().AddPatchArchive(h);
        ASSERT_FALSE(LoadInstallerPatchList(GetInstallerState().GetInstallerPatchMap(), h).IsFailure());
    }
    bool Logged(const std::string& text) {
        std::lock_guard<std::mutex> hold(logLock_);
        return log_.find(text) != std::string::npos;
    }

    installer_test::TempDir dir_;
    Vexmoor::URL::TestSupport::NginxServer server_;
    std::unique_ptr<StreamedProduct> product_;
    std::string path_;
    std::mutex logLock_;
    std::string log_;
};

}  // namespace streamed_test
