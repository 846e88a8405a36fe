// The README's account of when the Agent stops by itself holds for the Agent as built: the
// delays it states are the ones the Agent schedules, and with no client the Agent does end.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "Agent/Testing/AgentTestSupport.h"

namespace {

using AgentTest::AgentLayout;
using AgentTest::AgentProcess;

struct StatedDelays {
    int total = -1;      // seconds from the start to the end
    int autoClose = -1;  // the auto-close delay
    int grace = -1;      // what the Agent waits for a client after it
};

// The README's sentence, wrapped as it stands over lines.
StatedDelays ReadmeDelays() {
    std::string text = AgentTest::ReadFile(VEXMOOR_SOURCE_DIR "/README.md");
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    const std::regex sentence(
        "the Agent stops by itself about (\\d+) s after its start: when its auto-close delay "
        "\\((\\d+) s, `--autoclosedelay=`\\) has passed with no client, it waits (\\d+) s more");
    std::smatch match;
    StatedDelays delays;
    if (!std::regex_search(text, match, sentence)) return delays;
    delays.total = std::stoi(match[1]);
    delays.autoClose = std::stoi(match[2]);
    delays.grace = std::stoi(match[3]);
    return delays;
}

// The start delay, in seconds, with which the Agent registered the named periodic event.
std::optional<int> RegisteredDelay(const std::string& output, const std::string& event) {
    const std::regex line("Registered Periodic Event: \"" + event +
                          "\" with a resolution of \\d+ and a start delay of (\\d+)\n");
    std::smatch match;
    if (!std::regex_search(output, match, line)) return std::nullopt;
    const int milliseconds = std::stoi(match[1]);
    if (milliseconds % 1000 != 0) return std::nullopt;
    return milliseconds / 1000;
}

TEST(AutoClose, TheReadmeStatesTheDelaysTheAgentUses) {
    const StatedDelays stated = ReadmeDelays();
    ASSERT_GT(stated.total, 0) << "README.md no longer says when the Agent stops by itself";
    EXPECT_EQ(stated.total, stated.autoClose + stated.grace);

    struct Case {
        std::vector<std::string> arguments;
        int autoClose;  // what the Agent must schedule
    };
    const Case cases[] = {
        {{}, stated.autoClose},
        {{"--autoclosedelay=3"}, 3},  // the option sets the first part, the wait after it stays
    };
    for (const Case& c : cases) {
        AgentLayout layout;
        // The Agent's timers run 20 times faster; the delays it logs are its own, unscaled.
        AgentProcess agent(layout, {c.arguments, 20});
        EXPECT_EQ(agent.WaitExit(), 0) << agent.Output();
        const std::string output = agent.Output();
        EXPECT_EQ(RegisteredDelay(output, "auth validation event"), c.autoClose) << output;
        EXPECT_EQ(RegisteredDelay(output, "shutdown event"), stated.grace) << output;
    }
}

}  // namespace
