// GET /agent from the Agent's HTTP/1.0 server on loopback by 64 and 256 concurrent clients, each
// request on its own connection ("Connection: close", as the Agent's clients make them), against
// nginx serving a file of the same two bytes under the same load generator (wrk), the two
// alternating inside each iteration. "of_nginx" is the Agent's request rate as a share of nginx's
// (goal 0.7 or more). nginx runs its one worker process with room for every client at once (with
// fewer connections than clients it leaves the rest waiting and wrk counts errors); a run in which
// wrk saw socket errors on either server counts as 0 for it. Skipped, with the reason, when wrk or
// nginx is missing.
//
// BM_ConcurrentGet...: the server alone with a handler that answers "{}" at once.
// BM_AgentProgramGet...: the Agent program itself (without client authorisation), whose answer
// goes through the gate, the resource tree and the request log (a line per response, written
// before the reply, plus the same on standard output).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Agent/Http/HttpServer.h"
#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/RawHttp.h"
#include "Packages/URL/testdata/NginxServer.h"

namespace {

bool SmallResource(Agent::HttpRequest&, Agent::HttpResponse& response) {
    response.status = 200;
    response.body = "{}";
    return true;
}

// wrk's request rate for one second of requests; 0 when it did not run or saw errors.
double RequestsPerSecond(uint16_t port, int connections) {
    const std::string command = "wrk -t4 -c" + std::to_string(connections) +
                                " -d1s -H 'Connection: close' http://127.0.0.1:" + std::to_string(port) +
                                "/agent 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return 0;
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    pclose(pipe);
    if (output.find("Non-2xx") != std::string::npos || output.find("Socket errors") != std::string::npos)
        return 0;
    const size_t at = output.find("Requests/sec:");
    return at == std::string::npos ? 0 : std::atof(output.c_str() + at + 13);
}

// The one nginx of the run, with room for the largest client count and the listening socket;
// null (the bench skipped) when wrk or nginx is missing.
Vexmoor::URL::TestSupport::NginxServer* BaselineNginx(benchmark::State& state) {
    if (access("/usr/bin/wrk", X_OK) != 0) {
        state.SkipWithError("wrk is not installed (scripts/install-deps.sh)");
        return nullptr;
    }
    static std::unique_ptr<Vexmoor::URL::TestSupport::NginxServer> nginx;
    if (!nginx) nginx = std::make_unique<Vexmoor::URL::TestSupport::NginxServer>(false, 1024);
    if (!nginx->Available()) {
        state.SkipWithError(nginx->Reason().c_str());
        return nullptr;
    }
    return nginx.get();
}

void BM_ConcurrentGetAgainstNginx(benchmark::State& state) {
    const int connections = int(state.range(0));
    Vexmoor::URL::TestSupport::NginxServer* nginx = BaselineNginx(state);
    if (nginx == nullptr) return;
    nginx->WriteDocument("agent", "{}");
    Agent::HttpServer server;
    uint16_t port = 0, wanted = 0;
    if (!server.StartOnSocket(SmallResource, nullptr, AgentTest::ListenLoopback(64, &wanted), &port)) {
        state.SkipWithError("the server did not start");
        return;
    }
    double agent = 0, baseline = 0;
    bool agentFirst = true;
    for (auto _ : state) {
        if (agentFirst) {
            agent += RequestsPerSecond(port, connections);
            baseline += RequestsPerSecond(nginx->Port(), connections);
        } else {
            baseline += RequestsPerSecond(nginx->Port(), connections);
            agent += RequestsPerSecond(port, connections);
        }
        agentFirst = !agentFirst;
    }
    server.Stop();
    state.counters["agent_rps"] = agent / double(state.iterations());
    state.counters["nginx_rps"] = baseline / double(state.iterations());
    state.counters["of_nginx"] = baseline > 0 ? agent / baseline : 0;
}

BENCHMARK(BM_ConcurrentGetAgainstNginx)->Arg(64)->Arg(256)->Iterations(3)->UseRealTime();

void BM_AgentProgramGetAgainstNginx(benchmark::State& state) {
    const int connections = int(state.range(0));
    Vexmoor::URL::TestSupport::NginxServer* nginx = BaselineNginx(state);
    if (nginx == nullptr) return;
    AgentTest::AgentLayout layout;
    const uint16_t port = AgentTest::HeldPort();
    AgentTest::AgentProcess agent(layout, {{"--port=" + std::to_string(port), "--nohttpauth"}, 0});
    if (!agent.WaitForOutput("Agent started on port #")) {
        state.SkipWithError("the Agent did not start");
        return;
    }
    const std::string reply = AgentTest::Exchange(port, "GET /agent HTTP/1.0\r\n\r\n");
    const size_t body = reply.find("\r\n\r\n");
    if (reply.rfind("HTTP/1.0 200", 0) != 0 || body == std::string::npos) {
        state.SkipWithError(("GET /agent answered: " + reply).c_str());
        return;
    }
    nginx->WriteDocument("agent", reply.substr(body + 4));
    double ours = 0, baseline = 0;
    bool agentFirst = true;
    for (auto _ : state) {
        if (agentFirst) {
            ours += RequestsPerSecond(port, connections);
            baseline += RequestsPerSecond(nginx->Port(), connections);
        } else {
            baseline += RequestsPerSecond(nginx->Port(), connections);
            ours += RequestsPerSecond(port, connections);
        }
        agentFirst = !agentFirst;
    }
    agent.Signal(SIGTERM);
    agent.WaitExit();
    state.counters["agent_rps"] = ours / double(state.iterations());
    state.counters["nginx_rps"] = baseline / double(state.iterations());
    state.counters["of_nginx"] = baseline > 0 ? ours / baseline : 0;
}

BENCHMARK(BM_AgentProgramGetAgainstNginx)->Arg(64)->Arg(256)->Iterations(3)->UseRealTime();

}  // namespace
