// Debian's nginx started for one test: a temporary folder with its own
// configuration, documents and logs, serving on a loopback port the test holds; with
// TLS on, over https with a self-signed certificate for 127.0.0.1 made at
// start (CertificatePath names it, for the client to trust).
// Available() is false when nginx is not installed or does not start, and
// Reason() says why, so that tests can skip with that text.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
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

#include "NginxProcess.h"

namespace Vexmoor::URL::TestSupport {

class NginxServer {
public:
    // workerConnections: connections nginx holds at once (its one worker process takes no more);
    // port: the loopback port to serve on, 0 for one the kernel picks.
    explicit NginxServer(bool tls = false, int workerConnections = 64, uint16_t port = 0)
        : tls_(tls), workerConnections_(workerConnections), wantedPort_(port) {
        const char* candidates[] = {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"};
        for (const char* candidate : candidates)
            if (access(candidate, X_OK) == 0) binary_ = candidate;
        if (binary_.empty()) {
            reason_ = "nginx is not installed (scripts/install-deps.sh installs it)";
            return;
        }
        // Below TMPDIR, which the test (or the publisher stand-in) removes however it ends.
        const char* temporary = std::getenv("TMPDIR");
        std::string pattern =
            std::string(temporary && *temporary ? temporary : "/tmp") + "/vexmoor-nginx-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            reason_ = "cannot make a temporary folder";
            return;
        }
        folder_ = pattern;
        std::filesystem::create_directories(folder_ + "/www");
        std::filesystem::create_directories(folder_ + "/tmp");
        if (tls_ && !MakeCertificate()) {
            reason_ = "openssl could not make a test certificate (scripts/install-deps.sh installs it)";
            return;
        }
        for (int attempt = 0; attempt < 5 && !running_; ++attempt) Start();
        if (!running_) {
            std::ifstream log(folder_ + "/error.log");
            std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
            reason_ = "nginx did not start: " + text;
        }
    }

    ~NginxServer() {
        KillNginx(pid_);
        if (listener_ >= 0) close(listener_);
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }

    bool Available() const { return running_; }
    const std::string& Reason() const { return reason_; }
    uint16_t Port() const { return port_; }
    std::string Url(const std::string& path) const {
        return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::string CertificatePath() const { return folder_ + "/cert.pem"; }
    // Where the documents live; files written there are served at "/name".
    std::string DocumentPath(const std::string& name) const { return folder_ + "/www/" + name; }

    // One "METHOD /path status" line per answered request, in the order answered.
    std::string AccessLog() const {
        std::ifstream log(folder_ + "/access.log");
        return std::string(std::istreambuf_iterator<char>(log), {});
    }
    // nginx writes a request's log line after the reply has gone out, so a client can be done
    // before its last line is there: waits (up to a minute) until the log satisfies the test.
    template <typename Predicate>
    std::string WaitForAccessLog(Predicate&& satisfied) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        std::string log = AccessLog();
        while (!satisfied(log) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            log = AccessLog();
        }
        return log;
    }
    void WriteDocument(const std::string& name, const std::string& content) const {
        std::ofstream out(DocumentPath(name), std::ios::binary);
        out << content;
    }

private:
    bool MakeCertificate() {
        const pid_t child = fork();
        if (child == 0) {
            const std::string key = folder_ + "/key.pem", cert = CertificatePath();
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0) dup2(quiet, 2);
            execlp("openssl", "openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                   "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                   "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key.c_str(), "-out", cert.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

    void Start() {
        if (listener_ < 0) listener_ = ListenOn("127.0.0.1", wantedPort_, &port_);
        if (listener_ < 0) return;
        const std::string f = folder_;
        std::ofstream conf(f + "/nginx.conf");
        conf << NginxMainLines(f) << "events { worker_connections " << workerConnections_ << "; }\n"
             << "http {\n  log_format plain '$request_method $uri $status';\n"
             << "  access_log " << f << "/access.log plain;\n  default_type application/octet-stream;\n"
             << "  sendfile on;\n"
             << "  client_body_temp_path " << f << "/tmp/body;\n"
             << "  proxy_temp_path " << f << "/tmp/proxy;\n"
             << "  fastcgi_temp_path " << f << "/tmp/fastcgi;\n"
             << "  uwsgi_temp_path " << f << "/tmp/uwsgi;\n"
             << "  scgi_temp_path " << f << "/tmp/scgi;\n"
             << "  server {\n    listen 127.0.0.1:" << port_ << (tls_ ? " ssl" : "") << ";\n    root " << f
             << "/www;\n"
             << (tls_
                     ? "    ssl_certificate " + f + "/cert.pem;\n    ssl_certificate_key " + f + "/key.pem;\n"
                     : std::string())
             << "    location / { }\n  }\n}\n";
        conf.close();
        pid_ = StartNginx(binary_, f, {listener_});
        running_ = pid_ > 0;
    }

    std::string binary_;
    std::string folder_;
    std::string reason_;
    uint16_t port_ = 0;
    int listener_ = -1;
    pid_t pid_ = -1;
    bool running_ = false;
    bool tls_ = false;
    int workerConnections_ = 64;
    uint16_t wantedPort_ = 0;
};

}  // namespace Vexmoor::URL::TestSupport
