// Connects the installer engine to the Agent at start-up: every product's
// rules, the Updates-folder scanner for streamed installs, and the engine
// behind the install task's RunInstaller.
#pragma once

namespace Agent {

class Settings;

// Idempotent; a test's stand-in engine registered before stays.
void InstallAgentInstaller();

// The key patch archives are checked against, from the store's local value of
// Settings::kArchiveSignatureKey, whose default is the built-in key (a downloaded settings document
// never sets it). A value that is no key leaves the built-in key, with a line in the error log.
void ApplyArchiveSignatureKeySetting(Settings& store);

}  // namespace Agent
