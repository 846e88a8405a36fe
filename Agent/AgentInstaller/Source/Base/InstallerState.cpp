/*
 * Tracks the archives an installation has open and the paths and targets of its current stage.
 * Archives sit on eight stacks, and a pop takes the top entry with the highest priority across
 * them, while reuse and patch archives have lists of their own. Searches read one combined list,
 * which is cached and rebuilt after a change that affects it. Closing always removes the entry
 * first, so a failed close cannot leave a used handle behind. Reset clears up after a stage, and
 * ResetAll builds on it for a whole run.
 */
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"

#include <strings.h>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/RepackTarget.h"
#include "Packages/Pakvane/PakvaneSettings.h"
#include "Packages/Pakvane/SFile.h"

using InstallerUtil::FormatLocalized;

InstallerState::~InstallerState() {
    // A derived state's close hook is gone by now; close through the library.
    for (auto& stack : stacks_)
        for (const ArchiveEntry& e : stack)
            if (e.handle) Vexmoor::Pakvane::SFileCloseArchive(e.handle);
    for (auto* list : {&reuseArchives_, &patchArchives_})
        for (const ArchiveEntry& e : *list)
            if (e.handle) Vexmoor::Pakvane::SFileCloseArchive(e.handle);
}

bool InstallerState::CloseArchiveHandle(uint64_t handle) {
    return Vexmoor::Pakvane::SFileCloseArchive(handle);
}

void InstallerState::PushArchive(int stack, uint64_t handle) {
    if (stack < 0 || stack >= kStackCount) return;
    std::lock_guard<std::recursive_mutex> guard(searchLock_);
    // The counter is read but not raised here, so pushes made without changing archivePriority
    // share one priority.
    stacks_[size_t(stack)].push_back({handle, archivePriority});
    // The cached list holds just one stack, so a push on another leaves it valid.
    if (stack == searchListStack_) MarkDirty();
}

void InstallerState::AddReuseArchive(uint64_t handle) {
    std::lock_guard<std::recursive_mutex> guard(searchLock_);
    reuseArchives_.push_back({handle, kReusePriority});
    MarkDirty();
}

void InstallerState::AddPatchArchive(uint64_t handle) {
    std::lock_guard<std::recursive_mutex> guard(searchLock_);
    patchArchives_.push_back({handle, kPatchPriority});
    MarkDirty();
}

// Compares only the top entries: with tops of 6000 on stack 0 and 6002 on stack 3, the result is
// 3.
int InstallerState::TopStackIndex() const {
    int best = -1;
    uint32_t bestPriority = 0;
    for (int i = 0; i < kStackCount; ++i) {
        const auto& stack = stacks_[size_t(i)];
        if (stack.empty()) continue;
        // Strictly greater only: a tie keeps the lower index.
        if (best < 0 || stack.back().priority > bestPriority) {
            best = i;
            bestPriority = stack.back().priority;
        }
    }
    return best;
}

// The pointer leads into the stack itself and holds only until that stack next changes.
const ArchiveEntry* InstallerState::TopArchive() const {
    const int index = TopStackIndex();
    return index < 0 ? nullptr : &stacks_[size_t(index)].back();
}

size_t InstallerState::StackSize(int stack) const {
    return stack < 0 || stack >= kStackCount ? 0 : stacks_[size_t(stack)].size();
}

InstallerStatus InstallerState::PopArchive() {
    std::lock_guard<std::recursive_mutex> guard(searchLock_);
    const int index = TopStackIndex();
    if (index < 0) return InstallerStatus::Error("Archive stack is unbalanced. (InstallerState::PopArchive)");
    const ArchiveEntry entry = stacks_[size_t(index)].back();
    // Removed before the close, so each call on a non-empty set of stacks shortens it by one even
    // when the close fails. Reset's loop counts on this.
    stacks_[size_t(index)].pop_back();
    if (index == searchListStack_) MarkDirty();
    if (!entry.handle) return {};
    // The name is read while the handle is still open, since the error text needs it after the
    // close.
    const std::string name = InstallerUtil::GetArchiveDisplayName(entry.handle);
    if (CloseArchiveHandle(entry.handle)) return {};
    return InstallerStatus::Error(
        FormatLocalized("{Error%dClosing%s} {ContactTechSupport} (InstallerState::PopArchive)",
                        Vexmoor::Pakvane::SFileGetLastError(), name));
}

// Works from the back of the list. With A, B and C in it and B failing to close, C is closed, B is
// dropped with an error, and A stays in the list.
InstallerStatus InstallerState::ClearList(std::vector<ArchiveEntry>& list, const char* step) {
    std::lock_guard<std::recursive_mutex> guard(searchLock_);
    InstallerStatus result;
    while (!list.empty()) {
        const ArchiveEntry entry = list.back();
        list.pop_back();
        MarkDirty();
        if (!entry.handle) continue;
        const std::string name = InstallerUtil::GetArchiveDisplayName(entry.handle);
        if (!CloseArchiveHandle(entry.handle)) {
            const std::string text = std::string("{Error%dClosing%s} {ContactTechSupport} (") + step + ")";
            result.MergeIfWorse(InstallerStatus::Error(
                FormatLocalized(text.c_str(), Vexmoor::Pakvane::SFileGetLastError(), name)));
            break;
        }
    }
    return result;
}

InstallerStatus InstallerState::ClearPatchArchives() {
    return ClearList(patchArchives_, "InstallerState::ClearPatchArchives");
}

InstallerStatus InstallerState::ClearReuseArchives() {
    return ClearList(reuseArchives_, "InstallerState::ClearReuseArchives");
}

void InstallerState::CloseReuseArchivesAt(const std::string& path) {
    std::lock_guard<std::recursive_mutex> guard(searchLock_);
    const std::string wanted = InstallerUtil::ToPosixPath(path);
    // Walks backwards so that erasing an entry does not shift those still to be visited.
    for (size_t i = reuseArchives_.size(); i-- > 0;) {
        const uint64_t handle = reuseArchives_[i].handle;
        char name[1024] = {};
        if (!handle || !Vexmoor::Pakvane::SFileGetArchiveName(handle, name, sizeof name)) continue;
        if (strcasecmp(InstallerUtil::ToPosixPath(name).c_str(), wanted.c_str()) != 0) continue;
        // The entry is dropped whether or not the close succeeds.
        CloseArchiveHandle(handle);
        reuseArchives_.erase(reuseArchives_.begin() + std::ptrdiff_t(i));
        MarkDirty();
    }
}

// Returns the cached list itself, so a later rebuild changes what the caller holds. Asking for
// stack 2 after stack 0 rebuilds it, and from then on pushes on stack 2 mark it stale, not those
// on stack 0.
const std::vector<ArchiveEntry>& InstallerState::GetSearchArchives(int stack) {
    std::lock_guard<std::recursive_mutex> guard(searchLock_);
    if (!searchListDirty_ && stack == searchListStack_) return searchList_;
    searchListStack_ = stack;
    searchList_.clear();
    searchList_.insert(searchList_.end(), reuseArchives_.begin(), reuseArchives_.end());
    searchList_.insert(searchList_.end(), patchArchives_.begin(), patchArchives_.end());
    // A stack number out of range still gives the reuse and patch archives.
    if (stack >= 0 && stack < kStackCount)
        searchList_.insert(searchList_.end(), stacks_[size_t(stack)].begin(), stacks_[size_t(stack)].end());
    searchListDirty_ = false;
    ++searchListBuilds_;
    return searchList_;
}

InstallerStatus InstallerState::CloseRepackTarget() {
    InstallerStatus result;
    if (RepackTarget* target = repackTarget_) {
        // Forgotten before the release because the target deletes itself, which would leave this
        // pointer dangling.
        repackTarget_ = nullptr;
        result.MergeIfWorse(target->ReleaseTarget());
    }
    return result;
}

void InstallerState::SetDisc(const std::string& title, const std::string& checkFile,
                             const std::string& name) {
    disc = {title, checkFile, name};
}

void InstallerState::SetPatchTarget(const char* path) {
    if (!path) {
        patchTargetPath_.clear();
        patchProcessName_.clear();
        return;
    }
    patchTargetPath_ = InstallerUtil::ToPosixPath(path);
    const size_t slash = patchTargetPath_.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = patchTargetPath_.find_last_of('.');
    // A dot counts only within the last path part. In "/Apps.v2/Tool" the dot is at 5 and the name
    // starts at 9, so the result is "/Apps.v2/Tool.patch".
    const bool hasExtension = dot != std::string::npos && dot >= nameStart;
    const std::string base = hasExtension ? patchTargetPath_.substr(0, dot) : patchTargetPath_;
    const std::string extension = hasExtension ? patchTargetPath_.substr(dot) : std::string();
    patchProcessName_ = base + ".patch" + extension;
}

void InstallerState::Reset() {
    size_t count = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(searchLock_);
        for (const auto& stack : stacks_) count += stack.size();
    }
    // The count is fixed beforehand and each pop removes one entry, so the loop ends even if
    // closes fail; their errors are not passed on.
    for (size_t i = 0; i < count; ++i) PopArchive();
    CloseRepackTarget();
    ClearDisc();
    sourcePath.clear();
    sourceSubPath.clear();
    basePath.clear();
    targetPath.clear();
    archivePriority = kFirstArchivePriority;
    currentPass = 0;
}

// Settings such as allowedNames, installLocales and jobSizeLimit are left alone and carry over to
// the next run.
void InstallerState::ResetAll() {
    Reset();
    installFolder.clear();
    productFolder.clear();
    uninstallEntries.clear();
    nonfatalDepth_ = 0;
    bytesWritten = 0;
    writeCacheBackupPath.clear();
    desktopShortcuts = 1;
    ClearReuseArchives();
    ClearPatchArchives();
    patchIndex_.Clear();
    // Where the locale came from belongs to the run's product; the next one decides it again.
    localeFromList = false;
}

bool InstallerState::IsAllowed(const std::string& name) const {
    if (allowedNames.empty()) return true;
    // The match is exact, including letter case.
    for (const std::string& allowed : allowedNames)
        if (allowed == name) return true;
    return false;
}

InstallerState& GetInstallerState() {
    // Never destroyed: at exit the archive library may already be gone, and the
    // process's end releases the archives anyway.
    static InstallerState* state = new InstallerState();
    return *state;
}
