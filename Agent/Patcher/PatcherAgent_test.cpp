// The patcher in a running Agent: a "patch on demand" update downloads the next build's patch
// archive (aria2c and nginx web seeds) while the patcher, a piece listener of the download,
// fills the cache archive; its sections complete in priority order and afterwards every file of
// the new build reads back through the streaming layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Agent/Patcher/testdata/PatcherAgentFixture.h"

namespace {

// The order in which source 4 first reported each section complete, from the Agent's output.
std::vector<int> SectionOrder(const std::string& output) {
    std::vector<int> order;
    const std::string prefix = "OnSectionComplete:\n\tsource = 4\n\tsection = ";
    for (size_t at = output.find(prefix); at != std::string::npos; at = output.find(prefix, at + 1)) {
        const int section = output[at + prefix.size()] - '0';
        if (std::find(order.begin(), order.end(), section) == order.end()) order.push_back(section);
    }
    return order;
}

class PatcherAgentTest : public AgentTest::StreamedPatchAgentTest {};

TEST_F(PatcherAgentTest, TheDownloadedPatchFillsTheCacheSectionBySectionAndTheNewBuildReadsBack) {
    Publish();
    std::string why;
    ASSERT_TRUE(StartSeeding(&why)) << why;
    StartAgent();
    ASSERT_EQ(AgentTest::Text(Post("/update", R"({"uid": "game1"})"), "response_uri"), "/update/game1")
        << agent_->Output();
    ASSERT_TRUE(WaitForEnd()) << Get("/update/game1").body << agent_->Output();
    ASSERT_EQ(StatusNumber("state"), 1004) << Get("/update/game1").body << Logs() << agent_->Output();
    EXPECT_TRUE(StatusFlag("download_complete"));
    EXPECT_TRUE(StatusFlag("patch_application_complete"));
    const std::string output = agent_->Output();
    EXPECT_EQ(SectionOrder(output), (std::vector<int>{0, 1, 2})) << output;
    // The patcher waited for pieces and took them as they came, not only at the download's end.
    EXPECT_NE(output.find("PatchApplication piece completed ("), std::string::npos) << output;
    EXPECT_EQ(output.find("Failed to Create Processing Job"), std::string::npos) << output;
    ASSERT_EQ(Stop(), 0) << agent_->Output();

    EXPECT_EQ(CachedAsNext(), int(patch_.levelOf.size()));
    EXPECT_EQ(ReadBackDifference(patch_.versions.after, Removed()), "none");
}

// The shipped Agent: its download, its patchers and its streaming as they ship.
class ShippedAgentPatchTest : public AgentTest::StreamedPatchAgentTest {
protected:
    ShippedAgentPatchTest() : StreamedPatchAgentTest(AGENT_BUNDLE_PATH "/Contents/MacOS/Agent") {}
};

// The base archive ends part-way into a piece whose rest is a file held back for a later
// download: the piece is fetched for the archive's sake, so the archive's end (its tables) comes
// with the download, and the archive is whole on disk and opens.
TEST_F(ShippedAgentPatchTest, AnUnalignedArchiveBeforeAHeldBackFileCompletesByteIdentical) {
    heldBackAfterBase_ = true;
    Publish();
    ASSERT_NE(patch_.baseArchive.size() % kPiece, 0u) << "the archive must end inside a piece";
    std::string why;
    ASSERT_TRUE(StartSeeding(&why)) << why;
    StartAgent();
    ASSERT_EQ(AgentTest::Text(Post("/update", R"({"uid": "game1"})"), "response_uri"), "/update/game1")
        << agent_->Output();
    ASSERT_TRUE(WaitForEnd()) << Get("/update/game1").body << agent_->Output();
    EXPECT_EQ(StatusNumber("state"), 1004) << Get("/update/game1").body << Logs();
    EXPECT_TRUE(StatusFlag("download_complete"));
    ASSERT_EQ(Stop(), 0) << agent_->Output();

    EXPECT_TRUE(BaseOnDisk() == patch_.baseArchive) << "the archive's bytes on disk differ";
    // The held-back file's bytes of the shared piece came with it (the rest of that file did not).
    const std::filesystem::path nextLog = std::filesystem::path(folder_) / "game/next.bin.part";
    const uint64_t shared = uint64_t(kPiece) - patch_.baseArchive.size() % uint64_t(kPiece);
    EXPECT_TRUE(std::filesystem::exists(nextLog) && std::filesystem::file_size(nextLog) >= shared)
        << "the piece the archive shares with the held-back file was not fetched";
    EXPECT_EQ(ReadBackDifference(patch_.versions.after, Removed()), "none");
}

// While the download runs the status follows it: what is fetched rises, what is left falls, both
// progress figures move, and the times left come once the download's own reports measured its
// speed (nothing measured before this run: the engine knows no speed of its own).
TEST_F(ShippedAgentPatchTest, TheStatusFollowsTheDownload) {
    tracker_.Answer(200, AgentTest::ScriptedTracker::EmptyPeersBody());
    Publish(48 * 1024);
    StartAgent();
    ASSERT_EQ(AgentTest::Text(Post("/update", R"({"uid": "game1"})"), "response_uri"), "/update/game1")
        << agent_->Output();
    const auto number = [](const Json::Element& status, const char* name) {
        const Json::Element* value = AgentTest::Path(status, {name});
        return value != nullptr && value->IsNumber() ? value->AsNumber() : -1.0;
    };
    std::vector<double> fetched, left, progress, playable;
    double timeComplete = -1;
    bool playableAfterComplete = false;
    std::string seen;
    ASSERT_TRUE(AgentTest::WaitFor([&] {
        const Json::Element status = Get("/update/game1").json;
        const double state = number(status, "state");
        if (state == 1004 || state == 1200 || state == 1202) return true;
        const Json::Element* current = AgentTest::Path(status, {"download_current"});
        const Json::Element* complete = AgentTest::Path(status, {"download_complete"});
        if (current == nullptr || !current->IsArray() || complete != nullptr) return false;
        double sum = 0;
        for (const Json::Element& each : current->AsArray()) sum += each.AsNumber();
        const auto add = [](std::vector<double>& values, double value) {
            if (values.empty() || values.back() != value) values.push_back(value);
        };
        add(fetched, sum);
        // 0 until the first figures are made from the download's sizes.
        if (number(status, "download_remaining") > 0) add(left, number(status, "download_remaining"));
        add(progress, number(status, "progress"));
        add(playable, number(status, "playable_progress"));
        if (number(status, "time_complete") > 0) timeComplete = number(status, "time_complete");
        // Both figures of one status come from the same counts: the playable part cannot take
        // longer than the whole. Figures of different moments may well differ the other way.
        const double playableIn = number(status, "time_playable"), completeIn = number(status, "time_complete");
        if (completeIn > 0 && playableIn > completeIn) playableAfterComplete = true;
        seen += std::to_string(sum) + " left " + std::to_string(number(status, "download_remaining")) +
                " progress " + std::to_string(number(status, "progress")) + " playable " +
                std::to_string(number(status, "playable_progress")) + " times " +
                std::to_string(number(status, "time_playable")) + " " +
                std::to_string(number(status, "time_complete")) + "\n";
        return false;
    })) << Get("/update/game1").body;
    EXPECT_EQ(StatusNumber("state"), 1004) << Get("/update/game1").body << Logs();
    ASSERT_EQ(Stop(), 0) << agent_->Output();

    // Several steps of the download were seen, each above the last, and what was left below.
    EXPECT_GE(fetched.size(), 3u) << seen;
    EXPECT_TRUE(std::is_sorted(fetched.begin(), fetched.end())) << seen;
    EXPECT_GT(fetched.back(), 0) << seen;
    EXPECT_GE(left.size(), 2u) << seen;
    EXPECT_TRUE(std::is_sorted(left.rbegin(), left.rend())) << seen;
    EXPECT_GT(*std::max_element(progress.begin(), progress.end()), 0) << seen;
    EXPECT_GT(*std::max_element(playable.begin(), playable.end()), 0) << seen;
    // The whole download takes seconds at these seeds' rates, not days.
    EXPECT_GT(timeComplete, 0) << seen;
    EXPECT_LT(timeComplete, 3600) << seen;
    EXPECT_FALSE(playableAfterComplete) << seen;
}

// Killed while the download runs, the shipped Agent takes the saved update up at its next start
// and carries it to its end with its own patchers: the new build reads back whole.
TEST_F(ShippedAgentPatchTest, KilledMidDownloadTheSavedUpdateResumesToItsEnd) {
    // Only the web seeds, slowly, until the kill.
    tracker_.Answer(200, AgentTest::ScriptedTracker::EmptyPeersBody());
    Publish(48 * 1024);
    StartAgent();
    ASSERT_EQ(AgentTest::Text(Post("/update", R"({"uid": "game1"})"), "response_uri"), "/update/game1")
        << agent_->Output();
    ASSERT_TRUE(AgentTest::WaitFor([&] {
        const Json::Element status = Get("/update/game1").json;
        return AgentTest::Path(status, {"download_total"}) != nullptr &&
               AgentTest::Path(SavedDatabase(), {"/update/game1", "resource", "async_task"}) != nullptr;
    })) << Get("/update/game1").body
        << agent_->Output();
    // Well into the download: its first section is in place, the rest is not.
    ASSERT_TRUE(agent_->WaitForOutput("OnSectionComplete:\n\tsource = 3\n\tsection = 0\n"))
        << agent_->Output();
    EXPECT_FALSE(StatusFlag("download_complete")) << "the download ended before the kill";
    agent_->Signal(SIGKILL);
    agent_->WaitExit();
    const std::string saved = Json::Write(SavedDatabase());

    std::string why;
    ASSERT_TRUE(StartSeeding(&why)) << why;
    Restart();
    ASSERT_TRUE(WaitForEnd()) << saved << "\n" << Get("/update/game1").body << agent_->Output();
    EXPECT_EQ(StatusNumber("state"), 1004) << saved << "\n" << Get("/update/game1").body << Logs();
    EXPECT_TRUE(StatusFlag("download_complete"));
    EXPECT_TRUE(StatusFlag("patch_application_complete"));
    ASSERT_EQ(Stop(), 0) << agent_->Output();
    EXPECT_EQ(CachedAsNext(), int(patch_.levelOf.size()));
    EXPECT_EQ(ReadBackDifference(patch_.versions.after, Removed()), "none");
}

}  // namespace
