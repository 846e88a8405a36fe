// docs/http-interface.md is this test's input: every "sh" block of the page runs, in order and as
// written, in one shell against the shipped Agent and the publisher stand-in the page starts from
// (scripts/run-publisher.sh). The page's own checks (its "grep -q" lines and poll loops) must all
// pass, and every "json" block must show what the Agent answered to the block before it (the reply
// that block saved with "> FILE"), member by member and value by value, so the page cannot drift
// from what the Agent does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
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

// Members whose values differ from run to run, compared by kind only: timings and sizes (the
// installation's progress counts the installer data's bytes), the Agent's process, the token it
// hands out and the version of the build.
bool Aside(const std::string& name) {
    static const std::set<std::string> aside = {"download_rate", "download_remaining", "install_progress",
                                                "pid",           "authorization",      "version"};
    return aside.count(name) != 0;
}

// Where the reply differs from the example: every member the example shows must be in the reply
// with the same value (objects member by member, arrays element by element).
void Compare(const ::Json::Element& example, const ::Json::Element& reply, const std::string& path,
             std::string& found) {
    if (example.IsObject() && reply.IsObject()) {
        for (const ::Json::Member& member : example.AsObject()) {
            const std::string at = path + "/" + member.name;
            const ::Json::Element* answered = reply.AsObject().Find(member.name);
            if (answered == nullptr)
                found += "no member " + at + "; ";
            else if (!Aside(member.name))
                Compare(member.value, *answered, at, found);
            else if (answered->GetKind() != member.value.GetKind())
                found += at + " is " + ::Json::Write(*answered) + "; ";
        }
        return;
    }
    if (example.IsArray() && reply.IsArray() && example.AsArray().size() == reply.AsArray().size()) {
        for (size_t i = 0; i < example.AsArray().size(); ++i)
            Compare(example.AsArray()[i], reply.AsArray()[i], path + "/" + std::to_string(i), found);
        return;
    }
    if (!(example == reply))
        found += path + " is " + ::Json::Write(reply) + ", not " + ::Json::Write(example) + "; ";
}

// Where a json example and the reply it shows differ; empty when they agree. The reply's
// addresses of the stand-in are read as the page's defaults name them (`publisher` becomes
// "http://127.0.0.1:8080"), and what a block wrote after the object (a status line) is left out.
std::string Mismatch(const std::string& example, std::string reply, const std::string& publisher) {
    reply = AgentTest::Replace(reply.substr(0, reply.rfind('}') + 1), publisher, "http://127.0.0.1:8080");
    ::Json::Element shown, answered;
    if (!::Json::Parse(example, shown)) return "the example is no JSON";
    if (!::Json::Parse(reply, answered)) return "the reply is no JSON";
    std::string found;
    Compare(shown, answered, "", found);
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

    std::string publisherBase = publisher.Printed("BLOB_URL");
    publisherBase = publisherBase.substr(0, publisherBase.find('/', publisherBase.find("//") + 2));
    for (const auto& [kept, example] : examples) {
        const std::string reply = AgentTest::ReadFile(home.Root() / kept);
        EXPECT_EQ(Mismatch(example, reply, publisherBase), "")
            << "the example\n"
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

// The comparison itself: a value, a member or an element the reply does not hold makes the
// example wrong; what varies between runs does not, nor what the reply adds.
TEST(HttpInterfaceDoc, AnExampleThatDiffersFromTheReplyFails) {
    const std::string reply =
        "{\n\t\"pid\" : 31,\n\t\"state\" : 1004,\n\t\"form\" : {\n\t\t\"url\" : "
        "\"http://127.0.0.1:40001/eula\",\n\t\t\"list\" : [\n\t\t\t\"enUS\"\n\t\t]\n\t},"
        "\n\t\"more\" : true\n}\n201\n";
    struct Case {
        const char* example;
        bool differs;
    };
    const Case cases[] = {
        {R"({"pid" : 18775, "state" : 1004, "form" : {"url" : "http://127.0.0.1:8080/eula", "list" : ["enUS"]}})",
         false},
        {R"({"state" : 1200})", true},
        {R"({"pid" : "18775"})", true},
        {R"({"error" : 2220})", true},
        {R"({"form" : {"url" : "http://eula/"}})", true},
        {R"({"form" : {"list" : ["enUS", "deDE"]}})", true},
        {R"({"form" : {"list" : ["deDE"]}})", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Mismatch(c.example, reply, "http://127.0.0.1:40001").empty(), !c.differs) << c.example;
}

}  // namespace
