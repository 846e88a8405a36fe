// The stub program: refuses to run beside the repair application, marks the game's data folders as
// packages, collects its command line (arguments and "tharvex:" links) and launches.
#pragma once

#include <cstdint>
#include <string>

namespace GameStub {

inline constexpr char kRepairBundleIdentifier[] = "com.vexmoor.tharvex2.repair";
inline constexpr uint16_t kHasBundleFlag = 0x2000;

// Sets the has-bundle Finder flag of "<game folder>/<name>/" unless it is set; failures are ignored.
void MarkDataFolder(const char* name);

// The command line of the process arguments: links given as arguments are link events, handled in
// order after the other arguments were joined.
std::string CollectCommandLine(int argc, const char* const* argv);

// The whole run; answers the exit status (0 or 1).
int StubMain(int argc, const char* const* argv);

}  // namespace GameStub
