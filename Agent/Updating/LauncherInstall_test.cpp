// POST /install of the launcher in a running Agent with its real installer engine: the installer
// data ("Installer Tome.pkv" of the publisher) comes by torrent, the torrent file from nginx and its
// data seeded by aria2c; the engine installs the launcher's files from it, writes its HTML log and
// the product becomes a game of the Agent. A failing script item leaves the folder as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "Agent/Engine/testdata/EngineFixture.h"
#include "Agent/Testing/AgentClient.h"
#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/JsonText.h"
#include "LauncherTome.h"
#include "Packages/URL/testdata/NginxServer.h"

namespace {

namespace fs = std::filesystem;
using Agent::Testing::TempFolder;
using AgentTest::AgentLayout;
using AgentTest::AgentProcess;
using AgentTest::Call;
using AgentTest::HttpReply;
using AgentTest::Number;
using AgentTest::Quoted;
using AgentTest::Text;
using Vexmoor::Publisher::ScriptedTracker;

// SetUp waits for this text in the Agent's output before it asks for a token. If the Agent words
// the line differently, the wait fails and no test body runs.
const char* const kServing = "Registered Event: \"database flush event\"\n";
constexpr int64_t kTotal = 10000000;

// Tests the condition before the clock, so a condition that already holds returns at once and one
// that turns true during the last sleep still counts. The steady clock keeps a change of the
// system time from shortening or stretching the 120 seconds. A single slow call of the condition
// can overrun the limit, since nothing interrupts it.
bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Tome names may separate folders with backslashes, which a POSIX file system takes as ordinary
// characters: "a\b.txt" would be looked up as one file, "a/b.txt" as b.txt in folder a. The
// argument is a copy, so the tome's own name stays unchanged.
std::string Posix(std::string name) {
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}

// Each test gets a fresh fixture with its own Agent, web server, tracker and folders. SetUp leaves
// the Agent serving with a token in hand; a test then provides the installer data, starts the
// install over HTTP, waits for its end and looks at the folder on disk.
class LauncherInstallTest : public testing::Test {
protected:
    LauncherInstallTest() : layout_("Agent.1234", "1.2.3.4", AGENT_TASK_TEST_EXECUTABLE) {}

    // The order matters: the blob, the database and the temporary folder must exist before the
    // Agent process starts. A skip or a failed ASSERT here also keeps the test body from running,
    // so the bodies can use agent_ without a null check.
    void SetUp() override {
        if (!nginx_.Available()) GTEST_SKIP() << nginx_.Reason();
        ASSERT_NE(tracker_.Port(), 0);
        nginx_.WriteDocument("launcher.blob",
                             R"({"config": {"update_method": "simple update", "product": "clnt",
            "patch_url": "http://127.0.0.1:1/patch", "install_progress_info": [)" +
                                 std::to_string(kTotal) + R"(],
            "form": {"eula": {"url": "http://eula/"}, "game_dir": {"default": "Applications"},
                     "language": {"default": ["enUS"], "list": ["enUS"]}}}})");
        listenPort_ = 0;  // the download session binds a port of its own
        const std::string settings =
            "<config><setting name=\"ListenPortMin\" value=\"" + std::to_string(listenPort_) +
            "\"/><setting name=\"ListenPortMax\" value=\"" + std::to_string(listenPort_) + "\"/></config>";
        // The temporary stream closes at the end of this statement, so the database is complete on
        // disk before the Agent is started. Quoted supplies the quotation marks around the XML,
        // whose own double quotes would otherwise end the JSON string early.
        std::ofstream(layout_.Root() / "agent.db")
            << R"({"/agent": {"resource": {"agentroot": {"patch_url": "", "config_xml": )" << Quoted(settings)
            << R"(}}, "links": ["/agent"]}, "/": {"resource": {"root": []}, "links": ["/"]}})";
        port_ = AgentTest::HeldPort();
        fs::create_directories(layout_.Root() / "tmp");
        const std::vector<std::string> environment = {"TMPDIR=" + (layout_.Root() / "tmp").string(),
                                                      "AGENT_TEST_FREE_SPACE=1000000000"};
        agent_ = std::make_unique<AgentProcess>(
            layout_,
            AgentProcess::Options{{"--port=" + std::to_string(port_)}, 0, 0, "", false, environment});
        ASSERT_TRUE(agent_->WaitForOutput(kServing)) << agent_->Output();
        token_ = AgentTest::TakeToken(port_);
        ASSERT_FALSE(token_.empty()) << agent_->Output();
    }
    // Publishes the tome as a one-file torrent and seeds it.
    void Publish(const Vexmoor::Publisher::LauncherTome& tome, const std::string& name) {
        const std::string bytes = Vexmoor::Publisher::WriteLauncherTome(tome, folder_.Path());
        ASSERT_FALSE(bytes.empty());
        Vexmoor::Publisher::Product product("Installer Tome.pkv", 32768, seed_);
        product.Add({"Installer Tome.pkv", bytes, "", {}, {}, {}, {}, {}});
        product.SetSingleFile(true);
        // Set before WriteTo and Torrent, so that the torrent made from the product names this
        // test's tracker.
        product.TopLevel()["announce"] = tracker_.AnnounceUrl();
        const std::string seedRoot = folder_ / (name + "-seed");
        ASSERT_TRUE(product.WriteTo(seedRoot));
        const std::string torrent = product.Torrent();
        const std::string torrentPath = folder_ / (name + ".torrent");
        // The same torrent bytes go to the seeder's file and to nginx. Both sides must work from
        // one torrent, because peers recognise each other by the hash of its info part. The stream
        // is closed before the seeder reads the file.
        std::ofstream(torrentPath, std::ios::binary) << torrent;
        nginx_.WriteDocument(name + ".torrent", torrent);
        std::string why;
        seeder_ = Vexmoor::Publisher::Aria2Peer::Seed(torrentPath, seedRoot, &why);
        ASSERT_NE(seeder_, nullptr) << why;
        // The seeder's port is known only once it runs, so the tracker's reply comes last. The
        // ASSERT above returns first when seeding failed, which keeps the null seeder_ from being
        // used.
        tracker_.Answer(200, Agent::Testing::PeersReply({seeder_->Port()}));
    }
    // Creates only the Games folder. The tests append "/Install", so for "Launcher" the path is
    // Games/Launcher/Install and the install has to make the last two levels itself.
    std::string Game(const std::string& name) {
        fs::create_directories(layout_.Root() / "Games");
        return (layout_.Root() / "Games" / name).string();
    }
    HttpReply Get(const std::string& path) { return Call(port_, "GET", path, token_); }
    HttpReply Post(const std::string& path, const std::string& body) {
        return Call(port_, "POST", path, token_, body);
    }
    // An install takes two requests: the first creates it under the uid (201), the second supplies
    // the choices and finalizes it (200). The torrent must already be published under this name,
    // as "launcher.torrent" is after Publish(tome, "launcher"). Returns without waiting for the
    // install; WaitEnded does that.
    void StartInstall(const std::string& uid, const std::string& game, const std::string& torrent) {
        const HttpReply created = Post("/install", R"({"uid": )" + Quoted(uid) + R"(, "blob_url": )" +
                                                       Quoted(nginx_.Url("/launcher.blob")) + "}");
        ASSERT_EQ(created.status, 201) << created.body;
        const HttpReply ready =
            Post("/install/" + uid, R"({"game_dir": )" + Quoted(game) + R"(, "tome_torrent": )" +
                                        Quoted(nginx_.Url("/" + torrent)) +
                                        R"(, "eula": true, "language": ["enUS"], "finalized": true})");
        ASSERT_EQ(ready.status, 200) << ready.body;
    }
    // Polls /install/<uid> until it has ended (complete, or an error shown).
    // The installer's own log lines, for failure messages.
    std::string InstallerLog() const {
        std::string text;
        for (const fs::path& file : layout_.LogFiles("Logs/AgentInstallDebug"))
            text += AgentTest::ReadFile(file.string());
        return text;
    }
    bool WaitEnded(const std::string& uid) {
        // A reply other than 200 counts as not ended yet and is polled again. An error must be
        // above zero to count, because a successful install reports -1. True therefore means
        // ended, not succeeded, and the caller has to check which.
        return WaitFor([&] {
            const HttpReply status = Get("/install/" + uid);
            if (status.status != 200) return false;
            return Number(status.json, {"state"}) == 1004 || Number(status.json, {"error"}) > 0;
        });
    }

    // Members are destroyed in reverse order, so the seeder and the Agent go before the layout,
    // the servers and the folder they work with.
    TempFolder folder_;
    Vexmoor::URL::TestSupport::NginxServer nginx_;
    ScriptedTracker tracker_;
    AgentLayout layout_;
    uint16_t listenPort_ = 0;
    // Differs between test processes running at the same time, while tests within one process
    // share it: pid 1234 gives 38254. The unsigned product wraps on overflow.
    uint32_t seed_ = uint32_t(getpid()) * 31u;
    uint16_t port_ = 0;
    std::unique_ptr<AgentProcess> agent_;
    std::unique_ptr<Vexmoor::Publisher::Aria2Peer> seeder_;
    std::string token_;
};

TEST_F(LauncherInstallTest, TheLauncherInstallsFromItsTome) {
    const Vexmoor::Publisher::LauncherTome tome = Vexmoor::Publisher::MakeLauncherTome(seed_, 12, 200000);
    Publish(tome, "launcher");
    const std::string game = Game("Launcher") + "/Install";
    StartInstall("launcher1", game, "launcher.torrent");
    ASSERT_TRUE(WaitEnded("launcher1")) << Get("/install/launcher1").body << agent_->Output();
    const HttpReply status = Get("/install/launcher1");
    // Fatal, since comparing files after an incomplete install would only bury the cause, which
    // the status and the installer's log show.
    ASSERT_EQ(Number(status.json, {"state"}), 1004) << status.body << InstallerLog();
    EXPECT_EQ(Number(status.json, {"error"}), -1);
    for (const auto& file : tome.files)
        EXPECT_EQ(AgentTest::ReadFile(game + "/" + Posix(file.name)), file.data) << file.name;
    EXPECT_TRUE(fs::exists(game + "/" + tome.logFileName + ".html"));
    EXPECT_TRUE(fs::exists(game + "/.agent.db"));
    // The install's uid is also the uid of the resulting game.
    EXPECT_EQ(Get("/game/launcher1").status, 200);
}

// The installer data handed over as a folder: the tome and, beside it, the main user-interface data
// that alone holds the install script. Nothing of it lies beside the Agent, and no disc is asked for.
TEST_F(LauncherInstallTest, AScriptOnlyInTheMainUserInterfaceDataInstallsFromTheTomeFolder) {
    Vexmoor::Publisher::LauncherTome tome = Vexmoor::Publisher::MakeLauncherTome(seed_, 6, 50000);
    // Set before either file is written, because both writers take the tome. The same name is used
    // for the file placed beside the tome below.
    tome.mainUIData = "Launcher UI.pkv";
    const fs::path tomeDir = folder_ / "tome";
    fs::create_directories(tomeDir);
    const std::string tomeBytes = Vexmoor::Publisher::WriteLauncherTome(tome, folder_.Path());
    const std::string uiBytes = Vexmoor::Publisher::WriteLauncherMainUIData(tome, folder_.Path());
    ASSERT_FALSE(tomeBytes.empty());
    ASSERT_FALSE(uiBytes.empty());
    std::ofstream(tomeDir / "Installer Tome.pkv", std::ios::binary) << tomeBytes;
    std::ofstream(tomeDir / tome.mainUIData, std::ios::binary) << uiBytes;
    const std::string game = Game("FromUI") + "/Install";
    const HttpReply created =
        Post("/install", R"({"uid": "fromui1", "blob_url": )" + Quoted(nginx_.Url("/launcher.blob")) + "}");
    ASSERT_EQ(created.status, 201) << created.body;
    // Here tome_dir stands in place of tome_torrent. Publish is not called, so no seeder runs in
    // this test.
    const HttpReply ready =
        Post("/install/fromui1", R"({"game_dir": )" + Quoted(game) + R"(, "tome_dir": )" +
                                     Quoted(tomeDir.string()) +
                                     R"(, "eula": true, "language": ["enUS"], "finalized": true})");
    ASSERT_EQ(ready.status, 200) << ready.body;
    ASSERT_TRUE(WaitEnded("fromui1")) << Get("/install/fromui1").body << agent_->Output();
    const HttpReply status = Get("/install/fromui1");
    ASSERT_EQ(Number(status.json, {"state"}), 1004) << status.body << InstallerLog();
    EXPECT_EQ(Number(status.json, {"error"}), -1);
    for (const auto& file : tome.files)
        EXPECT_EQ(AgentTest::ReadFile(game + "/" + Posix(file.name)), file.data) << file.name;
    EXPECT_EQ(Get("/game/fromui1").status, 200);
}

TEST_F(LauncherInstallTest, AFailingScriptItemShowsItsErrorAndLeavesTheFolder) {
    Vexmoor::Publisher::LauncherTome tome = Vexmoor::Publisher::MakeLauncherTome(seed_, 4, 10000);
    // Must be set before Publish, which writes the tome's bytes and makes the torrent from them.
    tome.failure = "missing.pkv";
    Publish(tome, "broken");
    const std::string game = Game("Broken") + "/Install";
    StartInstall("broken1", game, "broken.torrent");
    ASSERT_TRUE(WaitEnded("broken1")) << Get("/install/broken1").body << agent_->Output();
    const HttpReply status = Get("/install/broken1");
    EXPECT_GT(Number(status.json, {"error"}), 0) << status.body;
    EXPECT_NE(Number(status.json, {"state"}), 1004);
    // Also holds when the install never created the game folder, as Game makes only its parent's
    // parent.
    EXPECT_FALSE(fs::exists(game + "/OrvalisClient.app")) << status.body;
}

}  // namespace
