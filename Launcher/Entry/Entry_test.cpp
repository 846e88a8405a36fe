// Launchers started as a user starts them, side by side: real processes of a launcher built from
// the entry, each with its own folder, sharing one user's channel folder.
#include "Launcher/Entry/Entry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "Shared/LocalAgent/LocalAgentTestSupport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using LocalAgentTest::ReadText;
using LocalAgentTest::WaitFor;

// The log's lines without their time of day.
std::string FlowLines(const std::string& log) {
    std::string out;
    size_t from = 0;
    while (from < log.size()) {
        size_t end = log.find('\n', from);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(from, end - from);
        // "hh:mm:ss.mmm " or similar: the prefix ends at the first blank after a digit run.
        const size_t blank = line.find(' ');
        if (blank != std::string::npos && blank > 0 && std::isdigit(static_cast<unsigned char>(line[0])))
            line.erase(0, blank + 1);
        out += line + "\n";
        from = end + 1;
    }
    return out;
}

// One user's world: a channel folder and a folder root of its own, so that parallel tests never
// meet each other's launchers.
class Launchers : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "launcher-entry-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "runtime");
        fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    }
    void TearDown() override {
        for (pid_t pid : running_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    struct Run {
        pid_t pid;
        fs::path folder;
        fs::path output() const { return folder / "output.txt"; }
        // The launcher log of the run (the program's folder names it, outside a bundle).
        std::string Log() const {
            std::string text;
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(folder / "Logs", error))
                text += ReadText(entry.path());
            return text;
        }
    };

    Run Start(const std::string& name, const std::vector<std::string>& arguments) {
        Run run{0, root_ / name};
        fs::create_directories(run.folder / "Logs");
        std::vector<std::string> argv{TEST_LAUNCHER_EXECUTABLE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 || entry.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
                entry.rfind("VEXMOOR_FOLDER_ROOT=", 0) == 0)
                continue;
            environment.push_back(entry);
        }
        environment.push_back("XDG_RUNTIME_DIR=" + (root_ / "runtime").string());
        environment.push_back("QT_QPA_PLATFORM=offscreen");
        environment.push_back("VEXMOOR_FOLDER_ROOT=" + (root_ / "home").string());
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, run.folder.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, run.output().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, (run.folder / "errors.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(posix_spawn(&run.pid, args[0], &actions, nullptr, args.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        running_.push_back(run.pid);
        return run;
    }
    // Waits for the run to end and answers its exit status (-1 when it did not end normally).
    int Finish(const Run& run) {
        int status = 0;
        waitpid(run.pid, &status, 0);
        std::erase(running_, run.pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static bool Says(const Run& run, const std::string& line) {
        return WaitFor([&] { return ReadText(run.output()).find(line + "\n") != std::string::npos; });
    }
    // A holder that has taken the name and started its interface.
    Run StartHolder(const std::string& name, const std::vector<std::string>& arguments) {
        Run run = Start(name, arguments);
        EXPECT_TRUE(Says(run, "ui running=")) << ReadText(run.folder / "errors.txt");
        return run;
    }

    fs::path root_;
    std::vector<pid_t> running_;
};

TEST_F(Launchers, ASecondLauncherForTheSameGameRaisesTheFirstAndLeaves) {
    const Run first = StartHolder("first", {"--game=DRV"});
    const Run second = Start("second", {"--game=DRV"});
    EXPECT_EQ(Finish(second), 0);
    EXPECT_EQ(ReadText(second.output()).find("ui running="), std::string::npos)
        << "a second interface started";
    const std::string log = FlowLines(second.Log());
    EXPECT_NE(log.find("Another instance is already running.  Shutting down...\n"), std::string::npos) << log;
    EXPECT_TRUE(Says(first, "message activateMainWidget"));
    EXPECT_TRUE(Says(first, "restored"));
}

TEST_F(Launchers, ALauncherForAnotherGameStartsAndKnowsWhichRuns) {
    StartHolder("first", {"--game=DRV"});
    const Run second = Start("second", {"--game=T2", "--quit-at-once"});
    EXPECT_TRUE(Says(second, "ui running=DRV")) << ReadText(second.output());
    EXPECT_EQ(Finish(second), 0);
}

TEST_F(Launchers, OfTwoGameArgumentsTheLaterCounts) {
    // The holder answers with its later argument: DRV, the newcomer's own game.
    StartHolder("first", {"--game=T2", "--game=DRV"});
    const Run same = Start("same", {"--game=DRV"});
    EXPECT_EQ(Finish(same), 0);
    EXPECT_EQ(ReadText(same.output()).find("ui running="), std::string::npos);
    // And the newcomer compares its later one: T2 is not what the holder runs.
    const Run other = Start("other", {"--game=DRV", "--game=T2", "--quit-at-once"});
    EXPECT_TRUE(Says(other, "ui running=DRV"));
    EXPECT_EQ(Finish(other), 0);
}

TEST_F(Launchers, AHolderWithoutAGameEndsEveryLaterLauncher) {
    StartHolder("first", {});
    for (const char* game : {"--game=DRV", "--game=T2"}) {
        const Run later = Start(std::string("later") + game, {game});
        EXPECT_EQ(Finish(later), 0) << game;
        EXPECT_EQ(ReadText(later.output()).find("ui running="), std::string::npos) << game;
    }
}

TEST_F(Launchers, AHolderThatDoesNotAnswerInTimeEndsTheNewOne) {
    const Run first = StartHolder("first", {"--game=DRV"});
    kill(first.pid, SIGSTOP);
    const Run second = Start("second", {"--game=T2"});
    EXPECT_EQ(Finish(second), 0);
    EXPECT_EQ(ReadText(second.output()).find("ui running="), std::string::npos);
    EXPECT_NE(FlowLines(second.Log()).find("Another instance is already running.  Shutting down...\n"),
              std::string::npos);
    kill(first.pid, SIGCONT);
}

TEST_F(Launchers, TheTestOptionNeverWaits) {
    StartHolder("first", {"--game=DRV"});
    const Run tester = Start("tester", {"--game=DRV", "--test", "--quit-at-once"});
    EXPECT_TRUE(Says(tester, "ui running="));
    EXPECT_EQ(Finish(tester), 0);
    EXPECT_EQ(FlowLines(tester.Log()).find("Another instance"), std::string::npos);
}

TEST_F(Launchers, AHolderThatQuitsWithinTheWaitLetsTheNewOneStart) {
    Run first = StartHolder("first", {"--game=DRV"});
    const Run second = Start("second", {"--game=DRV", "--quit-at-once"});
    // The newcomer is waiting once it has logged its start.
    ASSERT_TRUE(WaitFor([&] { return second.Log().find("Using QT Webkit Version") != std::string::npos; }));
    // Held while the first goes, so that its short wait cannot run out on a loaded machine.
    kill(second.pid, SIGSTOP);
    kill(first.pid, SIGTERM);
    Finish(first);
    kill(second.pid, SIGCONT);
    EXPECT_TRUE(Says(second, "ui running=")) << second.Log();
    EXPECT_EQ(Finish(second), 0);
    EXPECT_EQ(FlowLines(second.Log()).find("Another instance"), std::string::npos);
}

TEST_F(Launchers, ALauncherPastItsEventLoopNoLongerHoldsTheName) {
    // Its loop has ended and it answers no one while it shuts down slowly: the newcomer starts
    // at once instead of waiting for it and handing over to no one.
    const Run first = Start("first", {"--game=DRV", "--quit-at-once", "--linger-on-quit"});
    ASSERT_TRUE(Says(first, "lingering"));
    const Run second = Start("second", {"--game=DRV", "--quit-at-once"});
    EXPECT_TRUE(Says(second, "ui running=")) << second.Log();
    EXPECT_EQ(Finish(second), 0);
    EXPECT_EQ(FlowLines(second.Log()).find("Another instance"), std::string::npos);
    // Started before the slow one is gone.
    EXPECT_EQ(waitpid(first.pid, nullptr, WNOHANG), 0);
}

TEST_F(Launchers, TheStartLine) {
    const Run run = Start("alone", {"--game=DRV", "--quit-at-once"});
    EXPECT_EQ(Finish(run), 0);
    const std::string log = FlowLines(run.Log());
    const std::string start =
        std::string("Starting  ") + TEST_LAUNCHER_EXECUTABLE + " --game=DRV --quit-at-once\n";
    ASSERT_NE(log.find(start), std::string::npos) << log;
    EXPECT_EQ(log.find(start + "Using QT Webkit Version 2.0.0\n"), log.find(start)) << log;
}

TEST_F(Launchers, TheRelaunchFlagStartsTheLauncherAgainWithItsArguments) {
    // The launcher's installed place under this user's folder root holds a build that records how
    // it was started.
    LocalAgentTest::ScopedFolderRoot probe;  // only to learn where the shared folder lies
    const fs::path shared = fs::path(probe.Shared()).lexically_relative(probe.Root());
    const fs::path client = root_ / "home" / shared / "Orvalis" / "Client" / "Vexmoor Launcher.app";
    LocalAgentTest::MakeBundle(client, RECORDING_BUILD_EXECUTABLE, "Vexmoor Launcher");
    const Run run = Start("updated", {"--game=DRV", "--relaunch-at-once", "--gamePath=/Games/D R"});
    EXPECT_EQ(Finish(run), 0);
    const fs::path record = client.parent_path() / "record";
    ASSERT_TRUE(WaitFor([&] { return fs::exists(record); })) << run.Log();
    const std::string recorded = ReadText(record);
    const size_t at = recorded.find("pid=");
    if (at != std::string::npos) kill(std::stoi(recorded.substr(at + 4)), SIGKILL);
    EXPECT_NE(recorded.find("arg=--game=DRV\narg=--relaunch-at-once\narg=--gamePath=/Games/D R\n"),
              std::string::npos)
        << recorded;
    EXPECT_NE(FlowLines(run.Log()).find("Relaunching Launcher with args --game=DRV --relaunch-at-once "
                                        "--gamePath=/Games/D R\n"),
              std::string::npos);
}

}  // namespace
