// An Agent killed in the middle of a request, on each transport: the client sees a transport
// failure at once (well inside its bound) and never a reply made of what was cut off.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <string>

#include "Bootstrapper/AgentClient/AgentClientTestSupport.h"
#include "Bootstrapper/AgentClient/Transport.h"
#include "System/NamedPipe/NamedPipe.h"

namespace {

using namespace AgentClientTest;

// A child process that listens on loopback and on a pipe, takes one request, sends the start of a
// reply, tells the test, and waits to be killed.
class DoomedAgent {
public:
    explicit DoomedAgent(const std::string& pipePath) {
        // Everything the child needs is made before the fork: it only makes system calls.
        tcp_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(tcp_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(tcp_, 4) != 0 ||
            getsockname(tcp_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("listen");
        port_ = ntohs(address.sin_port);
        pipe_ = Vexmoor::NamedPipe::ListenLocal(pipePath.c_str());
        if (pipe_ < 0) throw std::runtime_error("pipe listen");
        int ends[2];
        if (pipe(ends) != 0) throw std::runtime_error("pipe");
        static const char kHttpStart[] = "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\npartial";
        static const uint32_t kPipeStart[] = {1000, 200, 0x41414141};
        pid_ = fork();
        if (pid_ == 0) {
            close(ends[0]);
            pollfd both[2] = {{tcp_, POLLIN, 0}, {pipe_, POLLIN, 0}};
            if (poll(both, 2, -1) <= 0) _exit(2);
            const bool overHttp = (both[0].revents & POLLIN) != 0;
            const int fd = accept(overHttp ? tcp_ : pipe_, nullptr, nullptr);
            char request[4096];
            if (fd < 0 || read(fd, request, sizeof request) <= 0) _exit(3);
            if (overHttp) {
                if (write(fd, kHttpStart, sizeof kHttpStart - 1) < 0) _exit(4);
            } else if (write(fd, kPipeStart, sizeof kPipeStart) < 0) {
                _exit(4);
            }
            if (write(ends[1], "!", 1) != 1) _exit(5);
            for (;;) pause();
        }
        close(ends[1]);
        signal_ = ends[0];
        // Only the child listens: once it is gone, a retry finds nobody.
        close(tcp_);
        close(pipe_);
    }
    ~DoomedAgent() {
        Kill();
        close(signal_);
    }
    uint16_t Port() const { return port_; }
    // Waits until the child holds a request, then kills it.
    bool KillMidRequest() {
        char c;
        const bool held = read(signal_, &c, 1) == 1;
        Kill();
        return held;
    }

private:
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid_ = -1;
    int tcp_ = -1;   // the child's
    int pipe_ = -1;  // the child's
    int signal_ = -1;
    uint16_t port_ = 0;
};

TEST(AgentClientReliability, AnAgentKilledMidRequestIsATransportFailure) {
    struct Case {
        const char* name;
        int32_t mode;
    } cases[] = {{"http", Transport::Http}, {"pipe", Transport::NamedPipe}};
    ScopedClientLog log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = (std::filesystem::temp_directory_path() / "doomed-XXXXXX").string();
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        const std::string pipePath = std::string(folder) + "/Agent.app.pipe";
        {
            DoomedAgent agent(pipePath);
            Transport::Request request;
            request.verb = "GET";
            request.path = "/game";
            request.host = "127.0.0.1";
            request.port = agent.Port();
            request.pipeName = pipePath;
            request.mode = c.mode;
            Transport::Response response;
            auto outcome =
                std::async(std::launch::async, [&] { return Transport::Exchange(request, response); });
            ASSERT_TRUE(agent.KillMidRequest());
            EXPECT_EQ(outcome.get(), Transport::kTransportFailure);
            EXPECT_EQ(response.status, 0u);
            EXPECT_EQ(response.Text(), "");  // nothing of the cut-off reply
        }
        fs::remove_all(folder);
    }
    // The pipe's failure is logged.
    EXPECT_NE(log.Text().find("Pipe (" + (std::filesystem::temp_directory_path() / "doomed-").string()),
              std::string::npos);
}

}  // namespace
