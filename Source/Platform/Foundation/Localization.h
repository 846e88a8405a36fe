// The user's language preferences and a bundle's localised strings, as the
// locale settings and the bundle's Info.plist give them.
#pragma once

#include <string>
#include <vector>

namespace Vexmoor::Platform::Foundation {

// Reads one environment variable; null when unset.
using EnvironmentReader = const char* (*)(const char* name);

// The user's preferred languages, most preferred first: the elements of LANGUAGE's list, then
// LC_ALL, LC_MESSAGES and LANG, each cut at its codeset or modifier ("de_DE.UTF-8" gives
// "de_DE"); empty values, "C" and "POSIX" are skipped. Null reads the process environment.
std::vector<std::string> GetPreferredLanguages(EnvironmentReader environment = nullptr);

// The entry of `available` the preferences pick: for each preference in turn, an entry spelled as
// the preference (case ignored), else the first entry of the preference's language ("German" for
// "de_DE", "Portugese" for "pt_BR"); none fits: the first entry. Empty for an empty list.
std::string PreferredLocalization(const std::vector<std::string>& available,
                                  const std::vector<std::string>& preferences);

// The two-letter language of a localisation name ("German" and "de_DE" give "de"); empty when unknown.
std::string LocalizationLanguage(const std::string& name);

// The string value of `key` in "<bundle>/Contents/Info.plist"; `fallback` when the file, the key
// or a string value is missing.
std::string GetBundleString(const std::string& bundlePath, const std::string& key,
                            const std::string& fallback);

}  // namespace Vexmoor::Platform::Foundation
