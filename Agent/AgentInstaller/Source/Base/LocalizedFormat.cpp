/*
 * Picks the localised text for a size or a name and has FormatLocalized expand it.
 */
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"

namespace InstallerUtil {

std::string PrettySize(uint64_t bytes, bool dashForZero) {
    if (dashForZero && bytes == 0) return "--";
    // 2,500,000,000 bytes show as 2.5 here; 999,999,999 bytes still take the MB text, as 1000.0.
    if (bytes >= 1'000'000'000ull) return FormatLocalized("{%.1fGB}", double(bytes) / 1'000'000'000.0);
    return FormatLocalized("{%.1fMB}", double(bytes) / 1'000'000.0);
}

std::string PrettyName(const char* name) {
    const std::string key = "{Pretty_" + std::string(name ? name : "") + "}";
    return FormatLocalized(key.c_str());
}

}  // namespace InstallerUtil
