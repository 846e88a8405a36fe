// Named-pipe round trips (small and 1 MiB messages) against the same exchange over a raw socketpair
// with a hand-written echo thread.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <string>
#include <thread>

#include "System/NamedPipe/NamedPipe.h"

using namespace Vexmoor::NamedPipe;

namespace {

class EchoServer : public Dispatcher {
public:
    explicit EchoServer(std::string path) : path_(std::move(path)) {}
    void OnData(const uint8_t* bytes, uint32_t length, bool) override {
        message_.append(reinterpret_cast<const char*>(bytes), length);
    }
    void GetRequest(std::string* reply) override {
        reply->swap(message_);
        message_.clear();
    }
    bool IsRunning() override { return running_; }
    const char* GetName() override { return path_.c_str(); }
    void Log(const char*, ...) override {}
    void Stop() { running_ = false; }

private:
    std::string path_;
    std::string message_;
    std::atomic<bool> running_{true};
};

// Drives one exchange per benchmark iteration: the client loop asks IsRunning before each.
class BenchClient : public Dispatcher {
public:
    BenchClient(std::string path, benchmark::State& state, size_t size)
        : path_(std::move(path)), state_(state), request_(size, 'q') {}
    void OnData(const uint8_t*, uint32_t length, bool) override { received_ += length; }
    void GetRequest(std::string* request) override { *request = request_; }
    bool IsRunning() override { return state_.KeepRunning(); }
    const char* GetName() override { return path_.c_str(); }
    void Log(const char*, ...) override {}
    size_t received_ = 0;

private:
    std::string path_;
    benchmark::State& state_;
    std::string request_;
};

std::string TempPipePath() {
    char pattern[] = "/tmp/pipe-bench-XXXXXX";
    if (!mkdtemp(pattern)) return {};
    return std::string(pattern) + "/bench.pipe";
}

// The socket file appears at bind, before listen: only a connect that
// succeeds shows the server ready. The probe's connection closes unused.
void WaitListening(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    for (;;) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (connected) return;
        std::this_thread::yield();
    }
}

void WakeAndJoin(EchoServer& server, const std::string& path, std::thread& thread) {
    server.Stop();
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    thread.join();
    close(fd);
    rmdir(path.substr(0, path.rfind('/')).c_str());
}

void BM_NamedPipeRoundTrip(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const std::string path = TempPipePath();
    EchoServer server(path);
    std::thread thread([&] { RunServer(&server); });
    WaitListening(path);
    BenchClient client(path, state, size);
    if (RunClient(&client) != 0) state.SkipWithError("pipe failed");
    WakeAndJoin(server, path, thread);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size * 2));
}

bool ReadAll(int fd, void* data, size_t length) {
    auto* p = static_cast<uint8_t*>(data);
    while (length > 0) {
        const ssize_t n = read(fd, p, length);
        if (n <= 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const void* data, size_t length) {
    auto* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const ssize_t n = write(fd, p, length);
        if (n <= 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Baseline: the same framed exchange over a socketpair, no dispatcher, no chunking, no event queue.
void BM_SocketPairRoundTrip(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    std::thread echo([fd = fds[1]] {
        std::string buffer;
        for (;;) {
            uint32_t length;
            if (!ReadAll(fd, &length, 4)) return;
            buffer.resize(length);
            if (!ReadAll(fd, buffer.data(), length)) return;
            if (!WriteAll(fd, &length, 4) || !WriteAll(fd, buffer.data(), length)) return;
        }
    });
    std::string request(size, 'q');
    std::string frame(4 + size, '\0');
    const uint32_t length = static_cast<uint32_t>(size);
    memcpy(frame.data(), &length, 4);
    memcpy(frame.data() + 4, request.data(), size);
    std::string reply(size, '\0');
    for (auto _ : state) {
        uint32_t got;
        if (!WriteAll(fds[0], frame.data(), frame.size()) || !ReadAll(fds[0], &got, 4) ||
            !ReadAll(fds[0], reply.data(), got)) {
            state.SkipWithError("socketpair exchange failed");
            break;
        }
    }
    close(fds[0]);
    echo.join();
    close(fds[1]);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size * 2));
}

}  // namespace

BENCHMARK(BM_NamedPipeRoundTrip)->Arg(16)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_SocketPairRoundTrip)->Arg(16)->Arg(1 << 20)->UseRealTime();
