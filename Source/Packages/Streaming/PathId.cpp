#include "Packages/Streaming/PathId.h"

#include <mutex>
#include <unordered_map>

#include "System/File/File.h"

namespace Vexmoor::Streaming {

namespace {

std::mutex g_lock;
// Both maps lead to the same numbers: the first by the text as given (the
// common case of a path asked for again), the second by its canonical form.
std::unordered_map<std::string, std::uint32_t> g_byText;
std::unordered_map<std::string, std::uint32_t> g_byCanonical;
std::uint32_t g_next = 1;

}  // namespace

std::string CanonicalPath(const char* path) {
    if (!path || !*path) return {};
    char buffer[1024];
    if (!File::MakeAbsolutePath(path, buffer, sizeof buffer, false)) return {};
    std::string text(buffer);
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::uint32_t GetPathId(const char* path) {
    if (!path || !*path) return 0;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        auto hit = g_byText.find(path);
        if (hit != g_byText.end()) return hit->second;
    }
    // Made absolute outside the lock: it asks the file stack for the working folder.
    const std::string canonical = CanonicalPath(path);
    if (canonical.empty()) return 0;
    std::lock_guard<std::mutex> lock(g_lock);
    auto [it, added] = g_byCanonical.emplace(canonical, g_next);
    if (added) ++g_next;
    g_byText.emplace(path, it->second);
    return it->second;
}

void ClearPathIds() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_byText.clear();
    g_byCanonical.clear();
    g_next = 1;
}

}  // namespace Vexmoor::Streaming
