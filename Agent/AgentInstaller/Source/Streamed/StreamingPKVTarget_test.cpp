#include "Agent/AgentInstaller/Source/Streamed/StreamingPKVTarget.h"

#include <gtest/gtest.h>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Operations/OpenRepackTarget.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveFlows.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveManifest.h"
#include "Packages/Streaming/ManifestLoad.h"
#include "Packages/Streaming/PartialFile.h"
#include "System/File/File.h"

namespace {

using Vexmoor::Storage::PartialFile;

class StreamingPKVTargetTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        manifest_ = Vexmoor::Streaming::GetManifest();
        manifest_->Clear();
        manifest_->baseDirectory = dir_.Path();
        path_ = dir_.File("a.pkv");
    }
    void TearDown() override {
        manifest_->Clear();
        manifest_->baseDirectory.clear();
        ScriptTest::TearDown();
    }
    Vexmoor::Streaming::Manifests::FileItem Item(int64_t size, int32_t version) {
        Vexmoor::Streaming::Manifests::FileItem item("a.pkv");
        item.size = size;
        item.fileVersion = version;
        return item;
    }
    // A partial file of `size` at the path with its trailer's version.
    void MakePartial(uint64_t size, int32_t version) {
        installer_test::WriteFile(path_, std::string(size, 'z'));
        Vexmoor::File::Handle* handle = nullptr;
        ASSERT_TRUE(Vexmoor::File::Open(path_.c_str(), 0x1003, &handle));
        PartialFile* partial = PartialFile::CreateOnFile(handle, true, true);
        ASSERT_NE(partial, nullptr);
        partial->SetIdentity(version);
        ASSERT_TRUE(partial->RebuildHeader());
        delete partial;
        Vexmoor::File::Close(handle);
    }
    bool ChunkPresent(uint64_t offset) {
        Vexmoor::File::Handle* handle = nullptr;
        EXPECT_TRUE(Vexmoor::File::Open(path_.c_str(), 0x1005, &handle));
        PartialFile* partial = PartialFile::CreateOnFile(handle, false, false);
        const bool present = partial && partial->IsRangeLocal(offset, 1);
        delete partial;
        Vexmoor::File::Close(handle);
        return present;
    }

    installer_test::TempDir dir_;
    Vexmoor::Streaming::ManifestInfo* manifest_ = nullptr;
    std::string path_;
};

TEST_F(StreamingPKVTargetTest, CompressionFollowsTheStreamedList) {
    StreamingPKVTarget target(path_, ConflictResolution(), nullptr);
    struct Case {
        const char* name;
        bool compressed;
    } cases[] = {
        {"Textures\\Texture.dds", true},
        {"Movie.BIK", false},
        {"Shaders\\OpenGLShaders\\x.glsl", false},
        {"Menu.swf", false},
        {"Sound\\HollowRimeBruteDeath.1.ogg", true},
        {"Sound\\Emitter_TVL_Vellmarch_OneShot.10.ogg", true},
        {"Sound\\Emitter_TVL_Vellmarch_OneShot.9.ogg", false},
        {"Sound\\Other.ogg", false},
        {"NoExtension", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ((target.AdjustCreateFlags(c.name, 1) & 0x200) != 0, c.compressed) << c.name;
}

TEST_F(StreamingPKVTargetTest, ManifestEntriesItRegisters) {
    {
        StreamingPKVTarget* target = new StreamingPKVTarget(path_, ConflictResolution(), nullptr);
        target->RegisterManifestEntry("b.pkv", Item(100, 3));
        ManifestItemState state;
        ASSERT_TRUE(GetManifestItemState("b.pkv", &state));
        EXPECT_EQ(state.size, 100u);
        EXPECT_FALSE(target->ReleaseTarget().IsFailure());
        EXPECT_FALSE(GetManifestItemState("b.pkv", nullptr));
    }
    // A path the manifest already knows is neither replaced nor removed.
    ASSERT_TRUE(AddManifestItem("c.pkv", Item(5, 1)));
    StreamingPKVTarget* target = new StreamingPKVTarget(path_, ConflictResolution(), nullptr);
    target->RegisterManifestEntry("c.pkv", Item(100, 3));
    EXPECT_FALSE(target->ReleaseTarget().IsFailure());
    ManifestItemState state;
    ASSERT_TRUE(GetManifestItemState("c.pkv", &state));
    EXPECT_EQ(state.size, 5u);
}

TEST_F(StreamingPKVTargetTest, ReleaseStampsAPositiveVersionOnly) {
    for (int32_t version : {0, 4}) {
        SCOPED_TRACE(version);
        manifest_->Clear();
        MakePartial(40000, -4);
        ASSERT_TRUE(AddManifestItem(path_, Item(40000, -4)));
        StreamingPKVTarget* target = new StreamingPKVTarget(path_, ConflictResolution(), nullptr);
        EXPECT_FALSE(target->SetPKVVersion(version).IsFailure());
        EXPECT_FALSE(target->ReleaseTarget().IsFailure());
        ManifestItemState state;
        ASSERT_TRUE(GetManifestItemState(path_, &state));
        const int32_t expected = version > 0 ? version : -4;
        EXPECT_EQ(state.fileVersion, expected);
        EXPECT_TRUE(state.enabled);
        EXPECT_TRUE(ArchiveEndsWithTrailer(path_, 40000, expected));
        EXPECT_TRUE(StreamingPKVTarget::IsArchiveComplete(path_));
    }
}

TEST_F(StreamingPKVTargetTest, MarkRangePresentMarksTheArchivesOwnPartialFile) {
    MakePartial(5 * 16384, 2);
    StreamingPKVTarget* target = new StreamingPKVTarget(path_, ConflictResolution(), nullptr);
    const std::string before = installer_test::ReadFile(path_).substr(0, 5 * 16384);
    EXPECT_FALSE(target->MarkRangePresent(nullptr, 2 * 16384, 16384).IsFailure());
    EXPECT_FALSE(ChunkPresent(0));
    EXPECT_TRUE(ChunkPresent(16384));
    EXPECT_TRUE(ChunkPresent(2 * 16384));
    EXPECT_FALSE(ChunkPresent(3 * 16384));
    // Nothing is written.
    EXPECT_EQ(installer_test::ReadFile(path_).substr(0, 5 * 16384), before);
    EXPECT_FALSE(target->ReleaseTarget().IsFailure());
}

TEST_F(StreamingPKVTargetTest, TheStreamedTypesOpenThisTarget) {
    RegisterStreamedArchiveTypes();
    GetInstallerState().targetPath = dir_.Path() + "/";
    for (const char* type : {"streampkv", "migratepkv"}) {
        SCOPED_TRACE(type);
        const char* attributes[] = {"type", type, "container", "a.pkv", "size", "100", nullptr};
        FileOperation* operation = nullptr;
        ASSERT_FALSE(OpenRepackTarget::Create(&operation, attributes).IsFailure());
        std::unique_ptr<FileOperation> owned(operation);
        ASSERT_FALSE(operation->Preflight().IsFailure());
        EXPECT_NE(dynamic_cast<StreamingPKVTarget*>(GetInstallerState().GetRepackTarget()), nullptr);
        EXPECT_FALSE(GetInstallerState().CloseRepackTarget().IsFailure());
    }
    OpenRepackTarget::SetStreamedTypeHandler(OpenRepackTarget::kStreamPKV, {});
    OpenRepackTarget::SetStreamedTypeHandler(OpenRepackTarget::kMigratePKV, {});
}

}  // namespace
