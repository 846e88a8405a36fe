// The patcher of a running Agent when things go wrong: killed while it writes the cache archive,
// fed a patch that the publisher's seeders carry damaged, and out of disk for the cache.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Agent/Patcher/testdata/PatcherAgentFixture.h"
#include "Packages/Pakvane/SFile.h"

namespace {

namespace fs = std::filesystem;
namespace P = Vexmoor::Pakvane;

class PatcherReliabilityTest : public AgentTest::StreamedPatchAgentTest {
protected:
    // Whether the archive at path opens with the library (and closes again).
    static bool Opens(const std::string& path) {
        uint64_t handle = 0;
        if (!P::SFileOpenArchive(path.c_str(), 0, 0, &handle)) return false;
        return P::SFileCloseArchive(handle);
    }
    int64_t SizeOf(const std::string& path) {
        std::error_code error;
        const auto size = fs::file_size(path, error);
        return error ? -1 : int64_t(size);
    }
    bool PatchRecorded() {
        // The database is held here: the member found points into it.
        const Json::Element saved = SavedDatabase();
        const Json::Element* value =
            AgentTest::Path(saved, {"/game/game1", "resource", "game", "patch_application_complete"});
        return value != nullptr && value->IsBoolean() && value->AsBoolean();
    }
};

// Killed once the patcher has written into the cache archive: the archive still opens, and the
// restarted update redoes what the kill lost and finishes the patch.
TEST_F(PatcherReliabilityTest, KilledWhileTheCacheIsWrittenTheRestartedUpdateFinishesIt) {
    // Slow web seeds only, so that the patch runs over several seconds.
    Publish(16384);
    tracker_.Answer(200, AgentTest::ScriptedTracker::EmptyPeersBody());
    StartAgent();
    ASSERT_EQ(AgentTest::Text(Post("/update", R"({"uid": "game1"})"), "response_uri"), "/update/game1");
    // The cache archive is made when the patcher loads its archives, before any piece is patched.
    int64_t made = -1;
    ASSERT_TRUE(AgentTest::WaitFor([&] { return (made = SizeOf(CacheArchive())) > 0; }))
        << Get("/update/game1").body << agent_->Output();
    // The task is saved, so the next Agent takes it up.
    ASSERT_TRUE(AgentTest::WaitFor([&] {
        return (SizeOf(CacheArchive()) > made || StatusNumber("state") == 1004) &&
               AgentTest::Path(SavedDatabase(), {"/update/game1", "resource", "async_task"}) != nullptr;
    })) << agent_->Output();
    ASSERT_NE(StatusNumber("state"), 1004) << "the patch ended before the kill: the seeds were too fast";
    agent_->Signal(SIGKILL);
    agent_->WaitExit();
    EXPECT_FALSE(PatchRecorded());
    // The killed archive opens (a copy of it: opening one that a writer left behind may trim it).
    const std::string copy = (layout_.Root() / "killed-cache.PKV").string();
    fs::copy_file(CacheArchive(), copy);
    EXPECT_TRUE(Opens(copy));

    std::string why;
    ASSERT_TRUE(StartSeeding(&why)) << why;
    Restart();
    ASSERT_TRUE(WaitForEnd()) << Get("/update/game1").body << agent_->Output();
    ASSERT_EQ(StatusNumber("state"), 1004) << Get("/update/game1").body << Logs() << agent_->Output();
    EXPECT_TRUE(StatusFlag("patch_application_complete"));
    ASSERT_EQ(Stop(), 0) << agent_->Output();
    EXPECT_TRUE(PatchRecorded());
    EXPECT_EQ(CachedAsNext(), int(patch_.levelOf.size()));
    EXPECT_EQ(ReadBackDifference(patch_.versions.after, Removed()), "none");
}

// The publisher's patch archive carries one damaged patch (the torrent was made from it, so every
// piece checks): that file's job fails, the update ends with 2600 and the product is not patched.
TEST_F(PatcherReliabilityTest, ADamagedPatchOnTheSeedersEndsWith2600AndTheProductStaysUnpatched) {
    std::string damaged = patch_.patchArchive;
    const auto& [name, range] = *patch_.storedRange.begin();
    damaged[size_t((range.first + range.second) / 2)] ^= 0x5A;
    Publish(0, damaged);
    std::string why;
    ASSERT_TRUE(StartSeeding(&why)) << why;
    StartAgent();
    ASSERT_EQ(AgentTest::Text(Post("/update", R"({"uid": "game1"})"), "response_uri"), "/update/game1");
    ASSERT_TRUE(WaitForEnd()) << Get("/update/game1").body << agent_->Output();
    EXPECT_EQ(StatusNumber("error"), 2600) << Get("/update/game1").body << Logs();
    EXPECT_NE(StatusNumber("state"), 1004);
    EXPECT_FALSE(StatusFlag("patch_application_complete"));
    ASSERT_EQ(Stop(), 0) << agent_->Output();
    EXPECT_FALSE(PatchRecorded());
    // The other files were patched; the damaged one is not in the cache.
    EXPECT_EQ(CachedAsNext(), int(patch_.levelOf.size()) - 1) << name;
}

// The first web seed serves a copy of the patch archive with damaged pieces: the engine refuses
// them and takes them from the other seed, so the patcher only sees good bytes and completes.
TEST_F(PatcherReliabilityTest, APieceDamagedOnOneWebSeedIsFetchedAgainAndThePatchCompletes) {
    std::string damaged = patch_.patchArchive;
    for (const auto& [name, range] : patch_.storedRange)
        damaged[size_t((range.first + range.second) / 2)] ^= 0x5A;
    Publish(0, {}, damaged);
    // No peer: the two web seeds are the only sources.
    tracker_.Answer(200, AgentTest::ScriptedTracker::EmptyPeersBody());
    StartAgent();
    ASSERT_EQ(AgentTest::Text(Post("/update", R"({"uid": "game1"})"), "response_uri"), "/update/game1");
    ASSERT_TRUE(WaitForEnd()) << Get("/update/game1").body << agent_->Output();
    ASSERT_EQ(StatusNumber("state"), 1004) << Get("/update/game1").body << Logs() << seeds_->AccessLog();
    EXPECT_GT(seeds_->Requests(0), 0) << seeds_->AccessLog();
    EXPECT_GT(seeds_->Requests(1), 0) << seeds_->AccessLog();
    ASSERT_EQ(Stop(), 0) << agent_->Output();
    EXPECT_EQ(CachedAsNext(), int(patch_.levelOf.size()));
    EXPECT_EQ(ReadBackDifference(patch_.versions.after, Removed()), "none");
}

// The cache archive's folder is a disk of 64 KiB for the Agent (a mount of its own): the patch
// cannot be written, the update ends with 2600 (2101 when the Agent's own volume is low too), and
// the cache archive still opens.
TEST_F(PatcherReliabilityTest, AFullDiskEndsWith2600AndTheCacheArchiveStillOpens) {
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0 || access("/usr/bin/nsenter", X_OK) != 0)
        GTEST_SKIP() << "needs root, unshare and nsenter";
    Publish();
    std::string why;
    ASSERT_TRUE(StartSeeding(&why)) << why;
    StartAgent();
    ASSERT_EQ(Stop(), 0) << agent_->Output();
    const std::string cache = AgentTest::Quoted(folder_ + "/Cache");
    RestartAfter("mkdir -p " + cache + " && mount -t tmpfs -o size=64k tmpfs " + cache + " || exit 119;");
    ASSERT_EQ(AgentTest::Text(Post("/update", R"({"uid": "game1"})"), "response_uri"), "/update/game1");
    ASSERT_TRUE(WaitForEnd()) << Get("/update/game1").body << agent_->Output();
    const double error = StatusNumber("error");
    EXPECT_TRUE(error == 2600 || error == 2101) << Get("/update/game1").body << Logs();
    EXPECT_FALSE(StatusFlag("patch_application_complete"));

    // The archive lives in the Agent's mount: a copy of it comes out while the Agent runs.
    const std::string copy = (layout_.Root() / "cache-copy.PKV").string();
    const std::string take = "nsenter -t " + std::to_string(agent_->Pid()) + " -m cat " +
                             AgentTest::Quoted(CacheArchive()) + " > " + AgentTest::Quoted(copy);
    ASSERT_EQ(std::system(take.c_str()), 0) << take;
    EXPECT_GT(SizeOf(copy), 0);
    EXPECT_TRUE(Opens(copy));
    ASSERT_EQ(Stop(), 0) << agent_->Output();
    EXPECT_FALSE(PatchRecorded());
}

}  // namespace
