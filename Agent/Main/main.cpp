// The Agent program.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Agent/Log/AgentLog.h"
#include "Agent/Process/AgentProcess.h"
#include "Agent/Util/Identity.h"
#include "Packages/Pakvane/PkvRepair.h"
#include "System/Time/Clock.h"

int main() {
    // Relative log names resolve in the folder that holds the Agent's bundle.
    Agent::SetLogFolder(Agent::GetAgentBundleDirectory().c_str());
    Agent::RaiseStackLimit();
    // A repair that an incomplete patch chain stops names the archive as well.
    Vexmoor::Pakvane::SFileSetLibraryBuild(Vexmoor::Pakvane::LibraryBuild::kAgent);
    // Every message is mirrored to standard output; keep lines whole when it is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Test runs only: the Agent's timers (auto-close and longer) run this many times faster.
    std::unique_ptr<Vexmoor::Time::ScaledClock> scaled;
    if (const char* scale = std::getenv("VEXMOOR_AGENT_TIME_SCALE")) {
        const double factor = std::atof(scale);
        if (factor > 0) {
            scaled = std::make_unique<Vexmoor::Time::ScaledClock>(factor);
            Vexmoor::Time::SetClockSource(scaled.get());
        }
    }
    const int status = Agent::RunAgentApplication();
    std::exit(status);
}
