// Installer texts: templates of localisation keys in braces, expanded through
// the installer localisation table, then formatted with the arguments. The
// expanded template comes from installer data, so it is formatted by the
// checked formatter: conversions that do not match an argument stay text.
#pragma once

#include <cstdint>
#include <string>

#include "Agent/AgentInstaller/Source/Base/CheckedFormat.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"

namespace InstallerUtil {

template <class... Args>
std::string FormatLocalized(const char* templateText, const Args&... arguments) {
    const std::string expanded = GetInstallerLocalization().Expand(templateText);
    return CheckedFormat(expanded, {FormatArg(arguments)...});
}

// "--" for 0 with the dash flag; else the localised "{%.1fGB}" (from 10^9
// bytes) or "{%.1fMB}" text with the size in decimal units.
std::string PrettySize(uint64_t bytes, bool dashForZero);
// The localised "{Pretty_<name>}" text: the display name of an archive or path part.
std::string PrettyName(const char* name);
// The display name of a locale code (its "{Pretty_<code>}" text).
inline std::string GetPrettyLocaleName(const char* code) {
    return PrettyName(code);
}

}  // namespace InstallerUtil
