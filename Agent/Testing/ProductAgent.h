// Test support for the product resources in a running Agent: agent.db written by hand with products
// in folders of a temporary layout, the test build of the Agent (AGENT_TASK_TEST_EXECUTABLE)
// started over it, and a client of its HTTP interface, also one of an ordinary user.
#pragma once

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Agent/Testing/AgentClient.h"
#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/JsonText.h"

namespace AgentTest {

// (uid, record text) of each product.
using Games = std::vector<std::pair<std::string, std::string>>;

// agent.db with "/", "/game" and one game resource per product; `roots` adds further children of
// "/" as (name, type name) with no children of their own.
inline std::string GameDatabase(const Games& games,
                                const std::vector<std::pair<std::string, std::string>>& roots = {}) {
    std::string children, records, rootNames = Quoted("game"), rootRecords;
    for (const auto& [uid, record] : games) {
        children += (children.empty() ? "" : ", ") + Quoted(uid);
        records += ",\n" + Quoted("/game/" + uid) + R"(: {"resource": {"game": )" + record +
                   R"(}, "links": [)" + Quoted("/game/" + uid) + "]}";
    }
    for (const auto& [name, type] : roots) {
        rootNames += ", " + Quoted(name);
        rootRecords += ",\n" + Quoted("/" + name) + R"(: {"resource": {)" + Quoted(type) +
                       R"(: []}, "links": [)" + Quoted("/" + name) + "]}";
    }
    return R"({"/": {"resource": {"root": [)" + rootNames + R"(]}, "links": ["/"]})" + rootRecords +
           R"(, "/game": {"resource": {"gameroot": [)" + children + R"(]}, "links": ["/game"]})" + records +
           "}";
}

// Polls until the condition holds (60 s at most, far above any normal run).
inline bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A number or text member of a reply; -1000 or "(none)" when it is not there with that type.
inline double Number(const HttpReply& reply, const char* name) {
    const Json::Element* value = Member(reply.json, name);
    return value != nullptr && value->IsNumber() ? value->AsNumber() : -1000;
}
inline std::string Text(const HttpReply& reply, const char* name) {
    const Json::Element* value = Member(reply.json, name);
    return value != nullptr && value->IsString() ? value->AsString() : "(none)";
}

// A call made by a child process of the user `uid` with a token of its own (an Agent issues
// tokens to processes of its own user only).
inline HttpReply CallAsUser(uid_t uid, uint16_t port, const std::string& verb, const std::string& path,
                            const std::string& body = {}) {
    int ends[2];
    if (pipe(ends) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        if (setgid(uid) != 0 || setuid(uid) != 0) _exit(10);
        // A process that changed its user is not dumpable: the Agent could not see its socket.
        prctl(PR_SET_DUMPABLE, 1);
        const HttpReply reply = Call(port, verb, path, TakeToken(port), body);
        const std::string text = std::to_string(reply.status) + "\n" + reply.body;
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = write(ends[1], text.data() + done, text.size() - done);
            if (n <= 0) _exit(11);
            done += size_t(n);
        }
        _exit(0);
    }
    close(ends[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(ends[0]);
    waitpid(child, nullptr, 0);
    HttpReply reply;
    const size_t line = text.find('\n');
    if (line == std::string::npos) return reply;
    reply.status = std::atoi(text.c_str());
    reply.body = text.substr(line + 1);
    if (!Json::Parse(reply.body, reply.json)) reply.json = Json::Element();
    return reply;
}

// The Agent over a layout whose agent.db the test writes, each product in a folder of its own.
class ProductAgentTest : public testing::Test {
protected:
    ProductAgentTest() : ProductAgentTest(AGENT_TASK_TEST_EXECUTABLE) {}
    // Over another build of the Agent (the shipped program, say).
    explicit ProductAgentTest(const char* executable) : layout_("Agent.1234", "1.2.3.4", executable) {}

    // <root>/Games/<name>, made.
    std::string Folder(const std::string& name) {
        const std::filesystem::path folder = layout_.Root() / "Games" / name;
        std::filesystem::create_directories(folder);
        return folder.string();
    }
    void Start(const Games& games, std::vector<std::string> arguments = {}, double timeScale = 0) {
        std::ofstream(layout_.Root() / "agent.db") << GameDatabase(games, roots_);
        Restart(std::move(arguments), timeScale);
    }
    // The Agent again over the layout as it is; `runAs_` non-zero starts it as that user.
    void Restart(std::vector<std::string> arguments = {}, double timeScale = 0) {
        port_ = HeldPort();
        arguments.push_back("--port=" + std::to_string(port_));
        AgentProcess::Options options{arguments, timeScale};
        options.environment = environment_;
        options.runAs = runAs_;
        options.mountPrelude = mountPrelude_;
        agent_ = std::make_unique<AgentProcess>(layout_, options);
        ASSERT_TRUE(agent_->WaitForOutput("Registered Event: \"database flush event\"\n"))
            << agent_->Output();
        port_ = ServedPort(agent_->Output(), port_);
        if (runAs_ != 0) return;  // its clients are of its user
        token_ = TakeToken(port_);
        ASSERT_FALSE(token_.empty()) << agent_->Output();
    }
    int Stop() {
        agent_->Signal(SIGTERM);
        const int status = agent_->WaitExit();
        // Most callers compare the status alone: what the Agent printed tells why a stop failed.
        if (status != 0)
            std::fprintf(stderr, "The Agent's stop ended with %d:\n%s\n", status, agent_->Output().c_str());
        return status;
    }
    HttpReply Get(const std::string& path) { return Call(port_, "GET", path, token_); }
    HttpReply Post(const std::string& path, const std::string& body) {
        return Call(port_, "POST", path, token_, body);
    }
    HttpReply Delete(const std::string& path) { return Call(port_, "DELETE", path, token_); }
    Json::Element SavedDatabase() { return Parsed(ReadFile(layout_.Root() / "agent.db")); }

    AgentLayout layout_;
    // Further children of "/" that agent.db holds, as (name, type name).
    std::vector<std::pair<std::string, std::string>> roots_;
    // "NAME=value" entries of every start's environment.
    std::vector<std::string> environment_;
    uid_t runAs_ = 0;
    // Non-empty: every start runs the Agent in a private mount namespace after this shell text.
    std::string mountPrelude_;
    uint16_t port_ = 0;
    std::unique_ptr<AgentProcess> agent_;
    std::string token_;
};

}  // namespace AgentTest
