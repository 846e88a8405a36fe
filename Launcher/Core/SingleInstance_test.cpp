// The single-instance channel as two launcher starts meet it: real processes on one name.
#include "Launcher/Core/SingleInstance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Platform/AppKit/InstanceChannel.h"

namespace {

// An InstanceHolder process and the lines it prints.
class Holder {
public:
    // With `root`, the holder runs under that folder root.
    Holder(const std::string& name, const char* mode, const std::string& root = {}) {
        int ends[2];
        if (pipe(ends) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        std::string program = INSTANCE_HOLDER_EXECUTABLE;
        std::string channel = name;
        std::string how = mode;
        char* argv[] = {program.data(), channel.data(), how.data(), nullptr};
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (root.empty() || std::strncmp(*entry, "VEXMOOR_FOLDER_ROOT=", 20) != 0)
                environment.push_back(*entry);
        if (!root.empty()) environment.push_back("VEXMOOR_FOLDER_ROOT=" + root);
        std::vector<char*> envp;
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        out_ = ends[0];
    }
    ~Holder() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
    }
    // The next line it prints, or "" when none comes within the bound (or it closed its output).
    std::string NextLine(int milliseconds = 60000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            const size_t at = text_.find('\n');
            if (at != std::string::npos) {
                const std::string line = text_.substr(0, at);
                text_.erase(0, at + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0) return "";
            pollfd ready{out_, POLLIN, 0};
            if (poll(&ready, 1, int(left)) <= 0) return "";
            char buffer[256];
            const ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0) return "";
            text_.append(buffer, size_t(n));
        }
    }
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Kill() {
        kill(pid_, SIGKILL);
        Wait();
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool reaped_ = false;
    std::string text_;
};

class SingleInstanceTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "SingleInstanceTest";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) static QCoreApplication application(argc, argv);
    }
    void TearDown() override { Kestrin::ReleaseSingleInstance(); }
    // A name of this test alone: tests of other runs may be meeting on theirs.
    std::string Name() const {
        return std::string("instance test ") + std::to_string(getpid()) + " " +
               testing::UnitTest::GetInstance()->current_test_info()->name();
    }
};

TEST_F(SingleInstanceTest, ASecondStartWakesTheFirstAndAThirdHoldsTheNameAfterItQuits) {
    Holder first(Name(), "hold");
    ASSERT_EQ(first.NextLine(), "holding");
    EXPECT_TRUE(Kestrin::IsAnotherInstanceRunning(Name().c_str()));
    EXPECT_EQ(first.NextLine(), "woken 1");
    EXPECT_EQ(first.Wait(), 0);  // it quits once woken, giving the name up
    EXPECT_FALSE(Kestrin::IsAnotherInstanceRunning(Name().c_str()));
    // This process holds the name now; giving it up twice does no harm.
    Kestrin::UnregisterInstance();
    Kestrin::UnregisterInstance();
    Holder fourth(Name(), "hold");
    EXPECT_EQ(fourth.NextLine(), "holding");
}

TEST_F(SingleInstanceTest, AHolderThatDoesNotAnswerCountsAsRunningUnwoken) {
    Holder stalled(Name(), "stall");
    ASSERT_EQ(stalled.NextLine(), "holding");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Kestrin::IsAnotherInstanceRunning(Name().c_str()));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_EQ(stalled.NextLine(200), "");  // never woken
}

TEST_F(SingleInstanceTest, AKilledHoldersNameIsTakenOver) {
    Holder killed(Name(), "hold");
    ASSERT_EQ(killed.NextLine(), "holding");
    killed.Kill();
    EXPECT_FALSE(Kestrin::IsAnotherInstanceRunning(Name().c_str()));
    Kestrin::UnregisterInstance();
    Holder next(Name(), "hold");
    EXPECT_EQ(next.NextLine(), "holding");
}

// The flow claims and gives up names on a thread without an event loop: the application's
// thread answers for it, and giving the name up there lets the next start hold it.
TEST_F(SingleInstanceTest, ANameClaimedOnAnotherThreadIsAnsweredByTheApplication) {
    Holder threaded(Name(), "thread");
    ASSERT_EQ(threaded.NextLine(), "holding");
    EXPECT_TRUE(Kestrin::IsAnotherInstanceRunning(Name().c_str()));
    EXPECT_EQ(threaded.NextLine(), "woken 1");
    EXPECT_EQ(threaded.Wait(), 0);

    static std::atomic<int> woken{0};
    woken = 0;
    Kestrin::SetWakeUpObserver([] { ++woken; });
    bool running = true;
    std::thread([&] { running = Kestrin::IsAnotherInstanceRunning(Name().c_str()); }).join();
    EXPECT_FALSE(running);
    {
        Holder second(Name(), "hold");
        // Its question is answered from this thread's event loop.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (woken == 0 && std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_EQ(woken, 1);
        EXPECT_EQ(second.NextLine(), "running");
    }
    std::thread([] { Kestrin::UnregisterInstance(); }).join();
    QCoreApplication::processEvents();  // the socket closes, then the name goes
    Kestrin::SetWakeUpObserver(nullptr);
    Holder third(Name(), "hold");
    EXPECT_EQ(third.NextLine(), "holding");
}

// Launchers under different folder roots (tests beside each other, two suites on one machine)
// never meet on a name; under the same root they do.
TEST_F(SingleInstanceTest, OnlyHoldersUnderTheSameFolderRootMeet) {
    const std::string rootA = "/nonexistent/instance root A " + std::to_string(getpid());
    const std::string rootB = "/nonexistent/instance root B " + std::to_string(getpid());
    Holder first(Name(), "hold", rootA);
    ASSERT_EQ(first.NextLine(), "holding");
    Holder other(Name(), "hold", rootB);
    EXPECT_EQ(other.NextLine(), "holding");
    Holder same(Name(), "hold", rootA + "/");
    EXPECT_EQ(same.NextLine(), "running");
    EXPECT_EQ(first.NextLine(), "woken 1");
    EXPECT_EQ(other.NextLine(200), "");  // never woken
}

TEST_F(SingleInstanceTest, NothingToGiveUpDoesNothing) {
    Kestrin::UnregisterInstance();
    Kestrin::ReleaseSingleInstance();
    Kestrin::UnregisterInstance();
}

TEST(ChannelFolder, IsTheUsersOwn) {
    const std::string folder = Vexmoor::Platform::AppKit::ChannelFolder();
    ASSERT_FALSE(folder.empty());
    struct stat info;
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_EQ(info.st_mode & 0077, 0u);
}

TEST(ChannelLines, AreTakenWholeAndBounded) {
    using Vexmoor::Platform::AppKit::TakeChannelLine;
    struct Case {
        std::string buffer;
        bool taken;
        const char* line;
        const char* rest;
        bool refused;
    } cases[] = {
        {"wakeUp\n", true, "wakeUp", "", false},
        {"wakeUp", false, "", "wakeUp", false},
        {"a\nb\n", true, "a", "b\n", false},
        {"\n", true, "", "", false},
        {std::string(5000, 'x'), false, "", nullptr, true},
        {std::string(5000, 'x') + "\n", false, "", nullptr, true},
    };
    for (Case& c : cases) {
        std::string line = "untouched";
        bool refused = false;
        EXPECT_EQ(TakeChannelLine(&c.buffer, &line, &refused), c.taken);
        EXPECT_EQ(refused, c.refused);
        if (c.taken) {
            EXPECT_EQ(line, c.line);
        }
        if (c.rest) {
            EXPECT_EQ(c.buffer, c.rest);
        }
    }
}

}  // namespace
