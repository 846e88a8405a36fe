// Escaped value lines of preference files: decoding any line must not fail, and encoding the result
// must decode back to it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "System/Prefs/Registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Vexmoor::Registry;
    const std::string decoded = DecodeValue(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string line = EncodeValue(decoded.data(), decoded.size());
    if (line.find('\n') != std::string::npos) __builtin_trap();
    if (DecodeValue(line) != decoded) __builtin_trap();
    return 0;
}
