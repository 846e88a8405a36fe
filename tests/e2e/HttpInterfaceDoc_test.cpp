// docs/http-interface.md is this test's input: every "sh" block of the page runs, in order and as
// written, in one shell against the shipped Agent and the publisher stand-in (nginx serving the
// launcher's configuration document and its installer data's torrent, aria2c seeding that data).
// The page's own checks (its "grep -q" lines and poll loops) must all pass, so the page cannot
// drift from what the Agent does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Agent/Testing/AgentClient.h"
#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/JsonText.h"
#include "LauncherTome.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "Publisher.h"
#include "UserHome.h"

namespace {

namespace fs = std::filesystem;

const char* const kPage = VEXMOOR_SOURCE_DIR "/docs/http-interface.md";

// The page's "sh" blocks, each as written.
std::vector<std::string> ShellBlocks(const std::string& page) {
    std::vector<std::string> blocks;
    const std::string open = "\n```sh\n";
    for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
        const size_t start = at + open.size();
        const size_t end = page.find("\n```\n", start - 1);
        if (end == std::string::npos) break;
        blocks.push_back(page.substr(start, end + 1 - start));
        at = end + 4;
    }
    return blocks;
}

std::string PeersReply(uint16_t port) {
    std::string peers("\x7f\x00\x00\x01", 4);
    peers += char(port >> 8);
    peers += char(port & 0xFF);
    return "d8:intervali1800e5:peers6:" + peers + "e";
}

TEST(HttpInterfaceDoc, EveryExampleRunsAsWrittenAgainstTheAgent) {
    const std::vector<std::string> blocks = ShellBlocks(AgentTest::ReadFile(kPage));
    ASSERT_GE(blocks.size(), 5u) << kPage << " holds no examples";

    Vexmoor::URL::TestSupport::NginxServer nginx;
    if (!nginx.Available()) GTEST_SKIP() << nginx.Reason();
    Vexmoor::Publisher::ScriptedTracker tracker;
    ASSERT_NE(tracker.Port(), 0);
    EndToEnd::UserHome home;

    // The publisher's launcher: its configuration document, and its installer data by torrent.
    nginx.WriteDocument("launcher.blob", R"({"config": {"update_method": "simple update", "product": "clnt",
        "patch_url": "http://127.0.0.1:1/patch", "install_progress_info": [1000000],
        "form": {"eula": {"url": "http://eula/"}, "game_dir": {"default": "Applications"},
                 "language": {"default": ["enUS"], "list": ["enUS", "deDE"]}}}})");
    const uint32_t seed = uint32_t(getpid()) * 7u;
    const Vexmoor::Publisher::LauncherTome tome = Vexmoor::Publisher::MakeLauncherTome(seed, 6, 50000);
    const std::string bytes = Vexmoor::Publisher::WriteLauncherTome(tome, home.Root().string());
    ASSERT_FALSE(bytes.empty());
    Vexmoor::Publisher::Product product("Installer Tome.pkv", 32768, seed);
    product.Add({"Installer Tome.pkv", bytes, "", {}, {}, {}, {}, {}});
    product.SetSingleFile(true);
    product.TopLevel()["announce"] = tracker.AnnounceUrl();
    ASSERT_TRUE(product.WriteTo((home.Root() / "seed").string()));
    const std::string torrent = product.Torrent();
    std::ofstream(home.Root() / "launcher.torrent", std::ios::binary) << torrent;
    nginx.WriteDocument("launcher.torrent", torrent);
    std::string why;
    auto seeder = Vexmoor::Publisher::Aria2Peer::Seed((home.Root() / "launcher.torrent").string(),
                                                      (home.Root() / "seed").string(), &why);
    ASSERT_NE(seeder, nullptr) << why;
    tracker.Answer(200, PeersReply(seeder->Port()));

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

    // As a user pastes the lines: a failing command or check stops the run.
    std::string script = "set -eu\n";
    for (const std::string& block : blocks) script += block;
    std::ofstream(home.Root() / "page.sh") << script;
    const std::string game = (home.Root() / "Games/Launcher").string();
    const std::vector<std::string> environment = {
        "AGENT_PORT=" + std::to_string(port), "BLOB_URL=" + nginx.Url("/launcher.blob"),
        "TOME_TORRENT=" + nginx.Url("/launcher.torrent"), "GAME_DIR=" + game};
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

    // What the page did is what the Agent keeps: the launcher installed in the folder it named.
    for (const auto& file : tome.files) {
        std::string name = file.name;
        for (char& c : name)
            if (c == '\\') c = '/';
        EXPECT_TRUE(AgentTest::ReadFile(game + "/" + name) == file.data) << name;
    }
}

}  // namespace
