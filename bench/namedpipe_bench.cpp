// Named-pipe round trips (small and 1 MiB messages) against the same exchange over a raw socketpair
// with a hand-written echo thread, side by side in one run: each round is one connection of the
// pipe client making `exchanges` round trips, then as many on the socketpair. The "ratio" counter
// is the pipe's throughput as a share of the socketpair's.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <string>
#include <thread>

#include "SideBySide.h"
#include "System/NamedPipe/NamedPipe.h"

using namespace Vexmoor::NamedPipe;

namespace {

// Echoes by collecting and handing back: OnData joins the pieces of a message in message_, and
// GetRequest gives the joined text out as the reply.
class EchoServer : public Dispatcher {
public:
    explicit EchoServer(std::string path) : path_(std::move(path)) {}
    void OnData(const uint8_t* bytes, uint32_t length, bool) override {
        message_.append(reinterpret_cast<const char*>(bytes), length);
    }
    void GetRequest(std::string* reply) override {
        // Swapping spares a copy of up to 1 MiB. It leaves the reply's old contents in message_,
        // so the clear must follow or they would lead the next echo.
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
    // Atomic because Stop runs on the benchmark's thread while the server thread reads the flag.
    std::atomic<bool> running_{true};
};

// Makes a set number of exchanges on one connection: the client loop asks IsRunning before each.
class BenchClient : public Dispatcher {
public:
    BenchClient(std::string path, size_t size) : path_(std::move(path)), request_(size, 'q') {}
    void OnData(const uint8_t*, uint32_t length, bool) override { received_ += length; }
    void GetRequest(std::string* request) override { *request = request_; }
    // Asking uses up one exchange, so this is no plain query. After Exchanges(40) it answers true
    // 40 times, then false, and left_ ends at -1; the count has to be set again before the next
    // RunClient.
    bool IsRunning() override { return left_-- > 0; }
    const char* GetName() override { return path_.c_str(); }
    void Log(const char*, ...) override {}
    void Exchanges(int count) { left_ = count; }
    size_t received_ = 0;

private:
    std::string path_;
    std::string request_;
    int left_ = 0;
};

std::string TempPipePath() {
    char pattern[] = "/tmp/pipe-bench-XXXXXX";
    if (!mkdtemp(pattern)) return {};
    return std::string(pattern) + "/bench.pipe";
}

// The socket file appears at bind, before listen: only a connect that
// succeeds shows the server ready. The probe's connection closes unused.
void WaitListening(const std::string& path) {
    // The zeroed struct and the "- 1" keep sun_path terminated, since strncpy adds no terminator
    // when it fills its limit.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    for (;;) {
        // A new socket for each try, as POSIX leaves a socket's state unspecified after a failed
        // connect.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (connected) return;
        std::this_thread::yield();
    }
}

// Stop comes before the connect: a server woken while running_ is still true could go back to
// waiting, and the join would hang.
void WakeAndJoin(EchoServer& server, const std::string& path, std::thread& thread) {
    server.Stop();
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    thread.join();
    close(fd);
    // rmdir takes only an empty directory, so it waits until the server thread has ended. Cutting
    // at the last slash turns "/tmp/x/bench.pipe" into "/tmp/x".
    rmdir(path.substr(0, path.rfind('/')).c_str());
}

// Loops because a stream socket may deliver fewer bytes than asked for. False means an error or
// that the peer closed first; a length of 0 succeeds without a read.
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
class SocketPairEcho {
public:
    SocketPairEcho() {
        ok_ = socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) == 0;
        if (!ok_) return;
        // The thread takes a copy of the descriptor, not the object. It reads a whole message
        // before writing any of it back, and a failed read or write ends it.
        echo_ = std::thread([fd = fds_[1]] {
            std::string buffer;
            for (;;) {
                uint32_t length;
                if (!ReadAll(fd, &length, 4)) return;
                buffer.resize(length);
                if (!ReadAll(fd, buffer.data(), length)) return;
                if (!WriteAll(fd, &length, 4) || !WriteAll(fd, buffer.data(), length)) return;
            }
        });
    }
    ~SocketPairEcho() {
        if (!ok_) return;
        // Closing the near end makes the echo thread's read return 0, which ends its loop. Joining
        // first would wait forever, and the far end must stay open while the thread may still use
        // it.
        close(fds_[0]);
        echo_.join();
        close(fds_[1]);
    }
    // The reply must already be as large as the echoed body, because it is filled in place and not
    // resized. Sending the whole frame before reading cannot block both sides, since the echo
    // writes nothing until it has the full message.
    bool Exchange(const std::string& frame, std::string& reply) {
        uint32_t got;
        return WriteAll(fds_[0], frame.data(), frame.size()) && ReadAll(fds_[0], &got, 4) &&
               ReadAll(fds_[0], reply.data(), got);
    }
    bool ok() const { return ok_; }

private:
    int fds_[2] = {-1, -1};
    bool ok_ = false;
    std::thread echo_;
};

void BM_RoundTrip(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const int exchanges = size <= 4096 ? 2000 : 40;
    const std::string path = TempPipePath();
    EchoServer server(path);
    std::thread thread([&] { RunServer(&server); });
    WaitListening(path);
    BenchClient client(path, size);
    SocketPairEcho pair;
    if (!pair.ok()) state.SkipWithError("socketpair failed");

    // The length overwrites the first four bytes, in host byte order: a size of 16 gives a 20-byte
    // frame.
    std::string frame(4 + size, 'q');
    const uint32_t length = static_cast<uint32_t>(size);
    memcpy(frame.data(), &length, 4);
    std::string reply(size, '\0');
    bool failed = false;
    auto ours = [&] {
        client.Exchanges(exchanges);
        if (RunClient(&client) != 0) failed = true;
    };
    auto baseline = [&] {
        for (int i = 0; i < exchanges; ++i) {
            if (!pair.Exchange(frame, reply)) failed = true;
        }
    };
    const BenchSupport::Seconds s = BenchSupport::RunSideBySide(state, 1, ours, baseline);
    if (failed) state.SkipWithError("an exchange failed");
    WakeAndJoin(server, path, thread);
    // Times 2 because the payload travels both ways: one iteration of 40 exchanges of 1 MiB counts
    // as 80 MiB.
    const double bytes = double(state.iterations()) * exchanges * double(size) * 2;
    state.counters["ours_MiB_per_s"] = bytes / s.ours / (1 << 20);
    state.counters["baseline_MiB_per_s"] = bytes / s.baseline / (1 << 20);
    state.counters["ratio"] = s.Speed();
}

}  // namespace

// Wall time, because the echoing happens on other threads, which the main thread's CPU time leaves
// out.
BENCHMARK(BM_RoundTrip)->Arg(16)->Arg(1 << 20)->UseRealTime();
