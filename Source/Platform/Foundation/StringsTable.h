// Localised string tables: "<bundle>/Contents/Resources/<localisation>.lproj/<table>.strings", text
// files of `"key" = "value";` entries (C comments allowed, UTF-8 or UTF-16 with its byte-order
// mark), the localisation picked from the bundle's own by the user's language preferences.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace Vexmoor::Platform::Foundation {

using StringsTable = std::map<std::string, std::string>;

// Parses a table. A key is a quoted string or a bare word of letters, digits and "_$+/:.-"; a value
// likewise; `"key";` alone maps the key to itself. Escapes inside quotes: \n \t \r \\ \" \' \a \b
// \f \v, \Uxxxx (UTF-16 units, pairs joined) and up to three octal digits. A later entry replaces
// an earlier one. False, with the table empty, for text that does not follow the form.
bool ParseStringsTable(const void* data, size_t size, StringsTable* table);

// The names (without ".lproj") of the bundle's localisations, sorted.
std::vector<std::string> BundleLocalizations(const std::string& bundlePath);

// The localisation of the bundle the user's preferences pick (Localization.h); empty when it has none.
std::string PreferredBundleLocalization(const std::string& bundlePath);

// The language a program chose for itself (a reporter's -locale), empty when none: lookups try the
// bundle's localisation that fits it first, then the one the user's preferences pick.
void SetChosenLanguage(const std::string& language);
std::string GetChosenLanguage();

// The value of `key` in the table of that name in the chosen language's localisation, else in the
// preferred one; `fallback` when the bundle, the table or the key is missing or the table does not
// parse.
std::string LocalizedString(const std::string& bundlePath, const std::string& key,
                            const std::string& fallback, const std::string& table);

}  // namespace Vexmoor::Platform::Foundation
