// docs/http-interface.md is this test's input: every "sh" block of the page runs, in order and as
// written, in one shell against the shipped Agent and the publisher stand-in the page starts from
// (scripts/run-publisher.sh). The page's own checks (its "grep -q" lines and poll loops) must all
// pass, and every "json" block must show what the Agent answered to the block before it (the reply
// that block saved with "> FILE"), so the page cannot drift from what the Agent does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/JsonText.h"
#include "Aria2Peer.h"
#include "LauncherTome.h"
#include "PublisherRun.h"
#include "UserHome.h"

namespace {

namespace fs = std::filesystem;

const char* const kPage = VEXMOOR_SOURCE_DIR "/docs/http-interface.md";

struct Block {
    std::string kind;  // "sh" or "json"
    std::string text;
};

// The page's "sh" and "json" blocks, in order, each as written.
std::vector<Block> Blocks(const std::string& page) {
    std::vector<Block> blocks;
    const std::regex open("\n```(sh|json)\n");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), open); it != std::sregex_iterator(); ++it) {
        const size_t start = size_t(it->position(0) + it->length(0));
        const size_t end = page.find("\n```\n", start - 1);
        if (end == std::string::npos) break;
        blocks.push_back({(*it)[1], page.substr(start, end + 1 - start)});
    }
    return blocks;
}

// The last file a shell block writes a reply to ("> FILE").
std::string SavedReply(const std::string& block) {
    std::string file;
    const std::regex saved("> ([A-Za-z0-9_.-]+\\.txt)");
    for (auto it = std::sregex_iterator(block.begin(), block.end(), saved); it != std::sregex_iterator();
         ++it)
        file = (*it)[1];
    return file;
}

// Where a json example and the reply it shows differ: a member the reply lacks, or a value of a
// member alone on its line that the reply gives otherwise (ids, times and versions vary, so only
// states, errors, progress, kinds and flags are compared). Empty when they agree.
std::string Mismatch(const std::string& example, const std::string& reply) {
    std::string found;
    const std::regex name("\"([A-Za-z_]+)\" :");
    for (auto it = std::sregex_iterator(example.begin(), example.end(), name); it != std::sregex_iterator();
         ++it)
        if (reply.find("\"" + (*it)[1].str() + "\" :") == std::string::npos)
            found += "no member \"" + (*it)[1].str() + "\"; ";
    const std::regex member(
        "\\n\\s*(\"(state|error|progress|type|playable|finalized)\" : ([^,{\\[\\n]+)),?(?=\\n)");
    const std::string text = "\n" + example;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), member); it != std::sregex_iterator(); ++it)
        if (!std::regex_search(
                reply,
                std::regex("(^|\\s)" +
                           std::regex_replace((*it)[1].str(), std::regex("[\\[\\]().*+?^$|{}\\\\]"), "\\$&") +
                           "(,|\\s|$)")))
            found += "not " + (*it)[1].str() + "; ";
    return found;
}

TEST(HttpInterfaceDoc, EveryExampleRunsAsWrittenAgainstTheAgent) {
    const std::vector<Block> blocks = Blocks(AgentTest::ReadFile(kPage));
    ASSERT_GE(blocks.size(), 5u) << kPage << " holds no examples";

    // The publisher stand-in, as the page's first step starts it.
    EndToEnd::UserHome home;
    EndToEnd::PublisherRun publisher(home.Root() / "publisher", home.Root() / "publisher.txt");
    ASSERT_TRUE(publisher.WaitUntilReady()) << publisher.Output();

    // The shipped Agent, its download engine on a port of its own (the machine is shared).
    AgentTest::AgentLayout layout;
    const uint16_t listen = 0;  // the download session binds a port of its own
    const std::string settings = "<config><setting name=\"ListenPortMin\" value=\"" + std::to_string(listen) +
                                 "\"/><setting name=\"ListenPortMax\" value=\"" + std::to_string(listen) +
                                 "\"/></config>";
    std::ofstream(layout.Root() / "agent.db")
        << R"({"/agent": {"resource": {"agentroot": {"patch_url": "", "config_xml": )"
        << AgentTest::Quoted(settings)
        << R"(}}, "links": ["/agent"]}, "/": {"resource": {"root": []}, "links": ["/"]}})";
    const uint16_t port = AgentTest::HeldPort();
    AgentTest::AgentProcess::Options options{{"--port=" + std::to_string(port), "--autoclosedelay=600"}};
    AgentTest::AgentProcess agent(layout, options);
    ASSERT_TRUE(agent.WaitForOutput("Registered Event: \"database flush event\"\n")) << agent.Output();

    // As a user pastes the lines: a failing command or check stops the run. The reply each json
    // example shows is kept aside before a later block writes the same file again.
    std::string script = "set -eu\n";
    std::vector<std::pair<std::string, std::string>> examples;  // (kept reply, example)
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].kind == "sh") {
            script += blocks[i].text;
            continue;
        }
        const std::string saved = i > 0 && blocks[i - 1].kind == "sh" ? SavedReply(blocks[i - 1].text) : "";
        ASSERT_FALSE(saved.empty()) << "this example follows no block that saves a reply:\n"
                                    << blocks[i].text;
        const std::string kept = "example-" + std::to_string(i) + ".txt";
        script += "cp " + saved + " " + kept + "\n";
        examples.push_back({kept, blocks[i].text});
    }
    std::ofstream(home.Root() / "page.sh") << script;
    const std::string game = (home.Root() / "Games/Launcher").string();
    const std::vector<std::string> environment = {
        "AGENT_PORT=" + std::to_string(port), "BLOB_URL=" + publisher.Printed("BLOB_URL"),
        "TOME_TORRENT=" + publisher.Printed("TOME_TORRENT"), "GAME_DIR=" + game};
    std::string command = "cd " + EndToEnd::ShellQuoted(home.Root().string()) + " && env";
    for (const std::string& entry : environment) command += " " + EndToEnd::ShellQuoted(entry);
    command += " timeout 600 bash -x page.sh 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = pclose(pipe);
    // What the page's commands printed, for a reader comparing it with the page.
    fs::create_directories(VEXMOOR_BINARY_DIR "/test-artifacts");
    std::ofstream(VEXMOOR_BINARY_DIR "/test-artifacts/http-interface.out") << output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output << "\n--- Agent:\n"
                                                               << agent.Output();

    for (const auto& [kept, example] : examples) {
        const std::string reply = AgentTest::ReadFile(home.Root() / kept);
        EXPECT_EQ(Mismatch(example, reply), "") << "the example\n"
                                                << example << "shows what the Agent did not answer:\n"
                                                << reply;
    }

    // What the page did is what the Agent keeps: the launcher installed in the folder it named.
    for (const auto& file : Vexmoor::Publisher::MakeStandInTome().files) {
        std::string name = file.name;
        for (char& c : name)
            if (c == '\\') c = '/';
        EXPECT_TRUE(AgentTest::ReadFile(game + "/" + name) == file.data) << name;
    }
}

}  // namespace
