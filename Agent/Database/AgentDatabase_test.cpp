// agent.db as the running Agent keeps it: written at the stop, read at the next start, and
// never left unloadable by an Agent killed at any moment.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <random>
#include <sstream>

#include "Agent/Testing/AgentTestSupport.h"
#include "Shared/Json/Json.h"

namespace {

using AgentTest::AgentLayout;
using AgentTest::AgentProcess;
namespace fs = std::filesystem;

constexpr double kFast = 100;
const char* const kServing = "Registered Event: \"database flush event\"\n";
const std::string kKept = R"({"/kept": {"resource": {"composite": []}, "links": ["/kept"]}})";

Json::Element Records(const AgentLayout& layout) {
    Json::Element top;
    const std::string text = AgentTest::ReadFile(layout.Root() / "agent.db");
    EXPECT_TRUE(Json::Parse(text, top)) << text;
    return top;
}

TEST(AgentDatabase, StopWritesTheTreeAndTheNextStartReadsIt) {
    AgentLayout layout;
    {
        AgentProcess agent(layout, {{}, kFast});
        ASSERT_TRUE(agent.WaitForOutput(kServing));
        agent.Signal(SIGTERM);
        ASSERT_EQ(agent.WaitExit(), 0);
    }
    const Json::Element top = Records(layout);
    ASSERT_TRUE(top.IsObject());
    for (const char* uri : {"/", "/agent"}) {
        const Json::Element* record = top.AsObject().Find(uri);
        ASSERT_NE(record, nullptr) << uri;
        const Json::Element* links = record->AsObject().Find("links");
        ASSERT_NE(links, nullptr);
        ASSERT_EQ(links->AsArray().size(), 1u);
        EXPECT_EQ(links->AsArray()[0].AsString(), uri);
    }
    EXPECT_FALSE(fs::exists(layout.Root() / "agent.db.new"));
    EXPECT_FALSE(fs::exists(layout.Root() / "agent.db.old"));

    // A save interrupted between its moves left only ".old": the next Agent starts from it.
    fs::remove(layout.Root() / "agent.db");
    std::ofstream(layout.Root() / "agent.db.old") << kKept;
    {
        AgentProcess agent(layout, {{}, kFast});
        ASSERT_TRUE(agent.WaitForOutput(kServing));
        agent.Signal(SIGTERM);
        ASSERT_EQ(agent.WaitExit(), 0);
    }
    const Json::Element again = Records(layout);
    ASSERT_TRUE(again.IsObject());
    EXPECT_NE(again.AsObject().Find("/kept"), nullptr);
    EXPECT_NE(again.AsObject().Find("/agent"), nullptr);
    EXPECT_FALSE(fs::exists(layout.Root() / "agent.db.old"));
}

TEST(AgentDatabase, AgentKilledAtRandomMomentsKeepsALoadableDatabase) {
    AgentLayout layout;
    std::ofstream(layout.Root() / "agent.db") << kKept;
    std::mt19937 random(5141);
    for (int iteration = 0; iteration < 6; ++iteration) {
        SCOPED_TRACE(iteration);
        AgentProcess agent(layout, {{}, kFast});
        if (iteration % 2 == 0) {
            // Somewhere in the start-up.
            usleep(useconds_t(random() % 200000));
        } else {
            // Somewhere in the stop, which writes the file.
            ASSERT_TRUE(agent.WaitForOutput(kServing));
            agent.Signal(SIGTERM);
            usleep(useconds_t(random() % 20000));
        }
        agent.Signal(SIGKILL);
        agent.WaitExit();
    }
    AgentProcess agent(layout, {{}, kFast});
    ASSERT_TRUE(agent.WaitForOutput(kServing));
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.WaitExit(), 0);
    const Json::Element top = Records(layout);
    ASSERT_TRUE(top.IsObject());
    EXPECT_NE(top.AsObject().Find("/kept"), nullptr);
    // Nothing but the start-up lines of a root without the Switcher, once per start, and the
    // file's own header ("#" lines), which a start killed right after opening the log leaves alone.
    for (const auto& file : layout.LogFiles("Logs/AgentErrors")) {
        std::string kept;
        std::istringstream lines(
            AgentTest::WithoutNoSwitcherLines(AgentTest::StripTimePrefixes(AgentTest::ReadFile(file))));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] != '#') kept += line + "\n";
        EXPECT_EQ("", kept);
    }
}

}  // namespace
