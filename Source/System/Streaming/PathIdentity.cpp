// The one identity of a streamed file: a number per canonical path (absolute,
// '/' separators, "." and ".." collapsed, letter case kept as the file system
// keeps it). Registry entries, streaming handles and the by-path questions all
// use it, so that a path names the same entry whichever way it reaches here.
#include <mutex>
#include <unordered_map>

#include "System/File/File.h"
#include "System/Streaming/Streaming.h"

namespace Vexmoor::Streaming {

namespace {

std::mutex g_lock;
// Both maps lead to the same numbers: the first by the text as given (the
// common case of a path asked for again), the second by its canonical form.
std::unordered_map<std::string, uint32_t> g_byText;
std::unordered_map<std::string, uint32_t> g_byCanonical;
uint32_t g_next = 1;

}  // namespace

std::string CanonicalStoragePath(const char* path) {
    if (!path || !*path) return {};
    char buffer[1024];
    if (!Vexmoor::File::MakeAbsolutePath(path, buffer, sizeof buffer, false)) return {};
    std::string text(buffer);
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

uint32_t GetPathIdentifier(const char* path) {
    if (!path || !*path) return 0;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        auto hit = g_byText.find(path);
        if (hit != g_byText.end()) return hit->second;
    }
    // Made absolute outside the lock: it asks the file stack for the working folder.
    const std::string canonical = CanonicalStoragePath(path);
    if (canonical.empty()) return 0;
    std::lock_guard<std::mutex> lock(g_lock);
    auto [it, added] = g_byCanonical.emplace(canonical, g_next);
    if (added) ++g_next;
    g_byText.emplace(path, it->second);
    return it->second;
}

void ClearPathIdentifiers() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_byText.clear();
    g_byCanonical.clear();
    g_next = 1;
}

}  // namespace Vexmoor::Streaming

namespace Vexmoor::Storage {

void ClearStorageMaps() {
    std::lock_guard<std::mutex> lock(Streaming::g_lock);
    Streaming::g_byText.clear();
    Streaming::g_byCanonical.clear();
}

}  // namespace Vexmoor::Storage
