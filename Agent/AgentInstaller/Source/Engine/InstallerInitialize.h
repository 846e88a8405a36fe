// The set-up of one installer run from a product code: the product rules, the
// bootstrap the installer's data comes from, the installer archive with the
// product's definition files, streaming storage when the data is streamed,
// the locale, the install folder and the system conditions. Runs on the
// calling thread before the install thread exists; what it makes lasts until
// the run's shutdown.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

// What the set-up keeps for the rest of the run (paths in install-script form).
struct InstallerRunPaths {
    std::string applicationFolder;  // the Agent's, at most 1024 bytes
    std::string bootstrapExecutable;
    std::string bootstrapFolder;  // trailing backslash
    bool startedStreaming = false;
    bool madeTemporaryFolder = false;
    bool turnedOnErrorInfo = false;  // the run switched the recording of error chains on
};
InstallerRunPaths& GetInstallerRunPaths();

// True when the engine is ready for the product; otherwise the reason has been reported.
bool InitializeInstaller(const std::string& productCode);

// The bootstrap executable and folder: the path when it exists (or a streaming source is given),
// else the Agent's own application folder.
void SetBootstrapPaths(const std::string& path);

// Starts streaming storage from "Installer.mfil" of the bootstrap folder; ok without a manifest.
InstallerStatus InitializeStreamingFromManifest();

// The room the installer's pages ask for ("UIRequiredSpace") on the temporary folder's volume: a
// volume with no more than that free fails with the missing bytes as detail.
InstallerStatus CheckUIRequiredSpace();

// Extracts the installer data's "InstallCD" folder of the name: the product's own tree, then the
// one of every product unless mode is 1; in each, the locale's folder and then the global one.
InstallerStatus RequestInstallCD(const char* name, int mode, uint32_t flags);

// For each installer archive template "{CD<n>}<file>" of the product rules: "CD<n>" of the archive
// symbols becomes the root of the mounted volume named by entry n of the rules' disc names that
// holds the file (the first such template of a disc decides). Discs not mounted stay unset.
class BaseProductSpecific;
class SymbolTable;
void SetDiscArchiveSymbols(const BaseProductSpecific& specifics, SymbolTable& symbols);

// The locale recorded by the previous install when the list offers it, else "".
std::string FindInstalledLocale(const std::string& list);
// The system's preferred locale code ("enUS" when unknown).
std::string GetSystemPreferredLocale();
// The preferred localisation name the system answers ("English", "French" ...); tests set one.
void SetPreferredLocalisationSource(std::function<std::string()> source);
// Puts the pieces of "{LocCodeList}" into the allowed names of this run.
void LoadLocaleCodeList();

// The best patch archive of a folder for a build (the Agent's Updates-folder scanner), empty when none.
using LocalPatchFinder = std::function<std::string(const std::string& folder, int32_t build)>;
void SetLocalPatchFinder(LocalPatchFinder finder);
