// Inode numbers: the process-wide number by which streaming storage knows a
// path. Different spellings of one file (case, separators, "." and "..")
// get the same number.

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>

#include "System/File/File.h"
#include "System/Module/GlobalUseWithMutex.h"

namespace Vexmoor::File {

namespace {

using PathMap = std::unordered_map<std::string, std::uint32_t>;

PathMap* g_byPath = nullptr;        // paths exactly as asked
PathMap* g_byNormalised = nullptr;  // absolute, lower case, no trailing slash
std::uint32_t g_nextNumber = 1;

void FreeInodeMaps() {
    delete g_byPath;
    delete g_byNormalised;
    g_byPath = nullptr;
    g_byNormalised = nullptr;
}

Vexmoor::Using::GlobalUseWithMutex gInodeModule("Vexmoor::Inode", &FreeInodeMaps, {"Vexmoor::Memory"});

}  // namespace

std::uint32_t GetInodeNumber(const char* path) {
    if (!path) return 0;
    std::lock_guard<Lock::RecursiveMutex> lock(gInodeModule.Mutex());
    if (!g_byPath) g_byPath = new PathMap;
    if (!g_byNormalised) g_byNormalised = new PathMap;
    auto exact = g_byPath->find(path);
    if (exact != g_byPath->end()) return exact->second;

    char converted[1025];
    PathToForwardSlashes(path, converted, sizeof converted);
    char absolute[1024];
    if (!MakeAbsolutePath(converted, absolute, sizeof absolute, false)) return 0;
    RemoveTrailingSeparator(absolute);
    for (char* c = absolute; *c; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));

    auto normalised = g_byNormalised->find(absolute);
    std::uint32_t number;
    if (normalised != g_byNormalised->end()) {
        number = normalised->second;
    } else {
        number = g_nextNumber++;
        g_byNormalised->emplace(absolute, number);
    }
    g_byPath->emplace(path, number);
    return number;
}

}  // namespace Vexmoor::File
