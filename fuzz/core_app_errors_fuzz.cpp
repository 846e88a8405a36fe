// Fuzzes the reader of "AppErrors.txt" lines on arbitrary bytes: the first input line is the key,
// the rest the resource. A value found is never empty, never holds a line break or the comment
// mark, and appears in the resource right after the key (in any letter case) and "=".
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Core/Basics/Text/CString.h"
#include "Core/Os/OsText.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Input input(data, size);
    std::string key = input.TakeLine();
    key = key.substr(0, key.find('\0'));
    const std::string resource(input.Rest());
    CString value;
    const uint32_t result =
        OsFindResourceValue(TextRange::Of(resource.data(), resource.size()), value, key.c_str());
    if (result != 0) {
        if (result != 0x2001000D || value.Length() != 0) std::abort();
        return 0;
    }
    const std::string found(value.Text(), value.Length());
    if (found.empty() || found.find_first_of("\r\n") != std::string::npos ||
        found.find(" //") != std::string::npos)
        std::abort();
    const std::string lineStart = "=" + found;
    bool seen = false;
    for (size_t at = resource.find(lineStart); at != std::string::npos && !seen;
         at = resource.find(lineStart, at + 1))
        seen =
            at >= key.size() && strncasecmp(resource.data() + at - key.size(), key.c_str(), key.size()) == 0;
    if (!seen) std::abort();
    return 0;
}
