// The answers to an install form over any JSON object: applied to a game's local request twice
// (the second time changes nothing and so triggers nothing but a forced interrupt), its lists
// kept free of repeats.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Bootstrapper/AgentClient/AgentServer.h"
#include "Bootstrapper/AgentClient/Operation.h"

namespace {

class Install : public Agent::Operation {
public:
    explicit Install(const std::string& uid) : Operation(uid, false, true) {}
    int32_t GetType() override { return Agent::kOpInstall; }
    const char* GetName() override { return "Update"; }
    const char* GetPath() override { return "/install"; }
    void Report(Agent::AgentEvents*) override {}
};

Agent::Scoped<Agent::Operation> Make(int32_t kind, const std::string& uid,
                                     const Agent::Scoped<Agent::GameData>& game, bool local) {
    if (kind == Agent::kOpInstall) return Agent::Scoped<Agent::Operation>(new Install(uid));
    return Agent::MakeIgnoredOnly(kind, uid, game, local);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    Transport::Response response;
    if (response.body.Resize(int32_t(size)) != int32_t(size)) return 0;
    if (size) std::memcpy(response.body.bytes, data, size);
    Agent::ParsedData parsed;
    if (!Agent::AgentServer::ParseBody(response, parsed)) return 0;

    const Agent::Scoped<Agent::PolicyHandler> handler(new Agent::PolicyHandler);
    const Agent::Scoped<Agent::GameResource> game(new Agent::GameResource("fuzz", handler, Make));
    game->ApplyFormAnswers(parsed);
    const Agent::Scoped<Agent::LocalRequestInfo> request = game->Game()->localRequest;
    if (!request) __builtin_trap();
    const Agent::LocalRequestInfo first = *request;
    game->ApplyFormAnswers(parsed);
    // The same answers again leave the request as it was.
    if (request->gameFolder != first.gameFolder || request->furtherLanguages != first.furtherLanguages ||
        request->tomeKind != first.tomeKind || request->tomeLocation != first.tomeLocation ||
        request->expansionLevel != first.expansionLevel || request->eulaAccepted != first.eulaAccepted)
        __builtin_trap();
    auto languages = request->furtherLanguages;
    std::sort(languages.begin(), languages.end());
    if (std::adjacent_find(languages.begin(), languages.end()) != languages.end()) __builtin_trap();
    if (request->tomeKind < 0 || request->tomeKind > 3) __builtin_trap();
    handler->Clear();
    return 0;
}
