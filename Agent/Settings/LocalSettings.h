// The Agent's own settings file, "Agent.settings" in its root folder: "name=value" lines, written
// by whoever installs the Agent. It holds what a downloaded settings document may not choose,
// the key that patch archives are checked against, so it counts only when no one but the Agent's
// user or root could have written it.
#pragma once

#include <string>

namespace Agent {

class Settings;

inline constexpr const char* kLocalSettingsFileName = "Agent.settings";

// Stores the file's local-only settings (Settings::kArchiveSignatureKey) in the store. Blank lines
// and lines starting with "#" are skipped; spaces around names and values are dropped; other
// names are ignored. The file is read only when it is a regular file (not a link) owned by the
// process's user or root that neither group nor others may write, in a folder of which the same
// holds. True when it was read; false when it is missing, refused (the reason in `why`, and in
// the error log) or unreadable.
bool ReadLocalSettingsFile(const std::string& path, Settings& store, std::string* why = nullptr);

}  // namespace Agent
