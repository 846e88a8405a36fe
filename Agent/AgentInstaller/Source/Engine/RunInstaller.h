// The one entry into the installer engine for the Agent's install task. The engine that loads
// the product definition and runs the installation registers itself here; the task sets the
// installer parameters first and follows the run through the installer messages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The installation form's product fields that the engine is given.
struct InstallerProductFields {
    std::string product;
    std::string patchUrl;
    std::string updatePrefix;
    std::vector<int64_t> installProgressInfo;
    double installProgressSpeed = 1.0;
};

// 0 the installation completed, 2 it was halted, 1 it failed or did not start.
using InstallerEngineEntry =
    std::function<int(const InstallerProductFields& fields, const std::vector<std::string>& languages)>;

// Installs the engine (an empty entry removes it).
void RegisterInstallerEngine(InstallerEngineEntry entry);
// Installs the engine only when none is registered (a test's stand-in stays).
void RegisterInstallerEngineIfNone(InstallerEngineEntry entry);

// Runs the registered engine on the calling thread. Without one it records error 2600 with the
// installer messages, logs "No installer engine is available" and answers 1.
int RunInstaller(const InstallerProductFields& fields, const std::vector<std::string>& languages);
