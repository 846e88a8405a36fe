// Bodies posted to the administrator Agent's /admin: an install-folder registration, or a command
// made by its name from JSON. Commands are read and written back, never run: what one writes must
// read back as the same command, written the same way. Registered folders are taken back after
// each input, and the Agent's logs go to the target's scratch folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Agent/Admin/AdminCommand.h"
#include "Agent/Admin/AdminPaths.h"
#include "Agent/Admin/Commands/AdminCommands.h"
#include "Agent/Admin/InstallRootRegistration.h"
#include "Agent/Log/AgentLog.h"
#include "FuzzScratch.h"
#include "Shared/Json/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = [] {
        Agent::SetLogFolder(Fuzz::Scratch("vexmoor-admin-fuzz").c_str());
        // Names a command of the commands' own file, so that the link keeps the file and with it
        // the registration of every command there.
        Agent::Admin::CommandRef keep(new Agent::Admin::DeleteFileCommand);
        return true;
    }();
    (void)once;
    if (size > (1u << 16)) return 0;
    ::Json::Element body;
    if (!::Json::Parse(std::string_view(reinterpret_cast<const char*>(data), size), body) || !body.IsObject())
        return 0;
    const ::Json::Object& object = body.AsObject();

    bool accepted = false;
    if (Agent::Admin::ApplyInstallRootsRegistration(object, &accepted)) {
        for (const std::string& root : Agent::Admin::GetKnownRoots()) Agent::Admin::RemoveKnownRoot(root);
        return 0;
    }

    Agent::Admin::CommandRef command = Agent::Admin::CommandFromJson(object);
    if (!command) return 0;
    const std::string written = Agent::Admin::SerializeToText(command.get());
    ::Json::Element again;
    if (!::Json::Parse(written, again) || !again.IsObject()) __builtin_trap();
    Agent::Admin::CommandRef reread = Agent::Admin::CommandFromJson(again.AsObject());
    if (!reread || std::string(reread->GetName()) != command->GetName()) __builtin_trap();
    if (Agent::Admin::SerializeToText(reread.get()) != written) __builtin_trap();
    return 0;
}
