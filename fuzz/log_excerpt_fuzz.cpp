// The issue reporter's log excerpt reader over arbitrary log text: the input is the log file, read
// with a filter and a process id and without either, then cut to a small excerpt.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzScratch.h"
#include "Reporters/VexmoorError/Report/LogExcerpt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string& scratch = Fuzz::Scratch("vexmoor-log-excerpt-fuzz");
    if (scratch.empty()) return 0;
    const std::string path = scratch + "/system.log";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    const time_t now = 1790000000;  // mid-2026
    const std::string filtered = GetSystemLogData(path, 1800, "vexmoor", 42, 4096, now);
    const std::string all = GetSystemLogData(path, 1800, nullptr, 0, 4096, now);
    if (ExcerptTail(all, 100).size() > 100) __builtin_trap();
    if (filtered.find('\0') != std::string::npos || all.find('\0') != std::string::npos) __builtin_trap();
    return 0;
}
