// The installed-locale file of the main game's core data: 8-bit or UTF-16 text of any bytes. The
// locale is at most four characters, never holds a NUL and never reads as the retired "enSG".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Agent/ProductSpecific/TX2PatchRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto locale = TX2Patch::ParseProductLocale(bytes);
    if (!locale) return 0;
    if (locale->empty() || locale->size() > 4 || locale->find('\0') != std::string::npos || *locale == "enSG")
        __builtin_trap();
    return 0;
}
