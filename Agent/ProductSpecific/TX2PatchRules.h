// The main game's rules for patch runs: the names of its patch archives and notes, the languages
// its install holds, the tail of the generated patch script, the installed locale and the
// version messages. The game's patcher specifics answer through these; whatever they compute once
// they keep per run (per object), never per process, so that the long-running Agent asks every
// install folder afresh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

class LineWriter;

namespace TX2Patch {

// "base" (the data every locale shares), "orvl" (the online service's files), then the locale codes.
const std::vector<std::string>& KnownLanguages();

// The known languages whose data file is under the install folder (which ends with a separator):
// "Orvalis\Orvalis.PKV" for "orvl", "Mods\Core.TX2Mod\Base.TX2Data" for "base", else
// "Mods\Core.TX2Mod\<language>.TX2Data". None found is an
// error: severity 3, code 108, "{NoLanguagesInstalled} {ContactTechSupport} (SetLanguage)".
struct InstalledLanguages {
    std::vector<std::string> languages;
    InstallerStatus status;
};
InstalledLanguages FindInstalledLanguages(const std::string& installFolder);

// How many of the three campaigns' "Base.TX2Assets" files are under the folder.
int32_t CountInstalledExpansions(const std::string& folder);

// '*' becomes the four characters of the language, '$' the whole extra text; at most 511 characters.
std::string ExpandLanguagePattern(std::string_view pattern, std::string_view language,
                                  std::string_view extra);

// The patch archive of a build folder "Versions\Base<build>" ("Test\Versions" for the test
// patch types 1 and 2): "patch.TX2Archive" or "patch-<index+1>.TX2Archive" for the base data,
// "patch-<language>[-<index+1>].TX2Archive" for a locale; the service's "Orvalis-patch.PKV" in
// "Orvalis" (or "Test\Orvalis"). Empty when a build is needed and none is given.
std::string PatchArchiveName(bool isBase, int32_t index, const std::string& language,
                             const std::string& destinationBuild, int32_t patchType);
// "Support\patch-<language>.txt"; empty for the service ("orvl", any case).
std::string PatchNotesName(const std::string& language);
// Index 0 none, 1 to 3 "expansion<n>only.lst"; nullopt above 3.
std::optional<std::string> OptionalListName(int32_t index);
// "Mods/Core.TX2Mod/Base-OSX.PKV".
std::string BaseArchiveName();
// "tx2-partial-<n>.PKV".
std::string PartialArchiveName(int32_t n);

// The locale of "ProductLocale.txt": four characters of UTF-16 text after its byte-order mark,
// else its first four 8-bit characters; "enSG" reads as "enUS". Nullopt for an empty file.
std::optional<std::string> ParseProductLocale(std::string_view bytes);
// Reads the locale from the core base data of the game recorded under its registry key (absolute
// paths; the working folder is left alone) into `locale`, which keeps the caller's value when the
// data or the file cannot be read; then whether it equals the expected one.
bool MatchesProductLocale(const std::string& expected, std::string& locale);

// Writes the tail of the generated install script: the closing of the open archive elements, the
// start-menu passes and "</install>", then closes the writer. The base-version folder (ending with
// a separator) goes into its attribute XML-escaped, after the localisation symbols are expanded.
InstallerStatus WriteScriptEnd(LineWriter& writer, int32_t openArchives,
                               const std::string& baseVersionFolder);

// "{Tharvex IIExpectedVersion<index>.0.0.<build>}" expanded through the localisation table;
// severity 3, code 108.
InstallerStatus ExpectedVersionError(int32_t index);

// Makes the version components look the install folder up under "Tharvex II Retail\<name>" too.
void ApplySubNameRegistryKey(const char* name);

}  // namespace TX2Patch
