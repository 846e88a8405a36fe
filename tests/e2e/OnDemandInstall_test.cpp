// scripts/run-publisher.sh --on-demand and the shipped Agent: the game is a streamed product, and
// the Agent's install of it reports the game playable while its download is still running (the
// stand-in's web seed is throttled, so the rest of the archive arrives long after its first
// section), then ends complete with the archive whole on disk.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/ProductAgent.h"
#include "OnDemandProduct.h"
#include "PublisherRun.h"
#include "ShippedAgent.h"
#include "UserHome.h"

namespace {

namespace fs = std::filesystem;
using AgentTest::Path;
using EndToEnd::Flag;
using EndToEnd::Number;

// True when the process lives (a zombie has ended).
bool Alive(pid_t pid) {
    const std::string stat = AgentTest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

class OnDemandInstall : public EndToEnd::ShippedAgentTest {
protected:
    std::string Logs() { return LogsOf({"Logs/AgentDownload", "Logs/AgentErrors", "Logs/AgentUpdate"}); }
};

TEST_F(OnDemandInstall, TheGameIsPlayableBeforeItsDownloadEnds) {
    EndToEnd::UserHome home;
    EndToEnd::PublisherRun publisher(home.Root() / "publisher", home.Root() / "publisher.txt", {},
                                     {"--on-demand"});
    ASSERT_TRUE(publisher.WaitUntilReady()) << publisher.Output();
    const std::string blob = publisher.Printed("GAME_BLOB_URL");
    ASSERT_FALSE(blob.empty()) << publisher.Output();
    StartAgent();

    const auto created = Post("/install", R"({"uid": "drv", "blob_url": )" + AgentTest::Quoted(blob) + "}");
    ASSERT_EQ(created.status, 201) << created.body << agent_->Output();
    const fs::path game = home.Root() / "Games/DRV";
    const auto answered =
        Post("/install/drv", R"({"game_dir": )" + AgentTest::Quoted(game.string()) + R"(, "tome_path": )" +
                                 AgentTest::Quoted(publisher.Printed("--tomePath")) +
                                 R"(, "eula": true, "language": ["enUS"], "finalized": true})");
    ASSERT_EQ(AgentTest::Text(answered, "result_uri"), "/game/drv") << answered.body;

    // Every state the install shows until it ends; the one that matters is playable while the
    // download is not complete.
    std::string seen;
    bool playableEarly = false;
    double downloadedWhenPlayable = -1, totalWhenPlayable = -1;
    ASSERT_TRUE(AgentTest::WaitFor([&] {
                    const Json::Element status = Get("/install/drv").json;
                    const double state = Number(status, "state");
                    const Json::Element* current = Path(status, {"download_current"});
                    const Json::Element* total = Path(status, {"download_total"});
                    double got = 0, all = 0;
                    if (current != nullptr && current->IsArray())
                        for (const Json::Element& each : current->AsArray()) got += each.AsNumber();
                    if (total != nullptr && total->IsArray())
                        for (const Json::Element& each : total->AsArray()) all += each.AsNumber();
                    const std::string line =
                        std::to_string(int(state)) + (Flag(status, "playable") ? " playable" : "") +
                        (Flag(status, "download_complete") ? " complete" : "") + " " +
                        std::to_string(int64_t(got)) + "/" + std::to_string(int64_t(all)) + "\n";
                    if (seen.size() < 20000 &&
                        (seen.empty() || seen.rfind(line) != seen.size() - line.size()))
                        seen += line;
                    if (!playableEarly && Flag(status, "playable") && !Flag(status, "download_complete") &&
                        all > 0 && got < all) {
                        playableEarly = true;
                        downloadedWhenPlayable = got;
                        totalWhenPlayable = all;
                    }
                    return state == 1004 || state == 1200 || state == 1202;
                }) ||
                playableEarly)
        << seen << Get("/install/drv").body;
    EXPECT_TRUE(playableEarly) << seen << Logs();
    EXPECT_LT(downloadedWhenPlayable, totalWhenPlayable) << seen;
    // The rest arrives and the install ends complete (a waiting bound far above the ~15 s the
    // throttled seed takes).
    ASSERT_TRUE(AgentTest::WaitFor([&] {
        const double state = Number(Get("/install/drv").json, "state");
        return state == 1004 || state == 1200 || state == 1202;
    })) << seen
        << Get("/install/drv").body;
    const Json::Element done = Get("/install/drv").json;
    EXPECT_EQ(Number(done, "state"), 1004) << Json::Write(done) << seen << Logs();
    EXPECT_TRUE(Flag(Get("/game/drv").json, "playable")) << Get("/game/drv").body;
    ASSERT_EQ(Stop(), 0);
    // The archive on disk is the one the publisher seeds (its partial file's own records after it).
    const std::string seeded = AgentTest::ReadFile(home.Root() / "publisher/seed-on-demand" /
                                                   Vexmoor::Publisher::OnDemandProduct::kArchivePath);
    ASSERT_GT(seeded.size(), 1000000u);
    EXPECT_TRUE(AgentTest::ReadFile(game / Vexmoor::Publisher::OnDemandProduct::kArchivePath)
                    .substr(0, seeded.size()) == seeded)
        << "the downloaded archive differs from the seeded one";

    // Ctrl-C ends the stand-in with its web seed.
    const std::set<pid_t> started = EndToEnd::PublisherRun::Descendants(publisher.Pid());
    publisher.Interrupt();
    EXPECT_EQ(publisher.Wait(), 0) << publisher.Output();
    for (pid_t pid : started)
        EXPECT_FALSE(Alive(pid)) << AgentTest::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
}

}  // namespace
