// Debian's nginx started on listening sockets that the test bound itself and hands over (nginx
// takes inherited sockets from its NGINX environment variable). A port chosen by a probe and bound
// by nginx later can be taken by a neighbouring test in between; nginx then fails to bind, and the
// test talks to the neighbour's server without knowing. A socket bound here is ours until the
// test ends, across restarts of nginx too.
#pragma once

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Vexmoor::URL::TestSupport {

// A TCP socket listening on address:port (port 0: the kernel picks one), close-on-exec; the
// port it took goes to *bound. -1 when it cannot be bound.
inline int ListenOn(const std::string& address, uint16_t port, uint16_t* bound) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    socklen_t length = sizeof in;
    if (inet_pton(AF_INET, address.c_str(), &in.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 || listen(fd, 511) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length) != 0) {
        close(fd);
        return -1;
    }
    *bound = ntohs(in.sin_port);
    return fd;
}

// The lines that open an nginx configuration for a master and one worker that stay in the
// foreground. A root master would run its worker as "nobody", who cannot read a test's folders.
inline std::string NginxMainLines(const std::string& folder) {
    std::string lines = "daemon off;\nmaster_process on;\nworker_processes 1;\n";
    if (geteuid() == 0) lines += "user root;\n";
    lines += "pid " + folder + "/nginx.pid;\nerror_log " + folder + "/error.log;\n";
    return lines;
}

// Starts nginx with the configuration `folder`/nginx.conf (which must open with NginxMainLines and
// listen on exactly the sockets' addresses) and the sockets handed over, in a process group of its
// own that dies with the test. Returns the master's pid once it has taken the sockets over and
// written its pid file, or -1 (the reason is in `folder`/error.log).
inline pid_t StartNginx(const std::string& binary, const std::string& folder,
                        const std::vector<int>& sockets) {
    const std::string pidFile = folder + "/nginx.pid";
    std::error_code ignored;
    std::filesystem::remove(pidFile, ignored);
    // The child of a threaded test may only make async-signal-safe calls: everything it needs is
    // made here.
    std::string inherited = "NGINX=";
    for (size_t i = 0; i < sockets.size(); ++i) inherited += std::to_string(3 + i) + ";";
    std::vector<std::string> environment{inherited};
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("NGINX=", 0) != 0) environment.push_back(*e);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string confPath = folder + "/nginx.conf", errorPath = folder + "/error.log";
    std::vector<std::string> argv{binary, "-p", folder, "-c", confPath, "-e", errorPath};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Master and worker in a group of their own, so that one signal ends both; a test that
        // crashes takes the master with it, and the master holds nothing of the test runner's.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        std::vector<int> high;
        for (const int fd : sockets) high.push_back(fcntl(fd, F_DUPFD_CLOEXEC, 1000));
        for (size_t i = 0; i < high.size(); ++i)
            if (high[i] < 0 || dup2(high[i], int(3 + i)) < 0) _exit(126);
        const int quiet = open("/dev/null", O_RDWR);
        if (quiet >= 0) {
            dup2(quiet, 0);
            dup2(quiet, 1);
            dup2(quiet, 2);
        }
        close_range(unsigned(3 + sockets.size()), ~0u, 0);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    if (pid < 0) return -1;
    for (int i = 0; i < 3000; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return -1;  // a bad configuration, say
        std::ifstream written(pidFile);
        long number = 0;
        if (written >> number && number == pid) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// The first line of a file of /proc/<pid>, read with read(2): a process that ends meanwhile fails
// the read with ESRCH, which a file stream's buffer would throw out of its iterator. Empty when
// the process has gone.
inline std::string ProcessStat(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[1024];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    close(fd);
    return got > 0 ? std::string(buffer, size_t(got)) : std::string();
}

// The processes of the group `group` (the master and its worker), each as a pidfd, which turns
// readable once its process has ended, whoever its parent is.
inline std::vector<int> GroupMembers(pid_t group) {
    std::vector<int> members;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ProcessStat((entry.path() / "stat").string());
        // pid (comm) state ppid pgrp ...: the name may hold spaces and brackets, so read after the last one.
        const size_t nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos) continue;
        std::istringstream fields(stat.substr(nameEnd + 1));
        char state = 0;
        long parent = 0, processGroup = 0;
        if (!(fields >> state >> parent >> processGroup) || processGroup != group) continue;
        const int member = int(syscall(SYS_pidfd_open, std::stoi(name), 0));
        if (member >= 0) members.push_back(member);
    }
    return members;
}

// Ends the master and its worker at once, as a crash would, and returns once both have ended:
// their connections are closed then, and no process of theirs is left (the worker is the
// master's child, not ours, so reaping the master says nothing about it; a killed process runs on
// until the kernel gets to it). The test's listening sockets stay bound.
inline void KillNginx(pid_t& pid) {
    if (pid <= 0) return;
    const std::vector<int> members = GroupMembers(pid);
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    for (const int fd : members) {
        pollfd ended{fd, POLLIN, 0};
        while (poll(&ended, 1, -1) < 0 && errno == EINTR) {
        }
        close(fd);
    }
    pid = -1;
}

}  // namespace Vexmoor::URL::TestSupport
