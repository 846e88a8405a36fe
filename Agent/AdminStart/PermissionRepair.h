// The permission repair of installed files: every entry that this process cannot read, write
// (and, for folders, enter) is fixed by the administrator commands, here first and through the
// administrator Agent when that fails.
#pragma once

#include <functional>

namespace Agent {

// True for names the repair skips.
using RepairNameFilter = std::function<bool(const char* name)>;

// Skips names whose extension is "DS_Store" or "log", or "lock" while streaming storage is
// active, in any letter case.
bool DefaultRepairNameFilter(const char* name);

// True when every entry is accessible or was repaired. Without mayElevate nothing is fixed: the
// first entry that is not accessible gives false. An empty filter means the default filter.
bool RepairPermissions(const char* path, bool recursive, const RepairNameFilter& filter = nullptr,
                       bool mayElevate = false);

// The folder tree with the default filter: checked only, or repaired where it must be.
bool CheckFolderTreePermissions(const char* folder, bool repair);
// The folder tree repaired with the default filter; false when the repair cannot be done.
bool RepairFolderPermissions(const char* path);

}  // namespace Agent
