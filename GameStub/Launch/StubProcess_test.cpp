// The stub as a program, in a temporary game folder ("Tharvex II.app" beside "Versions"), with the
// test game bundle in its build folders: what is started with which arguments, the exit status,
// the alerts, the hand-over to a running game, restart requests, the repair check, the folder
// marks, and stubs killed while they wait.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "GameStub/Launch/Launch.h"
#include "GameStub/Launch/LaunchTestSupport.h"
#include "Platform/CoreServices/FileAttributes.h"
#include "System/File/File.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using GameStubTest::RawBlock;
using GameStubTest::WaitFor;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int ExitStatus(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool Running(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

// Waits until the process has ended, without blocking on it past the test's bound; its status.
int EndedWithin(pid_t pid) {
    int status = -1;
    if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; })) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

uint16_t FinderFlags(const fs::path& folder) {
    uint8_t info[Vexmoor::Platform::CoreServices::kFinderInfoSize] = {};
    if (Vexmoor::Platform::CoreServices::ReadFinderInfo(folder.c_str(), info) != 0) return 0xFFFF;
    return uint16_t(info[8] << 8 | info[9]);
}

class StubProcessTest : public testing::Test {
protected:
    StubProcessTest() : block_(GameStubTest::UniqueBlockName()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "stubgameXXXXXX").string();
        root_ = mkdtemp(pattern.data());
        bundle_ = root_ / "Tharvex II.app";
        fs::create_directories(bundle_ / "Contents" / "MacOS");
        fs::copy_file(fs::path(STUB_BUNDLE_PATH) / "Contents" / "Info.plist",
                      bundle_ / "Contents" / "Info.plist");
        fs::copy(fs::path(STUB_BUNDLE_PATH) / "Contents" / "Resources", bundle_ / "Contents" / "Resources",
                 fs::copy_options::recursive);
        std::error_code error;
        fs::create_hard_link(HOOKED_STUB_EXECUTABLE, Stub(), error);
        if (error) fs::copy_file(HOOKED_STUB_EXECUTABLE, Stub());
        versions_ = root_ / "Versions";
        fs::create_directories(versions_);
        control_ = root_ / "control";
        fs::create_directories(control_);
    }
    ~StubProcessTest() override {
        std::ofstream(control_ / "quit-all") << "";
        for (pid_t pid : Games()) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, WNOHANG);
        }
        for (pid_t pid : stubs_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        shm_unlink(("/" + block_).c_str());
        fs::remove_all(root_);
    }

    fs::path Stub() const { return bundle_ / "Contents" / "MacOS" / "Tharvex II"; }
    void AddBuild(const std::string& name) {
        fs::create_directories(versions_ / name);
        fs::copy(TEST_GAME_BUNDLE, versions_ / name / "TX2.app", fs::copy_options::recursive);
    }
    void Behaviour(const std::string& words) { std::ofstream(control_ / "behaviour") << words; }

    // Starts a program with the test's block and control folder; its standard error goes to `errors`.
    pid_t Spawn(std::vector<std::string> argv, const std::vector<std::string>& more, const fs::path& errors) {
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("TEST_GAME_", 0) == 0) continue;
            environment.push_back(entry);
        }
        if (namedBlock_) {
            environment.push_back("HOOKED_STUB_BLOCK=" + block_);
            environment.push_back("TEST_GAME_BLOCK=" + block_);
        }
        environment.push_back("TEST_GAME_FOLDER=" + control_.string());
        environment.insert(environment.end(), more.begin(), more.end());
        std::vector<char*> args, envp;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        pid_t pid = 0;
        const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return failed == 0 ? pid : -1;
    }
    pid_t StartStub(std::vector<std::string> arguments, const std::vector<std::string>& more = {}) {
        arguments.insert(arguments.begin(), Stub().string());
        const pid_t pid = Spawn(arguments, more, root_ / "stub-errors.txt");
        stubs_.insert(pid);
        return pid;
    }
    int RunStub(const std::vector<std::string>& arguments, const std::vector<std::string>& more = {}) {
        const pid_t pid = StartStub(arguments, more);
        stubs_.erase(pid);
        return ExitStatus(pid);
    }
    int Finish(pid_t stub) {
        stubs_.erase(stub);
        return ExitStatus(stub);
    }
    std::string StubErrors() const { return ReadAll(root_ / "stub-errors.txt"); }

    // A game the test starts itself, as if it ran already; returns once it is registered.
    pid_t StartGame(const std::string& build, const std::string& behaviour,
                    const std::vector<std::string>& more = {}) {
        std::vector<std::string> environment = {"TEST_GAME_BEHAVIOUR=" + behaviour};
        environment.insert(environment.end(), more.begin(), more.end());
        const pid_t pid = Spawn({(versions_ / build / "TX2.app" / "Contents" / "MacOS" / "TX2").string()},
                                environment, root_ / "game-errors.txt");
        EXPECT_TRUE(WaitFor([&] { return fs::exists(control_ / (std::to_string(pid) + ".ready")); }));
        return pid;
    }

    // Games that recorded their arguments, and what they recorded.
    std::set<pid_t> Games() const {
        std::set<pid_t> pids;
        for (const auto& entry : fs::directory_iterator(control_)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".args")) pids.insert(pid_t(std::stoi(name)));
        }
        return pids;
    }
    std::vector<std::string> Arguments(pid_t game) const {
        return Lines(ReadAll(control_ / (std::to_string(game) + ".args")));
    }
    std::string Taken(pid_t game, int n) const {
        return ReadAll(control_ / (std::to_string(game) + ".taken." + std::to_string(n)));
    }
    bool Marked(pid_t game, const char* mark) const {
        return fs::exists(control_ / (std::to_string(game) + "." + mark));
    }
    void Quit(pid_t game) const { std::ofstream(control_ / (std::to_string(game) + ".quit")) << ""; }
    static std::string BuildOf(pid_t game) {
        std::error_code error;
        return fs::read_symlink(fs::path("/proc") / std::to_string(game) / "exe", error)
            .parent_path()
            .parent_path()
            .parent_path()
            .parent_path()
            .filename()
            .string();
    }

    std::string block_;
    bool namedBlock_ = true;  // false: the programs take the block's own name
    fs::path root_, bundle_, versions_, control_;
    std::set<pid_t> stubs_;
};

TEST_F(StubProcessTest, TheNewestBuildIsStartedWithTheCommandLineAndAcknowledges) {
    AddBuild("Base00041");
    AddBuild("Base00042");
    Behaviour("ack");
    EXPECT_EQ(RunStub({"-psn_0_1", "foo", "bar baz"}), 0) << StubErrors();
    const auto games = Games();
    ASSERT_EQ(games.size(), 1u);
    const pid_t game = *games.begin();
    EXPECT_EQ(Arguments(game), (std::vector<std::string>{"foo", "bar baz"}));
    EXPECT_EQ(BuildOf(game), "Base00042");
    EXPECT_TRUE(Marked(game, "acked"));
    EXPECT_NE(StubErrors().find("GetCommandLine returning foo\nbar baz"), std::string::npos) << StubErrors();
}

TEST_F(StubProcessTest, AGameThatAsksToBeWaitedForOutlivesItsStub) {
    AddBuild("Base00042");
    Behaviour("ack wait-exit");
    const pid_t stub = StartStub({"a"});
    pid_t game = 0;
    ASSERT_TRUE(WaitFor([&] {
        const auto games = Games();
        game = games.empty() ? 0 : *games.begin();
        return game != 0 && Marked(game, "acked");
    }));
    // The game lives, so the stub may not have ended.
    EXPECT_TRUE(Running(stub));
    Quit(game);
    EXPECT_EQ(Finish(stub), 0) << StubErrors();
    EXPECT_TRUE(Marked(game, "exited"));
}

TEST_F(StubProcessTest, FailuresShowTheirAlertAndEndWithStatusOne) {
    const struct {
        const char* name;
        const char* behaviour;  // null: no build at all
        const char* text;
    } cases[] = {
        {"game ends without answering", "exit-now", GameStub::kMissingFilesText},
        {"game refuses", "refuse", GameStub::kMissingFilesText},
        {"empty Versions", nullptr, GameStub::kTryAgainText},
    };
    for (const auto& c : cases) {
        fs::remove_all(versions_);
        fs::create_directories(versions_);
        fs::remove(root_ / "stub-errors.txt");
        if (c.behaviour) {
            AddBuild("Base00042");
            Behaviour(c.behaviour);
        }
        EXPECT_EQ(RunStub({"x"}), 1) << c.name;
        // No display here: the alert's texts go to standard error.
        EXPECT_NE(StubErrors().find(std::string("Tharvex II: ") + c.text + "\n"), std::string::npos)
            << c.name << "\n"
            << StubErrors();
    }
}

TEST_F(StubProcessTest, TheAlertShowsTheTextOfThePreferredLocalization) {
    const fs::path german = bundle_ / "Contents" / "Resources" / "de.lproj";
    fs::create_directories(german);
    std::ofstream(german / "Switcher.strings") << "\"An error occurred starting Tharvex II.  Please try "
                                                  "again.\" = \"Tharvex II konnte nicht starten.\";\n";
    fs::create_directories(ARTIFACT_DIR);
    const std::string grab = std::string(ARTIFACT_DIR) + "/launch-alert.png";
    fs::remove(grab);
    fs::remove(grab + ".txt");
    const pid_t run = Spawn({XVFB_RUN_PROGRAM, "-a", "-s", "-screen 0 1280x1024x24", Stub().string(), "x"},
                            {"HOOKED_STUB_ALERT=" + grab, "LANGUAGE=de_DE", "LC_ALL=", "LANG=de_DE.UTF-8"},
                            root_ / "stub-errors.txt");
    EXPECT_EQ(ExitStatus(run), 1) << StubErrors();
    EXPECT_EQ(ReadAll(grab + ".txt"), "Tharvex II\nTharvex II\nTharvex II konnte nicht starten.\n")
        << StubErrors();
    EXPECT_GT(fs::file_size(grab), 0u);
}

TEST_F(StubProcessTest, ARunningGameTakesTheCommandLineAndNoSecondGameStarts) {
    AddBuild("Base00042");
    Behaviour("ack");
    const pid_t game = StartGame("Base00042", "accept-lines");
    EXPECT_EQ(RunStub({"x", "y"}), 0) << StubErrors();
    EXPECT_EQ(Taken(game, 1), "x\ny");
    EXPECT_EQ(Games(), std::set<pid_t>{game});
    RawBlock raw(block_);
    EXPECT_EQ(raw.Get(GameStub::Block::kActivated), 1);
    EXPECT_EQ(raw.Get(GameStub::Block::kState), GameStub::kStateIdle);
}

// The block's own name under a folder root is that root's: a stub hands its line to the game of its
// own root and starts a game of its own under another (tests beside each other, two suites).
TEST_F(StubProcessTest, UnderAFolderRootTheBlockIsThatRootsOwn) {
    namedBlock_ = false;
    const std::string rootA = (root_ / "root A").string(), rootB = (root_ / "root B").string();
    std::vector<std::string> blocks;
    const std::string saved = Vexmoor::File::GetFolderRoot();
    for (const std::string& root : {rootA, rootB}) {
        Vexmoor::File::SetFolderRoot(root.c_str());
        blocks.push_back("/" + Vexmoor::File::ScopedToFolderRoot(GameStub::kBlockName));
        shm_unlink(blocks.back().c_str());
    }
    Vexmoor::File::SetFolderRoot(saved.c_str());
    EXPECT_NE(blocks[0], blocks[1]);
    AddBuild("Base00042");
    Behaviour("ack");
    const pid_t game = StartGame("Base00042", "accept-lines", {"VEXMOOR_FOLDER_ROOT=" + rootA});
    EXPECT_EQ(RunStub({"same"}, {"VEXMOOR_FOLDER_ROOT=" + rootA + "/"}), 0) << StubErrors();
    EXPECT_EQ(Taken(game, 1), "same");
    EXPECT_EQ(Games(), std::set<pid_t>{game});
    EXPECT_EQ(RunStub({"other"}, {"VEXMOOR_FOLDER_ROOT=" + rootB}), 0) << StubErrors();
    EXPECT_EQ(Taken(game, 2), "");
    auto games = Games();
    games.erase(game);
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(Arguments(*games.begin()), std::vector<std::string>{"other"});
    for (const std::string& block : blocks) shm_unlink(block.c_str());
}

TEST_F(StubProcessTest, ARestartOfAMissingPathIsAnsweredAndEndsWithStatusZero) {
    AddBuild("Base00042");
    const pid_t game = StartGame("Base00042", "restart-path=/nonexistent/TX2.app");
    EXPECT_EQ(RunStub({"x"}), 0) << StubErrors();
    RawBlock raw(block_);
    EXPECT_EQ(raw.Get(GameStub::Block::kResult), GameStub::kLaunchNoBuild);
    EXPECT_EQ(raw.Get(GameStub::Block::kState), GameStub::kStateRestartAnswered);
    EXPECT_EQ(Games(), std::set<pid_t>{game});
}

TEST_F(StubProcessTest, ARestartStartsTheRequestedBuildAfterTheRequesterEnded) {
    AddBuild("Base00041");
    AddBuild("Base00042");
    Behaviour("ack");
    const pid_t requester = StartGame("Base00042", "restart=41");
    const pid_t stub = StartStub({"own", "line"});
    RawBlock raw(block_);
    ASSERT_TRUE(WaitFor([&] { return raw.Get(GameStub::Block::kState) == GameStub::kStateRestartAnswered; }));
    EXPECT_EQ(raw.Get(GameStub::Block::kResult), 1);
    EXPECT_EQ(Games(), std::set<pid_t>{requester});  // nothing started while the requester lives
    Quit(requester);
    EXPECT_EQ(ExitStatus(requester), 0);
    EXPECT_EQ(Finish(stub), 0) << StubErrors();
    auto games = Games();
    games.erase(requester);
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(BuildOf(*games.begin()), "Base00041");
    EXPECT_EQ(Arguments(*games.begin()), (std::vector<std::string>{"own", "line"}));
}

TEST_F(StubProcessTest, TheRepairApplicationStopsTheStubBeforeItTouchesAnything) {
    AddBuild("Base00042");
    Behaviour("ack");
    const fs::path repair = root_ / "Repair.app";
    fs::create_directories(repair / "Contents" / "MacOS");
    std::ofstream(repair / "Contents" / "Info.plist")
        << "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
           "<string>com.vexmoor.tharvex2.repair.test-"
        << getpid() << "</string></dict></plist>\n";
    fs::copy_file("/bin/sleep", repair / "Contents" / "MacOS" / "Repair");
    const pid_t running =
        Spawn({(repair / "Contents" / "MacOS" / "Repair").string(), "1000"}, {}, "/dev/null");
    // The stand-in carries an identifier of this test's own, which the stub is told to look for, so
    // that the stubs of other tests on the machine go on.
    const std::vector<std::string> repairId{"HOOKED_STUB_REPAIR=com.vexmoor.tharvex2.repair.test-" +
                                            std::to_string(getpid())};
    EXPECT_EQ(RunStub({"x"}, repairId), 1);
    EXPECT_TRUE(Games().empty());
    EXPECT_EQ(FinderFlags(versions_) & 0x2000, 0);
    EXPECT_EQ(StubErrors(), "");
    // The identifier's case counts: with another one the stub goes on and starts the game.
    EXPECT_EQ(
        RunStub({"x"}, {"HOOKED_STUB_REPAIR=com.vexmoor.tharvex2.REPAIR.test-" + std::to_string(getpid())}),
        0);
    EXPECT_EQ(Games().size(), 1u);
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);
}

TEST_F(StubProcessTest, TheDataFoldersAreMarkedAsPackagesOnce) {
    fs::create_directories(root_ / "Support");
    EXPECT_EQ(FinderFlags(versions_), 0);
    EXPECT_EQ(RunStub({"--autotest"}), 1);  // no build: a silent failure
    EXPECT_EQ(FinderFlags(versions_), 0x2000);
    EXPECT_EQ(FinderFlags(root_ / "Support"), 0x2000);
    // A folder that has the mark is not written again (its change time stays).
    struct stat before {};
    ASSERT_EQ(stat(versions_.c_str(), &before), 0);
    EXPECT_EQ(RunStub({"--autotest"}), 1);
    struct stat after {};
    ASSERT_EQ(stat(versions_.c_str(), &after), 0);
    EXPECT_EQ(before.st_ctim.tv_sec, after.st_ctim.tv_sec);
    EXPECT_EQ(before.st_ctim.tv_nsec, after.st_ctim.tv_nsec);
    EXPECT_EQ(StubErrors().find("Tharvex II: "), std::string::npos);  // no alert with the option
}

// A stub killed while it waits leaves the block claimed; the next one frees it and hands over.
TEST_F(StubProcessTest, AStubKilledWhileItWaitsDoesNotBlockTheNext) {
    const struct {
        const char* name;
        int32_t waitedIn;
    } cases[] = {{"launching", GameStub::kStateLaunching}, {"posted", GameStub::kStateCommandLinePosted}};
    for (const auto& c : cases) {
        fs::remove_all(versions_);
        AddBuild("Base00042");
        pid_t game = 0;
        pid_t first = 0;
        RawBlock raw(block_);
        if (c.waitedIn == GameStub::kStateLaunching) {
            Behaviour("accept-lines");  // started by the stub, it never answers
            first = StartStub({"first"});
            ASSERT_TRUE(WaitFor([&] {
                for (pid_t pid : Games())
                    if (Marked(pid, "ready") && !Marked(pid, "exited")) game = pid;
                return game != 0 && raw.Get(GameStub::Block::kState) == c.waitedIn;
            })) << c.name;
        } else {
            game = StartGame("Base00042", "accept-lines");
            first = StartStub({"hold-me"});  // the game leaves this one untaken
            ASSERT_TRUE(WaitFor([&] { return raw.Get(GameStub::Block::kState) == c.waitedIn; })) << c.name;
        }
        kill(first, SIGKILL);
        EXPECT_EQ(Finish(first), 128 + SIGKILL);
        EXPECT_EQ(RunStub({"second", "x"}), 0) << c.name << "\n" << StubErrors();
        EXPECT_EQ(Taken(game, 1), "second\nx") << c.name;
        Quit(game);
        ASSERT_TRUE(WaitFor([&] { return Marked(game, "exited"); }));
        waitpid(game, nullptr, 0);
    }
}

// The game asks its stub to wait for its exit; a link opened during play reaches the running game
// through a second stub, which ends at once while the game and the first stub go on.
TEST_F(StubProcessTest, ALinkOpenedDuringPlayReachesAGameItsStubWaitsFor) {
    AddBuild("Base00042");
    Behaviour("ack wait-exit accept-lines");
    const pid_t first = StartStub({"first"});
    pid_t game = 0;
    ASSERT_TRUE(WaitFor([&] {
        const auto games = Games();
        game = games.empty() ? 0 : *games.begin();
        return game != 0 && Marked(game, "acked");
    }));
    RawBlock raw(block_);
    // Play: the first stub has read the answer and waits for the game's exit.
    ASSERT_TRUE(WaitFor([&] {
        return raw.Get(GameStub::Block::kState) == GameStub::kStateIdle &&
               raw.Get(GameStub::Block::kClaimantPid) == 0;
    }));
    const pid_t second = StartStub({"tharvex://join/42"});
    EXPECT_EQ(EndedWithin(second), 0) << StubErrors();
    stubs_.erase(second);
    EXPECT_EQ(Taken(game, 1), "-launch \"tharvex://join/42\"");
    EXPECT_FALSE(Marked(game, "exited"));
    EXPECT_TRUE(Running(first));
    Quit(game);
    EXPECT_EQ(Finish(first), 0) << StubErrors();
    // Nothing starts the game again with the link once the player quits.
    EXPECT_EQ(Games(), std::set<pid_t>{game});
    EXPECT_EQ(Arguments(game), std::vector<std::string>{"first"});
}

// Two stubs started at once with no game running: one starts the game with its line, the other
// waits for that game's answer and hands its line to it; no second game starts.
TEST_F(StubProcessTest, TwoStubsStartedAtOnceStartOneGameAndBothLinesReachIt) {
    AddBuild("Base00042");
    for (int round = 0; round < 3; ++round) {
        Behaviour("ack accept-lines");
        const pid_t one = StartStub({"one"});
        const pid_t two = StartStub({"two"});
        EXPECT_EQ(Finish(one), 0) << StubErrors();
        EXPECT_EQ(Finish(two), 0) << StubErrors();
        const auto games = Games();
        ASSERT_EQ(games.size(), 1u) << round << "\n" << StubErrors();
        const pid_t game = *games.begin();
        const std::vector<std::string> arguments = Arguments(game);
        ASSERT_EQ(arguments.size(), 1u);
        EXPECT_EQ((std::set<std::string>{arguments[0], Taken(game, 1)}),
                  (std::set<std::string>{"one", "two"}))
            << round << "\n"
            << StubErrors();
        Quit(game);
        ASSERT_TRUE(WaitFor([&] { return Marked(game, "exited"); }));
        for (const auto& entry : fs::directory_iterator(control_)) fs::remove(entry.path());
    }
}

// A stub that ended left its pid in slot 0 (and in the claim it held), and the system has given
// that pid to another program since: a process that only sleeps. The next stub starts the game.
TEST_F(StubProcessTest, AnotherProgramUnderASlotZeroPidDoesNotHoldTheNextStub) {
    AddBuild("Base00042");
    Behaviour("ack");
    GameStubTest::Processes processes;
    const struct {
        const char* name;
        int32_t state;
        bool claimed;  // the claim names the pid too
    } cases[] = {
        {"idle", GameStub::kStateIdle, false},
        {"launching", GameStub::kStateLaunching, true},
        {"posting", GameStub::kStateCommandLinePosted, true},
        {"acknowledged by a game that ended", GameStub::kStateAcknowledged, false},
    };
    for (const auto& c : cases) {
        const pid_t other = processes.Live();
        {
            RawBlock raw(block_);
            std::memset(raw.Bytes(), 0, GameStub::kBlockSize);
            // The start of the stub that had the pid, not the sleeping program's.
            const int32_t stubsStart = int32_t(GameStub::ProcessStartStamp(other) + 1);
            raw.Set(0, other);
            raw.Set(GameStub::Block::kSlot0Stamp, stubsStart);
            if (c.claimed) {
                raw.Set(GameStub::Block::kClaimantPid, other);
                raw.Set(GameStub::Block::kClaimantStamp, stubsStart);
                raw.Set(GameStub::Block::kRequesterPid, other);
            }
            if (c.state == GameStub::kStateAcknowledged) raw.Set(4, GameStubTest::Processes::Ended());
            raw.Set(GameStub::Block::kState, c.state);
        }
        const auto before = Games();
        EXPECT_EQ(EndedWithin(StartStub({c.name})), 0) << c.name << "\n" << StubErrors();
        auto games = Games();
        for (const pid_t old : before) games.erase(old);
        ASSERT_EQ(games.size(), 1u) << c.name;
        const pid_t game = *games.begin();
        EXPECT_EQ(Arguments(game), std::vector<std::string>{c.name});
        EXPECT_TRUE(Marked(game, "acked")) << c.name;
        Quit(game);
        ASSERT_TRUE(WaitFor([&] { return Marked(game, "exited"); }));
        processes.End(other);
    }
}

// Another user plants a folder or a link under the block's name in the shared-memory folder, which
// every user may write: the stub starts the game without the block and logs why.
TEST_F(StubProcessTest, AFolderOrALinkPlantedAtTheBlockNameStartsTheGameWithoutTheBlock) {
    AddBuild("Base00042");
    Behaviour("ack");
    const fs::path planted = fs::path("/dev/shm") / block_;
    const fs::path target = fs::path("/dev/shm") / (block_ + "-planted");
    // Root plants as another user; an ordinary user plants its own, which is no block either.
    const bool asAnotherUser = geteuid() == 0;
    enum class Plant { kFolder, kLinkToABlock, kDanglingLink };
    const struct {
        Plant plant;
        const char* name;
        const char* logged;
    } cases[] = {
        {Plant::kFolder, "folder", "(a folder)"},
        {Plant::kLinkToABlock, "link", "(a symbolic link)"},
        {Plant::kDanglingLink, "dangling", "(a symbolic link)"},
    };
    for (const auto& c : cases) {
        // The last case's game, started without a block, may open one at the name once what was
        // planted there has gone: it ends, and what it made goes, before the next plant.
        for (const pid_t old : Games()) kill(old, SIGKILL);
        EXPECT_TRUE(WaitFor([&] {
            for (const pid_t old : Games())
                if (GameStub::IsProcessAlive(old)) return false;
            return true;
        }));
        unlink(planted.c_str());
        fs::remove(root_ / "stub-errors.txt");
        const pid_t planter = fork();
        if (planter == 0) {
            if (asAnotherUser && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
                _exit(2);
            if (c.plant == Plant::kFolder) _exit(mkdir(planted.c_str(), 0777) == 0 ? 0 : 3);
            if (c.plant == Plant::kLinkToABlock) {
                // A block the planter prepared, open to all, as if it were the user's own.
                const int fd = open(target.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
                if (fd < 0 || fchmod(fd, 0666) != 0 || ftruncate(fd, GameStub::kBlockSize) != 0) _exit(4);
                close(fd);
            }
            _exit(symlink(target.c_str(), planted.c_str()) == 0 ? 0 : 5);
        }
        EXPECT_EQ(ExitStatus(planter), 0) << c.name;
        const auto before = Games();
        // Whatever the test finds, what was planted goes with it.
        const std::unique_ptr<const char, void (*)(const char*)> removePlanted(planted.c_str(),
                                                                               [](const char* path) {
                                                                                   if (rmdir(path) != 0)
                                                                                       unlink(path);
                                                                               });
        EXPECT_EQ(RunStub({c.name}), 0) << c.name << "\n" << StubErrors();
        // Started without a block, the game is not waited for: its record comes when it comes.
        std::set<pid_t> games;
        EXPECT_TRUE(WaitFor([&] {
            games = Games();
            for (const pid_t old : before) games.erase(old);
            return !games.empty();
        })) << c.name;
        ASSERT_EQ(games.size(), 1u) << c.name;
        EXPECT_EQ(Arguments(*games.begin()), std::vector<std::string>{c.name});
        EXPECT_NE(StubErrors().find(std::string(c.logged) + ": starting the game without it"),
                  std::string::npos)
            << c.name << "\n"
            << StubErrors();
        // What was planted is left as it was found.
        struct stat st {};
        ASSERT_EQ(lstat(planted.c_str(), &st), 0) << c.name;
        EXPECT_EQ(c.plant == Plant::kFolder ? S_ISDIR(st.st_mode) : S_ISLNK(st.st_mode), true) << c.name;
        if (asAnotherUser) {
            EXPECT_EQ(st.st_uid, 65534u);
        }
        unlink(target.c_str());
    }
}

}  // namespace
