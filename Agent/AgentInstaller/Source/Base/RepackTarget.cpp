/*
 * Holds the parts of a repack target that do not depend on its kind: error answers for operations
 * a target may lack, a splitter for options texts, and a process-wide hook for emptying cached
 * archive information. A target that supports one of the operations overrides it; otherwise the
 * caller gets an error status naming the method.
 */
#include "Agent/AgentInstaller/Source/Base/RepackTarget.h"

#include <atomic>

namespace {
InstallerStatus NotSupported(const char* text) {
    return InstallerStatus::Error(text);
}

// Starts out null, which makes clearing a no-op until a function is installed.
std::atomic<void (*)()> g_archiveInfoClearer{nullptr};
}  // namespace

void RepackTarget::ClearArchiveInfoCache() {
    // The pointer is loaded once, so the null test and the call use the same value even if another
    // thread stores a new one in between.
    if (void (*clear)() = g_archiveInfoClearer.load()) clear();
}

// Replaces any earlier function; passing null removes it.
void RepackTarget::SetArchiveInfoCacheClearer(void (*clear)()) {
    g_archiveInfoClearer.store(clear);
}

InstallerStatus RepackTarget::OpenCompressor(uint32_t, uint32_t, FileHandle*) {
    return NotSupported("Current target is not an PKV archive. (RepackTarget::OpenCompressor)");
}

InstallerStatus RepackTarget::DoPKVCopy(PKVFile&, const std::string&) {
    return NotSupported("Current target is not an PKV archive. (RepackTarget::DoPKVCopy)");
}

InstallerStatus RepackTarget::GetPKVArchive(uint64_t*) {
    return NotSupported("Current target is not an PKV archive. (RepackTarget::GetPKVArchive)");
}

InstallerStatus RepackTarget::SetPKVVersion(int32_t) {
    return NotSupported("Current target is not a streamed PKV archive. (RepackTarget::SetPKVVersion)");
}

InstallerStatus RepackTarget::SetBitField() {
    return NotSupported("Current target does not support BitFields. (RepackTarget::SetBitField)");
}

// "a/1/b/2" gives (a,1) and (b,2). In "a/1/b" the unpaired "b" is dropped, and "a/1//2/c/3" stops
// at the empty name, leaving just (a,1). An empty text yields one empty field and so no pairs.
std::vector<std::pair<std::string, std::string>> RepackTarget::OptionPairs(const std::string& options) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t slash = options.find('/', start);
        fields.push_back(
            options.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t i = 0; i + 1 < fields.size(); i += 2) {
        if (fields[i].empty() || fields[i + 1].empty()) break;
        pairs.emplace_back(fields[i], fields[i + 1]);
    }
    return pairs;
}

const UninstallInfo& RepackTarget::Uninstall() const {
    // Static, so the returned reference stays valid after the call.
    static const UninstallInfo none;
    return uninstall_ ? *uninstall_ : none;
}
