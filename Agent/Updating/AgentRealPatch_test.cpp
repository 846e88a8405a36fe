// The Agent's own patch through the real patch engine: the publisher's signed patch archive turns
// a copy of build 100's folder into build 101, which becomes "Agent.101"; the running folder is
// never written, and a damaged patch leaves everything as it was.
#include <sys/stat.h>

#include <fstream>

#include "Agent/AgentInstaller/Source/Engine/InstallerRun.h"
#include "Agent/AgentInstaller/Source/Engine/RunInstaller.h"
#include "Agent/ProductSpecific/PatchRunTestSupport.h"
#include "Agent/Products/RemoteVersioner.h"
#include "Agent/Updating/AgentUpdaterImpl.h"

namespace {

using namespace patch_run_test;

std::string Plist(const std::string& version) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>CFBundleExecutable</key>\n\t<string>Agent</string>\n"
           "\t<key>VexmoorFileVersion</key>\n\t<string>" +
           version + "</string>\n</dict>\n</plist>\n";
}

// Holds one pair of trees, before and after, and the signed archive that leads from one to the
// other. Build 100 is written to disk under root_, and each test packs the archive's files into a
// payload of its own.
class AgentRealPatchTest : public PatchRunTest {
protected:
    void SetUp() override {
        PatchRunTest::SetUp();
        RegisterProductInstaller();
        pf::TreeSpec tree;
        tree.seed = 11;
        tree.folder = "Agent.app/Contents/Resources/";
        versions_ = pf::MakeVersions(tree);
        versions_.before["Agent.app/Contents/Info.plist"] = Plist("1.0.0.100");
        versions_.after["Agent.app/Contents/Info.plist"] = Plist("1.0.0.101");
        // The program, which the patch leaves as it is.
        versions_.before["Agent.app/Contents/MacOS/Agent"] =
            versions_.after["Agent.app/Contents/MacOS/Agent"] = "the program of build 100";
        // The target version has to agree with the "after" plist, since the patched copy is
        // accepted by the build read back from it.
        pf::PatchArchiveSpec spec;
        spec.options = {"PatchVersion Agent 1.0.0.101", "TargetVersion 1.0.0.101"};
        spec.extraFiles = InstallerFiles("Agent");
        archive_ = pf::MakePatchArchive(versions_, spec);
        root_ = dir_.File("root");
        ASSERT_TRUE(pf::WriteTree(root_ + "/Agent.100", versions_.before));
        ::chmod((root_ + "/Agent.100/Agent.app/Contents/MacOS/Agent").c_str(), 0755);
    }
    void TearDown() override {
        // The engine registered in SetUp is process-wide, so it is taken out again before the base
        // fixture cleans up.
        RegisterInstallerEngine(nullptr);
        PatchRunTest::TearDown();
    }
    // Applies a payload the way an update pass would, but without asking a server: latestBuild is
    // set by hand, so the patch URL is only a placeholder. The installer is reset before the run
    // and shut down after it, which lets one test call this several times.
    bool Apply(const std::string& payload, std::string* message) {
        Agent::AgentImpl impl("http://127.0.0.1:9/patch", root_ + "/Agent.app", "retail",
                              root_ + "/Agent.100");
        impl.GetVersioner()->latestBuild = 101;
        script_test::ResetInstaller();
        const bool applied = impl.ApplyPayload(payload, message);
        ShutdownInstaller();
        return applied;
    }

    pf::Versions versions_;
    pf::PatchArchive archive_;
    std::string root_;
};

// Compares whole trees, so a stray or missing file fails as surely as a wrong byte. The staging
// folder must be gone because it was renamed to Agent.101, not copied.
TEST_F(AgentRealPatchTest, ThePatchedCopyBecomesTheNewBuildAndTheRunningBuildStaysAsItWas) {
    const std::string payload = dir_.File("agent-101.pkv");
    ASSERT_TRUE(pf::WriteArchive(payload, archive_.files));
    std::string message;
    ASSERT_TRUE(Apply(payload, &message)) << message << Script();
    const pf::Tree patched = pf::ReadTree(root_ + "/Agent.101");
    EXPECT_TRUE(patched == versions_.after) << pf::FirstDifference(patched, versions_.after);
    const pf::Tree running = pf::ReadTree(root_ + "/Agent.100");
    EXPECT_TRUE(running == versions_.before) << pf::FirstDifference(running, versions_.before);
    EXPECT_FALSE(fs::exists(root_ + "/Agent.100.new"));
}

TEST_F(AgentRealPatchTest, ADamagedOrForeignPatchChangesNothing) {
    const std::string flipped = dir_.File("flipped.pkv");
    ASSERT_TRUE(pf::WriteArchive(flipped, archive_.files));
    {
        // Flips a single bit of the byte at offset 64. The read moves the position on to 65, so
        // the second seek is needed to write back over the same byte; a file stream also requires
        // a seek between reading and writing.
        std::fstream file(flipped, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(64);
        char byte = 0;
        file.read(&byte, 1);
        byte = char(byte ^ 0x40);
        file.seekp(64);
        file.write(&byte, 1);
    }
    const std::string unsigned_ = dir_.File("unsigned.pkv");
    ASSERT_TRUE(pf::WriteArchive(unsigned_, archive_.files, nullptr));
    // Both payloads run against the same root, so the second also shows that the first left
    // nothing behind that matters.
    for (const std::string& payload : {flipped, unsigned_}) {
        SCOPED_TRACE(payload);
        std::string message;
        EXPECT_FALSE(Apply(payload, &message));
        EXPECT_FALSE(message.empty());
        EXPECT_FALSE(fs::exists(root_ + "/Agent.101"));
        EXPECT_FALSE(fs::exists(root_ + "/Agent.100.new"));
        const pf::Tree running = pf::ReadTree(root_ + "/Agent.100");
        EXPECT_TRUE(running == versions_.before) << pf::FirstDifference(running, versions_.before);
    }
}

}  // namespace
