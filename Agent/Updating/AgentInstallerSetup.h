// Connects the installer engine to the Agent at start-up: every product's
// rules, the Updates-folder scanner for streamed installs, and the engine
// behind the install task's RunInstaller.
#pragma once

namespace Agent {

// Idempotent; a test's stand-in engine registered before stays.
void InstallAgentInstaller();

}  // namespace Agent
