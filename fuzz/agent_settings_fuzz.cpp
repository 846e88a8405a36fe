// The Agent's settings document comes from the patch service: its reader must take any text
// without crashing and keep what it read before a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Agent/Settings/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Agent::Settings store;
    store.SetXml(std::string(reinterpret_cast<const char*>(data), size));
    Agent::Settings::GetInt(store, "ListenPortMin", 6881);
    return 0;
}
