// The Agent program under a bounded request loop from a second process (wrk): it keeps
// answering, and its memory after a second round is what it was after the first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/RawHttp.h"

namespace {

// Resident memory of a process in KiB; -1 when unknown.
long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// wrk's summary for a few seconds of requests; empty when it did not run.
std::string RunWrk(uint16_t port, int seconds) {
    const std::string command =
        "wrk -t2 -c16 -d" + std::to_string(seconds) + "s http://127.0.0.1:" + std::to_string(port) + "/ 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
        if (pclose(pipe) != 0) output.clear();
    }
    return output;
}

TEST(AgentLoad, KeepsAnsweringWithFlatMemory) {
    if (access("/usr/bin/wrk", X_OK) != 0) GTEST_SKIP() << "wrk is not installed (scripts/install-deps.sh)";
    AgentTest::AgentLayout layout;
    const uint16_t port = AgentTest::HeldPort();
    AgentTest::AgentProcess agent(layout, {{"--port=" + std::to_string(port), "--nohttpauth"}, 0});
    ASSERT_TRUE(agent.WaitForOutput("Agent started on port #"));

    const std::string first = RunWrk(port, 3);
    ASSERT_NE(first.find("Requests/sec"), std::string::npos) << first;
    EXPECT_EQ(first.find("Non-2xx"), std::string::npos) << first;
    const long afterFirst = ResidentKiB(agent.Pid());
    const std::string second = RunWrk(port, 3);
    ASSERT_NE(second.find("Requests/sec"), std::string::npos) << second;
    EXPECT_EQ(second.find("Non-2xx"), std::string::npos) << second;
    const long afterSecond = ResidentKiB(agent.Pid());
    ASSERT_GT(afterFirst, 0);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine, so resident memory says nothing here;
    // its leak check at the Agent's exit (a non-zero status) stands in.
    (void)afterSecond;
#else
    // Every request is served and logged; nothing of it may stay behind in memory.
    EXPECT_LT(afterSecond - afterFirst, 16 * 1024) << afterFirst << " KiB, then " << afterSecond << " KiB";
#endif

    EXPECT_EQ(AgentTest::Exchange(port, "GET / HTTP/1.0\r\n\r\n"), AgentTest::kRootHttpReply);
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.WaitExit(), 0);
}

}  // namespace
