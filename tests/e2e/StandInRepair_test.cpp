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
#include "UserHome.h"

namespace {

namespace fs = std::filesystem;
using AgentTest::Path;

double Number(const Json::Element& status, const char* name) {
    const Json::Element* value = Path(status, {name});
    return value != nullptr && value->IsNumber() ? value->AsNumber() : -1.0;
}
bool Flag(const Json::Element& status, const char* name) {
    const Json::Element* value = Path(status, {name});
    return value != nullptr && value->IsBoolean() && value->AsBoolean();
}

class StandInRepair : public AgentTest::ProductAgentTest {
protected:
    StandInRepair() : ProductAgentTest(AGENT_BUNDLE_PATH "/Contents/MacOS/Agent") {}

    void StartAgent() {
        const std::string settings =
            R"(<config><setting name="ListenPortMin" value="0"/><setting name="ListenPortMax" value="0"/></config>)";
        std::ofstream(layout_.Root() / "agent.db")
            << R"({"/agent": {"resource": {"agentroot": {"patch_url": "", "config_xml": )"
            << AgentTest::Quoted(settings)
            << R"(}}, "links": ["/agent"]}, "/": {"resource": {"root": []}, "links": ["/"]}})";
        Restart({"--autoclosedelay=600"});
    }
    std::string Logs() {
        std::string text;
        for (const char* stem : {"Logs/Agent", "Logs/AgentErrors", "Logs/AgentUpdate"})
            for (const auto& file : layout_.LogFiles(stem)) text += AgentTest::ReadFile(file);
        return text;
    }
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
