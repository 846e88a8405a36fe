// The process-wide relaunch flag: the flow sets it when a critical launcher update has completed,
// and the main routine reads it once its event loop has returned.
#pragma once

class QStringList;

namespace Kestrin {

// The flag's address, made (false) on the first call and kept for the life of the process.
bool* GetRelaunchFlag();
// Stores the value and answers the flag's address.
bool* SetRelaunchFlag(bool value);

// Starts the launcher at GetClientAppPath again, as a new instance, with exactly these arguments
// (as UTF-8). Logs "Relaunch <path>", and a start that failed; true when it started.
bool Relaunch(const QStringList& arguments);

}  // namespace Kestrin
