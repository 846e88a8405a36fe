// The Agent's process level: the loop thread "Main Agent Loop" that initialises the service,
// polls its events every 100 ms and shuts it down; the reaction to signals; the forced stop.
#pragma once

#include <cstdint>
#include <string>

namespace Agent {

// The program: signals, the loop thread, and the wait for it. Returns the process exit status.
int RunAgentApplication();

// Raises the soft stack limit to the hard limit; a failure is logged and start goes on.
void RaiseStackLimit();
// 0 after a normal stop, -1 when start-up failed.
int32_t RunAgentMainLoop();
bool InitializeAgent();
bool BuildResourceTree();
void ShutdownAgent();
// The exit request's restart arguments, then the Agent's own arguments after the program path.
std::string BuildRelaunchArguments();
std::string BuildRelaunchArguments(const std::string& restartArguments, int count,
                                   const char* const* arguments);
// How long a stop may take, from its request to the loop's end, whoever asked for it (a signal, a
// client, the auto-close, a restart); past it the process ends with kStopOverrunExitCode.
inline constexpr uint32_t kStopBoundMs = 4500;
inline constexpr int kStopOverrunExitCode = 3;
// Cancels a pending restart, requests the stop and waits up to kStopBoundMs for the loop to end.
void ForceShutdown();
// The shut-down work of SIGHUP, SIGINT and SIGTERM (run on the signal thread, not in a handler).
void ShutdownHandler(int signalNumber);

}  // namespace Agent
