// The launcher's settings line on arbitrary bytes: a line it takes has "expansion" in any case
// before its last '=' and something after it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Launcher/UI/StartupFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    int32_t expansion = 0;
    if (!Kestrin::ParseSettingsLine(line, &expansion)) return 0;
    std::string_view trimmed = line;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) trimmed.remove_suffix(1);
    const size_t equals = trimmed.rfind('=');
    if (equals != 9 || equals + 1 >= trimmed.size()) std::abort();
    return 0;
}
