// The shipped Agent repairs the game as the stand-in publishes it by default (a product kept by
// the simple updater, installed from the stand-in's installer data), through its HTTP interface:
// the repair runs to its end and clears none of the installed game's flags.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/ProductAgent.h"
#include "PublisherRun.h"
#include "ShippedAgent.h"
#include "UserHome.h"

namespace {

namespace fs = std::filesystem;
using AgentTest::Path;
using EndToEnd::Flag;
using EndToEnd::Number;

class StandInRepair : public EndToEnd::ShippedAgentTest {
protected:
    std::string Logs() { return LogsOf({"Logs/Agent", "Logs/AgentErrors", "Logs/AgentUpdate"}); }
    // Polls the resource until its state is one of the ends; its last answer.
    Json::Element WaitForEnd(const std::string& uri) {
        Json::Element last;
        AgentTest::WaitFor([&] {
            last = Get(uri).json;
            const double state = Number(last, "state");
            return state == 1004 || state == 1200 || state == 1202;
        });
        return last;
    }
};

TEST_F(StandInRepair, TheInstalledGameIsRepairedToTheEnd) {
    EndToEnd::UserHome home;
    EndToEnd::PublisherRun publisher(home.Root() / "publisher", home.Root() / "publisher.txt", {}, {});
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
    const Json::Element installed = WaitForEnd("/install/drv");
    ASSERT_EQ(Number(installed, "state"), 1004) << Json::Write(installed) << Logs();
    const Json::Element before = Get("/game/drv").json;

    const auto started = Post("/repair", R"({"uid": "drv"})");
    ASSERT_EQ(started.status, 200) << started.body;
    ASSERT_EQ(AgentTest::Text(started, "response_uri"), "/repair/drv") << started.body;
    const Json::Element repaired = WaitForEnd("/repair/drv");
    EXPECT_EQ(Number(repaired, "state"), 1004) << Json::Write(repaired) << Logs();
    EXPECT_EQ(Path(repaired, {"error"}), nullptr) << Json::Write(repaired);
    EXPECT_EQ(Number(repaired, "progress"), 1.0) << Json::Write(repaired);
    // Nothing of the installed game was missing: the repair cleared none of its flags.
    const Json::Element record = Get("/game/drv").json;
    for (const char* flag : {"playable", "download_complete", "patch_application_complete"})
        EXPECT_EQ(Flag(record, flag), Flag(before, flag)) << flag << "\n" << Json::Write(record);
    EXPECT_EQ(Stop(), 0);
}

}  // namespace
