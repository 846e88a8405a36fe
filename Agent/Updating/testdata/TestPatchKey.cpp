// Test-only Agent build: the archive key of patch checks from the environment. With
// AGENT_TEST_PATCH_KEY set, that key text is stored as the Agent's local archive-key setting
// before the Agent starts, so the real patch engine checks the publisher stand-in's throwaway key.
#include <cstdlib>

#include "Agent/Settings/Settings.h"

namespace {

const bool g_registered = [] {
    if (const char* key = std::getenv("AGENT_TEST_PATCH_KEY"))
        Agent::Settings::GetString(Agent::Settings::Instance(), Agent::Settings::kArchiveSignatureKey, key);
    return true;
}();

}  // namespace
