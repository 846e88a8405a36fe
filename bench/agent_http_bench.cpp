// GET of a small resource from the Agent's HTTP/1.0 server on loopback, one connection per
// request as the Agent's clients make them, against nginx serving a file of the same two bytes
// in the same run. Time per iteration is the latency of one request; items per second the rate.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Agent/Http/HttpServer.h"
#include "Agent/Testing/RawHttp.h"
#include "Packages/URL/testdata/NginxServer.h"

namespace {

bool SmallResource(Agent::HttpRequest&, Agent::HttpResponse& response) {
    response.status = 200;
    response.body = "{}";
    return true;
}

void RunRequests(benchmark::State& state, uint16_t port, const std::string& path) {
    const std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
    for (auto _ : state) {
        const std::string reply = AgentTest::Exchange(port, request);
        if (reply.size() < 2 || reply.compare(reply.size() - 2, 2, "{}") != 0) {
            state.SkipWithError("unexpected reply");
            break;
        }
        benchmark::DoNotOptimize(reply.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_AgentServerGet(benchmark::State& state) {
    Agent::HttpServer server;
    uint16_t port = 0;
    const uint16_t wanted = AgentTest::FreePort();
    if (!server.Start(SmallResource, nullptr, true, wanted, wanted, &port)) {
        state.SkipWithError("the server did not start");
        return;
    }
    RunRequests(state, port, "/agent");
    server.Stop();
}

void BM_NginxGet(benchmark::State& state) {
    static std::unique_ptr<Vexmoor::URL::TestSupport::NginxServer> nginx;
    if (!nginx) nginx = std::make_unique<Vexmoor::URL::TestSupport::NginxServer>();
    if (!nginx->Available()) {
        state.SkipWithError(nginx->Reason().c_str());
        return;
    }
    nginx->WriteDocument("agent", "{}");
    RunRequests(state, nginx->Port(), "/agent");
}

BENCHMARK(BM_AgentServerGet)->UseRealTime();
BENCHMARK(BM_NginxGet)->UseRealTime();

}  // namespace
