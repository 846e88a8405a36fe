// What the launcher reads from whatever answers on the Agent's port: the status reply scanned as
// text for the values its check requires, every reply parsed as JSON, and every reply masked for
// the log (the mask keeps the text's length).
#include <cstddef>
#include <cstdint>
#include <string>

#include "Launcher/AgentClient/Transport.h"
#include "Shared/Json/Json.h"
#include "Shared/LocalAgent/AsyncStatusCheckImpl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);

    Agent::AgentInfo info;
    Agent::FindQuotedValue(text, "version", info.version, sizeof info.version);
    Agent::FindQuotedValue(text, "authorization", info.authorization, sizeof info.authorization);
    Agent::FindQuotedValue(text, "type", info.type, sizeof info.type);
    int32_t pid = 0;
    Agent::FindPidValue(text, &pid);

    Json::Element element;
    Kestrin::Transport::ParseJson(text, &element);

    const std::string masked = Kestrin::Transport::MaskAuthorization(text);
    if (masked.size() != text.size()) __builtin_trap();
    return 0;
}
