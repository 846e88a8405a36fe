// Streaming instructions come from the publisher's servers: the reader must take any text, keep
// nothing of a document it refuses and keep every server URL ending in "/".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Agent/Streaming/StreamingInstructions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InstructionData instructions;
    instructions.productCode = "WoWX";
    const bool ok =
        ParseInstructionDocument(std::string_view(reinterpret_cast<const char*>(data), size), &instructions);
    if (!ok && !instructions.servers.empty()) __builtin_trap();
    for (const auto& server : instructions.servers)
        if (server.url.empty() || server.url.back() != '/' || server.id.empty()) __builtin_trap();
    for (const auto& [key, digest] : instructions.priorityFileDigests)
        if (digest.size() != 32 || key.size() > 63) __builtin_trap();
    const auto range = instructions.PortRange();
    if (range.first > range.second) __builtin_trap();
    instructions.PickServerUrl();
    return 0;
}
