/*
 * Walks the names of an archive or a folder, one per call. Opening climbs from a child archive to
 * its root, putting each prefix before the path, then picks a folder walker when there is no host
 * file, or a name-list walker in list or block order. Both name-list walkers share one Next, which
 * moves through the virtual Current, Advance and ToEnd. Init has to succeed before Next, because
 * it acquires the list or fills the queues that Next reads.
 */
#include "Packages/Pakvane/Enumerators.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Packages/Pakvane/ArchiveWrite.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "System/File/File.h"

namespace Vexmoor::Pakvane {
namespace {

// Folds ASCII letters only. A name shorter than the prefix fails at its terminator, so nothing
// behind it is read.
bool PrefixEqualNoCase(const char* name, const std::string& prefix) {
    for (size_t i = 0; i < prefix.size(); ++i) {
        unsigned char a = uint8_t(name[i]), b = uint8_t(prefix[i]);
        if (!a) return false;
        if (a >= 'A' && a <= 'Z') a += 32;
        if (b >= 'A' && b <= 'Z') b += 32;
        if (a != b) return false;
    }
    return true;
}

// Cuts the text to size - 1 characters and always terminates it; callers compare lengths
// themselves to detect a cut.
void CopyOut(char* buffer, uint32_t size, const char* text) {
    if (!buffer || size == 0) return;
    size_t n = std::min<size_t>(std::strlen(text), size - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
}

}  // namespace

// ---- Root ----

Enumerator::Enumerator(ArchiveRecord* archive, uint32_t flags, const char* subPath)
    : archive_(GetArchivePtr(archive->handle, true)), flags_(flags) {
    SetSubPath(subPath);
}

// Gives back the reference the constructor took through GetArchivePtr; it is null when that lookup
// failed.
Enumerator::~Enumerator() {
    if (archive_) SFileReleaseArchive(archive_);
}

bool Enumerator::Reset(const char*) {
    return false;
}

void Enumerator::SetSubPath(const char* subPath) {
    subPath_ = subPath ? std::string(subPath).substr(0, 1024) : std::string();
    for (char& c : subPath_)
        if (c == '/') c = '\\';
    if (!subPath_.empty() && subPath_.back() != '\\') subPath_ += '\\';
}

// ---- Name-list order ----

PKVEnumerator::PKVEnumerator(ArchiveRecord* archive, uint32_t flags, const char* subPath)
    : Enumerator(archive, flags, subPath) {
    SeedDirectories(subPath_);
}

// Runs before the base destructor, so the list is released while the archive reference is still
// held.
PKVEnumerator::~PKVEnumerator() {
    if (acquired_ && archive_) ReleaseNameList(archive_);
}

// Next reports a directory only below one already reported, so the filter's own folder, without
// its trailing separator, has to be in the set from the start. With no filter that is the empty
// string.
void PKVEnumerator::SeedDirectories(const std::string& subPath) {
    reported_.clear();
    reported_.insert(subPath.empty() ? std::string() : subPath.substr(0, subPath.size() - 1));
}

bool PKVEnumerator::Init() {
    if (!archive_) return false;
    std::lock_guard<std::recursive_mutex> lock(archive_->lock);
    complete_ = AcquireNameList(archive_);
    // Set even when the list is incomplete: the open then fails, and the destructor still has to
    // release the list.
    acquired_ = true;
    cursor_ = 0;
    return complete_;
}

bool PKVEnumerator::Current(NameListEntry* out) const {
    const auto& entries = archive_->nameList.entries;
    if (cursor_ >= entries.size()) return false;
    *out = entries[cursor_];
    return true;
}

void PKVEnumerator::Advance() {
    ++cursor_;
}

void PKVEnumerator::ToEnd() {
    cursor_ = archive_->nameList.entries.size();
}

void PKVEnumerator::Rewind() {
    cursor_ = 0;
}

// Normalizes the path as SetSubPath does, but only to seed the directory set. The filter itself is
// stored by SFileResetArchiveEnumerator once this has returned true.
bool PKVEnumerator::Reset(const char* subPath) {
    Rewind();
    std::string normal = subPath ? std::string(subPath).substr(0, 1024) : std::string();
    for (char& c : normal)
        if (c == '/') c = '\\';
    if (!normal.empty() && normal.back() != '\\') normal += '\\';
    SeedDirectories(normal);
    return true;
}

// One entry can take several calls: a directory is returned without advancing, so the same entry
// comes up again for its next deeper directory and finally for the file itself.
int PKVEnumerator::Next(char* buffer, uint32_t size) {
    const size_t sub = subPath_.size();
    NameListEntry e;
    while (Current(&e)) {
        if (e.blockIndex == -1 || (sub && (!e.name || !PrefixEqualNoCase(e.name, subPath_)))) {
            Advance();
            continue;
        }
        const std::string name = e.name;
        if (flags_ & SFILE_ENUM_DIRECTORIES) {
            // The shallowest directory of the name not reported yet: its
            // prefixes from the longest to the empty one, up to the first
            // that was reported.
            std::vector<std::string> prefixes;
            // For "a\b\c.txt" this collects "a\b" and "a", and the empty prefix follows below. A
            // separator at position 0 ends the loop, since p - 1 would wrap round and find it
            // again for ever.
            for (size_t p = name.rfind('\\'); p != std::string::npos;
                 p = p == 0 ? std::string::npos : name.rfind('\\', p - 1))
                prefixes.push_back(name.substr(0, p));
            if (!prefixes.empty()) prefixes.push_back(std::string());
            std::string remembered;
            bool have = false, found = false;
            // With only the empty prefix reported, "a\b\c.txt" passes "a\b", then "a", and stops
            // at the empty one, so "a" is returned. The next call stops at "a" and returns "a\b".
            for (const std::string& prefix : prefixes) {
                if (reported_.count(prefix)) {
                    found = true;
                    break;
                }
                remembered = prefix;
                have = true;
            }
            if (found && have) {
                reported_.insert(remembered);
                const std::string part = remembered.size() > sub ? remembered.substr(sub) : std::string();
                // The length without the filter has to stay below size to leave room for the
                // terminator. On failure the cursor goes to the end, so the enumeration cannot be
                // resumed with a larger buffer.
                if (remembered.size() - std::min(remembered.size(), sub) >= size) {
                    ToEnd();
                    return SFILE_ENUM_BUFFER_TOO_SMALL;
                }
                // The file lies at least as deep as this directory, so the whole entry can be
                // skipped.
                if (!(flags_ & SFILE_ENUM_RECURSIVE) && part.find('\\') != std::string::npos) {
                    Advance();
                    continue;
                }
                CopyOut(buffer, size, part.c_str());
                return SFILE_ENUM_DIRECTORY;
            }
        }
        if (!(flags_ & (SFILE_ENUM_FILES | SFILE_ENUM_DELETE_MARKERS))) {
            Advance();
            continue;
        }
        const std::string part = name.size() > sub ? name.substr(sub) : std::string();
        if (!(flags_ & SFILE_ENUM_RECURSIVE) && part.find('\\') != std::string::npos) {
            Advance();
            continue;
        }
        int result = SFILE_ENUM_FILE;
        int32_t block = -1;
        // The lookup serves only to spot delete markers; any other answer, a failed lookup
        // included, leaves the entry a file.
        if (GetFileBlockEntry(archive_->handle, name.c_str(), nullptr, LookupFlags(), nullptr, nullptr,
                              &block, nullptr, -1) == kFoundDeleted) {
            if (!(flags_ & SFILE_ENUM_DELETE_MARKERS)) {
                Advance();
                continue;
            }
            result = SFILE_ENUM_DELETE_MARKER;
        }
        if (buffer && size) CopyOut(buffer, size, part.c_str());
        // A name of 5 characters needs a size of 6. A shorter buffer has already received the cut
        // name, but the result reports the failure.
        if (buffer && size && part.size() < size) {
            Advance();
            return result;
        }
        ToEnd();
        return SFILE_ENUM_BUFFER_TOO_SMALL;
    }
    return complete_ ? SFILE_ENUM_END : SFILE_ENUM_END_INCOMPLETE;
}

// ---- Block order ----

bool PKVEnumeratorBlockOrder::Init() {
    if (!archive_) return false;
    std::lock_guard<std::recursive_mutex> lock(archive_->lock);
    complete_ = AcquireNameList(archive_);
    acquired_ = true;
    byBlock_.clear();
    // Only the name pointers are copied, so the list has to stay acquired for as long as byBlock_
    // is in use.
    for (const NameListEntry& e : archive_->nameList.entries)
        if (e.blockIndex != -1) byBlock_.push_back({e.blockIndex, e.name});
    // Stable, so names sharing a block index keep their list order.
    std::stable_sort(byBlock_.begin(), byBlock_.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    blockCursor_ = 0;
    return true;
}

bool PKVEnumeratorBlockOrder::Current(NameListEntry* out) const {
    if (blockCursor_ >= byBlock_.size()) return false;
    out->blockIndex = byBlock_[blockCursor_].first;
    out->name = byBlock_[blockCursor_].second;
    return true;
}

// ---- On disk ----

OnDiskEnumerator::OnDiskEnumerator(ArchiveRecord* archive, uint32_t flags, const char* path)
    : Enumerator(archive, flags, path) {
    root_ = subPath_;
    for (char& c : root_)
        if (c == '\\') c = '/';
    if (!root_.empty() && root_.back() != '/') root_ += '/';
}

// The path has to end in '/', because entry names are appended to it directly. Whether the listing
// worked is left in listed_, as a false return can also mean a folder without subfolders.
bool OnDiskEnumerator::AddDirectory(const std::string& path) {
    struct Context {
        OnDiskEnumerator* self;
        std::string directory;
        bool addedDirectory = false;
    } context{this, path};
    auto callback = [](const Vexmoor::File::DirEntry* entry) {
        auto* c = static_cast<Context*>(entry->context);
        std::string full = c->directory + entry->name;
        if (entry->isDirectory) {
            c->self->directories_.push_back(full);
            c->addedDirectory = true;
        } else {
            c->self->files_.push_back(full);
        }
        return true;
    };
    listed_ = Vexmoor::File::ProcessDirFast(path.c_str(), &context, callback, true);
    return listed_ && context.addedDirectory;
}

bool OnDiskEnumerator::Init() {
    if (root_.empty() || Vexmoor::File::Exists(root_.c_str()) != 2) return false;
    // A folder that cannot be listed fails the open.
    files_.clear();
    directories_.clear();
    // The result is ignored because a folder holding only files is valid; listed_ decides.
    AddDirectory(root_);
    return listed_;
}

// Writes the path relative to root_ with '\' separators. When it does not fit, both queues are
// emptied, so the following call reports the end.
bool OnDiskEnumerator::Copy(const std::string& full, char* buffer, uint32_t size) {
    if (full.size() - std::min(full.size(), root_.size()) >= size || !buffer) {
        files_.clear();
        directories_.clear();
        return false;
    }
    std::string part = full.substr(std::min(full.size(), root_.size()));
    for (char& c : part)
        if (c == '/') c = '\\';
    CopyOut(buffer, size, part.c_str());
    return true;
}

// Drains the files of the folders listed so far before taking the next directory. With the
// recursive flag that directory is listed first and then returned, so its files come out after it.
int OnDiskEnumerator::Next(char* buffer, uint32_t size) {
    for (;;) {
        while (!files_.empty()) {
            const std::string front = files_.front();
            if (flags_ & SFILE_ENUM_FILES) {
                if (!Copy(front, buffer, size)) return SFILE_ENUM_BUFFER_TOO_SMALL;
                files_.pop_front();
                return SFILE_ENUM_FILE;
            }
            files_.pop_front();
        }
        if (directories_.empty()) return SFILE_ENUM_END;
        const std::string front = directories_.front();
        bool added = false;
        if (flags_ & SFILE_ENUM_RECURSIVE) added = AddDirectory(front + "/");
        if ((flags_ & SFILE_ENUM_DIRECTORIES) && !Copy(front, buffer, size))
            return SFILE_ENUM_BUFFER_TOO_SMALL;
        // The listing may have appended to the queue; the front is still ours.
        directories_.pop_front();
        // Sorting the whole queue puts new subfolders ahead of later siblings: "r/a/x" comes
        // before a waiting "r/b".
        if (added) std::sort(directories_.begin(), directories_.end());
        if (flags_ & SFILE_ENUM_DIRECTORIES) return SFILE_ENUM_DIRECTORY;
    }
}

// ---- C interface ----

bool SFileOpenArchiveEnumerator(uint64_t handle, const char* subPath, uint32_t flags, Enumerator** out) {
    if (!out) return false;
    *out = nullptr;
    ArchiveRecord* a = GetArchivePtr(handle, true);
    if (!a) return false;
    char path[1024] = {};
    Vexmoor::File::MakePath(path, sizeof path, a->prefix.c_str(), subPath ? subPath : "");
    if (a->parent) {
        // Copied out before the release, after which the record may be gone.
        uint64_t parent = a->parentHandle;
        SFileReleaseArchive(a);
        return SFileOpenArchiveEnumerator(parent, path, flags, out);
    }
    // Checked after the climb, so a child archive's bad flags are reported once, by the root.
    if (!(flags & (SFILE_ENUM_FILES | SFILE_ENUM_DIRECTORIES))) {
        SFileReleaseArchive(a);
        ReportArchiveError(SFILE_ERROR_INVALID_PARAMETER,
                           "SFileOpenArchiveEnumerator- SFILE_ERROR_INVALID_PARAMETER");
        return false;
    }
    Enumerator* e = nullptr;
    if (!a->hostFile)
        e = new (std::nothrow) OnDiskEnumerator(a, flags, path);
    else if (flags & SFILE_ENUM_BLOCK_ORDER)
        e = new (std::nothrow) PKVEnumeratorBlockOrder(a, flags, path);
    else
        e = new (std::nothrow) PKVEnumerator(a, flags, path);
    // The enumerator took its own reference when it was constructed, so this one can go.
    SFileReleaseArchive(a);
    if (!e) return false;
    if (!e->Init()) {
        delete e;
        return false;
    }
    *out = e;
    return true;
}

int SFileArchiveEnumeratorNext(Enumerator* e, char* buffer, uint32_t size) {
    return e ? e->Next(buffer, size) : SFILE_ENUM_END;
}

bool SFileResetArchiveEnumerator(Enumerator* e, const char* subPath) {
    if (!e || !e->Reset(subPath)) return false;
    // Stored only after a successful reset, so a refused one, as for a folder on disk, leaves the
    // filter unchanged.
    e->SetSubPath(subPath);
    return true;
}

// Deleting null does nothing, so closing a null enumerator also succeeds.
bool SFileCloseArchiveEnumerator(Enumerator* e) {
    delete e;
    return true;
}

}  // namespace Vexmoor::Pakvane
