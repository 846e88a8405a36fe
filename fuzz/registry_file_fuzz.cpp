// Preference files as found on disk: reading any file must not fail, and what a flush writes back
// must read and flush to the very same text.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "FuzzScratch.h"
#include "System/Prefs/Registry.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Vexmoor::Registry;
    const std::string root = Fuzz::Scratch("registry-fuzz");
    if (root.empty()) return 0;
    SetFolders(root + "/user", root + "/shared");
    const std::string path = root + "/user/com.vexmoor.F.prefs";
    mkdir((root + "/user").c_str(), 0700);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    int32_t value = 0;
    GetInt("F", "x", RootCurrentUser, &value);  // reads the file
    Flush();
    const std::string first = ReadAll(path);
    GetInt("F", "x", RootCurrentUser, &value);
    Flush();
    if (ReadAll(path) != first) __builtin_trap();
    return 0;
}
