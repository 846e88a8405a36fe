/*
 * Runs the streamed install and the migration end to end and judges them by what they log and by
 * reading the archive back through streaming storage. A full run starts streaming on the folder's
 * manifest, opens the source archives, runs the flow and releases its target, and then reads the
 * files of the new build. Growth of the server's access log tells files that had to be fetched
 * from those the flow filled from local sources.
 */
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveFlows.h"

#include <gtest/gtest.h>

#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerStreaming.h"
#include "Agent/AgentInstaller/Source/Jobs/InstallerJobController.h"
#include "Agent/AgentInstaller/Source/Jobs/InterleavedMD5List.h"
#include "Agent/AgentInstaller/Source/Operations/FileListParser.h"
#include "Agent/AgentInstaller/Source/Script/InstallScript.h"
#include "Agent/AgentInstaller/Source/Script/InstallerPatchList.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveManifest.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveTestSupport.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedProductTestSupport.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamingPKVTarget.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "System/Streaming/Streaming.h"

using namespace streamed_test;
using Vexmoor::Pakvane::SFileCloseArchive;
using Vexmoor::Pakvane::SFileOpenArchive;

namespace {

class StreamedArchiveFlowsTest : public StreamedProductTest {
protected:
    bool StartStreaming() {
        return Vexmoor::Streaming::InitializeStreaming(dir_.File("game.mfil").c_str(), dir_.Path().c_str(),
                                                       nullptr, nullptr);
    }
    // Sets the target before the flow and releases it afterwards, so the tests see the state after
    // the release: streamed writes off again and, for a migration, the positive version.
    InstallerStatus Run(int32_t type) {
        StreamedArchiveWork work;
        work.type = type;
        work.container = "new.pkv";
        work.pkvCopy = "true";
        work.size = product_->NewArchive().size();
        work.duration = 1.0f;
        // Taken from the product data, so a test picks the web install by setting "Web_Install"
        // before the run.
        work.webInstall = GetInstallerProductData().Contains("Web_Install");
        GetInstallerState().SetRepackTarget(new StreamingPKVTarget(path_, ConflictResolution(), nullptr));
        InstallerStatus status = ExecuteStreamedArchive(work, path_);
        // The target is closed even after a failed flow, and the worse of the two results is kept,
        // so a failure of the release alone also reaches the test.
        status.MergeIfWorse(GetInstallerState().CloseRepackTarget());
        return status;
    }
    // Only the growth between two readings is used, not the number itself.
    size_t Requests() { return server_.AccessLog().size(); }

    // Every file reads equal to the new build through streaming storage; only those without a local
    // source make requests.
    void ExpectNewBuildWithFetchesOnlyForMissing() {
        uint64_t h = 0;
        ASSERT_TRUE(SFileOpenArchive(path_.c_str(), 0, 0, &h));
        // Read after the open, so that whatever the open itself requests is not counted against
        // the files.
        const size_t before = Requests();
        // Files with a local source come first. The log size is read once, before both passes, so
        // a fetch for a missing file in an earlier pass would break the check that the others make
        // no request.
        for (bool missing : {false, true}) {
            for (const BuildFile& f : product_->Files()) {
                // The first pass takes every category but kMissing, the second kMissing alone.
                if ((f.category == kMissing) != missing) continue;
                SCOPED_TRACE(f.name);
                void* data = nullptr;
                uint32_t size = 0;
                ASSERT_TRUE(Vexmoor::Pakvane::SFileLoadFile(h, f.name.c_str(), &data, &size, 0, 0));
                EXPECT_EQ(std::string(static_cast<char*>(data), size), ToText(f.newBytes));
                Vexmoor::Pakvane::SFileUnloadFile(data);
            }
            if (!missing) {
                EXPECT_EQ(Requests(), before) << server_.AccessLog();
            } else {
                // Checked after the whole second pass: the missing files together made requests,
                // which does not show that each one did.
                EXPECT_GT(Requests(), before);
            }
        }
        SFileCloseArchive(h);
    }
};

TEST_F(StreamedArchiveFlowsTest, StreamedInstallFillsWhatHasALocalSource) {
    ASSERT_TRUE(StartStreaming());
    OpenSources();
    // The flow turns streamed writes on for itself and its jobs, and back off when its target is
    // released.
    Vexmoor::Streaming::SetStreamingEnabled(false);
    const InstallerStatus status = Run(StreamedArchiveWork::kStreamPKV);
    ASSERT_FALSE(status.IsFailure()) << status.Message();
    EXPECT_FALSE(Vexmoor::Streaming::IsStreamingEnabled());
    // The release left streaming off, as just checked. It goes back on before the files are read
    // through streaming storage.
    Vexmoor::Streaming::SetStreamingEnabled(true);
    // Three outcomes in one install: p0.png is patched, u1.png is copied and x0.png has no source.
    // The last is logged as failed, yet the install as a whole succeeds.
    EXPECT_TRUE(Logged("CreateCopyPatchWorkOrder will be used for Data\\p0.png"));
    EXPECT_TRUE(Logged("CreateFastCopyWorkOrder will be used for Data\\u1.png"));
    EXPECT_TRUE(Logged(" [Failed] Couldn't find the source for Data\\x0.png"));
    // Complete does not mean that every byte is present: x0.png found no source and is fetched
    // only by the reads below.
    EXPECT_TRUE(StreamingPKVTarget::IsArchiveComplete(path_));
    EXPECT_NE(GetInstallLog().Text().find("Installing streampkv "), std::string::npos);
    ExpectNewBuildWithFetchesOnlyForMissing();
}

TEST_F(StreamedArchiveFlowsTest, MigrationReusesUnchangedBytesAndStampsTheVersion) {
    product_->PlaceOldArchive(path_);
    ASSERT_TRUE(StartStreaming());
    OpenSources();
    const InstallerStatus status = Run(StreamedArchiveWork::kMigratePKV);
    ASSERT_FALSE(status.IsFailure()) << status.Message();
    // u1.png and pad.png are kept where they lie in the old archive, while m0.png has to be
    // written from a source archive.
    EXPECT_TRUE(Logged(" Found file from our local set - Data\\u1.png"));
    EXPECT_TRUE(Logged(" Found file from our local set - Data\\pad.png"));
    EXPECT_TRUE(Logged("CreateFastCopyWorkOrder will be used for Data\\m0.png"));
    // The old version's trailer does not take the new primer: logged, and a warning in the install log.
    EXPECT_TRUE(Logged("Failed to apply the Primer file for "));
    EXPECT_NE(GetInstallLog().Text().find("(OpenRepackTarget::ApplyPrimer)"), std::string::npos);
    ManifestItemState item;
    ASSERT_TRUE(GetManifestItemState(path_, &item));
    // The version is kept in two places, the manifest item and the trailer of the file, and both
    // must hold the new one. The item must also be enabled, since streaming storage leaves a
    // disabled one alone and the missing files could not be fetched.
    EXPECT_EQ(item.fileVersion, kNewVersion);
    EXPECT_TRUE(item.enabled);
    Vexmoor::Storage::Trailer trailer;
    ASSERT_TRUE(Vexmoor::Storage::ReadTrailerOfPath(path_.c_str(), &trailer));
    EXPECT_EQ(trailer.identity, kNewVersion);
    EXPECT_TRUE(IsMigrationComplete(path_));
    ExpectNewBuildWithFetchesOnlyForMissing();

    // A migration that is already complete does nothing.
    log_.clear();
    EXPECT_FALSE(Run(StreamedArchiveWork::kMigratePKV).IsFailure());
    EXPECT_FALSE(Logged("ExecuteMigratePKV - "));
}

TEST_F(StreamedArchiveFlowsTest, MigrationsFromWhatIsThere) {
    struct Case {
        const char* name;
        std::string content;  // what lies at the path before the migration
        bool reuses;          // unchanged files are found in place
    } cases[] = {
        // An empty file counts as none: the archive is preallocated.
        {"empty file", "", false},
        // The old archive without streaming metadata: nothing is reused, the migration goes on.
        {"old archive without metadata", installer_test::ReadFile(product_->OldArchivePath()), false},
    };
    ASSERT_TRUE(StartStreaming());
    OpenSources();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        installer_test::WriteFile(path_, c.content);
        // Each case starts with the item at the new version, whatever the case before left there.
        // The assertion also stops the test if the manifest does not list the path.
        ASSERT_TRUE(SetManifestItemVersion(path_, kNewVersion));
        log_.clear();
        ClearFoundSourceRecord();
        const InstallerStatus status = Run(StreamedArchiveWork::kMigratePKV);
        ASSERT_FALSE(status.IsFailure()) << status.Message();
        EXPECT_EQ(Logged(" Found file from our local set - "), c.reuses);
        // The same file that the migration above finds in place is copied from a source here,
        // because nothing at the path can be reused.
        EXPECT_TRUE(Logged("CreateFastCopyWorkOrder will be used for Data\\u1.png"));
        EXPECT_TRUE(IsMigrationComplete(path_));
        ExpectNewBuildWithFetchesOnlyForMissing();
        // The next case overwrites the archive, so streaming is started afresh instead of carrying
        // its state for the old file over.
        Vexmoor::Streaming::ShutdownStreaming();
        ASSERT_TRUE(StartStreaming());
    }
}

// Calls the stage directly with a path the manifest does not list. The failure names the stage in
// its message, and the archive handle stays 0.
TEST_F(StreamedArchiveFlowsTest, AMigrationWithoutAManifestItemFails) {
    ASSERT_TRUE(StartStreaming());
    StreamedArchiveWork work;
    uint64_t archive = 0;
    const InstallerStatus status = OpenMigratePKV(work, dir_.File("unknown.pkv"), &archive);
    EXPECT_TRUE(status.IsFailure());
    EXPECT_EQ(status.Code(), kCodeFileFailure);
    EXPECT_NE(status.Message().find("(OpenRepackTarget::OpenMigratePKV)"), std::string::npos);
    EXPECT_EQ(archive, 0u);
}

// No source archives are opened here. The two absent log lines show that the flow ends before it
// looks for sources, and the file itself must still exist.
TEST_F(StreamedArchiveFlowsTest, AWebInstallOnlyPreallocatesAndOpens) {
    ASSERT_TRUE(StartStreaming());
    GetInstallerProductData().Set("Web_Install", "1");
    const InstallerStatus status = Run(StreamedArchiveWork::kStreamPKV);
    ASSERT_FALSE(status.IsFailure()) << status.Message();
    EXPECT_FALSE(Logged("LoadArchiveInfo"));
    EXPECT_FALSE(Logged("ExecuteStreamPKV - LoadInterleavedMD5s"));
    Vexmoor::File::FileInfo info;
    ASSERT_TRUE(Vexmoor::File::GetFileInfoByPath(path_.c_str(), &info));
}

}  // namespace
