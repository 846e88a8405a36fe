// POST /install in a running Agent (the test build, whose installer engine records what it is
// given): the request's errors, the configuration from a blob on nginx, the form exchange with
// its checks, the install to /game/<uid> and its marker, conflicts, adoption of an existing folder
// and a form that survives a restart.
#include "Agent/Updating/InstallRootResource.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "Agent/Testing/AgentClient.h"
#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/JsonText.h"
#include "Packages/URL/testdata/NginxServer.h"

namespace {

namespace fs = std::filesystem;
using AgentTest::AgentLayout;
using AgentTest::AgentProcess;
using AgentTest::Call;
using AgentTest::HttpReply;
using AgentTest::Member;
using AgentTest::Number;
using AgentTest::Path;
using AgentTest::Quoted;
using AgentTest::Text;

const char* const kServing = "Registered Event: \"database flush event\"\n";

bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

const char* const kBlob = R"({"config": {"update_method": "simple update", "product": "GAME",
    "patch_url": "http://127.0.0.1:1/patch", "install_progress_info": [1000],
    "form": {"eula": {"url": "http://eula/"}, "game_dir": {"default": "Applications", "required_space": 100},
             "language": {"default": ["enUS", "deDE"], "list": ["enUS", "deDE"]}}}})";

class InstallRootTest : public testing::Test {
protected:
    InstallRootTest() : layout_("Agent.1234", "1.2.3.4", AGENT_TASK_TEST_EXECUTABLE) {}

    void SetUp() override {
        if (!nginx_.Available()) GTEST_SKIP() << nginx_.Reason();
        nginx_.WriteDocument("game.blob", kBlob);
        nginx_.WriteDocument("empty.blob", "");
        nginx_.WriteDocument("array.blob", "[1, 2]");
        nginx_.WriteDocument("no-method.blob", R"({"config": {"update_method": 5}})");
        nginx_.WriteDocument("preinstalled.blob",
                             R"({"config": {"update_method": "x", "preinstalled": true}})");
        Start();
    }
    void Start() {
        port_ = AgentTest::HeldPort();
        const std::vector<std::string> environment = {
            "AGENT_TEST_INSTALLER_RECORD=" + Record(), "AGENT_TEST_FREE_SPACE=1000000",
            "AGENT_TEST_INSTALLER_HOLD=" + (layout_.Root() / "release").string(),
            "AGENT_TEST_INSTALLER_FAIL=" + Failure()};
        agent_ = std::make_unique<AgentProcess>(
            layout_,
            AgentProcess::Options{{"--port=" + std::to_string(port_)}, 0, 0, "", false, environment});
        ASSERT_TRUE(agent_->WaitForOutput(kServing)) << agent_->Output();
        port_ = AgentTest::ServedPort(agent_->Output(), port_);
        token_ = AgentTest::TakeToken(port_);
        ASSERT_FALSE(token_.empty()) << agent_->Output();
    }
    void Restart(int signal = SIGTERM) {
        agent_->Signal(signal);
        agent_->WaitExit();
        Start();
    }
    std::string Record() { return (layout_.Root() / "engine.json").string(); }
    // While it exists, every install fails with the code it holds.
    std::string Failure() { return (layout_.Root() / "fail").string(); }
    std::string Folder(const std::string& name) {
        const fs::path folder = layout_.Root() / "Games" / name;
        fs::create_directories(folder);
        return folder.string();
    }
    HttpReply Get(const std::string& path) { return Call(port_, "GET", path, token_); }
    HttpReply Post(const std::string& path, const std::string& body) {
        return Call(port_, "POST", path, token_, body);
    }
    HttpReply PostBlob(const std::string& uid, const std::string& blob, const std::string& extra = "") {
        return Post("/install", R"({"uid": )" + Quoted(uid) + R"(, "blob_url": )" +
                                    Quoted(nginx_.Url("/" + blob)) + extra + "}");
    }
    // Answers that pass every check, finalized.
    std::string Answers(const std::string& gameDir) {
        return R"({"game_dir": )" + Quoted(gameDir) + R"(, "tome_dir": )" + Quoted(layout_.Root().string()) +
               R"(, "eula": true, "language": ["enUS"], "selected_locale": "enUS", "finalized": true})";
    }
    void Release() { std::ofstream(layout_.Root() / "release") << "go"; }

    Vexmoor::URL::TestSupport::NginxServer nginx_;
    AgentLayout layout_;
    uint16_t port_ = 0;
    std::unique_ptr<AgentProcess> agent_;
    std::string token_;
};

TEST_F(InstallRootTest, RequestErrors) {
    struct Case {
        std::string body;
        double error;
        bool details;
    };
    const Case cases[] = {
        {"{}", 2312, false},
        {R"({"uid": ""})", 2312, false},
        {R"({"uid": 5})", 2312, false},
        {R"({"uid": "g", "blob_url": )" + Quoted(nginx_.Url("/empty.blob")) + "}", 2211, true},
        {R"({"uid": "g", "blob_url": )" + Quoted(nginx_.Url("/array.blob")) + "}", 2311, true},
        {R"({"uid": "g", "blob_url": )" + Quoted(nginx_.Url("/missing.blob")) + "}", 2211, true},
        {R"({"uid": "g", "install_dir": "/tmp/a<b"})", 800, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const HttpReply reply = Post("/install", c.body);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(Number(reply.json, {"error"}), c.error) << reply.body;
        if (c.details) {
            EXPECT_NE(Text(reply.json, {"error_details", "url"}), "(none)") << reply.body;
        }
    }
    EXPECT_EQ(Text(Post("/install", R"({"uid": "g", "install_dir": "/tmp/a<b"})").json, {"install_dir"}),
              "/tmp/a<b");
    // Nothing was created for the refused requests.
    EXPECT_EQ(Get("/install/g").status, 404);
    // Nor for one the task itself refuses: its configuration names no way to install.
    const HttpReply refused = PostBlob("g2", "no-method.blob");
    EXPECT_TRUE(refused.status < 200 || refused.status > 299 || Path(refused.json, {"error"}) != nullptr)
        << refused.status << " " << refused.body;
    EXPECT_EQ(Get("/install/g2").status, 404) << Get("/install/g2").body;
}

TEST_F(InstallRootTest, FormExchangeToAnInstalledProduct) {
    // "UID" is the uid; the blob's configuration makes the task and its open form.
    const HttpReply first =
        Post("/install", R"({"UID": "game1", "blob_url": )" + Quoted(nginx_.Url("/game.blob")) + "}");
    EXPECT_EQ(first.status, 201) << first.body;
    EXPECT_EQ(Text(first.json, {"response_uri"}), "/install/game1");
    EXPECT_EQ(Number(first.json, {"form", "eula", "error"}), 701) << first.body;
    EXPECT_EQ(Text(first.json, {"form", "eula", "url"}), "http://eula/");
    EXPECT_EQ(Number(first.json, {"form", "game_dir", "error"}), 703);
    EXPECT_EQ(Text(first.json, {"form", "game_dir", "default"}), "/Applications/");
    ASSERT_NE(Path(first.json, {"form", "finalized"}), nullptr);
    EXPECT_FALSE(Path(first.json, {"form", "finalized"})->AsBoolean());

    // Answers without "finalized" pass but leave the task waiting.
    const std::string game = Folder("Game1") + "/Install";
    std::string answers = Answers(game);
    answers.replace(answers.find(R"(, "finalized": true)"), std::string(R"(, "finalized": true)").size(), "");
    const HttpReply waiting = Post("/install/game1", answers);
    EXPECT_EQ(waiting.status, 201) << waiting.body;
    EXPECT_EQ(Path(waiting.json, {"form", "eula", "error"}), nullptr) << waiting.body;

    // A second POST /install reaches the same task: the answers given stay.
    const HttpReply again = PostBlob("game1", "game.blob");
    EXPECT_EQ(again.status, 201) << again.body;
    EXPECT_EQ(Path(again.json, {"form", "eula", "error"}), nullptr) << again.body;

    const HttpReply ready = Post("/install/game1", Answers(game));
    EXPECT_EQ(ready.status, 200) << ready.body;
    EXPECT_EQ(Text(ready.json, {"result_uri"}), "/game/game1");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Record()); }));
    Release();
    ASSERT_TRUE(WaitFor([&] { return Number(Get("/install/game1").json, {"state"}) == 1004; }))
        << Get("/install/game1").body << agent_->Output();
    EXPECT_EQ(Number(Get("/install/game1").json, {"progress"}), 1.0);

    Json::Element record;
    ASSERT_TRUE(Json::Parse(AgentTest::ReadFile(Record()), record));
    EXPECT_EQ(Text(record, {"parameters", "17"}), game);
    EXPECT_EQ(Text(record, {"parameters", "25"}), layout_.Root().string());
    EXPECT_EQ(Text(record, {"parameters", "34"}), "GAME");
    EXPECT_EQ(Text(record, {"product"}), "GAME");

    const HttpReply product = Get("/game/game1");
    EXPECT_EQ(product.status, 200) << product.body;
    ASSERT_TRUE(fs::exists(game + "/.agent.db"));
    Json::Element marker;
    ASSERT_TRUE(Json::Parse(AgentTest::ReadFile(game + "/.agent.db"), marker));
    EXPECT_EQ(Text(marker, {"uid"}), "game1");

    // Installed, and the finished task gone: a new install is refused unless forced.
    ASSERT_EQ(Call(port_, "DELETE", "/install/game1", token_).status, 200);
    const HttpReply conflict = PostBlob("game1", "game.blob");
    EXPECT_EQ(Number(conflict.json, {"error"}), 2410) << conflict.body;
    EXPECT_EQ(Text(conflict.json, {"conflict_uri"}), "/game/game1");
}

TEST_F(InstallRootTest, ForcedInstallAndPreinstalled) {
    ASSERT_EQ(PostBlob("game1", "game.blob").status, 201);
    ASSERT_EQ(Post("/install/game1", Answers(Folder("G1") + "/Install")).status, 200);
    Release();
    ASSERT_TRUE(WaitFor([&] { return Get("/game/game1").status == 200; })) << agent_->Output();
    ASSERT_TRUE(WaitFor([&] { return Number(Get("/install/game1").json, {"state"}) == 1004; }));
    ASSERT_EQ(Call(port_, "DELETE", "/install/game1", token_).status, 200);

    const HttpReply forced = PostBlob("game1", "game.blob", R"(, "force_install": true)");
    EXPECT_EQ(forced.status, 201) << forced.body;
    EXPECT_EQ(Text(forced.json, {"response_uri"}), "/install/game1");

    const HttpReply preinstalled = PostBlob("game9", "preinstalled.blob");
    EXPECT_EQ(preinstalled.status, 200) << preinstalled.body;
    EXPECT_EQ(Text(preinstalled.json, {"result_uri"}), "/game/game9");
    EXPECT_EQ(Path(preinstalled.json, {"form"}), nullptr);
}

// A finished install task takes no new install: after a failed install and after an uninstall,
// POST /install starts a task of its own, with its form, that installs the product again.
TEST_F(InstallRootTest, AReinstallAfterAFailureOrAnUninstallInstalls) {
    Release();
    const std::string game = Folder("G1") + "/Install";
    const auto install = [&] {
        const HttpReply form = PostBlob("game1", "game.blob");
        EXPECT_EQ(form.status, 201) << form.body;
        EXPECT_NE(Path(form.json, {"form"}), nullptr) << form.body;
        const HttpReply ready = Post("/install/game1", Answers(game));
        EXPECT_EQ(ready.status, 200) << ready.body;
    };
    std::ofstream(Failure()) << 5;
    install();
    ASSERT_TRUE(WaitFor([&] { return Number(Get("/install/game1").json, {"state"}) == 1200; }))
        << Get("/install/game1").body << agent_->Output();
    EXPECT_EQ(Get("/game/game1").status, 404);

    fs::remove(Failure());
    install();
    ASSERT_TRUE(WaitFor([&] { return Number(Get("/install/game1").json, {"state"}) == 1004; }))
        << Get("/install/game1").body << agent_->Output();
    ASSERT_EQ(Get("/game/game1").status, 200);

    // Installed: the finished task does not let a second install in unasked.
    const HttpReply conflict = PostBlob("game1", "game.blob");
    EXPECT_EQ(Number(conflict.json, {"error"}), 2410) << conflict.body;

    const HttpReply removed = Call(port_, "DELETE", "/game/game1", token_);
    ASSERT_EQ(removed.status, 200) << removed.body;
    ASSERT_EQ(Get("/game/game1").status, 404);
    EXPECT_FALSE(fs::exists(game));
    install();
    ASSERT_TRUE(WaitFor([&] { return Get("/game/game1").status == 200; }))
        << Get("/install/game1").body << agent_->Output();
    EXPECT_TRUE(WaitFor([&] { return Number(Get("/install/game1").json, {"state"}) == 1004; }));
    EXPECT_TRUE(fs::is_directory(game));
}

TEST_F(InstallRootTest, GameFolderChecksOverHttp) {
    ASSERT_EQ(PostBlob("game1", "game.blob").status, 201);
    struct Case {
        std::string gameDir;
        double error;
    };
    const Case cases[] = {
        {"/System/x", 804},
        {"/system/x", 804},
        {"relative", 800},
        {Folder("Ok") + "/New/Deeper", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gameDir);
        const HttpReply reply = Post("/install/game1", R"({"game_dir": )" + Quoted(c.gameDir) + "}");
        EXPECT_EQ(reply.status, 201);
        EXPECT_EQ(Number(reply.json, {"form", "game_dir", "error"}), c.error) << reply.body;
    }
    // A selected locale outside the default list.
    const HttpReply locale = Post("/install/game1", R"({"selected_locale": "frFR"})");
    EXPECT_EQ(Number(locale.json, {"form", "language", "error"}), 704) << locale.body;
}

TEST_F(InstallRootTest, AdoptsAnExistingFolder) {
    const std::string folder = Folder("Adopted");
    std::ofstream(folder + "/.agent.db")
        << R"({"uid": "adopt1", "config": {"product": "GAME"}, "preinstalled": true})";
    std::string backslashed = folder + "/";
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    const HttpReply adopted =
        Post("/install", R"({"uid": "adopt1", "install_dir": )" + Quoted(backslashed) + "}");
    EXPECT_EQ(adopted.status, 200) << adopted.body;
    EXPECT_EQ(adopted.body.find("error"), std::string::npos) << adopted.body;
    EXPECT_EQ(Get("/game/adopt1").status, 200);

    // A marker of another uid.
    const std::string other = Folder("Other");
    std::ofstream(other + "/.agent.db") << R"({"uid": "someone", "config": {}})";
    const HttpReply foreign = Post("/install", R"({"uid": "adopt2", "install_dir": )" + Quoted(other) + "}");
    EXPECT_EQ(Number(foreign.json, {"error"}), 2424) << foreign.body;
    EXPECT_EQ(Text(foreign.json, {"file"}), other + "/.agent.db");
    EXPECT_TRUE(
        agent_->WaitForOutput("InstallRootResource - Failed to read file (" + other + "/.agent.db).\n"));
    EXPECT_EQ(Get("/game/adopt2").status, 404);

    // A folder that is missing, and one that may never hold a product.
    EXPECT_EQ(
        Number(Post("/install", R"({"uid": "adopt3", "install_dir": )" + Quoted(folder + "/gone") + "}").json,
               {"error"}),
        2424);
    const struct {
        const char* given;
        const char* answered;
    } refused[] = {{"/usr", "/usr"}, {"/", "/"}, {"\\", "/"}, {"//", "/"}, {"/etc/", "/etc"}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.given);
        const HttpReply root =
            Post("/install", R"({"uid": "adopt4", "install_dir": )" + Quoted(c.given) + "}");
        EXPECT_EQ(Number(root.json, {"error"}), 800) << root.body;
        EXPECT_EQ(Text(root.json, {"install_dir"}), c.answered);
        EXPECT_EQ(Get("/game/adopt4").status, 404);
    }
}

TEST_F(InstallRootTest, UnstartedFormSurvivesARestart) {
    ASSERT_EQ(PostBlob("game2", "game.blob").status, 201);
    ASSERT_EQ(
        Post("/install/game2", R"({"eula": true, "game_dir": )" + Quoted(Folder("G2") + "/Install") + "}")
            .status,
        201);
    Restart();
    const HttpReply reply = Post("/install/game2", "{}");
    EXPECT_EQ(reply.status, 201) << reply.body << agent_->Output();
    EXPECT_EQ(Text(reply.json, {"form", "eula", "url"}), "http://eula/") << reply.body;
    ASSERT_NE(Path(reply.json, {"form", "eula", "eula"}), nullptr) << reply.body;
    EXPECT_TRUE(Path(reply.json, {"form", "eula", "eula"})->AsBoolean());
    EXPECT_EQ(Text(reply.json, {"form", "game_dir", "game_dir"}), Folder("G2") + "/Install");
}

// A form confirmed before a restart waits for the client to confirm it again.
TEST_F(InstallRootTest, RestartedFormDoesNotStartByItself) {
    ASSERT_EQ(PostBlob("game3", "game.blob").status, 201);
    ASSERT_EQ(Post("/install/game3", Answers(Folder("G3") + "/Install")).status, 200);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Record()); }));
    // Killed while the engine runs: nothing of the task is taken up again.
    Restart(SIGKILL);
    // Tasks are taken up before the Agent serves: one that ran again would refuse this post
    // (2410) while its engine waits; a form waiting for answers shows itself.
    const HttpReply after = Post("/install/game3", "{}");
    EXPECT_NE(Number(after.json, {"error"}), 2410) << after.body;
    if (after.status != 404) {
        EXPECT_EQ(after.status, 201) << after.body;
    }

    // A new install goes through.
    const HttpReply again = PostBlob("game3", "game.blob");
    EXPECT_EQ(again.status, 201) << again.body;
    EXPECT_EQ(Post("/install/game3", Answers(Folder("G3") + "/Install")).status, 200);
    Release();
    ASSERT_TRUE(WaitFor([&] { return Number(Get("/install/game3").json, {"state"}) == 1004; }))
        << agent_->Output();
    EXPECT_EQ(Get("/game/game3").status, 200);
    EXPECT_TRUE(fs::exists(Folder("G3") + "/Install/.agent.db"));
}

}  // namespace
