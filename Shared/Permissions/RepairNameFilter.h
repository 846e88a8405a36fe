// The names a permission repair leaves alone: the folder-view files of the desktop, logs (which
// their writers keep open) and, while streaming storage runs, the lock files it holds.
#pragma once

namespace Permissions {

// True when the text after the last '.' of the name is "DS_Store" or "log", or "lock" while
// `streamingActive`, in any letter case. False for a null name and a name without a '.'.
bool IsRepairSkippedName(const char* name, bool streamingActive);

}  // namespace Permissions
