/*
 * Wraps one archive with its optional named views: opens or creates it, walks the names in it,
 * opens its files and maps byte ranges to pieces. Views and their priority have to be set before
 * Open, which fills the handle list in the order of the names. OpenNextEnumerator steps to the
 * next view and makes it current, and OpenFile follows, so a callback of ForEachName opens files
 * in the view being walked. The helper owns the archive, view and enumerator handles and releases
 * them in Close, which the destructor calls; file handles pass to the caller.
 */
#include "Agent/Patcher/ArchiveHelper.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>

#include "Agent/Log/AgentLog.h"
#include "Packages/Pakvane/SFilePatchQueries.h"
#include "System/File/File.h"
#include "System/String/String.h"

namespace Agent {

namespace P = Vexmoor::Pakvane;

namespace {

constexpr uint32_t kCreateModeOpenFlags = 0x1858;
constexpr uint32_t kOpenFlags = 0x9C48;
constexpr uint32_t kCreateFileFlags = 0x40F;
constexpr uint32_t kSparseOpenMode = 0xC0F;
constexpr uint32_t kEnumeratorFlags = 11;  // recursive, files and delete markers

}  // namespace

ArchiveHelper::ArchiveHelper(const std::string& path, int32_t priority, int32_t rank, bool sparse,
                             bool createMode, const char* prefix)
    : path_(path), priority_(priority), rank_(rank), createMode_(createMode), sparse_(sparse) {
    if (prefix && *prefix) {
        const size_t n = std::strlen(prefix);
        // One character past the prefix is dropped too: "/g/Data/a.pkv" with prefix "/g" gives
        // "Data/a.pkv", so the prefix comes without its closing slash.
        if (path_.size() > n && path_.compare(0, n, prefix) == 0) relativeName_ = path_.substr(n + 1);
    }
}

ArchiveHelper::~ArchiveHelper() {
    Close();
}

// Packs the piece numbers for a byte range, last in the high half and first in the low half, or
// gives -1 if no pieces are set or the range leaves them. With pieces 2 to 5 of 100 bytes, offset
// 150 and length 100 end at byte 249, so the pieces are 3 and 4 and the result is 0x400000003.
int64_t ArchiveHelper::GetPieceRange(uint64_t offset, uint64_t length) {
    const int64_t f = firstPiece_, l = lastPiece_, s = pieceSize_;
    if (s <= 0 || f < 0 || l < f) return -1;
    if (length > std::numeric_limits<uint64_t>::max() - offset) return -1;
    // The last byte of the range names its last piece; an empty range is its first piece alone.
    const uint64_t lastByte = length == 0 ? offset : offset + length - 1;
    const uint64_t maxPieces = uint64_t(std::numeric_limits<int32_t>::max());
    // Limits the quotients before the casts and additions below, so neither can overflow.
    if (offset / uint64_t(s) > maxPieces || lastByte / uint64_t(s) > maxPieces) return -1;
    const int64_t lo = int64_t(offset / uint64_t(s)) + f;
    const int64_t hi = int64_t(lastByte / uint64_t(s)) + f;
    if (lo < f || lo > l || hi < f || hi > l) return -1;
    // Both numbers are non-negative and within int32_t, so a valid result cannot be mistaken for
    // -1.
    return int64_t((uint64_t(uint32_t(hi)) << 32) | uint64_t(uint32_t(lo)));
}

// The index from NextViewName also fits viewHandles_, as Open adds handles in name order. The base
// archive answers when no view is current or the views were not opened.
uint64_t ArchiveHelper::CurrentViewHandle() const {
    if (currentView_ >= 0 && size_t(currentView_) < viewHandles_.size())
        return viewHandles_[size_t(currentView_)];
    return handle_;
}

// With a null out this only tests whether the file opens, and closes it again. Otherwise the
// caller must close the handle, and out is null after a failure.
bool ArchiveHelper::OpenFile(const char* name, uint32_t flags, P::SFileHandle* out) {
    if (out) *out = nullptr;
    const uint64_t archive = CurrentViewHandle();
    if (archive == 0 || !name) return false;
    P::SFileHandle file = nullptr;
    const int found = P::SFileOpenFileEx(archive, name, nullptr, flags, &file, nullptr, -1);
    if (found != 1) {
        if (file) P::SFileCloseFile(file);
        return false;
    }
    if (out)
        *out = file;
    else
        P::SFileCloseFile(file);
    return true;
}

P::ArchiveCreateParams ArchiveHelper::MakeCreateParams(int32_t priority) {
    P::ArchiveCreateParams params;
    params.priority = priority;
    params.fileFlags = kCreateFileFlags;
    // The library grows its name tables itself; the sector size is the patcher's 16384.
    params.createInfo.sectorSize = 16384;
    return params;
}

bool ArchiveHelper::OpenBase() {
    if (createMode_) {
        if (P::SFileOpenArchive(path_.c_str(), uint32_t(priority_), kCreateModeOpenFlags, &handle_))
            return true;
        handle_ = 0;
        // Whatever sits at the path is no archive we can use: it makes room for a new one.
        if (Vexmoor::File::Exists(path_.c_str()) != 0 && !Vexmoor::File::Delete(path_.c_str())) return false;
        std::vector<char> folder(std::max<size_t>(1024, path_.size() + 1), '\0');
        Vexmoor::File::SplitPath(path_.c_str(), folder.data(), int32_t(folder.size()), nullptr, 0);
        if (folder[0] != '\0' && !Vexmoor::File::IsDirectory(folder.data()) &&
            !Vexmoor::File::CreateDirectoryTree(folder.data(), true))
            return false;
        P::ArchiveCreateParams params = MakeCreateParams(priority_);
        if (P::SFileCreateArchive(path_.c_str(), &handle_, &params)) return true;
        handle_ = 0;
        return false;
    }
    if (sparse_) {
        // Prepares the archive file once (made when missing) before the library opens it.
        Vexmoor::File::Handle* file = nullptr;
        if (Vexmoor::File::Open(path_.c_str(), kSparseOpenMode, &file)) Vexmoor::File::Close(file);
    }
    if (!P::SFileOpenArchive(path_.c_str(), uint32_t(priority_), kOpenFlags, &handle_)) {
        handle_ = 0;
        return false;
    }
    return true;
}

// Views are opened only outside create mode; one that fails undoes everything, as Close releases
// the base and the views opened so far.
bool ArchiveHelper::Open(bool withViews) {
    bool ok = OpenBase();
    if (ok && !createMode_ && withViews) {
        for (const std::string& view : viewNames_) {
            const int32_t p =
                (!viewPriorityName_.empty() && viewPriorityName_ == view) ? viewPriority_ : priority_;
            uint64_t viewHandle = 0;
            if (!P::SFileOpenArchiveView(handle_, view.c_str(), uint32_t(p), &viewHandle)) {
                ok = false;
                break;
            }
            viewHandles_.push_back(viewHandle);
        }
    }
    if (!ok) {
        LogOut(kAgentErrorsLog, "Patch Application Initialization - Failed to open archive '%s'\n",
               path_.c_str());
        Close();
    }
    return ok;
}

// Enumerator, views, base: what was opened from the base handle goes before it. Handles are
// cleared, so a second call finds nothing to release, such as the destructor's after an explicit
// close.
void ArchiveHelper::Close() {
    CloseEnumerator();
    for (uint64_t view : viewHandles_) P::SFileCloseArchive(view);
    viewHandles_.clear();
    if (handle_ != 0) {
        P::SFileCloseArchive(handle_);
        handle_ = 0;
    }
}

void ArchiveHelper::CloseNoFlush() {
    // The enumerator is forgotten, not destroyed: the base archive goes without its write-back.
    enumerator_ = nullptr;
    for (uint64_t view : viewHandles_) P::SFileCloseArchive(view);
    viewHandles_.clear();
    if (handle_ != 0) P::SFileCloseArchiveNoFlush(handle_);
    handle_ = 0;
}

void ArchiveHelper::SetViewPriority(const std::string& name, int32_t priority) {
    viewPriorityName_ = name;
    viewPriority_ = priority;
}

// With views, gives each name once; without, gives one empty name that stands for the whole
// archive, then false.
bool ArchiveHelper::NextViewName(std::string* out) {
    if (!viewNames_.empty()) {
        if (viewCursor_ >= viewNames_.size()) return false;
        currentView_ = int64_t(viewCursor_);
        if (out) *out = viewNames_[viewCursor_];
        ++viewCursor_;
        return true;
    }
    if (wholeArchiveWalked_) return false;
    wholeArchiveWalked_ = true;
    currentView_ = -1;
    if (out) out->clear();
    return true;
}

// Null means either that nothing is left to walk or that opening failed; enumeratorOpenFailed_
// tells them apart. A view that failed is not tried again by the next call, since the cursor has
// moved on.
P::Enumerator* ArchiveHelper::OpenNextEnumerator() {
    CloseEnumerator();
    enumeratorOpenFailed_ = false;
    std::string view;
    if (handle_ == 0 || !NextViewName(&view)) return nullptr;
    std::printf("Opening Enumerator for Archive/View %s#%s\n", path_.c_str(), view.c_str());
    std::fflush(stdout);
    P::Enumerator* enumerator = nullptr;
    if (!P::SFileOpenArchiveEnumerator(handle_, view.c_str(), kEnumeratorFlags, &enumerator)) {
        // An archive file's enumerator fails only when its names cannot all be listed.
        enumeratorOpenFailed_ = true;
        return nullptr;
    }
    enumerator_ = enumerator;
    return enumerator_;
}

void ArchiveHelper::CloseEnumerator() {
    if (enumerator_) P::SFileCloseArchiveEnumerator(enumerator_);
    enumerator_ = nullptr;
}

void ArchiveHelper::SetPieceRange(int32_t first, int32_t last, int32_t pieceSize) {
    firstPiece_ = first;
    lastPiece_ = last;
    pieceSize_ = pieceSize;
}

void ArchiveHelper::AddView(const std::string& name) {
    for (const std::string& listed : viewNames_)
        if (listed == name) return;
    viewNames_.push_back(name);
    // A new name restarts the walk from the first view; a repeated one returns before this.
    viewCursor_ = 0;
}

bool ArchiveHelper::IsPatchArchive() const {
    return handle_ != 0 && P::SFileIsPatchArchive(handle_);
}

bool ArchiveHelper::IsOwnMd5List(const char* name) const {
    if (!name) return false;
    std::string lower = name;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = lower.find("-md5.lst");
    if (at == std::string::npos) return false;
    // "Base-MD5.lst" gives "Base.pkv", which matches an archive at "/d/base.pkv" because case is
    // ignored.
    const std::string own = std::string(name, at) + ".pkv";
    const size_t slash = path_.find_last_of("/\\");
    const std::string fileName = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    return Vexmoor::String::EqualsNoCase(own.c_str(), fileName.c_str());
}

// Walks one view per call, so several views take several calls. A callback that returns false ends
// the walk, and a null one skips its kind. The enumerator stays open afterwards; a callback must
// not close it or start the next one, as the loop still uses it.
void ArchiveHelper::ForEachName(NameCallback onFile, NameCallback onDeleted, void* context) {
    P::Enumerator* enumerator = OpenNextEnumerator();
    if (!enumerator) return;
    char name[1024];
    for (;;) {
        const int kind = P::SFileArchiveEnumeratorNext(enumerator, name, sizeof name);
        if (kind == P::SFILE_ENUM_FILE) {
            if (onFile && !onFile(this, name, context)) break;
        } else if (kind == P::SFILE_ENUM_DELETE_MARKER) {
            if (onDeleted && !onDeleted(this, name, context)) break;
        } else {
            break;
        }
    }
}

AutocloseFile::~AutocloseFile() {
    if (handle_) Vexmoor::Pakvane::SFileCloseFile(handle_);
}

}  // namespace Agent
