// The process-wide relaunch flag: the flow sets it when a critical launcher update has completed,
// and the main routine reads it once its event loop has returned.
#pragma once

namespace Kestrin {

// The flag's address, made (false) on the first call and kept for the life of the process.
bool* GetRelaunchFlag();
// Stores the value and answers the flag's address.
bool* SetRelaunchFlag(bool value);

}  // namespace Kestrin
