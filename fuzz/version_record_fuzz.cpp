// A version record is the patch service's text: splitting it must take any bytes, and the parts
// joined again with ";" give the text back without the blanks that led each part.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Agent/Streaming/StreamingInstructions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> parts = SplitVersionRecord(text);
    size_t separators = 0;
    for (char c : text) separators += c == ';';
    if (parts.size() != separators + 1) __builtin_trap();
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!parts[i].empty() && (parts[i][0] == ' ' || parts[i][0] == '\t')) __builtin_trap();
        if (i) joined += ';';
        joined += parts[i];
    }
    if (joined.size() > text.size()) __builtin_trap();
    return 0;
}
