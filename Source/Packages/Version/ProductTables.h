// Product tables: for each product, the components the component registry looks for and where
// each may lie below the product's install folder; the product index that selects a table; the
// program code that names the product in the version post; and the scan for the newest build
// folder ("Versions/Base<number>") of the main game.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Packages/Version/ComponentBlueprint.h"

namespace Version {

// Which program's build of the package this process is. The Agent's build shifts every product
// index by one (index 0 is no product) and adds the launcher client (index 5).
enum class Build { Bootstrapper, Agent };
// Set once at start-up, before the registry is first used.
void SetBuild(Build build);
Build GetBuild();

// A product table appends newly created blueprints, one per component, to the list.
using ProductTable = void (*)(int32_t productIndex, ComponentBlueprints& out);

// The table of a product index; null for an index outside the build's table.
ProductTable GetProductTable(int32_t productIndex);
// The program code text of a product ("DRV", "T2", "M3", "CLNT", "None"); empty outside the table.
const char* GetProductProgramCode(int32_t productIndex);
// The main game's test product (index 2, or 3 in the Agent's build).
bool IsTestProduct(int32_t productIndex);

void EmptyTable(int32_t productIndex, ComponentBlueprints& out);
void OnlineGameTable(int32_t productIndex, ComponentBlueprints& out);
void MainGameTable(int32_t productIndex, ComponentBlueprints& out);
void ThirdGameTable(int32_t productIndex, ComponentBlueprints& out);
void ClientTable(int32_t productIndex, ComponentBlueprints& out);
// The launcher's table under the Agent's name: one blueprint per code of LauncherProgramCodes.
inline void AddLauncherBlueprints(int32_t productIndex, ComponentBlueprints& out) {
    ClientTable(productIndex, out);
}
// The launcher's program codes: "CLNT".
const std::vector<FourCC>& LauncherProgramCodes();

// The key of the main game's install folder: {machine-wide, "Tharvex II Retail", "InstallPath"},
// or the suffixed key path once a suffix has been set (applied once, on the next request).
const RegistryKey& GetMainGameKey();
// Stores "Tharvex II Retail\<suffix>" (at most 79 characters) as the override.
void SetMainGameKeySuffix(const char* suffix);
// The same, as the main game's patch rules name it: the alternative key of the main game.
inline void SetMainGameSubKey(const char* name) {
    SetMainGameKeySuffix(name);
}
// Forgets the suffix and puts the unsuffixed key back, as a new process has it: for test cases
// that run one after another in one process.
void ResetMainGameKeyForTesting();

// A filter on build folders: (absolute path of the build folder, context) -> keep it.
using BaseFolderFilter = bool (*)(const char* folder, const char* context);

// The newest build folder below the main game's install folder that passes the filter, as a
// path relative to the install folder ("Versions/Base23456"; "Test/Versions" is tried first for
// the test product). Folder names match "Base<digits>" without regard to case; the output is
// rebuilt from the number. Cleared and false when none passes.
bool FindLatestBaseFolder(int32_t productIndex, std::string* folder, BaseFolderFilter filter,
                          const char* context = nullptr);
// The newest build's "TX2.app" relative to the install folder; empty and false when none.
bool GetLatestGameAppPath(int32_t productIndex, std::string* path);

// Filters: something exists at "<folder>/TX2.app", "<folder>/patch.TX2Archive",
// "<folder>/patch-<locale>.TX2Archive".
bool HasGameApp(const char* folder, const char* context);
bool HasPatchArchive(const char* folder, const char* context);
bool HasLocalePatchArchive(const char* folder, const char* locale);

// True when the main-game key yields an install folder (the mod data itself is not tested).
bool IsCoreModInstalled();

// "Base" and at least one decimal digit, nothing else; letters compared without regard to case.
// The number must fit a signed 32-bit integer.
bool MatchBaseFolderName(const char* name, int32_t* number);

// The locale codes of the main game's components, in table order.
const std::vector<FourCC>& LocaleCodes();

}  // namespace Version
