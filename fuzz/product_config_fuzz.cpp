// A product's configuration document comes from the publisher's servers: its reader must take any
// text without crashing and keep only what it understood.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Agent/Products/ProductConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Agent::ProductConfig config;
    config.document.assign(reinterpret_cast<const char*>(data), size);
    config.Parse("T2");
    for (const auto& server : config.servers)
        if (server.url.empty() || server.url.back() != '/') __builtin_trap();
    for (size_t i = 1; i < config.thresholds.size(); ++i)
        if (config.thresholds[i - 1].speed < config.thresholds[i].speed) __builtin_trap();
    return 0;
}
