// A stand-in for the Switcher in tests. It reads "standin.cfg" beside its own executable:
//   exit=<status>   the status it exits with (default 0)
//   agent=<path>    the Agent executable it starts with its own arguments (none: starts nothing)
//   record=<path>   a file it appends its arguments to, one per line, then "started=<pid>"
//   output=<path>   where the started Agent's standard output and error go (default /dev/null),
//                   so that it never holds the test's pipe open
// The started Agent is handed a loopback socket that the stand-in bound and listens on, and serves
// on its port ("--port=", "AGENT_TEST_LISTEN_SOCKET"), so that test runs never take the fixed ports
// an Agent falls back to.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A socket listening on a loopback port from bind(0), left open across exec; -1 when none.
int ListeningSocket(int* port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 64) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 99;
    self[n] = '\0';
    std::string folder(self);
    folder = folder.substr(0, folder.rfind('/'));
    int status = 0;
    std::string agent, record, output = "/dev/null";
    std::ifstream config(folder + "/standin.cfg");
    for (std::string line; std::getline(config, line);) {
        if (line.rfind("exit=", 0) == 0) status = std::atoi(line.c_str() + 5);
        if (line.rfind("agent=", 0) == 0) agent = line.substr(6);
        if (line.rfind("record=", 0) == 0) record = line.substr(7);
        if (line.rfind("output=", 0) == 0) output = line.substr(7);
    }
    std::ofstream out;
    if (!record.empty()) out.open(record, std::ios::app);
    for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
    out.flush();
    if (!agent.empty()) {
        std::vector<std::string> arguments{agent};
        for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
        int port = 0;
        const int listening = ListeningSocket(&port);
        if (listening < 0) return 4;
        arguments.push_back("--port=" + std::to_string(port));
        const std::string handed = std::to_string(listening) + ":" + std::to_string(port);
        std::vector<char*> pointers;
        for (std::string& a : arguments) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
                close(fd);
            }
            setenv("AGENT_TEST_LISTEN_SOCKET", handed.c_str(), 1);
            execv(agent.c_str(), pointers.data());
            _exit(127);
        }
        close(listening);
        if (pid < 0) return 3;
        out << "started=" << pid << "\n";
        out.flush();
    }
    return status;
}
