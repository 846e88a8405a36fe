// The launcher's forms of the status check: its port default, its reply rules, its remembered
// address and its start-and-poll schedule, each against the Bootstrapper's where they differ.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Agent/Testing/ScriptedAgent.h"
#include "Shared/LocalAgent/AsyncStatusCheck.h"
#include "Shared/LocalAgent/AsyncStatusCheckImpl.h"
#include "Shared/LocalAgent/LocalAgentTestSupport.h"
#include "System/Time/Clock.h"
#include "System/Time/Time.h"

namespace {

using namespace LocalAgentTest;

// Lets unique_ptr give the check back through Destroy, the counterpart of the Create call in
// Check(), where the default would be a plain delete.
struct Destroyer {
    void operator()(Agent::AsyncStatusCheck* check) const { Agent::AsyncStatusCheck::Destroy(check); }
};
using LauncherCheck = std::unique_ptr<Agent::AsyncStatusCheck, Destroyer>;

// Must stay above kFullReply, which is built from it: within one file such constants are
// initialized in the order they are written.
const std::string kToken = "0123456789abcdef0123456789abcdef";
// Names no type, so it passes only a retail check. The tests that use it rely on Check()
// defaulting to that channel.
const std::string kFullReply =
    AgentReply("\t\"authorization\" : \"" + kToken + "\",\n\t\"pid\" : 4711,\n\t\"version\" : \"1.2.3.4\"");

class LauncherStatusCheckTest : public testing::Test {
protected:
    void SetUp() override {
        bundle_ = root_.Root() / "Games" / "Vexmoor Launcher.app";
        fs::create_directories(bundle_);
    }
    fs::path AgentBundle() const { return root_.AgentFolder() / "Agent.app"; }
    fs::path PortFile() const { return root_.AgentFolder() / "Agent.dat"; }
    // Writes the number without a line feed; the PortFile test covers both forms.
    void LayOutAgent(uint16_t port) {
        fs::create_directories(AgentBundle());
        WriteText(PortFile(), std::to_string(port));
    }
    LauncherCheck Check(int32_t channel = Agent::kChannelRetail) {
        return LauncherCheck(Agent::AsyncStatusCheck::Create(bundle_.c_str(), "enUS", channel));
    }

    ScopedFolderRoot root_;
    fs::path bundle_;
};

// The default here is 1120 where the other form's is 1119. The rows with "1119" in the file
// therefore tell a value that was read from one that was filled in. Text without a number gives 0
// and not the default.
TEST_F(LauncherStatusCheckTest, PortFile) {
    struct Case {
        const char* name;
        const char* text;  // null: no file
        int32_t port;
    } cases[] = {
        {"decimal", "1119", 1119}, {"decimal with line feed", "1119\n", 1119},
        {"empty", "", 1120},       {"missing", nullptr, 1120},
        {"letters", "abc", 0},
    };
    fs::create_directories(AgentBundle());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(PortFile());
        if (c.text) WriteText(PortFile(), c.text);
        EXPECT_EQ(Check()->GetImpl().ReadAgentPort(), c.port);
    }
    // No Agent bundle anywhere: the default, as for a missing file.
    fs::remove_all(AgentBundle());
    // The file holds a usable port, so getting 1120 shows that it is not read when no bundle is
    // found.
    WriteText(PortFile(), "6881");
    EXPECT_EQ(Check()->GetImpl().ReadAgentPort(), 1120);
}

TEST_F(LauncherStatusCheckTest, APortFileWithoutANumberFailsTheCheck) {
    // This listener is up, but its port is written nowhere. It would hear something only if the
    // check went looking beyond the port file.
    AgentTest::ScriptedAgent agent(
        [](const AgentTest::SeenRequest&) { return std::make_pair(200, kFullReply); });
    fs::create_directories(AgentBundle());
    WriteText(PortFile(), "abc");
    auto check = Check();
    EXPECT_FALSE(check->GetImpl().CheckAgent(100));
    // The 0 read from "abc" goes into the address as it is; no default takes its place, so the
    // check fails instead of asking some other port.
    EXPECT_EQ(check->GetImpl().statusUrl, "http://127.0.0.1:0/agent");
    EXPECT_TRUE(agent.Requests().empty());
}

TEST_F(LauncherStatusCheckTest, BundleSearch) {
    const fs::path x = root_.Root() / "X";
    const fs::path y = root_.Root() / "Y";
    const fs::path empty = root_.Root() / "Empty";
    fs::create_directories(x / "Agent.app");
    fs::create_directories(y / "Agent" / "Agent.app");
    // Unlike a folder that is missing, this one exists and merely holds no Agent.app; the search
    // has to pass over it all the same.
    fs::create_directories(empty);
    const fs::path beside = bundle_ / "Apps" / "Orvalis" / "Agent" / "Agent.app";
    fs::create_directories(beside);
    const fs::path debug = root_.Root() / "Games" / "Vexmoor Launcher.DEBUG";
    struct Case {
        const char* name;
        // A value ends at a carriage return, a line feed or the end of the file. If "\r" stayed on
        // the agentdir value, the folder of that name would not exist and the row would end at the
        // shared bundle.
        std::string debugText;  // empty: no file
        bool shared;            // an Agent.app in the shared folder
        fs::path expected;
    } cases[] = {
        {"agentdir ends at its line end", "agentdir=" + x.string() + "\r\n", true, x / "Agent.app"},
        {"both keys: agentdir", "orvldir=" + y.string() + "\nagentdir=" + x.string() + "\n", true,
         x / "Agent.app"},
        {"orvldir names the folder above Agent", "orvldir=" + y.string(), true, y / "Agent" / "Agent.app"},
        {"a folder without Agent.app falls through", "agentdir=" + empty.string() + "\n", true,
         AgentBundle()},
        {"then the bundle's Apps folder", "agentdir=" + empty.string() + "\n", false, beside},
        {"no override file", "", true, AgentBundle()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(debug);
        if (!c.debugText.empty()) WriteText(debug, c.debugText);
        // The shared bundle is made or removed for each row, because it comes before the Apps
        // folder in the search and would hide it.
        if (c.shared)
            fs::create_directories(AgentBundle());
        else
            fs::remove_all(AgentBundle());
        char path[2048];
        ASSERT_TRUE(Check()->FindAgentPath(path, sizeof path));
        EXPECT_EQ(fs::path(path), c.expected);
    }
}

// The Bootstrapper's ownership rules hold for the launcher's check as they stand.
TEST_F(LauncherStatusCheckTest, AnOverrideFileOthersMayWriteIsIgnored) {
    const fs::path x = root_.Root() / "X";
    // The override leads to a real bundle, so the write bit set below is the only thing that can
    // keep it from being returned.
    fs::create_directories(x / "Agent.app");
    fs::create_directories(AgentBundle());
    const fs::path debug = root_.Root() / "Games" / "Vexmoor Launcher.DEBUG";
    WriteText(debug, "agentdir=" + x.string() + "\n");
    fs::permissions(debug, fs::perms::others_write, fs::perm_options::add);
    char path[2048];
    ASSERT_TRUE(Check()->FindAgentPath(path, sizeof path));
    EXPECT_EQ(fs::path(path), AgentBundle());
}

// This form differs from the other in that a reply must carry an authorization. The type follows
// the channel: a reply without one passes for retail but not for beta or ptr, and "DEBUG" passes
// for all three, in capitals too.
TEST_F(LauncherStatusCheckTest, Replies) {
    const std::string base = "\t\"pid\" : 7,\n\t\"version\" : \"1\"";
    // Begins with its own comma so that it can be appended to base; the type rows add a further
    // piece in the same way.
    const std::string auth = ",\n\t\"authorization\" : \"" + kToken + "\"";
    struct Case {
        const char* name;
        int32_t channel;
        std::string body;
        bool ok;
    } cases[] = {
        {"a full reply", Agent::kChannelRetail, AgentReply(base + auth), true},
        {"no authorization", Agent::kChannelRetail, AgentReply(base), false},
        {"DEBUG for retail", Agent::kChannelRetail, AgentReply(base + auth + ",\n\t\"type\" : \"DEBUG\""),
         true},
        {"DEBUG for beta", Agent::kChannelBeta, AgentReply(base + auth + ",\n\t\"type\" : \"DEBUG\""), true},
        {"DEBUG for ptr", Agent::kChannelPtr, AgentReply(base + auth + ",\n\t\"type\" : \"DEBUG\""), true},
        {"no type for retail", Agent::kChannelRetail, AgentReply(base + auth), true},
        {"no type for beta", Agent::kChannelBeta, AgentReply(base + auth), false},
        {"no type for ptr", Agent::kChannelPtr, AgentReply(base + auth), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentTest::ScriptedAgent agent(
            [&](const AgentTest::SeenRequest&) { return std::make_pair(200, c.body); });
        LayOutAgent(agent.Port());
        auto check = Check(c.channel);
        EXPECT_EQ(check->GetImpl().CheckAgent(1000), c.ok);
        const Agent::AgentInfo info = check->GetAgentInfo();
        EXPECT_EQ(info.running, c.ok);
        // The fields are compared only for an accepted reply; for a refused one the test asks no
        // more than that running is false.
        if (c.ok) {
            EXPECT_EQ(info.port, agent.Port());
            EXPECT_EQ(info.pid, 7);
            EXPECT_EQ(info.authorization, kToken);
        }
        // The address asked is kept whether the check passed or not, so this holds for every row.
        EXPECT_EQ(check->GetImpl().statusUrl, "http://127.0.0.1:" + std::to_string(agent.Port()) + "/agent");
    }
}

TEST_F(LauncherStatusCheckTest, ANegativeProcessIdIsKept) {
    AgentTest::ScriptedAgent agent([](const AgentTest::SeenRequest&) {
        // The one-letter token is enough: the check asks that an authorization is there, not that
        // it has the usual 32 characters.
        return std::make_pair(
            200, AgentReply("\t\"authorization\" : \"t\",\n\t\"pid\" : -12,\n\t\"version\" : \"1\""));
    });
    LayOutAgent(agent.Port());
    auto check = Check();
    ASSERT_TRUE(check->GetImpl().CheckAgent(1000));
    EXPECT_EQ(check->GetAgentInfo().pid, -12);
}

TEST_F(LauncherStatusCheckTest, TheRememberedAddressIsAskedAlone) {
    const auto reply = [](const AgentTest::SeenRequest&) { return std::make_pair(200, kFullReply); };
    auto first = std::make_unique<AgentTest::ScriptedAgent>(reply);
    LayOutAgent(first->Port());
    auto check = Check();
    ASSERT_TRUE(check->GetImpl().CheckAgent(1000));
    // Without a port file the remembered address still answers.
    fs::remove(PortFile());
    // With the port file gone, a new lookup would give 1120, where this listener is not expected,
    // so a success means the remembered address was used.
    ASSERT_TRUE(check->GetImpl().CheckAgent(1000));
    EXPECT_EQ(first->Requests().size(), 2u);

    // The Agent moves: the check on the remembered address fails, the next one reads the file.
    first.reset();
    AgentTest::ScriptedAgent second(reply);
    // The new port is already on file before the failing check, so that check could have found the
    // Agent had it looked.
    WriteText(PortFile(), std::to_string(second.Port()));
    // Here the two forms differ: CheckNow goes on to the new port within the same call, while
    // CheckAgent only drops the remembered address and leaves the port file to the next call.
    EXPECT_FALSE(check->GetImpl().CheckAgent(1000));
    EXPECT_TRUE(second.Requests().empty());
    ASSERT_TRUE(check->GetImpl().CheckAgent(1000));
    EXPECT_EQ(check->GetAgentInfo().port, second.Port());
}

TEST_F(LauncherStatusCheckTest, EnsureAgentRunningFindsARunningAgentWithOneCheck) {
    AgentTest::ScriptedAgent agent(
        [](const AgentTest::SeenRequest&) { return std::make_pair(200, kFullReply); });
    LayOutAgent(agent.Port());
    auto check = Check();
    std::vector<uint32_t> timeouts;
    // The observer is told the time-out of each check, so the length of the list is also the
    // number of checks made.
    check->GetImpl().checkObserver = [&](uint32_t t) { timeouts.push_back(t); };
    EXPECT_TRUE(check->EnsureAgentRunning());
    EXPECT_EQ(timeouts, std::vector<uint32_t>{30000});
    // CheckTimeouts reports the same list from the check itself, without an observer.
    EXPECT_EQ(check->CheckTimeouts(), std::vector<uint32_t>{30000});
    ASSERT_EQ(agent.Requests().size(), 1u);
    EXPECT_EQ(AgentTest::HeaderValue(agent.Requests()[0].head, "PID"), std::to_string(getpid()));
}

// A listener of another user that answers as an Agent would, token included.
TEST_F(LauncherStatusCheckTest, AnAnswerCountsOnlyFromTheUsersOwnListener) {
    if (geteuid() != 0) GTEST_SKIP() << "making a listener of another user needs root";
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        // The group is given up first, since after setuid the right to do so is gone. The socket
        // is made only afterwards, so it belongs to the other user.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        uint16_t port = 0;
        const int listening = AgentTest::ListenLoopback(4, &port);
        if (write(ends[1], &port, sizeof port) != sizeof port) _exit(4);
        for (;;) {
            const int fd = accept(listening, nullptr, nullptr);
            if (fd < 0) _exit(0);
            std::string head, ignored;
            AgentTest::ReadRequest(fd, &head, &ignored);
            AgentTest::SendText(fd, "HTTP/1.0 200 OK\r\nContent-Length: " +
                                        std::to_string(kFullReply.size()) + "\r\n\r\n" + kFullReply);
            close(fd);
        }
    }
    // Without this the parent would keep the pipe open itself, and its read would never end if the
    // child died before sending a port.
    close(ends[1]);
    uint16_t port = 0;
    // The "::" is needed because the variable's own name already hides the function at this point.
    // The outcome is kept and judged last: an assertion that returned here would leave the child
    // running.
    const bool read = ::read(ends[0], &port, sizeof port) == sizeof port;
    close(ends[0]);
    if (read) {
        LayOutAgent(port);
        auto check = Check();
        EXPECT_FALSE(check->GetImpl().CheckAgent(1000));
        EXPECT_FALSE(check->GetAgentInfo().running);
    }
    // The child accepts connections for ever, so it is killed whether or not the port arrived, and
    // then waited for.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(read);
}

// A clock that moves only when the thread under test sleeps: other threads of the process (the
// log's idle thread) sleep for real and leave it alone.
class PollClock : public Vexmoor::Time::ClockSource {
public:
    uint64_t ReadTicks() override { return ticks_.load(); }
    // A ratio of 1 to 1 makes one tick one nanosecond, so Sleep can add its argument to the ticks
    // unchanged.
    void ReadTimebase(uint32_t* numerator, uint32_t* denominator) override {
        *numerator = 1;
        *denominator = 1;
    }
    // Wall time is a fixed start plus the same ticks, so both clocks move together.
    int64_t ReadUnixNanoseconds() override { return 1'262'304'000'000'000'000 + int64_t(ticks_.load()); }
    // Only the owner's sleep moves the time, and it returns at once, so 30 seconds of polling take
    // hardly any real time. If other threads moved the clock as well, the exact 100 ms steps
    // checked below would break.
    void Sleep(uint64_t nanoseconds) override {
        if (std::this_thread::get_id() == owner_)
            ticks_ += nanoseconds;
        else
            std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
    }

private:
    // Atomic because other threads may read the time while the owner moves it.
    std::atomic<uint64_t> ticks_{1'000'000'000};
    // Taken when the clock is built. It is a member of the fixture, so this is the thread that
    // runs the test body and calls EnsureAgentRunning.
    const std::thread::id owner_ = std::this_thread::get_id();
};

// A recording program in the Agent's place that never answers, a refused port, and a clock that
// moves only when the poll sleeps.
class LauncherStartTest : public LauncherStatusCheckTest {
protected:
    void SetUp() override {
        LauncherStatusCheckTest::SetUp();
        LayOutAgent(refused_.Port());
        // LayOutAgent leaves an empty Agent.app along with the port file; it is cleared away so
        // that the recorder's bundle starts from nothing.
        fs::remove_all(AgentBundle());
        MakeBundle(AgentBundle(), RECORDING_BUILD_EXECUTABLE);
    }
    // The recorder does not end by itself, so it is killed by the pid in its record. A test that
    // started nothing has no such line.
    void TearDown() override {
        const std::string record = ReadText(root_.AgentFolder() / "record");
        const size_t at = record.find("pid=");
        if (at != std::string::npos) kill(std::stoi(record.substr(at + 4)), SIGKILL);
    }
    std::vector<std::string> RecordedArguments() {
        const fs::path record = root_.AgentFolder() / "record";
        EXPECT_TRUE(WaitFor([&] { return fs::exists(record); }));
        std::vector<std::string> arguments;
        std::istringstream lines(ReadText(record));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("arg=", 0) == 0) arguments.push_back(line.substr(4));
        return arguments;
    }

    RefusedPort refused_;
    PollClock clock_;
    Vexmoor::Time::ScopedClockSource scopedClock_{clock_};
};

TEST_F(LauncherStartTest, StartsTheAgentAndPollsThirtySecondsThenOnceMore) {
    // The Bootstrapper's second build leaves the channel option out; the launcher never does.
    Agent::SetStartsAgentWithChannelOption(false);
    auto check = Check();
    struct Seen {
        uint32_t timeout;
        uint32_t at;
    };
    std::vector<Seen> seen;
    // Notes the fake time together with each time-out. Only sleeps move that time, so the
    // differences between entries are exactly the pauses of the loop.
    check->GetImpl().checkObserver = [&](uint32_t t) {
        seen.push_back({t, Vexmoor::Time::GetMilliseconds()});
    };
    const bool ok = check->EnsureAgentRunning();
    // Put back before anything is judged, because the option holds for the whole process.
    Agent::SetStartsAgentWithChannelOption(true);
    EXPECT_FALSE(ok);
    EXPECT_EQ(RecordedArguments(), (std::vector<std::string>{"--locale=enUS", "--switcherretail"}));

    // Stops the test if there are fewer than 8 entries: the check before the start and the 7
    // listed below are read by index.
    ASSERT_GE(seen.size(), 8u);
    EXPECT_EQ(seen[0].timeout, 30000u);  // the check before the start
    // The time-out doubles from one second and is capped at 30: after 16000 the next would be
    // 32000 and becomes 30000, where it stays.
    const std::vector<uint32_t> first = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(seen[1 + i].timeout, first[i]) << i;
    for (size_t i = 1 + first.size(); i < seen.size(); ++i) ASSERT_EQ(seen[i].timeout, 30000u) << i;
    // 100 ms apart for 30 s of polling (the settle time after the start counted), then one more.
    for (size_t i = 2; i < seen.size(); ++i) ASSERT_EQ(seen[i].at - seen[i - 1].at, 100u) << i;
    // The first poll comes 100 ms after the start, so going back 100 gives the moment the program
    // was started.
    const uint32_t started = seen[1].at - 100;
    EXPECT_LE(seen[seen.size() - 2].at - started, 30000u);
    EXPECT_GT(seen.back().at - started, 30000u);
    // Polls fall at 100, 200 and so on up to 30000 ms after the start, which makes 300. One more
    // at 30100 makes 301, and the check before the start brings the total to 302.
    EXPECT_EQ(seen.size(), 1u + 301u);
}

TEST_F(LauncherStartTest, ADestroyedCheckStopsPollingAtItsNextTest) {
    auto check = Check();
    Agent::AsyncStatusCheck* raw = check.get();
    int polls = 0;
    check->GetImpl().checkObserver = [&](uint32_t) {
        // Destroy sets the flag first; the loop then stops at its next test.
        if (++polls == 3) raw->GetImpl().cancelled = true;
    };
    EXPECT_FALSE(check->EnsureAgentRunning());
    EXPECT_EQ(polls, 3);
    // The started program is killed on tear-down by the pid it records.
    EXPECT_FALSE(RecordedArguments().empty());
}

TEST_F(LauncherStartTest, AnAgentBundleOthersMayWriteIsNotStarted) {
    // The fixture has installed a bundle that starts, so this bit is the only reason for the
    // refusal.
    fs::permissions(AgentBundle(), fs::perms::others_write, fs::perm_options::add);
    auto check = Check();
    EXPECT_FALSE(check->EnsureAgentRunning());
    // The bundle is still found by the search, so the error is the one for a failed launch.
    EXPECT_EQ(check->GetLastError(), Agent::kErrorLaunchFailed);
    EXPECT_FALSE(fs::exists(root_.AgentFolder() / "record"));
}

}  // namespace
