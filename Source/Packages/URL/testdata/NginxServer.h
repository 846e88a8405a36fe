// Debian's nginx started for one test: a temporary folder with its own
// configuration, documents and logs, listening on a free loopback port.
// Available() is false when nginx is not installed or does not start, and
// Reason() says why, so that tests can skip with that text.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace Vexmoor::URL::TestSupport {

class NginxServer {
public:
    NginxServer() {
        const char* candidates[] = {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"};
        for (const char* candidate : candidates)
            if (access(candidate, X_OK) == 0) binary_ = candidate;
        if (binary_.empty()) {
            reason_ = "nginx is not installed (scripts/install-deps.sh installs it)";
            return;
        }
        char pattern[] = "/tmp/vexmoor-nginx-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            reason_ = "cannot make a temporary folder";
            return;
        }
        folder_ = pattern;
        std::filesystem::create_directories(folder_ + "/www");
        std::filesystem::create_directories(folder_ + "/tmp");
        for (int attempt = 0; attempt < 5 && !running_; ++attempt) Start();
        if (!running_) {
            std::ifstream log(folder_ + "/error.log");
            std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
            reason_ = "nginx did not start: " + text;
        }
    }

    ~NginxServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }

    bool Available() const { return running_; }
    const std::string& Reason() const { return reason_; }
    uint16_t Port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Where the documents live; files written there are served at "/name".
    std::string DocumentPath(const std::string& name) const { return folder_ + "/www/" + name; }

    void WriteDocument(const std::string& name, const std::string& content) const {
        std::ofstream out(DocumentPath(name), std::ios::binary);
        out << content;
    }

private:
    static uint16_t FreePort() {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        close(fd);
        return ntohs(address.sin_port);
    }

    static bool Accepts(uint16_t port) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return ok;
    }

    void Start() {
        port_ = FreePort();
        const std::string f = folder_;
        std::ofstream conf(f + "/nginx.conf");
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "pid " << f << "/nginx.pid;\nerror_log " << f << "/error.log;\n"
             << "events { worker_connections 64; }\n"
             << "http {\n  access_log off;\n  default_type application/octet-stream;\n"
             << "  sendfile on;\n"
             << "  client_body_temp_path " << f << "/tmp/body;\n"
             << "  proxy_temp_path " << f << "/tmp/proxy;\n"
             << "  fastcgi_temp_path " << f << "/tmp/fastcgi;\n"
             << "  uwsgi_temp_path " << f << "/tmp/uwsgi;\n"
             << "  scgi_temp_path " << f << "/tmp/scgi;\n"
             << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << f << "/www;\n"
             << "    location / { }\n  }\n}\n";
        conf.close();
        pid_ = fork();
        if (pid_ == 0) {
            const std::string confPath = f + "/nginx.conf";
            const std::string errorPath = f + "/error.log";
            execl(binary_.c_str(), binary_.c_str(), "-p", f.c_str(), "-c", confPath.c_str(), "-e",
                  errorPath.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0) return;
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {  // it gave up (port taken, bad config)
                pid_ = -1;
                return;
            }
            if (Accepts(port_)) {
                running_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    std::string binary_;
    std::string folder_;
    std::string reason_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
    bool running_ = false;
};

}  // namespace Vexmoor::URL::TestSupport
