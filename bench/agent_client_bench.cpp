// The agent client's two transports against their bare baselines, on the real Agent's GET "/game"
// in the same run: Transport::SendHttp (the client's libcurl use, its headers and its log entry)
// against a bare libcurl GET with the same headers, and Transport::SendNamedPipe against a raw
// Unix-socket exchange of the same frame. "time_ratio" is the client's time as a multiple of the
// baseline's (goal for HTTP: 1.1 or less).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/RawHttp.h"
#include "Bootstrapper/AgentClient/Transport.h"
#include "Shared/LocalAgent/AsyncStatusCheckImpl.h"
#include "SideBySide.h"
#include "System/Log/Log.h"

namespace {

// The layout is declared before the process, so destruction, which runs in reverse order, ends the
// process object while its layout still exists. The pid is this program's own; the token is
// requested with it, and both benchmarks send the two together.
struct RunningAgent {
    AgentTest::AgentLayout layout;
    std::unique_ptr<AgentTest::AgentProcess> process;
    uint16_t port = 0;
    std::string token;
    std::string pid = std::to_string(getpid());
    std::string pipe;
};

// One Agent for the whole run, with this process's token.
RunningAgent* TheAgent(benchmark::State& state) {
    // The static pointer keeps ownership, so callers must not delete what they get. Each failure
    // below resets it, so the next benchmark starts afresh rather than using a half-prepared
    // Agent.
    static std::unique_ptr<RunningAgent> agent;
    if (!agent) {
        agent = std::make_unique<RunningAgent>();
        agent->port = AgentTest::HeldPort();
        agent->process = std::make_unique<AgentTest::AgentProcess>(
            agent->layout, AgentTest::AgentProcess::Options{{"--port=" + std::to_string(agent->port)}, 0});
        agent->pipe = (agent->layout.Root() / "Agent.app.pipe").string();
        if (!agent->process->WaitForOutput("Agent started on port #")) {
            agent.reset();
            state.SkipWithError("the Agent did not start");
            return nullptr;
        }
        // The client log goes where it harms nothing.
        Vexmoor::Log::SetChannelOption(Vexmoor::Log::kChannelAgentClient, Vexmoor::Log::kOptionFolder,
                                       agent->layout.Root().c_str());
        // The token request carries only the pid header, as there is no token to send yet; the
        // token is then taken from the reply's "authorization" value.
        Transport::Request request;
        request.verb = "GET";
        request.path = "/agent";
        request.host = "127.0.0.1";
        request.port = agent->port;
        request.SetHeader("pid", agent->pid);
        Transport::Response response;
        // Room for 32 characters and the terminating null, which the assignment to the string
        // below relies on.
        char token[33] = {};
        if (Transport::SendHttp(request, response) != 0 ||
            !Agent::FindQuotedValue(response.Text(), "authorization", token, sizeof token)) {
            agent.reset();
            state.SkipWithError("no token from the Agent");
            return nullptr;
        }
        agent->token = token;
    }
    return agent.get();
}

// libcurl's write callback: it counts the bytes and drops them. It must return the full size *
// count, since libcurl treats a different number as a write error and fails the transfer.
size_t Discard(char*, size_t size, size_t count, void* received) {
    *static_cast<size_t*>(received) += size * count;
    return size * count;
}

void BM_GetGamesOverHttpAgainstBareCurl(benchmark::State& state) {
    RunningAgent* agent = TheAgent(state);
    if (!agent) return;
    const std::string url = "http://127.0.0.1:" + std::to_string(agent->port) + "/game";
    // Both lambdas set this one flag, so a failed request on either side, in whichever round,
    // marks the whole benchmark as failed after the loop.
    bool failed = false;
    auto ours = [&] {
        Transport::Request request;
        request.verb = "GET";
        request.path = "/game";
        request.host = "127.0.0.1";
        request.port = agent->port;
        request.SetHeader("Authorization", agent->token);
        request.SetHeader("pid", agent->pid);
        Transport::Response response;
        if (Transport::SendHttp(request, response) != 0 || response.status != 200) failed = true;
    };
    auto baseline = [&] {
        // A new handle for each call means a new connection each time, since a handle's
        // connections are closed with it.
        CURL* curl = curl_easy_init();
        curl_slist* headers = curl_slist_append(nullptr, ("Authorization: " + agent->token).c_str());
        headers = curl_slist_append(headers, ("pid: " + agent->pid).c_str());
        size_t received = 0;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
        if (curl_easy_perform(curl) != CURLE_OK) failed = true;
        // libcurl does not copy the header list, so it may be freed only once the transfer is
        // over.
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
    };
    // Each iteration makes 20 calls per side. If ours total 0.24 s and the baseline 0.20 s,
    // time_ratio is 1.2, which misses the goal of 1.1.
    const BenchSupport::Seconds seconds = BenchSupport::RunSideBySide(state, 20, ours, baseline);
    if (failed) state.SkipWithError("a request failed");
    state.counters["time_ratio"] = seconds.Time();
}

// One framed exchange on a fresh connection, as the pipe client makes it, with nothing else.
bool RawPipeExchange(const std::string& path, const std::string& frame, std::string* reply) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // The prefix is four bytes in the machine's own byte order and doesn't count itself: a
    // 300-byte frame goes out as 304 bytes.
    const uint32_t length = uint32_t(frame.size());
    std::string out(reinterpret_cast<const char*>(&length), 4);
    out += frame;
    ok = ok && write(fd, out.data(), out.size()) == ssize_t(out.size());
    uint32_t replyLength = 0;
    ok = ok && read(fd, &replyLength, 4) == 4;
    // After an earlier failure the length is still 0, so the reply is left empty and the loop
    // below doesn't run.
    reply->resize(replyLength);
    // A stream socket may deliver the reply in pieces, say 600 and then 400 of 1000 bytes. End of
    // stream or an error clears ok, and the count then stays put, so -1 is never added as a huge
    // size_t.
    for (size_t have = 0; ok && have < replyLength;) {
        const ssize_t n = read(fd, reply->data() + have, replyLength - have);
        ok = n > 0;
        have += ok ? size_t(n) : 0;
    }
    close(fd);
    return ok;
}

void BM_GetGamesOverThePipeAgainstARawSocket(benchmark::State& state) {
    RunningAgent* agent = TheAgent(state);
    if (!agent) return;
    const std::map<std::string, std::string> headers{{"Authorization", agent->token}, {"pid", agent->pid}};
    // Built once outside the timed rounds, so the baseline pays only for the exchange, while the
    // client's time includes filling in its request.
    const std::string frame = Transport::BuildPipeFrame("GET", "/game", headers, nullptr, 0);
    bool failed = false;
    auto ours = [&] {
        Transport::Request request;
        request.verb = "GET";
        request.path = "/game";
        request.headers = headers;
        request.pipeName = agent->pipe;
        Transport::Response response;
        if (Transport::SendNamedPipe(request, response) != 0 || response.status != 200) failed = true;
    };
    // Kept outside the lambda so that later rounds can reuse its buffer.
    std::string reply;
    auto baseline = [&] {
        if (!RawPipeExchange(agent->pipe, frame, &reply)) failed = true;
    };
    const BenchSupport::Seconds seconds = BenchSupport::RunSideBySide(state, 20, ours, baseline);
    if (failed) state.SkipWithError("an exchange failed");
    state.counters["time_ratio"] = seconds.Time();
}

}  // namespace

// Wall-clock time is used because much of a call is spent waiting for the Agent, which this
// process's CPU time would not show.
BENCHMARK(BM_GetGamesOverHttpAgainstBareCurl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetGamesOverThePipeAgainstARawSocket)->Unit(benchmark::kMillisecond)->UseRealTime();
