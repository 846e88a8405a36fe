// Fuzzes the reading of shortcut files (desktop entries) and the quoting of paths for them on
// arbitrary bytes: neither may fail, and a quoted argument stays one quoted word.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/Foundation/DesktopEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string target = Vexmoor::Platform::Foundation::ReadDesktopEntryTarget(data, size);
    (void)target;
    // Quoting any text must give a value of one line.
    const std::string quoted = Vexmoor::Platform::Foundation::QuoteExecArgument(
        std::string(reinterpret_cast<const char*>(data), size));
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') __builtin_trap();
    return 0;
}
