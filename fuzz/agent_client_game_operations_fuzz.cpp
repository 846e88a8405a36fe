// A game reply's "operations" over any JSON object, read by the game message into the game's
// operations: one operation per kind, each holding the path its last pair named, and the report
// of what was read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "Bootstrapper/AgentClient/AgentServer.h"
#include "Bootstrapper/AgentClient/Messages.h"

namespace {

class AnyKind : public Agent::Operation {
public:
    AnyKind(int32_t kind, const std::string& uid, bool local) : Operation(uid, true, local), kind_(kind) {
        name_ = "Kind" + std::to_string(kind);
    }
    int32_t GetType() override { return kind_; }
    const char* GetName() override { return name_.c_str(); }
    const char* GetPath() override { return "/any"; }
    void Report(Agent::AgentEvents*) override {}

private:
    int32_t kind_;
    std::string name_;
};

Agent::Scoped<Agent::Operation> Make(int32_t kind, const std::string& uid,
                                     const Agent::Scoped<Agent::GameData>& game, bool local) {
    if (kind == 0) return Agent::MakeIgnoredOnly(kind, uid, game, local);
    return Agent::Scoped<Agent::Operation>(new AnyKind(kind, uid, local));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    Transport::Response response;
    if (response.body.Resize(int32_t(size)) != int32_t(size)) return 0;
    if (size) std::memcpy(response.body.bytes, data, size);
    Agent::ParsedData parsed;
    if (!Agent::AgentServer::ParseBody(response, parsed)) return 0;

    const auto pairs = Agent::ReadOperationList(parsed.object);
    const Agent::Scoped<Agent::PolicyHandler> handler(new Agent::PolicyHandler);
    const Agent::Scoped<Agent::GameResource> game(new Agent::GameResource("fuzz", handler, Make));
    Agent::GameMessage message(game);
    message.OnResponse(200, parsed);
    std::map<int32_t, std::string> last;
    bool flips = false;  // a kind listed with two paths moves between them on every reply
    for (const auto& [name, path] : pairs) {
        const int32_t kind = Agent::NormalizeOperationKind(Agent::OperationKindOfName(name));
        const auto found = last.find(kind);
        if (found != last.end() && found->second != path) flips = true;
        last[kind] = path;
    }
    for (const auto& [kind, path] : last) {
        const Agent::Scoped<Agent::Operation> operation = game->FindOperation(kind);
        if (!operation || operation->responsePath != path) __builtin_trap();
    }
    if (!game->Game()->serverData->valid) __builtin_trap();
    Agent::ForwardingEvents events;
    if (message.state == Agent::kMessageReport) message.Report(&events);
    // The same reply again changes nothing.
    message.Reset();
    message.OnResponse(200, parsed);
    if (!flips && message.state != Agent::kMessageDone) __builtin_trap();
    handler->Clear();
    return 0;
}
