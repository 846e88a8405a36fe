// The agent client's readers over any JSON the Agent might send: the reply parsed as an object,
// then every record reader and the small readers on it and on each of its object members, and
// the install body written from what was read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Bootstrapper/AgentClient/AgentServer.h"
#include "Bootstrapper/AgentClient/ClientRecords.h"

namespace {

void ReadAll(const ::Json::Object& object) {
    Agent::ServerData server;
    Agent::ParseGameData(object, &server);
    Agent::InstallForm form;
    Agent::ParseInstallForm(object, &form);
    Agent::SystemRequirements requirements;
    Agent::ParseSystemRequirements(object, &requirements);
    Agent::Scoped<Agent::GameSession> session(new Agent::GameSession);
    Agent::ParseGameSession(object, session);
    std::string name, value;
    Agent::ReadFirstStringMember(object, &name, &value);
    std::map<std::string, std::string> map;
    Agent::ReadStringMap(object, &map);
    Agent::ReadLink(object, "form", &value);
    Agent::LocalRequestInfo request;
    Agent::Json::GetString(object, "game_dir", &request.gameFolder);
    Agent::Json::GetString(object, "language", &request.language);
    Agent::Json::GetStringList(object, "list", &request.furtherLanguages);
    Agent::Json::GetInt(object, "tome", &request.tomeKind);
    Agent::WriteInstallRequest(request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    Transport::Response response;
    if (response.body.Resize(int32_t(size)) != int32_t(size)) return 0;
    if (size) std::memcpy(response.body.bytes, data, size);
    Agent::ParsedData parsed;
    if (!Agent::AgentServer::ParseBody(response, parsed)) return 0;
    if (parsed.names.size() != parsed.object.Size()) __builtin_trap();
    ReadAll(parsed.object);
    for (const ::Json::Member& member : parsed.object)
        if (member.value.IsObject()) ReadAll(member.value.AsObject());
    return 0;
}
