// The Core's OS layer for texts: the localisation of a locale code, the bundle's localised
// resources (read once per localisation and kept), their "key=value" lines, the message of a result
// code in "AppErrors.txt" and the text of a host status.
#pragma once

#include <cstdint>
#include <string>

class CString;
struct TextRange;

// The bundle's localisation for a four-character code ('esMX' gives "es-419"; unknown codes "en");
// 0 takes the first of the bundle's localisations in the user's order ("en" when it has none).
std::string OsGetLocalizationName(uint32_t localeCode);
// The bytes of "<bundle>/Contents/Resources/<localisation>.lproj/<name>", or null (logged) when the
// file cannot be read. What was read stays for the process.
const std::string* LoadLocalizedResource(const char* name, uint32_t localeCode);
// The value of the first line "<key>=<value>" (key in any case, value cut before " //", empty values
// passed over) of the resource: 0, or 0x2001000D when the resource or the line is missing.
uint32_t OsReadResourceValue(const char* name, CString& value, const char* key, uint32_t localeCode);
// The same rules over bytes at hand.
uint32_t OsFindResourceValue(TextRange data, CString& value, const char* key);
// The message of a Core code from "AppErrors.txt", looked up under its symbolic name.
uint32_t OsGetErrorText(CString& text, uint32_t code, uint32_t localeCode);
// "<status name> - <comment> - (<status in signed decimal>)".
void OsGetStatusText(CString& text, int32_t status);

// The bundle the resources come from; empty (the default) is the running program's bundle.
void OsSetResourceBundlePath(const std::string& bundlePath);
