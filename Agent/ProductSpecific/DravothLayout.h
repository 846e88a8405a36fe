// The online role-playing game's data layout: which expansions, locales, speech packs and
// cinematics an install folder holds, what a box-level product code requires, the conditions the
// game's install scripts test, the check of an existing installation against a package, and the
// filter of the scripts' box-level and locale datasets. Roots are install folders in the
// installer's form (back slashes); the archive tests of the expansions add a trailing back slash,
// every other test takes its root as it comes, so that root must end with one.
#pragma once

#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

namespace DRVLayout {

// The game's application bundle, which the validation messages name.
inline constexpr const char kApplicationName[] = "Dravoth Realms.app";

// ---- Archives (never fail: a missing root or locale gives false) ----
// "Data\expansion.PKV", else "Data\expansion1.PKV".
bool HasExpansion1Archive(const std::string& root);
// "Data\rimeward.PKV", else "Data\expansion2.PKV".
bool HasExpansion2Archive(const std::string& root);
bool HasExpansion3Archive(const std::string& root);
bool HasExpansion4Archive(const std::string& root);
// "Data\alternate.PKV"; false for an empty root without asking the file layer.
bool HasAlternateArchive(const std::string& root);
// "Data\<locale>\locale-<locale>.PKV".
bool HasLocaleArchive(const std::string& locale, const std::string& root);
// "expansion-speech-", else "expansion1-speech-<locale>.PKV" in the locale's folder.
bool HasExpansion1Speech(const std::string& locale, const std::string& root);
// "rimeward-locale-", else "expansion2-speech-<locale>.PKV".
bool HasExpansion2LocaleData(const std::string& locale, const std::string& root);
bool HasExpansion3Speech(const std::string& locale, const std::string& root);
bool HasExpansion4Speech(const std::string& locale, const std::string& root);

// ---- Cinematics, below "Data\<locale>\Interface\Cinematics\": every file of the set ----
bool HasClassicMoviesLowRes(const std::string& locale, const std::string& root);
bool HasClassicMoviesHighRes(const std::string& locale, const std::string& root);
bool HasClassicMovies(const std::string& locale, const std::string& root);
bool HasExpansion1MoviesLowRes(const std::string& locale, const std::string& root);
bool HasExpansion1MoviesHighRes(const std::string& locale, const std::string& root);
bool HasExpansion1Movies(const std::string& locale, const std::string& root);
bool HasExpansion2MoviesLowRes(const std::string& locale, const std::string& root);
bool HasExpansion2MoviesHighRes(const std::string& locale, const std::string& root);
bool HasExpansion2Movies1280(const std::string& locale, const std::string& root);
// Low-res with high-res, or low-res with 1280.
bool HasExpansion2Movies(const std::string& locale, const std::string& root);
bool HasPatchedExpansion2Movies(const std::string& locale, const std::string& root);
bool HasExpansion3Movies(const std::string& locale, const std::string& root);

// ---- Box levels and conditions ----
// Whether the installation at "{OriginalInstallPath}" holds what the box-level code stands for:
// "DRV"/"DRT" any installation, "CDM"/"CDX" the first expansion, "RMW" the second, "SNF" the
// third, "ASV" the fourth (exact codes); any other code, or no recorded installation, false.
bool HasHigherOrEqualBoxLevel(const std::string& code);
// Keeps "has-<locale>" in step with the locale's archives for the expansions the conditions say
// are installed; an empty root falls back to "{OriginalInstallPath}". With `mark`, sets
// "Install-<locale>" when the locale is allowed.
void RecordLocaleContent(const std::string& locale, const std::string& root, bool mark);
// Sets "Install-Classic" to "Install-Expansion4" and clears the levels above what is installed
// (with "MatchInstalledBoxLevelToUsersBoxLevel") or above the product code's level; `reset` first
// clears the "-Installed" conditions.
void SetBoxLevelInstallConditions(bool reset);
// Checks the installation a package changes against its "VersionGreaterThanOrEqual",
// "RequiredProductCode" and locale; errors are severity 3, code 100.
InstallerStatus ValidateExistingInstallation();
// The dataset filter: at most one box level and one locale (the first other than "None" counts),
// each needing its "Install-" condition ("common" needs none); every other name must be a set
// condition.
bool MatchesBoxLevelAndLocale(const std::vector<std::string>& names);

// ---- Shared helpers of the game's rules ----
// Up to four '.'-separated parts of at most 31 characters, each read with strtoul in base 0;
// missing parts are 0.
void ParseVersionParts(const std::string& text, int32_t (&parts)[4]);
// The file at the installer-form path is a file.
bool IsFileAt(const std::string& path);

}  // namespace DRVLayout
