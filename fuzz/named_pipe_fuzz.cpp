// The named-pipe messages of both ends: the input's bytes go, as they are, to a pipe server of
// the Agent on a socket in the target's scratch folder (length words and messages, truncated or
// too long frames among them), are served as one message by the server's dispatcher, and are read
// in pieces as a reply by the client's dispatcher.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Agent/Log/AgentLog.h"
#include "Agent/Transport/PipeServer.h"
#include "FuzzInput.h"
#include "FuzzScratch.h"
#include "Shared/LocalAgent/PipeClient.h"
#include "System/NamedPipe/NamedPipe.h"

namespace {

const std::string& PipePath() {
    static const std::string path = [] {
        const std::string& scratch = Fuzz::Scratch("vexmoor-pipe-fuzz");
        if (scratch.empty()) return std::string();
        Agent::SetLogFolder(scratch.c_str());
        Vexmoor::NamedPipe::SetMaxMessageLength(1u << 14);
        // GET requests pass, others are refused: both ways out of the gate are taken.
        Agent::SetPipeRequestGate(
            [](int32_t verb, const std::string&, const std::string&, uint8_t token[16]) {
                std::memset(token, 0, 16);
                return verb == 1;
            });
        const std::string pipe = scratch + "/agent.pipe";
        return Agent::StartPipeServerAt(pipe) ? pipe : std::string();
    }();
    return path;
}

void SendToServer(const std::string& path, std::string_view bytes) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (s < 0) return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            bytes.remove_prefix(size_t(n));
        }
        ::shutdown(s, SHUT_WR);
        char reply[4096];
        while (::recv(s, reply, sizeof reply, 0) > 0) {
        }
    }
    ::close(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 15)) return 0;
    const std::string& path = PipePath();
    Fuzz::Input in(data, size);
    const uint16_t piece = in.Take<uint16_t>();
    const std::string rest(in.Rest());
    if (!path.empty()) SendToServer(path, rest);

    Agent::NamedPipe::Dispatcher server("fuzz");
    server.Serve(rest, piece % 2 ? pid_t(piece) : -1, uid_t(piece));

    Transport::Response reply;
    Transport::ClientDispatcher client(&reply, "fuzz", nullptr);
    const size_t step = piece % 64 + 1;
    size_t at = 0;
    do {
        const size_t n = std::min(step, rest.size() - at);
        client.OnData(reinterpret_cast<const uint8_t*>(rest.data() + at), uint32_t(n), at + n == rest.size());
        at += n;
    } while (at < rest.size());
    if (client.Answered() && size_t(reply.body.count) + 4 > rest.size()) __builtin_trap();
    return 0;
}
