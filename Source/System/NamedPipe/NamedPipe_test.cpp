#include "System/NamedPipe/NamedPipe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "System/Thread/Thread.h"

namespace fs = std::filesystem;
using namespace Vexmoor;
using namespace Vexmoor::NamedPipe;

namespace {

class TestDispatcher : public Dispatcher {
public:
    explicit TestDispatcher(std::string path) : path_(std::move(path)) {}

    void OnData(const uint8_t* bytes, uint32_t length, bool last) override {
        std::lock_guard<std::mutex> hold(lock_);
        current_.append(reinterpret_cast<const char*>(bytes), length);
        chunks_.push_back(length);
        lasts_.push_back(last);
        if (last) {
            messages_.push_back(current_);
            current_.clear();
            if (stopAfterReplies_ > 0 && messages_.size() >= stopAfterReplies_) running_ = false;
        }
    }
    void GetRequest(std::string* message) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (!requests_.empty()) {
            *message = requests_.front();
            requests_.pop_front();
        } else if (reply_) {
            *message = reply_(messages_.empty() ? std::string() : messages_.back());
        }
    }
    bool IsRunning() override {
        ++runningChecks_;
        const bool running = running_;
        if (!running) stopSeen_ = true;  // the last touch of this object by a loop that stops
        return running;
    }
    bool StopSeen() const { return stopSeen_; }
    int RunningChecks() const { return runningChecks_; }
    const char* GetName() override { return path_.c_str(); }
    void Log(const char* format, ...) override {
        char buffer[512];
        va_list args;
        va_start(args, format);
        vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        std::lock_guard<std::mutex> hold(lock_);
        logs_.push_back(buffer);
    }

    // Client side: the requests to send; the loop stops after the reply to the last one.
    void Send(std::vector<std::string> requests) {
        requests_.assign(requests.begin(), requests.end());
        stopAfterReplies_ = requests.size();
    }
    void ReplyWith(std::function<std::string(const std::string&)> reply) { reply_ = std::move(reply); }
    void Stop() { running_ = false; }

    std::vector<std::string> Messages() {
        std::lock_guard<std::mutex> hold(lock_);
        return messages_;
    }
    std::vector<uint32_t> Chunks() {
        std::lock_guard<std::mutex> hold(lock_);
        return chunks_;
    }
    std::vector<bool> Lasts() {
        std::lock_guard<std::mutex> hold(lock_);
        return lasts_;
    }
    std::string Logs() {
        std::lock_guard<std::mutex> hold(lock_);
        std::string all;
        for (const auto& l : logs_) all += l;
        return all;
    }

private:
    std::string path_;
    std::mutex lock_;
    std::atomic<bool> running_{true};
    std::atomic<bool> stopSeen_{false};
    std::atomic<int> runningChecks_{0};
    std::deque<std::string> requests_;
    size_t stopAfterReplies_ = 0;
    std::function<std::string(const std::string&)> reply_;
    std::string current_;
    std::vector<std::string> messages_;
    std::vector<uint32_t> chunks_;
    std::vector<bool> lasts_;
    std::vector<std::string> logs_;
};

std::string Frame(const std::string& payload) {
    const uint32_t length = static_cast<uint32_t>(payload.size());
    return std::string(reinterpret_cast<const char*>(&length), 4) + payload;
}

int ConnectRaw(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads one framed message; empty optional-like flag through `ok`.
std::string ReadFrame(int fd, bool* ok) {
    uint32_t length = 0;
    *ok = recv(fd, &length, 4, MSG_WAITALL) == 4;
    if (!*ok) return {};
    std::string payload(length, '\0');
    *ok = length == 0 || recv(fd, payload.data(), length, MSG_WAITALL) == static_cast<ssize_t>(length);
    return payload;
}

// True once a socket listens at the path. Read from the kernel's socket table, so that asking
// does not connect: a probe connection would be an event of the server under test.
bool IsListening(const std::string& path) {
    constexpr unsigned long kAcceptingConnections = 1ul << 16;
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);  // column titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, inode, name;
        fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> name;
        if (name == path && (std::stoul(flags, nullptr, 16) & kAcceptingConnections) != 0) return true;
    }
    return false;
}

class NamedPipeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "pipe-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = (dir_ / "agent.pipe").string();
    }
    void TearDown() override {
        StopServer();
        SetMaxMessageLength(kDefaultMaxMessageLength);
        fs::remove_all(dir_);
    }

    void StartServer(std::function<std::string(const std::string&)> reply) {
        server_ = std::make_unique<TestDispatcher>(path_);
        server_->ReplyWith(std::move(reply));
        ASSERT_TRUE(StartServerThread(server_.get(), &record_));
        // The file appears at bind(), before the server has set its mode and listens.
        for (int i = 0; i < 3000 && !IsListening(path_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(IsListening(path_));
    }

    // Stops the server: it sees the flag after its next event, which a connection provides.
    void StopServer() {
        if (!record_) return;
        server_->Stop();
        const int wake = ConnectRaw(path_);
        Thread::Join(record_);
        if (wake >= 0) close(wake);
        Thread::ReleaseThread(record_);
        record_ = nullptr;
    }

    fs::path dir_;
    std::string path_;
    std::unique_ptr<TestDispatcher> server_;
    Thread::ThreadRecord* record_ = nullptr;
};

TEST_F(NamedPipeTest, ClientAndServerExchangeMessages) {
    StartServer([](const std::string& request) { return "re:" + request; });
    EXPECT_STREQ(Thread::GetName(record_), "NamedPipe Server Thread");
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    TestDispatcher client(path_);
    const std::string binary("a\0b\0", 4);
    client.Send({"hello", binary, std::string(20000, 'x')});
    EXPECT_EQ(RunClient(&client), 0);
    EXPECT_EQ(client.Messages(),
              (std::vector<std::string>{"re:hello", "re:" + binary, "re:" + std::string(20000, 'x')}));
    EXPECT_EQ(server_->Messages(), (std::vector<std::string>{"hello", binary, std::string(20000, 'x')}));
    EXPECT_EQ(client.Logs(), "");

    StopServer();
    EXPECT_FALSE(fs::exists(path_));  // the server removes its socket file
}

TEST_F(NamedPipeTest, AnEmptyReplyIsDeliveredAsOneEmptyLastPiece) {
    StartServer(
        [](const std::string& request) { return request == "nothing" ? std::string() : "re:" + request; });
    TestDispatcher client(path_);
    client.Send({"nothing", "after"});
    EXPECT_EQ(RunClient(&client), 0);
    EXPECT_EQ(client.Messages(), (std::vector<std::string>{"", "re:after"}));
    EXPECT_EQ(client.Lasts(), (std::vector<bool>{true, true}));
}

TEST_F(NamedPipeTest, LargeRepliesArriveInFullChunks) {
    StartServer([](const std::string&) { return std::string(40000, 'r'); });
    TestDispatcher client(path_);
    client.Send({"give"});
    EXPECT_EQ(RunClient(&client), 0);
    EXPECT_EQ(client.Chunks(), (std::vector<uint32_t>{16384, 16384, 7232}));
    EXPECT_EQ(client.Lasts(), (std::vector<bool>{false, false, true}));
}

TEST_F(NamedPipeTest, MessagesLargerThanTheSocketBuffersGoThroughWhole) {
    // Far more than a socket holds: both sides go through short writes and waits.
    std::string big(3 * 1024 * 1024 + 1, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 12));
    StartServer([](const std::string& request) { return request + "!"; });
    TestDispatcher client(path_);
    client.Send({big});
    EXPECT_EQ(RunClient(&client), 0);
    ASSERT_EQ(client.Messages().size(), 1u);
    EXPECT_TRUE(client.Messages()[0] == big + "!");
    const auto chunks = client.Chunks();
    EXPECT_EQ(chunks.size(), (big.size() + 1 + 16383) / 16384);
    EXPECT_EQ(server_->Messages().size(), 1u);
    for (uint32_t chunk : server_->Chunks()) EXPECT_LE(chunk, kChunkSize);
}

TEST_F(NamedPipeTest, MessagesArrivingTogetherAreAnsweredInTurn) {
    StartServer([](const std::string& request) { return "re:" + request; });
    const int fd = ConnectRaw(path_);
    ASSERT_GE(fd, 0);
    // Two messages and the start of a third in one write, the rest of the third later.
    const std::string third = Frame(std::string(20000, 't'));
    const std::string together = Frame("one") + Frame("") + Frame("two") + third.substr(0, 7);
    ASSERT_EQ(write(fd, together.data(), together.size()), static_cast<ssize_t>(together.size()));
    bool ok = false;
    EXPECT_EQ(ReadFrame(fd, &ok), "re:one");
    EXPECT_EQ(ReadFrame(fd, &ok), "re:two");
    ASSERT_EQ(write(fd, third.data() + 7, third.size() - 7), static_cast<ssize_t>(third.size() - 7));
    EXPECT_EQ(ReadFrame(fd, &ok), "re:" + std::string(20000, 't'));
    EXPECT_TRUE(ok);
    close(fd);
    EXPECT_EQ(server_->Messages(), (std::vector<std::string>{"one", "two", std::string(20000, 't')}));
}

TEST_F(NamedPipeTest, ServerIgnoresEmptyMessagesAndCopesWithSplitFrames) {
    StartServer([](const std::string& request) { return "re:" + request; });
    const int fd = ConnectRaw(path_);
    ASSERT_GE(fd, 0);
    // An empty message, then a message whose length prefix arrives in two writes.
    const std::string empty = Frame("");
    ASSERT_EQ(write(fd, empty.data(), empty.size()), 4);
    const std::string framed = Frame("split");
    ASSERT_EQ(write(fd, framed.data(), 2), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(write(fd, framed.data() + 2, framed.size() - 2), static_cast<ssize_t>(framed.size() - 2));
    bool ok = false;
    EXPECT_EQ(ReadFrame(fd, &ok), "re:split");
    EXPECT_TRUE(ok);
    close(fd);
    EXPECT_EQ(server_->Messages(), std::vector<std::string>{"split"});
}

TEST_F(NamedPipeTest, OverlongMessagesEndTheConnection) {
    SetMaxMessageLength(100);
    StartServer([](const std::string&) { return std::string(200, 'r'); });
    const int fd = ConnectRaw(path_);
    ASSERT_GE(fd, 0);
    const uint32_t huge = 1000;
    ASSERT_EQ(write(fd, &huge, 4), 4);
    bool ok = true;
    ReadFrame(fd, &ok);
    EXPECT_FALSE(ok);  // dropped, not waiting for 1000 bytes
    close(fd);
    EXPECT_NE(server_->Logs().find("too long"), std::string::npos);

    // The client refuses a reply over the limit too.
    TestDispatcher client(path_);
    client.Send({"small"});
    EXPECT_EQ(RunClient(&client), -1);
    EXPECT_NE(client.Logs().find("reply too long"), std::string::npos);
}

TEST_F(NamedPipeTest, ClientReportsTransportErrors) {
    TestDispatcher missing((dir_ / "nobody.pipe").string());
    missing.Send({"x"});
    EXPECT_EQ(RunClient(&missing), -1);
    EXPECT_EQ(
        missing.Logs().rfind("Error connecting pipe (" + (dir_ / "nobody.pipe").string() + "). Errno: ", 0),
        0u);

    // A server that hangs up halfway through a reply.
    const int listening = ListenLocal(path_.c_str());
    ASSERT_GE(listening, 0);
    std::thread peer([&] {
        const int fd = accept(listening, nullptr, nullptr);
        bool ok;
        ReadFrame(fd, &ok);
        const uint32_t length = 100;
        ssize_t ignored = write(fd, &length, 4);
        ignored = write(fd, "short", 5);
        (void)ignored;
        close(fd);
    });
    TestDispatcher client(path_);
    client.Send({"x"});
    EXPECT_EQ(RunClient(&client), -1);
    peer.join();
    close(listening);
    EXPECT_NE(client.Logs().find("Pipe (" + path_ + ") disconnected."), std::string::npos);
    EXPECT_TRUE(client.Chunks().empty());
}

TEST_F(NamedPipeTest, ServerStaysUntilTheNextEventAfterStopping) {
    StartServer([](const std::string&) { return std::string(); });
    // Once the loop has asked, it waits for an event before it asks again.
    for (int i = 0; i < 3000 && server_->RunningChecks() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(server_->RunningChecks(), 0);
    server_->Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(Thread::IsRunning(record_));  // still blocked in its wait
    StopServer();
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(NamedPipeTest, ListenRemovesOnlyStaleSockets) {
    // A socket file nobody listens on is stale.
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        strcpy(address.sun_path, path_.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
    }
    const int first = ListenLocal(path_.c_str());
    ASSERT_GE(first, 0);
    // A live one is left alone.
    EXPECT_EQ(ListenLocal(path_.c_str()), -1);
    EXPECT_EQ(errno, EADDRINUSE);
    EXPECT_GE(ConnectRaw(path_), 0);
    close(first);

    // Neither a regular file nor a folder is ever removed.
    const std::string file = (dir_ / "file").string();
    std::ofstream(file) << "keep";
    EXPECT_EQ(ListenLocal(file.c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(fs::is_regular_file(file));
    fs::create_directory(dir_ / "folder");
    EXPECT_EQ(ListenLocal((dir_ / "folder").c_str()), -1);
    EXPECT_TRUE(fs::is_directory(dir_ / "folder"));

    // A path longer than a socket address holds.
    const std::string longPath = (dir_ / std::string(120, 'p')).string();
    EXPECT_EQ(ListenLocal(longPath.c_str()), -1);
}

TEST_F(NamedPipeTest, ServerRefusesOtherUsers) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    StartServer([](const std::string& request) { return "re:" + request; });
    // Let the other user reach the socket at all, so that only the server's own check stands.
    chmod(dir_.c_str(), 0755);
    chmod(path_.c_str(), 0666);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
        const int fd = ConnectRaw(path_);
        if (fd < 0) _exit(11);
        const std::string framed = Frame("intruder");
        if (send(fd, framed.data(), framed.size(), MSG_NOSIGNAL) < 0) _exit(0);  // already hung up on
        bool ok = true;
        ReadFrame(fd, &ok);
        _exit(ok ? 12 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(server_->Messages().empty());
    EXPECT_NE(server_->Logs().find("another user"), std::string::npos);

    // The owner is still served.
    TestDispatcher client(path_);
    client.Send({"me"});
    EXPECT_EQ(RunClient(&client), 0);
    EXPECT_EQ(client.Messages(), std::vector<std::string>{"re:me"});
}

TEST_F(NamedPipeTest, ManyClientsAtOnce) {
    StartServer([](const std::string& request) { return "re:" + request; });
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            TestDispatcher client(path_);
            std::vector<std::string> requests;
            for (int i = 0; i < 20; ++i) requests.push_back(std::to_string(t) + ":" + std::to_string(i));
            client.Send(requests);
            if (RunClient(&client) != 0) return;
            const auto replies = client.Messages();
            bool all = replies.size() == requests.size();
            for (size_t i = 0; all && i < replies.size(); ++i) all = replies[i] == "re:" + requests[i];
            if (all) ++good;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(good, 8);
}

TEST_F(NamedPipeTest, ClientThreadRunsDetached) {
    StartServer([](const std::string& request) { return "re:" + request; });
    auto client = std::make_unique<TestDispatcher>(path_);
    client->Send({"bg"});
    ASSERT_TRUE(StartClientThread(client.get()));
    for (int i = 0; i < 3000 && client->Messages().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(client->Messages(), std::vector<std::string>{"re:bg"});
    for (int i = 0; i < 3000 && !client->StopSeen(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(client->StopSeen());
}

}  // namespace
