// agent.db as found on disk: its text is loaded into the resource database (every record's
// resource type rebuilt from its body), and what a save would write of the result must load again.
// The Agent's logs go to the target's scratch folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Agent/Database/DatabaseFile.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "FuzzScratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = [] {
        Agent::SetLogFolder(Fuzz::Scratch("vexmoor-agentdb-fuzz").c_str());
        return true;
    }();
    (void)once;
    if (size > (1u << 16)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (Agent::LoadDatabaseText(text)) {
        const std::string saved = Agent::SerializeDatabase();
        Agent::ResourceDatabase::Instance().Clear();
        if (!Agent::LoadDatabaseText(saved)) __builtin_trap();
    }
    Agent::ResourceDatabase::Instance().Clear();
    return 0;
}
