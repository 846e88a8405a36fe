// Install requests and the installation form's answers come from clients: any JSON object must be
// read, validated and answered with a reply that is itself a JSON object, and merged into the
// stored configuration, whatever the member types and values (numbers far outside every range).
#include <cstddef>
#include <cstdint>
#include <string>

#include "Agent/Products/InstallPlatform.h"
#include "Agent/Products/InstallRequest.h"
#include "Agent/Products/InstallerHandshaking.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool platform = [] {
        // Fixed machine facts: the run must not depend on the host.
        Agent::InstallPlatform facts;
        facts.isOnRemovableMedia = [](const std::string&) { return false; };
        facts.freeSpace = [](const std::string&) { return uint64_t(1) << 30; };
        facts.physicalMemory = [] { return uint64_t(1) << 32; };
        facts.cpuFrequency = [] { return uint64_t(2000000000); };
        facts.cpuCount = [] { return 2u; };
        facts.osVersion = [] { return Vexmoor::System::OSVersion{10, 6, 8, 0, 0, 0}; };
        Agent::SetInstallPlatform(facts);
        return true;
    }();
    (void)platform;
    ::Json::Element document;
    if (!::Json::Parse(std::string_view(reinterpret_cast<const char*>(data), size), document) ||
        !document.IsObject())
        return 0;
    const ::Json::Object& body = document.AsObject();

    const Agent::InstallRequest request = Agent::InstallRequest::Read(body);
    if (request.installDir.size() > 1023) __builtin_trap();

    Agent::InstallerHandshaking form;
    form.SetUid(request.uid.empty() ? "fuzz" : request.uid);
    form.ReadRequest(body);
    const ::Json::Object config = Agent::InstallerHandshaking::MergeIntoConfiguration(body, ::Json::Object());
    form.ReadRequest(config);
    ::Json::Object reply;
    form.WriteReply(reply);
    ::Json::Element back;
    if (!::Json::Parse(::Json::Write(::Json::Element(reply)), back) || !back.IsObject()) __builtin_trap();
    // Merging a body twice gives what merging it once gave.
    const ::Json::Object twice = Agent::InstallerHandshaking::MergeIntoConfiguration(body, config);
    if (twice.Size() != config.Size()) __builtin_trap();
    return 0;
}
