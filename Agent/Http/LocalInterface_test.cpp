// Port choice and the port file, with the Agent program in a private network namespace so that
// its fixed ports (1119, 1120, 6881-6999) do not depend on the machine.
#include "Agent/Http/LocalInterface.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/RawHttp.h"

namespace {

namespace fs = std::filesystem;
using AgentTest::AgentLayout;
using AgentTest::AgentProcess;
using AgentTest::ReadFile;

struct PortCase {
    const char* name;
    const char* portFile;  // null: none
    std::vector<std::string> arguments;
    std::string prelude;
    int expected;
    const char* portFileAfter;  // null: none
};

// Ends the port holders listed in the file (a SIGTERM reaches `timeout`, which passes it on and
// ends after the Agent it runs), waits until each has ended and empties the list.
void EndHolders(const fs::path& list) {
    std::ifstream in(list);
    for (long pid = 0; in >> pid;) {
        if (pid <= 0) continue;
        kill(pid_t(pid), SIGTERM);
        // Gone, or ended and not yet reaped by whoever inherited it.
        const auto ended = [pid] {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            if (!std::getline(stat, line)) return true;
            const size_t close = line.rfind(')');
            return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ended() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(ended()) << "holder " << pid << " still runs";
    }
    std::error_code ignored;
    fs::remove(list, ignored);
}

// The Agent's own start line, and what the port file holds after a short run.
TEST(PortSelection, OrderOfChoices) {
    if (!AgentProcess::CanUsePrivateNetwork()) GTEST_SKIP() << "needs root for a private network namespace";
    AgentLayout holder("Agent.1");
    // The holders outlive the Agent that inherits them: each case ends its own before the next
    // (they write into the holder's layout until they have ended). `timeout` only bounds one that
    // a failed test leaves behind.
    const fs::path holders = holder.Root() / "holders";
    // Each holder keeps a data folder of its own: one Agent runs per data folder.
    const auto hold = [&](const std::string& port) {
        const fs::path folder = holder.Root() / ("data-" + port);
        fs::create_directories(folder);
        return "timeout 60 \"" + holder.Executable().string() + "\" --nohttpauth --db_path='" +
               (folder / "agent.db").string() + "' --port=" + port;
    };
    const std::string recorded = "echo $! >> '" + holders.string() + "'; ";
    // Waits (up to 20 s) until the namespace has a listener on the port, given in the hexadecimal
    // form of /proc/net/tcp, so a slow holder start cannot let the Agent take its port.
    const auto listening = [](const std::string& hexPort) {
        return "for i in $(seq 400); do grep -q ':" + hexPort +
               " 00000000:0000 0A' /proc/net/tcp && break; sleep 0.05; done;";
    };
    const PortCase cases[] = {
        {"nothing stored", nullptr, {}, "", 1120, "1120"},
        {"stored 1119 is passed over", "1119", {}, "", 1120, "1120"},
        {"stored port again", "7000", {}, "", 7000, "7000"},
        {"stored port busy",
         "7000",
         {},
         hold("7000") + " >/dev/null 2>&1 & " + recorded + listening("1B58"),
         1120,
         "1120"},
        {"asked for 1119", "7000", {"--port=1119"}, "", 1119, "1119"},
        {"1120 busy",
         nullptr,
         {},
         hold("1120") + " >/dev/null 2>&1 & " + recorded + listening("0460"),
         6881,
         "6881"},
        {"1120 and 6881 busy",
         nullptr,
         {},
         hold("1120") + " >/dev/null 2>&1 & " + recorded + hold("6881") + " >/dev/null 2>&1 & " + recorded +
             listening("0460") + listening("1AE1"),
         6882,
         "6882"},
        {"file with trailing text", " 7001xyz", {}, "", 7001, "7001"},
        {"administrator Agent", nullptr, {"--adminport=4000"}, "", 1120, nullptr},
        {"child of a beta Agent", "7002", {"--betaport=4000"}, "", 7002, "7002"},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.name);
        AgentLayout layout;
        const auto portFile = layout.Root() / "Agent.dat";
        if (c.portFile != nullptr) std::ofstream(portFile) << c.portFile;
        AgentProcess::Options options{c.arguments, 10};
        options.privateNetwork = true;
        options.namespacePrelude = c.prelude;
        AgentProcess agent(layout, options);
        const std::string started = "Agent started on port #" + std::to_string(c.expected) + "\n";
        EXPECT_TRUE(agent.WaitForOutput(started)) << agent.Output();
        agent.Signal(SIGTERM);
        EXPECT_EQ(agent.WaitExit(), 0) << agent.Output();
        EndHolders(holders);
        if (c.portFileAfter != nullptr)
            EXPECT_EQ(ReadFile(portFile), c.portFileAfter);
        else
            EXPECT_FALSE(std::filesystem::exists(portFile));
        // The administrator Agent runs as root and logs where only root writes.
        const bool administrator = !c.arguments.empty() && c.arguments[0].rfind("--adminport=", 0) == 0;
        const std::string log = administrator ? layout.AdminLog("Logs/Agent") : layout.Log("Logs/Agent");
        EXPECT_NE(log.find("Initialize HttpProtocol Server Called.\n"), std::string::npos) << agent.Output();
    }
}

std::string Reply(int status, const std::string& reason, const std::string& body) {
    std::string text = "HTTP/1.0 " + std::to_string(status) + " " + reason + "\r\n";
    if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

// The program answering raw HTTP on a port from bind(0).
TEST(AgentHttp, TreeAnswersExactBytes) {
    AgentLayout layout;
    const uint16_t port = AgentTest::HeldPort();
    AgentProcess agent(layout, {{"--port=" + std::to_string(port), "--nohttpauth"}, 0});
    ASSERT_TRUE(agent.WaitForOutput("Agent started on port #" + std::to_string(port) + "\n"))
        << agent.Output();
    // The main loop logs its events after the port opens; the first request's two log lines
    // must not have them in between.
    ASSERT_TRUE(agent.WaitForOutput("Registered Event: \"database flush event\"\n")) << agent.Output();
    EXPECT_EQ(ReadFile(layout.Root() / "Agent.dat"), std::to_string(port));
    struct Case {
        std::string request, reply;
    };
    const Case cases[] = {
        {"GET / HTTP/1.0\r\n\r\n", AgentTest::kRootHttpReply},
        {"GET /missing?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", Reply(404, "Not Found", "")},
        {"POST / HTTP/1.0\r\nContent-Length: 3\r\n\r\n{x}",
         Reply(400, "Bad Request", "{\n\t\"error\" : 2311\n}")},
        {"POST / HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}", Reply(405, "Method Not Allowed", "{}")},
        {"DELETE / HTTP/1.0\r\n\r\n", Reply(405, "Method Not Allowed", "{}")},
        {"PUT / HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}", Reply(405, "Method Not Allowed", "")},
        {"POST / HTTP/1.0\r\nContent-Length: -1\r\n\r\n", "HTTP/1.0 411 Length Required\r\n\r\n"},
        // A method the Agent does not serve is answered, not met with a closed connection.
        {"PATCH /game/x HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", "HTTP/1.0 405 Method Not Allowed\r\n\r\n"},
        {"OPTIONS / HTTP/1.0\r\n\r\n", "HTTP/1.0 405 Method Not Allowed\r\n\r\n"},
        // What is no method at all still closes it.
        {"patch / HTTP/1.0\r\n\r\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(AgentTest::Exchange(port, c.request), c.reply) << c.request;
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.WaitExit(), 0);
    const std::string log = AgentTest::StripTimePrefixes(layout.Log("Logs/Agent"));
    EXPECT_NE(log.find("Request Issued: GET /\n\nResponse: 200\n" + AgentTest::kRootBody + "\n"),
              std::string::npos);
    EXPECT_NE(log.find("Request Issued to non-existent Uri: GET - /missing\n"), std::string::npos);
    EXPECT_NE(layout.Log("Logs/AgentErrors").find("JSON Parser failed to parse \" "), std::string::npos);
    // After the stop nothing listens.
    EXPECT_EQ(AgentTest::ConnectLoopback(port), -1);
}

TEST(AgentHttp, SecretsAreNotLogged) {
    AgentLayout layout;
    const uint16_t port = AgentTest::HeldPort();
    AgentProcess agent(layout, {{"--port=" + std::to_string(port), "--nohttpauth"}, 0});
    ASSERT_TRUE(agent.WaitForOutput("Agent started on port #"));
    const std::string body =
        R"({"authorization": "0123456789ABCDEF0123456789ABCDEF", "password": "hunter2"})";
    AgentTest::Exchange(
        port, "POST / HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.WaitExit(), 0);
    const std::string log = layout.Log("Logs/Agent");
    EXPECT_NE(log.find("Request Issued: POST /\n"), std::string::npos);
    EXPECT_EQ(log.find("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
    EXPECT_EQ(agent.Output().find("hunter2"), std::string::npos);
}

// The port a test keeps for the Agents its programs start (they take it from "Agent.dat"):
// refused while no Agent serves on it, closed to a server socket that does not ask to share it,
// and served on by each Agent of the test in turn, after a killed one as well.
TEST(ReservedPort, OnlyTheTestsOwnAgentsServeOnIt) {
    const uint16_t port = AgentTest::ReservedPort();
    ASSERT_NE(port, 0);
    EXPECT_NE(AgentTest::ReservedPort(), port);
    EXPECT_EQ(AgentTest::ConnectLoopback(port), -1);
    for (const in_addr_t host : {in_addr_t(INADDR_LOOPBACK), in_addr_t(INADDR_ANY)}) {
        const int other = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(host);
        address.sin_port = htons(port);
        EXPECT_NE(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << host;
        close(other);
    }
    AgentLayout layout;
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        AgentProcess agent(layout, {{"--port=" + std::to_string(port), "--nohttpauth"}, 0});
        ASSERT_TRUE(agent.WaitForOutput("Agent started on port #" + std::to_string(port) + "\n"))
            << agent.Output();
        EXPECT_EQ(ReadFile(layout.Root() / "Agent.dat"), std::to_string(port));
        // The Agent closes first, so the port keeps a connection in TIME_WAIT past its end.
        EXPECT_EQ(AgentTest::Exchange(port, "GET / HTTP/1.0\r\n\r\n"), AgentTest::kRootHttpReply);
        agent.Signal(SIGKILL);
        agent.WaitExit();
        EXPECT_EQ(AgentTest::ConnectLoopback(port), -1);
    }
}

// Nanoseconds a thread of the process whose name starts with `prefix` has run; 0 when none.
uint64_t ThreadRunTime(pid_t pid, const std::string& prefix) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& entry : std::filesystem::directory_iterator(tasks)) {
        std::string name = AgentTest::ReadFile(entry.path() / "comm");
        if (name.rfind(prefix, 0) != 0) continue;
        return std::stoull(AgentTest::ReadFile(entry.path() / "schedstat"));
    }
    return 0;
}

// With every descriptor taken the accept thread waits instead of spinning, says so once, and
// serves again once descriptors are free.
TEST(LocalInterface, OutOfDescriptorsTheAcceptThreadWaits) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer runtime opens descriptors of its own (reports, symbolising), which a limit
    // this low takes away from it.
    GTEST_SKIP() << "not under the address sanitizer";
#endif
    AgentTest::AgentLayout layout;
    const uint16_t port = AgentTest::HeldPort();
    AgentTest::AgentProcess::Options options{{"--port=" + std::to_string(port), "--nohttpauth"}, 0};
    options.descriptorLimit = 128;
    AgentTest::AgentProcess agent(layout, options);
    ASSERT_TRUE(agent.WaitForOutput("Agent started on port #" + std::to_string(port) + "\n"))
        << agent.Output();
    // More idle connections than the limit leaves room for; the rest wait in the backlog.
    std::vector<int> idle;
    for (int i = 0; i < 160; ++i) idle.push_back(AgentTest::ConnectLoopback(port));
    const std::string once = "no descriptor for a new connection";
    ASSERT_TRUE(agent.WaitForOutput(once)) << agent.Output();
    const uint64_t before = ThreadRunTime(agent.Pid(), "Agent HTTP acc");
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const uint64_t ran = ThreadRunTime(agent.Pid(), "Agent HTTP acc") - before;
    const auto wall =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    // A thread that spins gets a good share of a core even on a busy machine.
    EXPECT_LT(ran, uint64_t(wall.count()) / 20)
        << "the accept thread ran " << ran << " ns in " << wall.count();
    for (int fd : idle)
        if (fd >= 0) close(fd);
    EXPECT_EQ(AgentTest::Exchange(port, "GET / HTTP/1.0\r\n\r\n"), AgentTest::kRootHttpReply);
    const std::string out = agent.Output();
    EXPECT_EQ(out.find(once), out.rfind(once)) << "logged more than once";
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.WaitExit(), 0);
}

}  // namespace
