/*
 * Runs the status check against real loopback listeners and folders under a temporary root. A test
 * lays out an Agent.app folder and a port file naming its listener. The check reads that port,
 * sends a GET, and leaves its findings in a result, a last error and an AgentInfo, which the test
 * compares. The scan helpers that take a reply apart are also tested alone on literal text. The
 * start tests put a recording program in the Agent's place and a fake clock under the polling, so
 * that the program's own record shows how it was started.
 */
#include "Shared/LocalAgent/AsyncStatusCheck.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Agent/Testing/ScriptedAgent.h"
#include "Shared/LocalAgent/AsyncStatusCheckImpl.h"
#include "Shared/LocalAgent/LocalAgentTestSupport.h"
#include "Shared/LocalAgent/Trust.h"
#include "System/Time/Clock.h"

namespace {

using namespace LocalAgentTest;

// The test's own program as the client (its path has a "." only where a test puts one).
class StatusCheckTest : public testing::Test {
protected:
    // The client folder has to exist before a test runs, because debug files are written beside it
    // in the same "Client" folder, and WriteText needs somewhere to put them.
    void SetUp() override {
        client_ = root_.Root() / "Client" / "Setup.app";
        fs::create_directories(client_);
    }
    fs::path AgentBundle() const { return root_.AgentFolder() / "Agent.app"; }
    // The port file alone is not enough: without an Agent.app the check does not read it and falls
    // back to 1119, as the end of the PortFile test shows. So the bundle folder is made together
    // with the file. The folder is empty, which does for finding an Agent but not for starting
    // one.
    void LayOutAgent(uint16_t port) {
        fs::create_directories(AgentBundle());
        WriteText(root_.AgentFolder() / "Agent.dat", std::to_string(port) + "\n");
    }
    // Each call gives a new check, so no address, error or AgentInfo found by an earlier one
    // carries over. Tests about a remembered address keep a single check instead.
    std::unique_ptr<Agent::AsyncStatusCheck> Check(int32_t channel = Agent::kChannelRetail) {
        return std::make_unique<Agent::AsyncStatusCheck>("client", client_.c_str(), "enUS", channel);
    }

    ScopedFolderRoot root_;
    fs::path client_;
};

// The size handed to FindQuotedValue counts the terminator. With 32, the value of 31 characters
// fits and the value of 32 is refused as a whole, not cut short. A value with no closing quote is
// refused as well.
TEST(StatusScan, QuotedValues) {
    struct Case {
        const char* text;
        const char* key;
        size_t size;
        bool found;
        const char* value;
    } cases[] = {
        {"{\n\t\"version\" : \"1.2.3.4\"\n}", "version", 32, true, "1.2.3.4"},
        {"\"type\" : \"\", \"x\" : \"y\"", "type", 20, true, ""},  // empty reads as empty
        {"\"type\" : \"a\\\"b\"", "type", 20, true, "a\\\"b"},     // escapes kept as written
        {"\"version\" : \"0123456789012345678901234567890\"", "version", 32, true,
         "0123456789012345678901234567890"},
        {"\"version\" : \"01234567890123456789012345678901\"", "version", 32, false, ""},  // 32 do not fit
        {"\"version\" : \"open", "version", 32, false, ""},
        {"\"version\"", "version", 32, false, ""},
        {"\"version\" :", "version", 32, false, ""},
        {"\"other\" : \"v\"", "version", 32, false, ""},
        {"", "version", 32, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char field[64];
        // The buffer starts out without any terminator, so the comparison below passes only if the
        // scan wrote its own, also for the empty value.
        std::memset(field, 'z', sizeof field);
        EXPECT_EQ(Agent::FindQuotedValue(c.text, c.key, field, c.size), c.found);
        // What a failed scan leaves in the buffer is not part of the contract, so it is not looked
        // at.
        if (c.found) {
            EXPECT_STREQ(field, c.value);
        }
    }
}

// The number may stand bare or in quotes, and a minus sign counts as a start: "-" alone is found
// and reads as 0, while ".5" and "x" are not found. 99999999999 does not fit an int32_t and is
// refused, not wrapped round.
TEST(StatusScan, ProcessIds) {
    struct Case {
        const char* text;
        bool found;
        int32_t pid;
    } cases[] = {
        {"\"pid\" : 4711,", true, 4711},     {"\"pid\" : -12\n", true, -12}, {"\"pid\":7", true, 7},
        {"\"pid\" : \"33\"", true, 33},      {"\"pid\" : .5", false, 0},     {"\"pid\" : -", true, 0},
        {"\"pid\" : x", false, 0},           {"\"pid\"", false, 0},          {"no key", false, 0},
        {"\"pid\" : 99999999999", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // 55 is no row's expected value, so a scan that reports success without storing a number
        // is caught.
        int32_t pid = 55;
        EXPECT_EQ(Agent::FindPidValue(c.text, &pid), c.found);
        if (c.found) {
            EXPECT_EQ(pid, c.pid);
        }
    }
}

// The columns of accepted run parallel to types. Each channel takes its own type and the ones to
// its right as far as debug: ptr takes ptr, beta and debug but not retail. A channel number
// without a rule of its own, here 7, takes only debug, and an unknown type is refused everywhere.
TEST(StatusScan, AgentTypesAcceptedPerChannel) {
    const char* types[] = {"retail", "ptr", "beta", "debug", "other"};
    struct Case {
        int32_t channel;
        bool accepted[5];
    } cases[] = {
        {Agent::kChannelRetail, {true, true, true, true, false}},
        {Agent::kChannelPtr, {false, true, true, true, false}},
        {Agent::kChannelBeta, {false, false, true, true, false}},
        {7, {false, false, false, true, false}},
    };
    for (const Case& c : cases)
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(Agent::AcceptsAgentType(c.channel, types[i]), c.accepted[i]) << c.channel << types[i];
    // Upper and lower case are the same to the comparison.
    EXPECT_TRUE(Agent::AcceptsAgentType(Agent::kChannelBeta, "BETA"));
    // A null type is refused even for retail, whereas a reply without a type passes retail in
    // ScriptedReplies, where the field holds an empty string.
    EXPECT_FALSE(Agent::AcceptsAgentType(Agent::kChannelRetail, nullptr));
}

// An empty file counts as a missing one and gives the default 1119, but a file with text that is
// no number gives 0. Leading blanks are skipped and reading stops at the first character that is
// no digit, so "  42x" gives 42.
TEST_F(StatusCheckTest, PortFile) {
    struct Case {
        const char* name;
        const char* text;  // null: no file
        int32_t port;
    } cases[] = {
        {"decimal with line feed", "6881\n", 6881},
        {"letters", "abc", 0},
        {"empty", "", 1119},
        {"missing", nullptr, 1119},
        {"blanks first", "  42x", 42},
    };
    fs::create_directories(AgentBundle());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file of the row before must go first, or the "missing" row would read it.
        fs::remove(root_.AgentFolder() / "Agent.dat");
        if (c.text) WriteText(root_.AgentFolder() / "Agent.dat", c.text);
        EXPECT_EQ(Check()->GetImpl().ReadAgentPort(), c.port);
    }
    fs::remove_all(AgentBundle());
    WriteText(root_.AgentFolder() / "Agent.dat", "6881");
    EXPECT_EQ(Check()->GetImpl().ReadAgentPort(), 1119);  // no bundle, no port file read
}

// The search order is agentdir, then orvldir, then the shared folder, then the Apps folder inside
// the client. All the candidates exist from the start, so the path that comes back shows which one
// takes precedence and not merely which one is there.
TEST_F(StatusCheckTest, BundleSearchOrder) {
    const fs::path overridden = root_.Root() / "Elsewhere";
    const fs::path beside = client_ / "Apps" / "Orvalis" / "Agent" / "Agent.app";
    fs::create_directories(overridden / "Agent.app");
    fs::create_directories(root_.Root() / "Service" / "Agent" / "Agent.app");
    fs::create_directories(beside);
    fs::create_directories(AgentBundle());
    // The debug file's name is the client's with what follows the dot replaced: Setup.app gives
    // Setup.DEBUG in the same folder.
    const fs::path debug = root_.Root() / "Client" / "Setup.DEBUG";
    struct Case {
        const char* name;
        const char* debugText;  // null: no file
        bool shared;
        fs::path expected;
    } cases[] = {
        {"agentdir wins even after orvldir", nullptr, true, overridden / "Agent.app"},
        {"orvldir names the service folder", nullptr, true, root_.Root() / "Service" / "Agent" / "Agent.app"},
        {"a folder without Agent.app falls through to the shared folder", nullptr, true, AgentBundle()},
        {"then beside the client", nullptr, false, beside},
        {"no override file", nullptr, true, AgentBundle()},
    };
    // Entry i belongs to row i of cases. agentdir names the folder that holds Agent.app itself,
    // while orvldir names the one above "Agent". The "Empty" folder is never made, so those rows
    // have an override that leads nowhere and the search has to go on.
    const std::string texts[] = {
        "orvldir=" + (root_.Root() / "Service").string() + "\nagentdir=" + overridden.string() + "\r\n",
        "x=1\norvldir=" + (root_.Root() / "Service").string() + "\n",
        "agentdir=" + (root_.Root() / "Empty").string() + "\n",
        "agentdir=" + (root_.Root() / "Empty").string() + "\n",
        "",
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        fs::remove(debug);
        // The last row gets no debug file at all, so it shows the search without any override.
        if (i < 4) WriteText(debug, texts[i]);
        if (c.shared)
            fs::create_directories(AgentBundle());
        else
            fs::remove_all(AgentBundle());
        char path[2048];
        ASSERT_TRUE(Check()->FindAgentPath(path, sizeof path));
        EXPECT_EQ(fs::path(path), c.expected);
    }
    // Nothing anywhere.
    fs::remove_all(beside);
    // The last row left no debug file, so the bundles under Elsewhere and Service, though still on
    // disk, are no longer named by anything and must not be found.
    fs::remove_all(AgentBundle());
    char path[2048];
    EXPECT_FALSE(Check()->FindAgentPath(path, sizeof path));
}

TEST_F(StatusCheckTest, DebugFileIsReadOnlyWhenItIsTheUsersOwnAndHasADot) {
    const fs::path overridden = root_.Root() / "Elsewhere";
    fs::create_directories(overridden / "Agent.app");
    fs::create_directories(AgentBundle());
    const fs::path debug = root_.Root() / "Client" / "Setup.DEBUG";
    // The override is first shown to work. Each refusal further down can then only come from the
    // one permission bit changed before it.
    WriteText(debug, "agentdir=" + overridden.string() + "\n");
    char path[2048];
    ASSERT_TRUE(Check()->FindAgentPath(path, sizeof path));
    EXPECT_EQ(fs::path(path), overridden / "Agent.app");

    // Anyone may write it: ignored.
    fs::permissions(debug, fs::perms::others_write, fs::perm_options::add);
    // The refusal is not an error: the search goes on as if the file were not there and ends at
    // the shared folder.
    ASSERT_TRUE(Check()->FindAgentPath(path, sizeof path));
    EXPECT_EQ(fs::path(path), AgentBundle());
    fs::permissions(debug, fs::perms::others_write, fs::perm_options::remove);
    // Its folder may be written by the group: ignored too.
    fs::permissions(debug.parent_path(), fs::perms::group_write, fs::perm_options::add);
    ASSERT_TRUE(Check()->FindAgentPath(path, sizeof path));
    EXPECT_EQ(fs::path(path), AgentBundle());
    // The folder's mode is put back before the next step, or its group-write bit alone could
    // explain why the override there is ignored.
    fs::permissions(debug.parent_path(), fs::perms::group_write, fs::perm_options::remove);

    // A client path without any "." never looks for a debug file.
    const fs::path plain = root_.Root() / "Client" / "Setup";
    fs::create_directories(plain);
    // This file holds a working override, so a check that looked for it under this name would
    // return the Elsewhere bundle and fail the test.
    WriteText(root_.Root() / "Client" / "DEBUG", "agentdir=" + overridden.string() + "\n");
    Agent::AsyncStatusCheck noDot("client", plain.c_str(), "enUS");
    ASSERT_TRUE(noDot.FindAgentPath(path, sizeof path));
    EXPECT_EQ(fs::path(path), AgentBundle());
}

TEST_F(StatusCheckTest, ScriptedReplies) {
    struct Case {
        const char* name;
        int32_t channel;
        int status;
        std::string body;
        bool ok;
        // 0 means the pid is not compared. The rows refused only for their type do name one: the
        // pid and type are already stored when the type is judged, so they can be read from a
        // failed check too.
        int32_t pid;
        const char* token;
        const char* type;
    } cases[] = {
        {"a full reply", Agent::kChannelRetail, 200,
         AgentReply(
             "\t\"authorization\" : \"0123456789abcdef0123456789abcdef\",\n\t\"pid\" : 4711,\n\t\"type\" : "
             "\"beta\",\n\t\"version\" : \"1.2.3.4\""),
         true, 4711, "0123456789abcdef0123456789abcdef", "beta"},
        {"status 201", Agent::kChannelRetail, 201, AgentReply("\t\"pid\" : 1,\n\t\"version\" : \"1\""), false,
         0, "", ""},
        {"status 404", Agent::kChannelRetail, 404, AgentReply("\t\"pid\" : 1,\n\t\"version\" : \"1\""), false,
         0, "", ""},
        {"32-character version", Agent::kChannelRetail, 200,
         AgentReply("\t\"pid\" : 1,\n\t\"version\" : \"01234567890123456789012345678901\""), false, 0, "",
         ""},
        {"no version", Agent::kChannelRetail, 200, AgentReply("\t\"pid\" : 1"), false, 0, "", ""},
        {"no pid", Agent::kChannelRetail, 200, AgentReply("\t\"version\" : \"1\""), false, 0, "", ""},
        {"negative pid kept", Agent::kChannelRetail, 200,
         AgentReply("\t\"pid\" : -12,\n\t\"version\" : \"1\""), true, -12, "", ""},
        {"no type: retail passes", Agent::kChannelRetail, 200,
         AgentReply("\t\"pid\" : 3,\n\t\"version\" : \"1\""), true, 3, "", ""},
        {"no type: beta fails", Agent::kChannelBeta, 200, AgentReply("\t\"pid\" : 3,\n\t\"version\" : \"1\""),
         false, 3, "", ""},
        {"empty type reads as empty and passes retail", Agent::kChannelRetail, 200,
         AgentReply("\t\"pid\" : 3,\n\t\"type\" : \"\",\n\t\"version\" : \"1\""), true, 3, "", ""},
        {"retail type fails a ptr client", Agent::kChannelPtr, 200,
         AgentReply("\t\"pid\" : 3,\n\t\"type\" : \"retail\",\n\t\"version\" : \"1\""), false, 3, "",
         "retail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The port is known only once the listener exists, so the agent is made before the port
        // file is written. Its handler holds c by reference, which is fine because the agent ends
        // with this iteration.
        AgentTest::ScriptedAgent agent(
            [&](const AgentTest::SeenRequest&) { return std::make_pair(c.status, c.body); });
        LayOutAgent(agent.Port());
        auto check = Check(c.channel);
        EXPECT_EQ(check->CheckNow(), c.ok);
        // Whatever is wrong with the reply, be it the status, a missing field or the type, the
        // caller sees the same error. Only a status of exactly 200 is taken; 201 fails like 404.
        EXPECT_EQ(check->GetLastError(), c.ok ? 0 : Agent::kErrorNoAgent);
        const Agent::AgentInfo& info = check->GetInfo();
        EXPECT_EQ(info.running, c.ok);
        if (c.pid != 0) {
            EXPECT_EQ(info.pid, c.pid);
        }
        EXPECT_STREQ(info.authorization, c.token);
        EXPECT_STREQ(info.type, c.type);
        if (c.ok) {
            EXPECT_EQ(info.port, agent.Port());
        }
        // Every check is one GET of /agent with the caller's process id.
        const auto requests = agent.Requests();
        // A refused reply is not asked for again, so the count is 1 for failing rows too. The
        // assertion has to stop the test here, because the lines below index the first request.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].path, "/agent");
        EXPECT_EQ(AgentTest::HeaderValue(requests[0].head, "PID"), std::to_string(getpid()));
        // The token goes one way only: it is read from the reply, and the request carries none.
        EXPECT_EQ(AgentTest::HeaderValue(requests[0].head, "Authorization"), "");
    }
}

TEST_F(StatusCheckTest, ProxyOfTheEnvironmentIsNotUsed) {
    AgentTest::ScriptedAgent agent([](const AgentTest::SeenRequest&) {
        return std::make_pair(200, AgentReply("\t\"pid\" : 3,\n\t\"version\" : \"1\""));
    });
    LayOutAgent(agent.Port());
    // Nobody answers on the proxy's port, so a check that went through it would fail even though
    // the Agent itself is up.
    RefusedPort proxy;
    const std::string url = "http://127.0.0.1:" + std::to_string(proxy.Port());
    setenv("http_proxy", url.c_str(), 1);
    setenv("HTTP_PROXY", url.c_str(), 1);
    // The result is kept until the variables are gone. They belong to the whole process and would
    // otherwise reach the tests that run later.
    const bool ok = Check()->CheckNow();
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    EXPECT_TRUE(ok);
}

TEST_F(StatusCheckTest, AnAgentRestartedOnAnotherPortIsFoundInTheSameCheck) {
    const auto reply = [](const AgentTest::SeenRequest&) {
        return std::make_pair(200, AgentReply("\t\"pid\" : 3,\n\t\"version\" : \"1\""));
    };
    auto first = std::make_unique<AgentTest::ScriptedAgent>(reply);
    LayOutAgent(first->Port());
    auto check = Check();
    ASSERT_TRUE(check->CheckNow());
    // The first listener is gone but the check still remembers its address. The next CheckNow
    // therefore has to fail there, read the port file again and ask the new port, all in one call.
    first.reset();
    AgentTest::ScriptedAgent second(reply);
    LayOutAgent(second.Port());
    ASSERT_TRUE(check->CheckNow());
    EXPECT_EQ(check->GetInfo().port, second.Port());
    EXPECT_EQ(second.Requests().size(), 1u);

    // A healthy Agent costs one request and no file: a changed port file is not read.
    WriteText(root_.AgentFolder() / "Agent.dat", "1\n");
    // Port 1 is not where the Agent listens, so this check can succeed only by using the
    // remembered address.
    ASSERT_TRUE(check->CheckNow());
    EXPECT_EQ(second.Requests().size(), 2u);
}

// A listener of another user that answers as an Agent would; it counts the requests it is sent.
class ForeignAgent {
public:
    // Forks a child that gives up root and serves requests until it is killed. Two pipes lead back
    // to the parent: ends carries the port once, seen_ carries one byte for each request. The
    // child leaves with _exit throughout, so it never runs the exit handlers or flushes the
    // buffers it inherited from the test program.
    ForeignAgent() {
        int ends[2];
        if (pipe(ends) != 0 || pipe(seen_) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            close(ends[0]);
            close(seen_[0]);
            // The group goes first, because after setuid the process no longer has the right to
            // change it. Both come before the socket is made, so that the listener belongs to user
            // 65534 and not to root.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
            uint16_t port = 0;
            const int listening = AgentTest::ListenLoopback(4, &port);
            if (write(ends[1], &port, sizeof port) != sizeof port) _exit(4);
            const std::string body = AgentReply("\t\"pid\" : 3,\n\t\"version\" : \"1\"");
            for (;;) {
                const int fd = accept(listening, nullptr, nullptr);
                if (fd < 0) _exit(0);
                std::string head, ignored;
                // A connection that sends nothing leaves head empty and is not counted as a
                // request.
                AgentTest::ReadRequest(fd, &head, &ignored);
                // Told before the answer goes out: a client that has its answer has been counted.
                if (!head.empty() && write(seen_[1], "r", 1) != 1) _exit(5);
                AgentTest::SendText(fd, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                            "\r\n\r\n" + body);
                close(fd);
            }
        }
        // The parent's copies of the write ends have to be closed before the read below. If the
        // child dies early, the read then meets the end of the pipe and port_ becomes 0, where it
        // would otherwise block for good.
        close(ends[1]);
        close(seen_[1]);
        if (read(ends[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
        close(ends[0]);
        // Requests() drains this pipe until nothing is left, and on a blocking descriptor its last
        // read would hang.
        fcntl(seen_[0], F_SETFL, O_NONBLOCK);
    }
    // The child's loop has no end of its own, so it is killed, then waited for so that no zombie
    // stays behind.
    ~ForeignAgent() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        close(seen_[0]);
    }
    uint16_t Port() const { return port_; }
    // The requests it was sent since the last call.
    int Requests() {
        char buffer[64];
        int count = 0;
        // Bytes may arrive together: three requests since the last call can come as one read of 3,
        // which adds 3. An empty pipe gives -1 and ends the loop.
        for (ssize_t n; (n = read(seen_[0], buffer, sizeof buffer)) > 0;) count += int(n);
        return count;
    }

private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    int seen_[2] = {-1, -1};
};

TEST_F(StatusCheckTest, AnAnswerCountsOnlyFromTheUsersOwnListener) {
    if (geteuid() != 0) GTEST_SKIP() << "making a listener of another user needs root";
    ForeignAgent foreign;
    ASSERT_NE(foreign.Port(), 0);
    LayOutAgent(foreign.Port());
    // Root acting for the listener's user (an elevated setup) works with that user's Agent; for
    // anybody else's it stays a stranger's.
    struct Case {
        // uid_t(-1) stands for no acting user, so the check goes by root itself, and a listener of
        // 65534 is a stranger's. 65533 is a user who owns neither the listener nor the process.
        uid_t acting;
        bool counts;
    };
    for (const Case& c : {Case{uid_t(-1), false}, Case{65533, false}, Case{65534, true}}) {
        // Goes through a signed type so that uid_t(-1) shows as -1 in the trace and not as
        // 4294967295.
        SCOPED_TRACE(int64_t(int32_t(c.acting)));
        LocalAgent::SetActingUser(c.acting, gid_t(c.acting));
        auto check = Check();
        EXPECT_EQ(check->CheckNow(), c.counts);
        EXPECT_EQ(check->GetLastError(), c.counts ? 0 : Agent::kErrorNoAgent);
        EXPECT_EQ(check->GetInfo().running, c.counts);
        // The process id goes only to a listener of the user: a stranger's hears nothing.
        EXPECT_EQ(foreign.Requests(), c.counts ? 1 : 0);
    }
    // The acting user holds for the whole process, so it is cleared for the tests that follow.
    LocalAgent::SetActingUser(uid_t(-1), gid_t(-1));
}

// A listener of the user's own whose answer, after its head, comes one byte every 50 ms for
// about a minute and a half.
class TricklingListener {
public:
    // Serves a single connection on its own thread. The steps are 1800 bytes at 50 ms each, 90
    // seconds in all.
    TricklingListener() {
        listening_ = AgentTest::ListenLoopback(4, &port_);
        thread_ = std::thread([this] {
            const int fd = accept(listening_, nullptr, nullptr);
            if (fd < 0) return;
            std::string request, body;
            AgentTest::ReadRequest(fd, &request, &body);
            // There is no Content-Length, so the body ends only when the connection closes, and
            // the client cannot finish early by counting bytes.
            const std::string head = "HTTP/1.0 200 OK\r\n\r\n";
            // MSG_NOSIGNAL matters because the client is expected to hang up midway: the send then
            // returns an error, where a SIGPIPE would end the whole test program.
            if (send(fd, head.data(), head.size(), MSG_NOSIGNAL) != ssize_t(head.size())) {
                close(fd);
                return;
            }
            for (int i = 0; i < 1800 && !stop_; ++i) {
                if (send(fd, " ", 1, MSG_NOSIGNAL) != 1) break;
                std::unique_lock<std::mutex> hold(lock_);
                // Waits on the condition instead of sleeping, so the destructor can cut the pause
                // short.
                wake_.wait_for(hold, std::chrono::milliseconds(50), [this] { return stop_.load(); });
            }
            close(fd);
        });
    }
    ~TricklingListener() {
        // The flag ends the trickle, and the shutdown wakes a thread still sitting in accept when
        // no client ever came. The descriptor is closed only after the join, so the thread cannot
        // touch a number that has been given to another file.
        stop_ = true;
        wake_.notify_all();
        shutdown(listening_, SHUT_RDWR);
        thread_.join();
        close(listening_);
    }
    uint16_t Port() const { return port_; }

private:
    int listening_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::condition_variable wake_;
    std::thread thread_;
};

// The check's time-out holds however the answer trickles: a byte now and then does not stretch it.
TEST_F(StatusCheckTest, ATricklingListenerDoesNotHoldTheCheck) {
    TricklingListener trickle;
    LayOutAgent(trickle.Port());
    auto check = Check();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(check->CheckNow());
    // Far above the check's 100 ms, far below the trickle's minute and a half.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(check->GetLastError(), Agent::kErrorNoAgent);
}

// Starting: a recording program in the Agent's place, a port where nobody answers, and a clock
// that moves only when the polling sleeps.
class StatusCheckStartTest : public StatusCheckTest {
protected:
    void SetUp() override {
        StatusCheckTest::SetUp();
        LayOutAgent(refused_.Port());
    }
    // The recorder keeps running after the test, so it is killed by the "pid=" line it wrote.
    // Without such a line nothing was started and nothing is killed. Tests that start one program
    // per row call this themselves, then delete the record so that the same pid is not killed a
    // second time.
    void TearDown() override {
        const std::string record = ReadText(root_.AgentFolder() / "record");
        const size_t at = record.find("pid=");
        if (at != std::string::npos) kill(std::stoi(record.substr(at + 4)), SIGKILL);
        Agent::SetStartsAgentWithChannelOption(true);
    }
    // Rebuilds the bundle from nothing, so neither the empty folder of LayOutAgent nor the modes
    // and owners set by an earlier row survive.
    void InstallRecorder() {
        fs::remove_all(AgentBundle());
        MakeBundle(AgentBundle(), RECORDING_BUILD_EXECUTABLE);
    }
    // The record is written by another process, so it may not be there yet when EnsureRunning
    // returns. Only the "arg=" lines are kept, in their order: "arg=--locale=enUS" gives
    // "--locale=enUS".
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
    Vexmoor::Time::FakeClock clock_;
    // Declared after clock_ because it refers to it: it is built later and destroyed earlier, so
    // the clock outlives its use as the source.
    Vexmoor::Time::ScopedClockSource scopedClock_{clock_};
};

TEST_F(StatusCheckStartTest, StartsTheBundleWithTheLocaleAndTheChannelOption) {
    struct Case {
        int32_t channel;
        bool withChannel;
        std::vector<std::string> arguments;
    } cases[] = {
        {Agent::kChannelPtr, true, {"--locale=enUS", "--switcherptr"}},
        {Agent::kChannelBeta, true, {"--locale=enUS", "--switcherbeta"}},
        {Agent::kChannelRetail, true, {"--locale=enUS", "--switcherretail"}},
        {Agent::kChannelPtr, false, {"--locale=enUS"}},  // the second build
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        InstallRecorder();
        Agent::SetStartsAgentWithChannelOption(c.withChannel);
        auto check = Check(c.channel);
        EXPECT_FALSE(check->EnsureRunning(false));  // the recorder never answers
        EXPECT_EQ(check->GetLastError(), Agent::kErrorNoAgent);
        EXPECT_EQ(RecordedArguments(), c.arguments);
        TearDown();
        // A record left in place would satisfy the next row's wait at once and hand it the old
        // arguments.
        fs::remove(root_.AgentFolder() / "record");
    }
}

// A root client acting for a user starts the Agent as that user, and takes the user's own bundle
// for a trusted one; without such a user it starts it as itself.
TEST_F(StatusCheckStartTest, ARootClientStartsTheAgentAsTheUserItActsFor) {
    if (geteuid() != 0) GTEST_SKIP() << "giving up root needs root";
    // The plain user must be able to reach the bundle and write its record beside it.
    for (fs::path p = root_.AgentFolder(); p != p.root_path(); p = p.parent_path()) {
        // Reaching a file takes the execute bit on every folder above it, so the bit for others is
        // added all the way up to the root.
        struct stat st;
        if (stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0) chmod(p.c_str(), st.st_mode | S_IXOTH);
    }
    struct Case {
        const char* name;
        uid_t acting;
        uid_t owner;       // of the Agent's bundle
        const char* uids;  // real, effective, saved and file-system user of the started Agent
    } cases[] = {
        {"acting for the user who owns it", 65534, 65534, "65534\t65534\t65534\t65534"},
        {"acting for that user, root's own bundle", 65534, 0, "65534\t65534\t65534\t65534"},
        {"acting for nobody", uid_t(-1), 0, "0\t0\t0\t0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallRecorder();
        // This walk covers what is inside the Agent folder but not the folder itself, which gets
        // its owner separately below.
        for (const auto& entry : fs::recursive_directory_iterator(root_.AgentFolder()))
            ASSERT_EQ(lchown(entry.path().c_str(), c.owner, c.owner), 0);
        // The started program writes its record into the folder.
        const uid_t recorder = c.acting == uid_t(-1) ? 0 : c.acting;
        // The started program runs as this user and must be able to create a file here, whoever
        // owns the bundle.
        ASSERT_EQ(lchown(root_.AgentFolder().c_str(), recorder, recorder), 0);
        LocalAgent::SetActingUser(c.acting, gid_t(c.acting));
        auto check = Check();
        EXPECT_FALSE(check->EnsureRunning(false));  // the recorder never answers
        EXPECT_EQ(check->GetLastError(), Agent::kErrorNoAgent);
        EXPECT_EQ(RecordedArguments(), (std::vector<std::string>{"--locale=enUS", "--switcherretail"}));
        const std::string record = ReadText(root_.AgentFolder() / "record");
        // The record opens with the pid line: in "pid=4711\n" the line feed is at 8, so 8 - 4 = 4
        // characters from offset 4 give "4711". RecordedArguments above has already waited for the
        // file, and the program must still be alive for its /proc entry to exist, so TearDown
        // comes later.
        const std::string status =
            ReadText("/proc/" + record.substr(record.find("pid=") + 4, record.find('\n') - 4) + "/status");
        const size_t uid = status.find("\nUid:\t");
        ASSERT_NE(uid, std::string::npos) << status;
        // "\nUid:\t" is 6 characters long, so the text from there to the line's end is the four
        // ids. All of them have to match: a saved id left at 0 would let the program become root
        // again.
        EXPECT_EQ(status.substr(uid + 6, status.find('\n', uid + 1) - uid - 6), c.uids);
        LocalAgent::SetActingUser(uid_t(-1), gid_t(-1));
        TearDown();
        fs::remove(root_.AgentFolder() / "record");
    }
    // Another user's bundle is nobody's to start for root acting for itself.
    InstallRecorder();
    // The folder itself stays root's, which leaves the owner of what is inside it as the reason
    // for the refusal.
    ASSERT_EQ(lchown(root_.AgentFolder().c_str(), 0, 0), 0);
    for (const auto& entry : fs::recursive_directory_iterator(root_.AgentFolder()))
        ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
    auto check = Check();
    EXPECT_FALSE(check->EnsureRunning(false));
    // The bundle was found, so the error is the failed launch and not kErrorNoAgentBundle.
    EXPECT_EQ(check->GetLastError(), Agent::kErrorLaunchFailed);
    EXPECT_FALSE(fs::exists(root_.AgentFolder() / "record"));
}

// Two errors are told apart: kErrorNoAgentBundle when the search finds nothing, kErrorLaunchFailed
// when a bundle is found but has no program or may be written by others. The permission rows
// install a working recorder first, so only the added bit can stop the start.
TEST_F(StatusCheckStartTest, StartFailures) {
    struct Case {
        const char* name;
        std::function<void()> layout;
        int32_t error;
    } cases[] = {
        {"no bundle anywhere", [&] { fs::remove_all(AgentBundle()); }, Agent::kErrorNoAgentBundle},
        {"a bundle without its program",
         [&] {
             fs::remove_all(AgentBundle());
             fs::create_directories(AgentBundle() / "Contents");
         },
         Agent::kErrorLaunchFailed},
        {"a bundle others may write",
         [&] {
             InstallRecorder();
             fs::permissions(AgentBundle(), fs::perms::others_write, fs::perm_options::add);
         },
         Agent::kErrorLaunchFailed},
        {"a program the group may write",
         [&] {
             InstallRecorder();
             fs::permissions(AgentBundle() / "Contents" / "MacOS" / "Agent", fs::perms::group_write,
                             fs::perm_options::add);
         },
         Agent::kErrorLaunchFailed},
        {"a folder above it others may write",
         [&] {
             InstallRecorder();
             fs::permissions(root_.AgentFolder().parent_path(), fs::perms::others_write,
                             fs::perm_options::add);
         },
         Agent::kErrorLaunchFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.layout();
        auto check = Check();
        EXPECT_FALSE(check->EnsureRunning(false));
        EXPECT_EQ(check->GetLastError(), c.error);
        EXPECT_FALSE(fs::exists(root_.AgentFolder() / "record"));  // nothing was started
        // InstallRecorder renews the bundle but not the folder above it, so this bit is taken off
        // by hand. For the other rows it changes nothing.
        fs::permissions(root_.AgentFolder().parent_path(), fs::perms::others_write, fs::perm_options::remove);
    }
}

TEST_F(StatusCheckTest, StartWhileAgentInitRunsStartsNothing) {
    // These four are shared with the agent's handler, which guards seen and release with lock.
    // They are declared before the agent so that they outlive it.
    std::mutex lock;
    std::condition_variable changed;
    bool release = false;
    int seen = 0;
    AgentTest::ScriptedAgent agent([&](const AgentTest::SeenRequest&) {
        std::unique_lock<std::mutex> hold(lock);
        ++seen;
        changed.notify_all();
        // Holds back the answer, which keeps the check in flight for as long as the test needs it
        // there.
        changed.wait(hold, [&] { return release; });
        return std::make_pair(200, AgentReply("\t\"pid\" : 3,\n\t\"version\" : \"1\""));
    });
    LayOutAgent(agent.Port());
    auto check = Check();
    ASSERT_TRUE(check->Start());
    {
        std::unique_lock<std::mutex> hold(lock);
        // Waiting for the request to arrive makes sure the background check has really begun, so
        // the answers of IsStarting and the second Start do not depend on timing.
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(60), [&] { return seen == 1; }));
    }
    EXPECT_TRUE(check->IsStarting());
    EXPECT_FALSE(check->Start());
    {
        std::lock_guard<std::mutex> hold(lock);
        release = true;
        changed.notify_all();
    }
    EXPECT_TRUE(check->Wait());
    EXPECT_FALSE(check->IsStarting());
    EXPECT_TRUE(check->GetInfo().running);
    EXPECT_EQ(check->GetLastError(), 0);
    // One request in total shows that the refused second Start did not send its own.
    EXPECT_EQ(agent.Requests().size(), 1u);
    EXPECT_TRUE(check->Wait());  // again: still nothing to wait for
}

TEST_F(StatusCheckTest, ACancelledCheckAnswersOnlySingleChecks) {
    RefusedPort refused;
    LayOutAgent(refused.Port());
    // A bundle that could be started is in place, so a missing record can only mean that the
    // cancellation stopped the start.
    MakeBundle(AgentBundle(), RECORDING_BUILD_EXECUTABLE);
    auto check = Check();
    check->Cancel();
    EXPECT_FALSE(check->EnsureRunning(true));
    EXPECT_FALSE(fs::exists(root_.AgentFolder() / "record"));  // cancelled before any start
}

}  // namespace
