// /option and /agent/download in a running Agent: the engine's two switches changed by clients,
// what a change flushes, the figures shown and kept in agent.db, and both across a restart.
#include <gtest/gtest.h>

#include <algorithm>

#include "Agent/Testing/ProductAgent.h"

namespace {

using AgentTest::HttpReply;
using AgentTest::Parsed;

constexpr const char* kFlush = "Firing Event: \"database flush event\"\n";

class OptionRootTest : public AgentTest::ProductAgentTest {
protected:
    size_t Flushes() {
        const std::string output = agent_->Output();
        size_t count = 0;
        for (size_t at = output.find(kFlush); at != std::string::npos; at = output.find(kFlush, at + 1))
            ++count;
        return count;
    }
    // Posts the body and waits until the flushes seen reach `expected`.
    void PostAndSettle(const std::string& body, int status, size_t expected) {
        const HttpReply reply = Post("/option", body);
        EXPECT_EQ(reply.status, status) << body << " " << reply.body;
        if (status == 200) {
            EXPECT_EQ(reply.json, Parsed(R"({"response_uri": "/option"})"));
        }
        ASSERT_TRUE(agent_->WaitForOutputCount(kFlush, expected)) << body;
    }
    const Json::Element* StoredDownloadRecord(const Json::Element& database) {
        return AgentTest::Path(database, {"/agent/download", "resource", "download"});
    }
};

TEST_F(OptionRootTest, ClientsChangeTheSwitchesAndOnlyChangesFlush) {
    Start({});
    EXPECT_EQ(Get("/option").json, Parsed(R"({"p2penable": true, "ignorespeedtest": false})"));
    EXPECT_EQ(Get("/agent/download").json,
              Parsed(R"({"maxspeed": 0, "avgspeed": 0, "ignorespeedtest": false, "p2penabled": true})"));

    const struct {
        const char* body;
        int status;
        const char* after;
        bool flushes;
    } steps[] = {
        {R"({"p2penable": 0})", 400, R"({"p2penable": true, "ignorespeedtest": false})", false},
        {R"({"ignorespeedtest": "yes", "p2penable": false})", 400,
         R"({"p2penable": true, "ignorespeedtest": false})", false},
        {R"({"p2penable": false})", 200, R"({"p2penable": false, "ignorespeedtest": false})", true},
        {R"({"ignorespeedtest": true})", 200, R"({"p2penable": false, "ignorespeedtest": true})", true},
        {R"({"p2penable": false, "ignorespeedtest": true})", 200,
         R"({"p2penable": false, "ignorespeedtest": true})", false},
        {R"({"ignorespeedtest": {}})", 200, R"({"p2penable": false, "ignorespeedtest": false})", true},
        {R"({"ignorespeedtest": {"a": 1}})", 400, R"({"p2penable": false, "ignorespeedtest": false})", false},
        {"{}", 200, R"({"p2penable": true, "ignorespeedtest": false})", true},
        {"{}", 200, R"({"p2penable": true, "ignorespeedtest": false})", false},
    };
    // The client's registration at the start flushed once; its line may still be on its way from
    // the Agent's output when the replies above are in, and counting before it arrives would take
    // it for a later step's flush.
    ASSERT_TRUE(agent_->WaitForOutputCount(kFlush, 1)) << agent_->Output();
    size_t flushes = Flushes();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.body);
        if (step.flushes) ++flushes;
        PostAndSettle(step.body, step.status, flushes);
        EXPECT_EQ(Get("/option").json, Parsed(step.after));
        // A step that flushes nothing: the next change's flush is the only one that follows.
        if (!step.flushes) {
            const bool ignore = Parsed(step.after).AsObject().Find("ignorespeedtest")->AsBoolean();
            PostAndSettle(ignore ? R"({"ignorespeedtest": false})" : R"({"ignorespeedtest": true})", 200,
                          ++flushes);
            PostAndSettle(ignore ? R"({"ignorespeedtest": true})" : R"({"ignorespeedtest": false})", 200,
                          ++flushes);
            EXPECT_EQ(Flushes(), flushes) << agent_->Output();
        }
    }
}

TEST_F(OptionRootTest, TheSwitchesAndFiguresComeBackAfterARestart) {
    Start({});
    ASSERT_EQ(Post("/option", R"({"p2penable": false, "ignorespeedtest": true})").status, 200);
    ASSERT_TRUE(AgentTest::WaitFor([&] {
        const Json::Element saved = SavedDatabase();
        const Json::Element* record = StoredDownloadRecord(saved);
        return record != nullptr && AgentTest::Path(*record, {"p2penabled"}) != nullptr &&
               !AgentTest::Path(*record, {"p2penabled"})->AsBoolean();
    })) << AgentTest::ReadFile(layout_.Root() / "agent.db");
    EXPECT_EQ(*AgentTest::Path(SavedDatabase(), {"/option", "resource", "optionroot"}), Parsed("{}"));
    ASSERT_EQ(Stop(), 0);

    // Figures of an earlier run, written into the stored record.
    std::string database = AgentTest::ReadFile(layout_.Root() / "agent.db");
    Json::Element parsed = Parsed(database);
    const Json::Element record =
        Parsed(R"({"maxspeed": 5000, "avgspeed": 1200, "ignorespeedtest": true, "p2penabled": false})");
    Json::Object top = parsed.AsObject();
    Json::Object entry;
    Json::Object resource;
    resource["download"] = record;
    entry["resource"] = Json::Element(std::move(resource));
    Json::Array links;
    links.emplace_back("/agent/download");
    entry["links"] = Json::Element(std::move(links));
    top["/agent/download"] = Json::Element(std::move(entry));
    std::ofstream(layout_.Root() / "agent.db") << Json::Write(Json::Element(std::move(top)));
    Restart();

    EXPECT_EQ(Get("/option").json, Parsed(R"({"p2penable": false, "ignorespeedtest": true})"));
    // GET shows the latest sample (none yet in this run); the stored mean is the ring's first.
    EXPECT_EQ(Get("/agent/download").json,
              Parsed(R"({"maxspeed": 5000, "avgspeed": 0, "ignorespeedtest": true, "p2penabled": false})"));
    ASSERT_EQ(Post("/option", R"({"ignorespeedtest": false})").status, 200);
    ASSERT_TRUE(AgentTest::WaitFor([&] {
        const Json::Element saved = SavedDatabase();
        const Json::Element* stored = StoredDownloadRecord(saved);
        return stored != nullptr && AgentTest::Number(*stored, {"avgspeed"}) == 1200 &&
               !AgentTest::Path(*stored, {"ignorespeedtest"})->AsBoolean();
    })) << AgentTest::ReadFile(layout_.Root() / "agent.db");
    EXPECT_EQ(AgentTest::Number(*StoredDownloadRecord(SavedDatabase()), {"maxspeed"}), 5000);

    // The resource takes no changes.
    EXPECT_EQ(AgentTest::Call(port_, "PUT", "/agent/download", token_, "{}").status, 405);
    const HttpReply posted = Post("/agent/download", R"({"maxspeed": 1})");
    EXPECT_EQ(posted.status, 200);
    EXPECT_EQ(AgentTest::Number(Get("/agent/download").json, {"maxspeed"}), 5000);
}

}  // namespace
