// Game starts and their sessions in a running Agent: POST /gamesession with a fake game bundle,
// the session bodies, multibox numbering, switcher children found through /proc, the failures,
// uid_override, the 64-bit program, and sessions that survive a killed Agent.
#include "Agent/Products/GameSessionResource.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "Agent/Log/LogFolder.h"
#include "Agent/Products/GameSession.h"
#include "Agent/Testing/ProductAgent.h"

namespace {

namespace fs = std::filesystem;
using AgentTest::HttpReply;
using AgentTest::Member;
using AgentTest::Number;
using AgentTest::Quoted;
using AgentTest::Text;
using AgentTest::WaitFor;

bool Alive(pid_t pid) {
    // A zombie has ended too: its exe link is gone.
    std::error_code error;
    return pid > 0 && fs::exists(fs::path("/proc") / std::to_string(pid) / "exe", error) &&
           !fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", error).empty();
}

std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class GameSessionTest : public AgentTest::ProductAgentTest {
protected:
    GameSessionTest() {
        games_ = layout_.Root() / "Started";
        fs::create_directories(games_);
        roots_ = {{"gamesession", "gamesessionroot"}};
        environment_.push_back("FAKE_GAME_FOLDER=" + games_.string());
    }
    ~GameSessionTest() override {
        agent_.reset();
        // Every game and child the tests started ends with them.
        for (const auto& entry : fs::directory_iterator(games_)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".args")) kill(pid_t(std::stoi(name)), SIGKILL);
            if (name.ends_with(".child")) {
                const auto lines = Lines(entry.path());
                if (!lines.empty()) kill(pid_t(std::stoi(lines[0])), SIGKILL);
            }
        }
    }

    // A product folder holding the fake game under each of the names.
    std::string Folder(const std::string& name, const std::vector<std::string>& programs = {"Game.app"}) {
        const std::string folder = ProductAgentTest::Folder(name);
        for (const std::string& program : programs)
            fs::copy(FAKE_GAME_BUNDLE, fs::path(folder) / program, fs::copy_options::recursive);
        return folder;
    }
    std::string Record(const std::string& folder, const std::string& more = {}) {
        return R"({"product": "tvx", "binary_launch_path": "Game.app", "install_dir": )" + Quoted(folder) +
               (more.empty() ? "" : ", " + more) + "}";
    }
    HttpReply Launch(const std::string& uid, const std::string& more = {}) {
        return Post("/gamesession", R"({"uid": )" + Quoted(uid) + (more.empty() ? "" : ", " + more) + "}");
    }
    // The pid of a session once its body reports one.
    pid_t SessionPid(const std::string& uri) {
        const HttpReply reply = Get(uri);
        return reply.status == 200 ? pid_t(Number(reply, "pid")) : -2;
    }
    // The arguments the game with that pid was started with.
    std::vector<std::string> Arguments(pid_t pid) {
        const fs::path file = games_ / (std::to_string(pid) + ".args");
        EXPECT_TRUE(WaitFor([&] { return fs::exists(file); })) << file;
        return Lines(file);
    }
    pid_t ChildOf(pid_t pid) {
        const fs::path file = games_ / (std::to_string(pid) + ".child");
        if (!WaitFor([&] { return fs::exists(file); })) return 0;
        const auto lines = Lines(file);
        return lines.empty() ? 0 : pid_t(std::stoi(lines[0]));
    }
    void Release() { std::ofstream(games_ / "release") << "go"; }

    fs::path games_;
};

TEST_F(GameSessionTest, StartPassesArgumentsAndReportsTheSessionUntilTheGameEnds) {
    const std::string folder = Folder("One");
    Start({{"g1", Record(folder, R"("launch_arguments": ["c"])")}});

    // Names ignore letter case; the request's arguments come before the product's.
    const HttpReply started = Post("/gamesession", R"({"UID": "g1", "Launch_Arguments": ["a", "b \"q\""]})");
    ASSERT_EQ(started.status, 200) << started.body;
    EXPECT_EQ(Text(started, "response_uri"), "/gamesession/g1");
    ASSERT_TRUE(agent_->WaitForOutput("Agent::Product::StartSession() - End Waiting\n"));
    const std::string output = agent_->Output();
    const size_t begin = output.find("Agent::Product::StartSession() - Begin Waiting\n");
    ASSERT_NE(begin, std::string::npos) << output;
    EXPECT_NE(output.find("Agent::Product::StartSession() - End Waiting\n", begin), std::string::npos);

    const HttpReply body = Get("/gamesession/g1/1");
    ASSERT_EQ(body.status, 200) << body.body;
    std::vector<std::string> names;
    for (const auto& member : body.json.AsObject()) names.push_back(member.name);
    EXPECT_EQ(names, (std::vector<std::string>{"pid", "launch_path", "launch_arguments"}));
    const pid_t pid = pid_t(Number(body, "pid"));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(Text(body, "launch_path"), folder + "/Game.app");
    // The quotes reach the program; only the stored text loses them.
    EXPECT_EQ(Arguments(pid), (std::vector<std::string>{"a", "b \"q\"", "c"}));
    EXPECT_EQ(Text(body, "launch_arguments"), "a\nb q\nc");
    EXPECT_TRUE(Alive(pid));
    EXPECT_EQ(Post("/gamesession/g1/1", "{}").status, 405);

    // The tracker lists the session by its number, with its body.
    const HttpReply tracker = Get("/gamesession/g1");
    ASSERT_EQ(tracker.status, 200) << tracker.body;
    const Json::Element* one = Member(tracker.json, "1");
    ASSERT_NE(one, nullptr) << tracker.body;
    EXPECT_EQ(*Member(*one, "pid"), Json::Element(double(pid)));
    const HttpReply root = Get("/gamesession");
    ASSERT_NE(Member(root.json, "g1"), nullptr) << root.body;
    EXPECT_EQ(*Member(*Member(root.json, "g1"), "link"), Json::Element("/gamesession/g1"));

    // The game runs: a second start is refused, and the product lists its operation.
    const HttpReply second = Launch("g1");
    EXPECT_EQ(Number(second, "error"), 2410) << second.body;
    EXPECT_EQ(Text(second, "conflict_uri"), "/gamesession/g1");
    const HttpReply game = Get("/game/g1");
    EXPECT_NE(game.body.find("\"gamesession\" : \"/gamesession/g1\""), std::string::npos) << game.body;
    EXPECT_EQ(Number(game, "last_played"), 0);

    kill(pid, SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return SessionPid("/gamesession/g1/1") == -1; }));
    const HttpReply ended = Get("/gamesession/g1/1");
    EXPECT_EQ(Text(ended, "launch_path"), folder + "/Game.app");
    EXPECT_GT(Number(Get("/game/g1"), "last_played"), 0);
    // The ended game holds no operation any more: a new start is admitted.
    const HttpReply again = Launch("g1");
    EXPECT_EQ(Text(again, "response_uri"), "/gamesession/g1") << again.body;
}

TEST_F(GameSessionTest, MultiboxNumbersSessionsAndTrackerDeleteKillsEveryGame) {
    Start({{"g1", Record(Folder("One"), R"("supports_multibox": true)")}});
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Text(Launch("g1"), "response_uri"), "/gamesession/g1");
    std::vector<pid_t> pids;
    for (int number : {1, 2, 3}) pids.push_back(SessionPid("/gamesession/g1/" + std::to_string(number)));
    EXPECT_EQ(std::set<pid_t>(pids.begin(), pids.end()).size(), 3u);
    for (pid_t pid : pids) EXPECT_GT(pid, 0);

    // Sessions {1, 2} gave 3; with only {2} left the next one is 1.
    EXPECT_EQ(Delete("/gamesession/g1/1").status, 200);
    EXPECT_EQ(Delete("/gamesession/g1/3").status, 200);
    EXPECT_TRUE(WaitFor([&] { return !Alive(pids[0]) && !Alive(pids[2]); }));
    EXPECT_TRUE(Alive(pids[1]));
    EXPECT_EQ(Get("/gamesession/g1/3").status, 404);
    ASSERT_EQ(Text(Launch("g1"), "response_uri"), "/gamesession/g1");
    const pid_t fresh = SessionPid("/gamesession/g1/1");
    EXPECT_GT(fresh, 0);
    EXPECT_NE(fresh, pids[0]);
    EXPECT_EQ(Get("/gamesession/g1/3").status, 404);

    EXPECT_EQ(Delete("/gamesession/g1").status, 200);
    EXPECT_TRUE(WaitFor([&] { return !Alive(pids[1]) && !Alive(fresh); }));
    EXPECT_EQ(Get("/gamesession/g1").status, 404);
    EXPECT_EQ(Delete("/gamesession").status, 405);
    EXPECT_EQ(Post("/gamesession/g1/1", "{}").status, 404);
}

// Games killed from outside leave their instances behind; a new game that gets an old number is
// still the one that DELETE ends, through its instance and through the tracker, and its operation
// goes with it.
TEST_F(GameSessionTest, ANumberReusedAfterGamesDiedEndsTheNewGame) {
    Start({{"g1", Record(Folder("One"), R"("supports_multibox": true)")}});
    for (const char* target : {"/gamesession/g1/1", "/gamesession/g1"}) {
        SCOPED_TRACE(target);
        for (int i = 0; i < 2; ++i) ASSERT_EQ(Text(Launch("g1"), "response_uri"), "/gamesession/g1");
        const pid_t first = SessionPid("/gamesession/g1/1"), second = SessionPid("/gamesession/g1/2");
        ASSERT_GT(first, 0);
        ASSERT_GT(second, 0);
        kill(first, SIGKILL);
        kill(second, SIGKILL);
        ASSERT_TRUE(WaitFor(
            [&] { return SessionPid("/gamesession/g1/1") == -1 && SessionPid("/gamesession/g1/2") == -1; }));
        ASSERT_EQ(Text(Launch("g1"), "response_uri"), "/gamesession/g1");
        const pid_t fresh = SessionPid("/gamesession/g1/1");
        ASSERT_GT(fresh, 0);
        EXPECT_NE(fresh, first);
        EXPECT_EQ(Delete(target).status, 200);
        EXPECT_TRUE(WaitFor([&] { return !Alive(fresh); })) << "the new game still runs";
        // Nothing holds the product any more: a start is admitted at once.
        const HttpReply again = Launch("g1");
        ASSERT_EQ(Text(again, "response_uri"), "/gamesession/g1") << again.body;
        const pid_t last = SessionPid("/gamesession/g1/1");
        ASSERT_GT(last, 0);
        EXPECT_EQ(Delete("/gamesession/g1").status, 200);
        EXPECT_TRUE(WaitFor([&] { return !Alive(last); }));
    }
}

TEST_F(GameSessionTest, FailedStartsAnswerTheirErrors) {
    Start({{"g1", Record(Folder("One", {}))}});
    const HttpReply missing = Launch("g1");
    EXPECT_EQ(missing.status, 200);
    EXPECT_EQ(Number(missing, "error"), 2115) << missing.body;
    EXPECT_EQ(Text(missing, "launch_path"), layout_.Root().string() + "/Games/One/Game.app");
    EXPECT_TRUE(agent_->WaitForOutput("GameSessionRootResource - Failed to execute (" +
                                      Text(missing, "launch_path") + ").\n"));
    EXPECT_EQ(Get("/gamesession/g1").status, 404);
    // The failed start left no operation behind.
    EXPECT_EQ(Get("/game/g1").body.find("gamesession"), std::string::npos);

    const HttpReply noUid = Post("/gamesession", R"({"launch_arguments": ["a"]})");
    EXPECT_EQ(noUid.status, 400);
    EXPECT_EQ(Number(noUid, "error"), 2312);
    const HttpReply badArgument = Post("/gamesession", R"({"uid": "g1", "launch_arguments": ["a", 3]})");
    EXPECT_EQ(badArgument.status, 400);
    const HttpReply unknown = Launch("nobody");
    EXPECT_EQ(unknown.status, 200);
    EXPECT_EQ(Number(unknown, "error"), 2421);
}

TEST_F(GameSessionTest, SwitcherChildIsFoundReportedAndKilled) {
    Start({{"g1", Record(Folder("One"), R"("switcher": true, "launch_arguments": ["--spawn-child"])")}});
    ASSERT_EQ(Text(Launch("g1"), "response_uri"), "/gamesession/g1");
    // The output reaches the test on its own thread: wait for the whole line.
    ASSERT_TRUE(agent_->WaitForOutput("\n**********************************************\n"));
    const std::string output = agent_->Output();
    const size_t at = output.find("Launched ");
    ASSERT_NE(at, std::string::npos);
    const pid_t starter = pid_t(std::stoi(output.substr(output.find("PID: ", at) + 5)));
    const pid_t child = ChildOf(starter);
    ASSERT_GT(child, 0);
    // The child is found while the starter still runs, then stands for the session.
    ASSERT_TRUE(WaitFor([&] { return SessionPid("/gamesession/g1/1") == child; }));
    EXPECT_TRUE(agent_->WaitForOutput("CheckChildPid: found child pid: " + std::to_string(child)));
    Release();
    EXPECT_TRUE(WaitFor([&] { return !Alive(starter); }));
    EXPECT_EQ(SessionPid("/gamesession/g1/1"), child);

    EXPECT_EQ(Delete("/gamesession/g1").status, 200);
    EXPECT_TRUE(WaitFor([&] { return !Alive(child); }));
}

TEST_F(GameSessionTest, SwitcherWithoutChildCountsAsRunningUntilTheSearchEnds) {
    Start({{"g1", Record(Folder("One"), R"("switcher": true, "launch_arguments": ["--wait-release"])")}}, {},
          4);
    ASSERT_EQ(Text(Launch("g1"), "response_uri"), "/gamesession/g1");
    const pid_t starter = SessionPid("/gamesession/g1/1");
    ASSERT_GT(starter, 0);
    Release();
    ASSERT_TRUE(WaitFor([&] { return !Alive(starter); }));
    const pid_t meanwhile = SessionPid("/gamesession/g1/1");
    const std::string lost =
        "GameSession: Could not find the child process id for " + std::to_string(starter);
    // Unless the whole search already ended, the session still counts as running.
    if (agent_->Output().find(lost) == std::string::npos) {
        EXPECT_EQ(meanwhile, starter);
    }
    ASSERT_TRUE(agent_->WaitForOutput(lost, 120000)) << agent_->Output();
    EXPECT_EQ(SessionPid("/gamesession/g1/1"), -1);
}

TEST_F(GameSessionTest, UidOverrideAndTheDrvb64BitProgram) {
    const std::string other = Folder("Other");
    const std::string realms = Folder("Realms", {"Dravoth Realms.app", "dravoth realms-64.app"});
    Start({{"g1", Record(Folder("One"), R"("uid_override": "g2")")},
           {"g2", Record(other)},
           {"g3", Record(Folder("Three"), R"("uid_override": "nobody")")},
           {"dr", R"({"product": "drvb", "binary_launch_path": "Dravoth Realms.app", "install_dir": )" +
                      Quoted(realms) + "}"}});
    EXPECT_EQ(Text(Launch("g1"), "response_uri"), "/gamesession/g2");
    EXPECT_EQ(Text(Get("/gamesession/g2/1"), "launch_path"), other + "/Game.app");
    EXPECT_EQ(Get("/gamesession/g1").status, 404);
    // An override naming no product starts the product's own program.
    EXPECT_EQ(Text(Launch("g3"), "response_uri"), "/gamesession/g3");

    EXPECT_EQ(Text(Launch("dr", R"("run64bit": true)"), "response_uri"), "/gamesession/dr");
    const HttpReply wide = Get("/gamesession/dr/1");
    EXPECT_EQ(Text(wide, "launch_path"), realms + "/dravoth realms-64.app");
    EXPECT_GT(Number(wide, "pid"), 0);
}

TEST_F(GameSessionTest, SessionsSurviveKilledAgentsAndEndTheRightProcesses) {
    Start({{"g1", Record(Folder("One"), R"("supports_multibox": true)")}});
    // Each round starts one more game, then the Agent dies without a word and comes back.
    std::vector<pid_t> pids;
    for (int round = 1; round <= 3; ++round) {
        const std::string argument = "round" + std::to_string(round);
        ASSERT_EQ(Text(Launch("g1", R"("launch_arguments": [")" + argument + R"("])"), "response_uri"),
                  "/gamesession/g1");
        pids.push_back(SessionPid("/gamesession/g1/" + std::to_string(round)));
        ASSERT_GT(pids.back(), 0);
        const std::string stored = "\"" + std::to_string(round) + "\" : {";
        ASSERT_TRUE(WaitFor([&] {
            return AgentTest::ReadFile(layout_.Root() / "agent.db").find(stored) != std::string::npos;
        }));
        agent_->Signal(SIGKILL);
        agent_->WaitExit();

        Restart();
        for (int number = 1; number <= round; ++number) {
            const std::string uri = "/gamesession/g1/" + std::to_string(number);
            EXPECT_EQ(SessionPid(uri), pids[size_t(number - 1)]) << uri;
            EXPECT_EQ(Text(Get(uri), "launch_arguments"), "round" + std::to_string(number));
        }
        const HttpReply game = Get("/game/g1");
        EXPECT_NE(game.body.find("\"gamesession\" : \"/gamesession/g1\""), std::string::npos) << game.body;
    }

    EXPECT_EQ(Delete("/gamesession/g1/2").status, 200);
    EXPECT_TRUE(WaitFor([&] { return !Alive(pids[1]); }));
    EXPECT_TRUE(Alive(pids[0]));
    EXPECT_TRUE(Alive(pids[2]));
    EXPECT_EQ(Delete("/gamesession/g1").status, 200);
    EXPECT_TRUE(WaitFor([&] { return !Alive(pids[0]) && !Alive(pids[2]); }));
}

TEST_F(GameSessionTest, ARunningGameKeepsItsProductAndARemovedProductTakesItsSessions) {
    Start({{"g1", Record(Folder("One"))}, {"g2", Record(Folder("Two"))}});
    ASSERT_EQ(Text(Launch("g1"), "response_uri"), "/gamesession/g1");
    ASSERT_EQ(Text(Launch("g2"), "response_uri"), "/gamesession/g2");
    const pid_t pid = SessionPid("/gamesession/g1/1");
    ASSERT_GT(pid, 0);
    const HttpReply refused = Delete("/game/g1");
    EXPECT_EQ(Number(refused, "error"), 2410) << refused.body;
    EXPECT_EQ(Text(refused, "conflict_uri"), "/gamesession/g1");
    EXPECT_TRUE(Alive(pid));

    kill(pid, SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return !Alive(pid); }));
    const HttpReply removed = Delete("/game/g1");
    EXPECT_EQ(removed.status, 200);
    EXPECT_EQ(Get("/game/g1").status, 404) << removed.body;
    EXPECT_EQ(Get("/gamesession/g1").status, 404);
    EXPECT_EQ(Get("/gamesession/g1/1").status, 404);
    EXPECT_GT(SessionPid("/gamesession/g2/1"), 0);
}

TEST_F(GameSessionTest, ARestoredPidThatNoLongerRunsTheGameIsNotKilled) {
    const std::string folder = Folder("One");
    // The game runs (so the session counts as running), but the stored pid is another program's.
    pid_t game = 0, stranger = 0;
    {
        const std::string program = folder + "/Game.app/Contents/MacOS/FakeGame";
        game = fork();
        if (game == 0) {
            setenv("FAKE_GAME_FOLDER", games_.c_str(), 1);
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        stranger = fork();
        if (stranger == 0) {
            execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // The game runs once it has written its (empty) argument list.
    EXPECT_TRUE(Arguments(game).empty());
    Start({{"g1", Record(folder, R"("sessions": {"1": {"pid": )" + std::to_string(stranger) +
                                     R"(, "params": "", "run64bit": false}})")}});
    // A session is its own process, not whatever runs the same program: the stored pid runs
    // something else, so the session has ended and holds the product no longer.
    EXPECT_NE(SessionPid("/gamesession/g1/1"), stranger);
    EXPECT_EQ(Get("/game/g1").body.find("gamesession"), std::string::npos);
    Delete("/gamesession/g1/1");
    Delete("/gamesession/g1");
    EXPECT_TRUE(Alive(stranger));
    EXPECT_TRUE(Alive(game));
    kill(stranger, SIGKILL);
    kill(game, SIGKILL);
    waitpid(stranger, nullptr, 0);
    waitpid(game, nullptr, 0);
}

// A game whose launch path is a script: the process started is its interpreter, whose program is
// /bin/sh, yet the session is the game's until that process ends, across a killed Agent too.
TEST_F(GameSessionTest, AnInterpretedGameIsTrackedByItsProcess) {
    const std::string folder = ProductAgentTest::Folder("Script");
    const std::string script = folder + "/game.sh";
    // The shell stays the started process. It lets go of the Agent's output, as a game does, and
    // ends by itself once the test's folder is gone.
    std::ofstream(script) << "#!/bin/sh\nexec >/dev/null 2>&1\nwhile [ -e \"$0\" ]; do sleep 1; done\n";
    fs::permissions(script, fs::perms::owner_all, fs::perm_options::add);
    Start({{"g1", R"({"product": "tvx", "binary_launch_path": "game.sh", "update_method": "scripted update",
                     "install_dir": )" +
                      Quoted(folder) + "}"}});

    // Ended without any request in between: "operations" no longer lists the session.
    ASSERT_EQ(Text(Launch("g1"), "response_uri"), "/gamesession/g1");
    const pid_t first = SessionPid("/gamesession/g1/1");
    ASSERT_GT(first, 0);
    EXPECT_NE(Get("/game/g1").body.find("\"gamesession\" : \"/gamesession/g1\""), std::string::npos);
    kill(first, SIGKILL);
    // The session's own view (asking for its body drops nothing), then the product's list.
    ASSERT_TRUE(WaitFor([&] { return SessionPid("/gamesession/g1/1") == -1; }));
    const HttpReply ended = Get("/game/g1");
    EXPECT_EQ(ended.body.find("gamesession"), std::string::npos) << ended.body;

    ASSERT_EQ(Text(Launch("g1"), "response_uri"), "/gamesession/g1");
    const pid_t pid = SessionPid("/gamesession/g1/1");
    ASSERT_GT(pid, 0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(SessionPid("/gamesession/g1/1"), pid) << AgentTest::ReadFile(layout_.Root() / "agent.db");
        const HttpReply second = Launch("g1");
        EXPECT_EQ(Number(second, "error"), 2410) << second.body;
        EXPECT_EQ(Text(second, "conflict_uri"), "/gamesession/g1");
        for (const char* path : {"/update", "/repair"}) {
            const HttpReply held = Post(path, R"({"uid": "g1"})");
            EXPECT_EQ(Number(held, "error"), 2410) << path << " " << held.body;
            EXPECT_EQ(Text(held, "conflict_uri"), "/gamesession/g1") << path;
        }
        if (round == 1) break;
        // Back from agent.db the pid is taken for the game because the interpreter runs its script.
        const std::string stored = "\"pid\" : " + std::to_string(pid);
        ASSERT_TRUE(WaitFor([&] {
            return AgentTest::ReadFile(layout_.Root() / "agent.db").find(stored) != std::string::npos;
        })) << AgentTest::ReadFile(layout_.Root() / "agent.db");
        agent_->Signal(SIGKILL);
        agent_->WaitExit();
        Restart();
    }
    EXPECT_EQ(Delete("/gamesession/g1").status, 200);
    EXPECT_TRUE(WaitFor([&] { return !Alive(pid); }));
    EXPECT_TRUE(WaitFor([&] { return SessionPid("/gamesession/g1/1") != pid; }));
}

// A game started through a starter that hands over: the starter starts the game and ends at
// once. The session follows the game itself, through a killed Agent too, keeps conflicting work
// off the product while it runs, and its DELETE ends every process the game started: asked first,
// then for good when one does not listen.
TEST_F(GameSessionTest, AGameStartedThroughAStarterThatEndsHoldsItsProductUntilItEnds) {
    const std::string folder = ProductAgentTest::Folder("Stub");
    const fs::path dir(folder);
    // Each helper ends by itself once the test's folder is gone.
    std::ofstream(dir / "stub.sh")
        << "#!/bin/sh\nexec >/dev/null 2>&1\n"
           "echo $$ > \"$(dirname \"$0\")/stub.pid.part\"\n"
           "mv \"$(dirname \"$0\")/stub.pid.part\" \"$(dirname \"$0\")/stub.pid\"\n"
           "\"$(dirname \"$0\")/game.sh\" &\n"
           "echo $! > \"$(dirname \"$0\")/game.pid.part\"\n"
           "mv \"$(dirname \"$0\")/game.pid.part\" \"$(dirname \"$0\")/game.pid\"\n";
    std::ofstream(dir / "game.sh")
        << "#!/bin/sh\nd=$(dirname \"$0\")\n"
           "trap 'echo term > \"$d/game.term\"; exit 0' TERM\n"
           // A program it starts, and one that does not listen to a request to end.
           "sh -c 'while [ -e \"$1\" ]; do sleep 1; done' helper \"$0\" &\necho $! > \"$d/helper.pid\"\n"
           "sh -c 'trap \"\" TERM; while [ -e \"$1\" ]; do sleep 1; done' stubborn \"$0\" &\n"
           "echo $! > \"$d/stubborn.pid\"\n"
           "while [ -e \"$0\" ]; do sleep 1 & wait $!; done\n";
    for (const char* name : {"stub.sh", "game.sh"})
        fs::permissions(dir / name, fs::perms::owner_all, fs::perm_options::add);
    Start({{"g1", R"({"product": "tvx", "binary_launch_path": "stub.sh", "update_method": "scripted update",
                     "install_dir": )" +
                      Quoted(folder) + "}"}});
    const auto pidIn = [&](const char* name) {
        pid_t pid = 0;
        EXPECT_TRUE(WaitFor([&] { return fs::exists(dir / name); })) << name;
        std::ifstream(dir / name) >> pid;
        return pid;
    };

    ASSERT_EQ(Text(Launch("g1"), "response_uri"), "/gamesession/g1");
    // The starter's own word for its pid: the session may follow the game before it is asked.
    const pid_t stub = pidIn("stub.pid");
    const pid_t game = pidIn("game.pid");
    const pid_t helper = pidIn("helper.pid");
    const pid_t stubborn = pidIn("stubborn.pid");
    ASSERT_GT(stub, 0);
    ASSERT_NE(game, stub);
    ASSERT_TRUE(WaitFor([&] { return !Alive(stub); }));
    ASSERT_TRUE(Alive(game));

    const auto expectHeld = [&] {
        // The body names the game now, and the product stays the session's.
        EXPECT_EQ(SessionPid("/gamesession/g1/1"), game);
        const HttpReply removed = Delete("/game/g1");
        EXPECT_EQ(Number(removed, "error"), 2410) << removed.body;
        EXPECT_EQ(Text(removed, "conflict_uri"), "/gamesession/g1");
        for (const char* path : {"/update", "/repair"}) {
            const HttpReply held = Post(path, R"({"uid": "g1"})");
            EXPECT_EQ(Number(held, "error"), 2410) << path << " " << held.body;
        }
        const HttpReply second = Launch("g1");
        EXPECT_EQ(Number(second, "error"), 2410) << second.body;
        EXPECT_TRUE(fs::exists(dir / "game.sh"));
        EXPECT_TRUE(Alive(game));
    };
    expectHeld();

    // Kept across a killed Agent: agent.db has the session of the game's processes.
    ASSERT_TRUE(WaitFor([&] {
        return AgentTest::ReadFile(layout_.Root() / "agent.db").find("\"session\" : ") != std::string::npos;
    })) << AgentTest::ReadFile(layout_.Root() / "agent.db");
    agent_->Signal(SIGKILL);
    agent_->WaitExit();
    Restart();
    expectHeld();

    EXPECT_EQ(Delete("/gamesession/g1").status, 200);
    EXPECT_TRUE(WaitFor([&] { return !Alive(game) && !Alive(helper) && !Alive(stubborn); }))
        << agent_->Output();
    // The game was asked to end before anything was killed.
    EXPECT_TRUE(fs::exists(dir / "game.term"));
    const HttpReply removed = Delete("/game/g1");
    EXPECT_EQ(removed.status, 200) << removed.body;
    EXPECT_FALSE(fs::exists(dir));
}

// The kernel keeps 15 characters of a thread's name and refuses a longer one: the bring-to-front
// thread is still named where tools and crash reports look for it.
TEST(GameSessionThread, TheBringToFrontThreadCarriesItsName) {
    AgentTest::ScopedLogFolder logs;
    // A program without a child keeps the thread searching for one for a while.
    const Agent::GameSessionRef session = Agent::GameSession::Launch("/bin/sleep", {"120"}, true, false);
    ASSERT_TRUE(session);
    const auto named = [] {
        std::error_code error;
        for (fs::directory_iterator it("/proc/self/task", error), end; !error && it != end;
             it.increment(error)) {
            std::string name;
            std::getline(std::ifstream(it->path() / "comm"), name);
            if (name == "BringToFront Th") return true;
        }
        return false;
    };
    EXPECT_TRUE(WaitFor([&] { return named() || session->IsChildSearchDone(); }));
    EXPECT_TRUE(named());
    session->Terminate();
}

TEST(GameSessionStat, ReadsStateAndStartTimeAfterTheLastParenthesis) {
    struct Case {
        const char* text;
        bool parsed;
        char state;
        uint64_t start;
        pid_t session = 42;
    };
    const Case cases[] = {
        // Field 6 is the session the process belongs to.
        {"42 (sh) S 1 40 41 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0 123456 2000 50", true, 'S', 123456, 41},
        // A command name with blanks and parentheses of its own.
        {"42 (a) Z (b) R 1 42 42 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0 987 2000 50\n", true, 'R', 987},
        {"42 (zombie) Z 1 42 42 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0 5 0 0", true, 'Z', 5},
        // Being ended by the kernel (flag 0x4): it counts as a dead entry before it is a zombie.
        {"42 (dying) R 1 42 42 0 -1 4194564 100 0 0 0 0 0 0 0 20 0 1 0 77 0 0", true, 'X', 77},
        {"42 (sh) S 1 42 42 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0", false, 0, 0},
        {"42 sh S 1 2 3", false, 0, 0},
        {"42 (sh) S 1 42 42 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0 12x4 2000", false, 0, 0},
        {"42 (sh) S 1 42 42 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0 99999999999999999999999 2000", false, 0,
         0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char state = 0;
        uint64_t start = 0;
        pid_t session = 0;
        ASSERT_EQ(Agent::GameSession::ParseProcessStat(c.text, &state, &start, &session), c.parsed);
        if (!c.parsed) continue;
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(session, c.session);
    }
    // This process runs; a pid that no process has does not.
    EXPECT_GT(Agent::GameSession::ReadProcessStart(getpid()), 0u);
    EXPECT_EQ(Agent::GameSession::ReadProcessStart(0x7FFFFFF0), 0u);
}

}  // namespace
