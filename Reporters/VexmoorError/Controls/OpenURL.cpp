/*
 * Passes an address to the opener that was set, or to the system's when there is none.
 */
#include "Reporters/VexmoorError/Controls/OpenURL.h"

#include <mutex>

#include "System/SysInfo/SysInfo.h"

namespace {
std::mutex g_lock;
UrlOpener g_opener;
}  // namespace

void SetUrlOpener(UrlOpener opener) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_opener = std::move(opener);
}

bool OpenUrlWithWorkspace(const std::string& url) {
    UrlOpener opener;
    {
        // Only the copy is made under the lock, so an opener may itself call SetUrlOpener without
        // a deadlock.
        std::lock_guard<std::mutex> lock(g_lock);
        opener = g_opener;
    }
    if (opener) return opener(url);
    return Vexmoor::System::OpenURL(url.c_str());
}
