// The Agent's self-update end to end, in real processes: a root holding the Switcher as
// "Agent.app" and the Agent of build 100 as "Agent.100/Agent.app"; the publisher's patch service
// names build 101, whose torrent nginx serves by its MD5 and whose payload aria2c seeds. The Agent
// installs the build beside itself, stops, and the Switcher brings up build 101.
//
// The Agent here is the Agent program with a stand-in patch engine behind "simple_patch"
// (testdata/TestPatchEngine.cpp), which sets the version the payload names.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/JsonText.h"
#include "Agent/Testing/RawHttp.h"
#include "Agent/Updating/testdata/UpdaterFixture.h"
#include "tests/fixtures/publisher/Aria2Peer.h"
#include "tests/fixtures/publisher/DocumentMirror.h"
#include "tests/fixtures/publisher/PatchService.h"
#include "tests/fixtures/publisher/Product.h"
#include "tests/fixtures/publisher/ScriptedTracker.h"

namespace {

namespace fs = std::filesystem;
using Agent::UpdaterTest::MakePayload;
using Agent::UpdaterTest::Snapshot;
using AgentTest::AgentLayout;
using AgentTest::AgentProcess;
using Vexmoor::Publisher::DocumentMirror;
using Vexmoor::Publisher::PatchService;
using Vexmoor::Publisher::ScriptedTracker;

void InstallSwitcher(const fs::path& root) {
    const fs::path bundle = root / "Agent.app";
    fs::create_directories(bundle / "Contents/MacOS");
    std::ofstream(bundle / "Contents/Info.plist")
        << "<plist "
           "version=\"1.0\"><dict><key>CFBundleExecutable</key><string>Agent</string></dict></plist>\n";
    fs::copy_file(SWITCHER_PROGRAM_PATH, bundle / "Contents/MacOS/Agent");
}

std::string PeersReply(uint16_t port) {
    std::string peers("\x7f\x00\x00\x01", 4);
    peers += char(port >> 8);
    peers += char(port & 0xFF);
    return "d8:intervali1800e5:peers6:" + peers + "e";
}

// A member of a reply as the Agent writes it ("name" : value), or empty.
std::string Member(const std::string& reply, const std::string& name) {
    std::smatch match;
    if (!std::regex_search(reply, match, std::regex("\"" + name + "\" : \"?([^\"\\n]*)\"?"))) return {};
    return match[1];
}

// Every process running the executable.
std::vector<pid_t> Running(const fs::path& executable) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
        if (!error && exe == executable) found.push_back(pid_t(std::stoi(name)));
    }
    return found;
}

TEST(AgentSelfUpdate, TheAgentUpdatesItselfAndTheSwitcherStartsTheNewBuild) {
    DocumentMirror mirror;
    if (!mirror.Available()) GTEST_SKIP() << mirror.Reason();
    ScriptedTracker tracker;
    ASSERT_NE(tracker.Port(), 0);
    AgentLayout layout("Agent.100", "1.0.0.100", AGENT_UPDATE_TEST_EXECUTABLE);
    InstallSwitcher(layout.Root());

    // Build 101's payload as a single-file torrent, seeded by aria2c.
    const std::string payload = MakePayload("Agent.app", "1.0.0.101", 300000);
    Vexmoor::Publisher::Product product("agent-101.pkv", 32768, 1);
    product.AddLoose("agent-101.pkv", payload.size()).data = payload;
    product.SetSingleFile(true);
    product.TopLevel()["announce"] = tracker.AnnounceUrl();
    const fs::path seedRoot = layout.Root() / "seed";
    ASSERT_TRUE(product.WriteTo(seedRoot));
    const std::string torrent = product.Torrent();
    const fs::path torrentPath = layout.Root() / "agent-101.pkv.torrent";
    std::ofstream(torrentPath, std::ios::binary) << torrent;
    std::string why;
    auto seeder = Vexmoor::Publisher::Aria2Peer::Seed(torrentPath, seedRoot, &why);
    ASSERT_NE(seeder, nullptr) << why;
    tracker.Answer(200, PeersReply(seeder->Port()));
    const std::string fullUrl =
        mirror.Url("/" + mirror.PutByDigest("patch/agent-101.pkv", torrent, ".torrent"));
    PatchService service;
    PatchService::Replies replies;
    replies.patchLine = ";" + fullUrl + ";101;0;0";
    service.Describe("Viza", replies);

    // The Agent's record names the stand-in's patch service and a free listen port for its session.
    const uint16_t listen = Vexmoor::Publisher::FreeLoopbackPort();
    const std::string settings = "<config><setting name=\"ListenPortMin\" value=\"" + std::to_string(listen) +
                                 "\"/><setting name=\"ListenPortMax\" value=\"" + std::to_string(listen) +
                                 "\"/></config>";
    std::ofstream(layout.Root() / "agent.db")
        << R"({"/agent": {"resource": {"agentroot": {"patch_url": )" << AgentTest::Quoted(service.Url())
        << R"(, "config_xml": )" << AgentTest::Quoted(settings)
        << R"(}}, "links": ["/agent"]}, "/": {"resource": {"root": []}, "links": ["/"]}})";
    fs::create_directories(layout.Root() / "tmp");
    const auto before = Snapshot((layout.BuildFolder() / "Agent.app").string());

    const uint16_t port = AgentTest::FreePort();
    AgentProcess::Options options{{"--port=" + std::to_string(port)}, 0};
    options.environment = {"TMPDIR=" + (layout.Root() / "tmp").string()};
    AgentProcess agent(layout, options);
    ASSERT_TRUE(agent.WaitForOutput("Agent started on port #" + std::to_string(port) + "\n"))
        << agent.Output();

    // What GET /agent shows while the update runs only moves forward, until build 101 answers.
    const fs::path newExecutable = layout.Root() / "Agent.101/Agent.app/Contents/MacOS/Agent";
    std::vector<int32_t> states;
    std::string reply;
    const bool updated = Agent::UpdaterTest::WaitUntil([&] {
        reply = AgentTest::Exchange(
            port, "GET /agent HTTP/1.0\r\npid: " + std::to_string(getpid()) + "\r\n\r\n", 5000);
        const std::string state = Member(reply, "state");
        if (!state.empty() && Member(reply, "version") == "1.0.0.100") {
            const int32_t value = std::atoi(state.c_str());
            if (states.empty() || states.back() != value) states.push_back(value);
        }
        return Member(reply, "version") == "1.0.0.101";
    });
    const std::vector<pid_t> newAgents = Running(newExecutable);
    EXPECT_TRUE(updated) << reply << agent.Output();
    // The new build holds the output pipe it was given through the Switcher: it goes first.
    for (const pid_t pid : newAgents) ::kill(pid, SIGTERM);
    EXPECT_TRUE(Agent::UpdaterTest::WaitUntil([&] { return Running(newExecutable).empty(); }));
    EXPECT_EQ(0, agent.WaitExit()) << agent.Output();
    static const std::vector<int32_t> kOrder{1000, 1007, 1001, 1003, 1006};
    EXPECT_TRUE(std::is_sorted(states.begin(), states.end(), [](int32_t a, int32_t b) {
        return std::find(kOrder.begin(), kOrder.end(), a) < std::find(kOrder.begin(), kOrder.end(), b);
    })) << ::testing::PrintToString(states);
    for (int32_t state : states)
        EXPECT_NE(kOrder.end(), std::find(kOrder.begin(), kOrder.end(), state)) << state;

    EXPECT_EQ(1u, newAgents.size());
    const std::string switcherLog = AgentTest::ReadFile(layout.Root() / "Logs/Switcher.log");
    EXPECT_NE(std::string::npos, switcherLog.find("'--switcherretail'")) << switcherLog;
    EXPECT_NE(std::string::npos, switcherLog.find("'--port=" + std::to_string(port) + "'")) << switcherLog;
    EXPECT_EQ(before, Snapshot((layout.BuildFolder() / "Agent.app").string()));
    EXPECT_FALSE(fs::exists(layout.Root() / "Agent.100.new"));
}

}  // namespace
