// The Agent's options, parsed once from its command line at the start of initialisation.
#pragma once

#include <cstdint>

namespace Agent {

struct AgentOptions {
    bool allowGamePost = false;        // "--allowgamepost"
    bool allowExternalAccess = false;  // "--allowexternip"
    bool noHttpAuth = false;           // "--nohttpauth"
    bool testAgentAdmin = false;       // "--testagentadmin"
    char locale[32] = "enUS";          // "--locale="
    char databasePath[2048] = "";      // "--db_path="; empty: "agent.db" in the root folder
    int32_t port = 0;                  // "--port="; 0 lets the server pick
    int32_t parentPort = 0;            // "--adminport=", else "--betaport="
    bool adminMode = false;            // "--adminport=" gave a value above 0
    int32_t autoCloseDelay = 10;       // "--autoclosedelay=", seconds
};

// The process-wide record.
AgentOptions& GetAgentOptions();

// Fills the record from the process command line and logs every argument.
void ParseAgentCommandLine(AgentOptions* options);
// The same from an argument vector (program path first).
void ParseAgentArguments(AgentOptions* options, int count, const char* const* arguments);

}  // namespace Agent
