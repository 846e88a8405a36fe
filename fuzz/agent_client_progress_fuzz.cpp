// The Agent's task replies over any JSON: the install and background download progress records
// read from the reply and from each of its object members, compared with a fresh record, and the
// game sessions of a sessions reply (the game session operation's reader).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Bootstrapper/AgentClient/AgentServer.h"
#include "Bootstrapper/AgentClient/OperationKinds.h"
#include "Bootstrapper/AgentClient/Progress.h"

namespace {

void ReadAll(const ::Json::Object& object) {
    Agent::InstallProgressInfo install;
    Agent::InstallProgressInfo::Read(object, &install);
    Agent::InstallProgressInfo::Read(object, &install);
    Agent::InstallProgressInfo fresh;
    if (!Agent::InstallProgressInfo::Equals(install, install) && install.progress == install.progress &&
        install.playableProgress == install.playableProgress)
        __builtin_trap();
    (void)Agent::InstallProgressInfo::Equals(install, fresh);
    Agent::BackfillProgressInfo backfill;
    Agent::BackfillProgressInfo::Read(object, &backfill);
    (void)Agent::BackfillProgressInfo::Equals(backfill, Agent::BackfillProgressInfo());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    Transport::Response response;
    if (response.body.Resize(int32_t(size)) != int32_t(size)) return 0;
    if (size) std::memcpy(response.body.bytes, data, size);
    Agent::ParsedData parsed;
    if (!Agent::AgentServer::ParseBody(response, parsed)) return 0;
    ReadAll(parsed.object);
    for (const ::Json::Member& member : parsed.object)
        if (member.value.IsObject()) ReadAll(member.value.AsObject());

    // The sessions reader: every object member with a process id above zero stays.
    Agent::ExecuteOperation session("fuzz", false);
    session.OnProgressResponse(200, parsed);
    for (const auto& one : session.Sessions())
        if (one->pid == 0) __builtin_trap();
    return 0;
}
