// The 43 text parameters through which an Agent task hands its settings to the
// installer before it starts, and the list of every value given to parameter
// 20 (the archives to use). Written by the task before the run, read while it
// runs; no lock.
#pragma once

#include <string>
#include <vector>

inline constexpr int kInstallerParameterCount = 43;
inline constexpr int kInstallerParameterArchives = 20;

// Stores a copy; parameter 20 also appends to the list. An index outside 0 to 42 is refused with a log line.
void SetInstallerParameter(const char* value, int index);
// The slot's text, empty (never null) when unset or outside 0 to 42; valid until the slot is next set or
// cleared.
const char* GetInstallerParameter(int index);
// The install folder the agent gave (parameter 30); empty when none.
const char* GetInstallPathParameter();
// Empties every slot and the parameter-20 list.
void ClearInstallerParameters();
const std::vector<std::string>& GetInstallerParameterList();
