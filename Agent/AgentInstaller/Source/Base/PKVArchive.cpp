/*
 * Wraps the archive library's handles and turns its failures into localised statuses. An archive
 * is opened from a path, from a file on disk or from a file inside another archive, and the handle
 * is stored only once the open has worked, so a failed open leaves the object closed and ready for
 * another try. The enumerator follows the same pattern for a walk over an archive's files, and it
 * remembers the archive just to name it in messages.
 */
#include "Agent/AgentInstaller/Source/Base/PKVArchive.h"

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Packages/Pakvane/PakvaneSettings.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "System/File/File.h"

using InstallerUtil::FormatLocalized;
using namespace Vexmoor::Pakvane;

namespace {
constexpr uint32_t kOpenFileOfArchive = 0x8000;
constexpr uint32_t kOpenDiskRead = 9;
}  // namespace

std::string PKVArchive::GetName() const {
    return InstallerUtil::GetArchiveDisplayName(archive_);
}

InstallerStatus PKVArchive::AlreadyOpen(const char* path) const {
    return InstallerStatus::Error(
        FormatLocalized("{File%sAlreadyOpenedAs%s} {ContactTechSupport} (PKVArchive::Open)",
                        InstallerUtil::ToPosixPath(path), GetName()));
}

// The last error is read before anything else, so that the file check below cannot replace it.
InstallerStatus PKVArchive::OpenFailed(const char* path) {
    const int error = SFileGetLastError();
    fileExists = Vexmoor::File::Exists(path) != 0;
    return InstallerStatus::Error(
        FormatLocalized("{Error%dOpening%s} {ContactTechSupport} (PKVArchive::Open)", error,
                        InstallerUtil::ToPosixPath(path)),
        {kCodeFileFailure, {}});
}

InstallerStatus PKVArchive::Open(const char* path, uint32_t priority, uint32_t flags) {
    // A null path becomes an empty one, so the library and the messages get a real text.
    if (!path) path = "";
    // A second open would overwrite the stored handle, and the first archive could then no longer
    // be closed.
    if (IsOpen()) return AlreadyOpen(path);
    uint64_t handle = 0;
    // Success needs both a true answer and a handle other than 0, because 0 means closed in this
    // class.
    if (!SFileOpenArchive(path, priority, flags | kOpenFileOfArchive, &handle) || !handle)
        return OpenFailed(path);
    archive_ = handle;
    return {};
}

InstallerStatus PKVArchive::OpenWithParameters(const char* path, uint32_t priority, uint32_t flags) {
    if (!path) path = "";
    if (IsOpen()) return AlreadyOpen(path);
    SFileHandle file = nullptr;
    // Stays 0 when either of the two steps below fails, so the one check after them covers both.
    uint64_t handle = 0;
    if (SFileOpenFile(0, path, kOpenDiskRead, &file)) {
        // The archive keeps its own reference to the file.
        SFileOpenArchiveFromFile(file, path, priority, flags, &handle);
        // The file is closed whether or not the archive opened; otherwise a failed open would
        // leave it behind.
        SFileCloseFile(file);
    }
    if (!handle) return OpenFailed(path);
    archive_ = handle;
    return {};
}

InstallerStatus PKVArchive::OpenPKVInPKV(const char* name, uint64_t parent, uint32_t priority) {
    if (!name) name = "";
    if (IsOpen())
        return InstallerStatus::Error(
            FormatLocalized("{File%sAlreadyOpenedAs%s} {ContactTechSupport} (PKVArchive::OpenPKVInPKV)",
                            InstallerUtil::ToPosixPath(name), GetName()),
            {kCodeGeneric, {}});
    // Names the outer archive and the file, as in "<outer> : Data\inner.pkv", for both failure
    // messages below.
    const std::string where = InstallerUtil::GetArchiveDisplayName(parent) + " : " + name;
    SFileHandle file = nullptr;
    // The first of two steps: the file is looked up in the parent. The second opens an archive on
    // it, and the message names the step that failed.
    if (SFileOpenFileEx(parent, name, nullptr, 0, &file, nullptr, -1) == 0 || !file)
        return InstallerStatus::Error(
            FormatLocalized(
                "{Error%dOpening%s} {ContactTechSupport} (PKVArchive::OpenPKVInPKV/SFileOpenFileEx)",
                SFileGetLastError(), where),
            {kCodeFileFailure, {}});
    uint64_t handle = 0;
    // The archive keeps its own reference to the file.
    const bool opened = SFileOpenArchiveFromFile(file, name, priority, 0, &handle) && handle;
    // The file handle is given back before the result is looked at, so both outcomes release it.
    SFileCloseFile(file);
    if (!opened) {
        fileExists = Vexmoor::File::Exists(name) != 0;
        return InstallerStatus::Error(
            FormatLocalized(
                "{Error%dOpening%s} {ContactTechSupport} (PKVArchive::OpenPKVInPKV/SFileOpenArchive)",
                SFileGetLastError(), where),
            {kCodeFileFailure, {}});
    }
    archive_ = handle;
    return {};
}

InstallerStatus PKVArchive::Close() {
    if (!archive_) return {};
    // The name is taken while the handle is still open; once it is dropped, GetName would give
    // "<any>".
    const std::string name = GetName();
    const bool closed = SFileCloseArchive(archive_);
    // Dropped even when the library reports a failure, so the destructor does not close the same
    // handle again.
    archive_ = 0;
    if (closed) return {};
    return InstallerStatus::Error(
        FormatLocalized("{Error%dClosing%s} {ContactTechSupport} (PKVArchive::Close/SFileCloseArchive)",
                        SFileGetLastError(), name),
        {kCodeFileFailure, {}});
}

InstallerStatus PKVEnumerator::Open(uint64_t archive, const char* subPath, uint32_t flags) {
    // One walk at a time: a second open is refused and the first goes on from where it was.
    if (enumerator_)
        return InstallerStatus::Error(FormatLocalized(
            "{File%sAlreadyOpenedAs%s} {ContactTechSupport} (PKVEnumerator::Open)",
            InstallerUtil::GetArchiveDisplayName(archive), InstallerUtil::GetArchiveDisplayName(archive_)));
    Enumerator* made = nullptr;
    if (!SFileOpenArchiveEnumerator(archive, subPath ? subPath : "", flags, &made) || !made)
        return InstallerStatus::Error(
            FormatLocalized("{ErrorReading%s} {ContactTechSupport} (PKVEnumerator::Open)",
                            InstallerUtil::GetArchiveDisplayName(archive)));
    enumerator_ = made;
    archive_ = archive;
    return {};
}

InstallerStatus PKVEnumerator::Enumerate(std::string& name, bool& marked) {
    // Both results are reset first, so the end of the walk and a failure leave an empty name. A
    // caller's loop must therefore look at the status to tell the two apart.
    name.clear();
    marked = false;
    char buffer[1024] = {};
    // Without an open walk the library is not called.
    const int answer = enumerator_ ? SFileArchiveEnumeratorNext(enumerator_, buffer, sizeof buffer) : -1;
    switch (answer) {
        case SFILE_ENUM_FILE:
        case SFILE_ENUM_DELETE_MARKER:
            name = buffer;
            marked = answer == SFILE_ENUM_DELETE_MARKER;
            return {};
        case SFILE_ENUM_END:
            return {};
        default:
            return InstallerStatus::Error(
                FormatLocalized("{Error%dReading%s} {ContactTechSupport} (PKVEnumerator::Enumerate)", answer,
                                InstallerUtil::GetArchiveDisplayName(archive_)));
    }
}

InstallerStatus PKVEnumerator::Enumerate(std::string& name) {
    bool marked = false;
    return Enumerate(name, marked);
}

// Ends the walk and leaves the archive open, since the enumerator does not own it. A second call
// finds no walk and changes nothing.
InstallerStatus PKVEnumerator::Close() {
    if (enumerator_) SFileCloseArchiveEnumerator(enumerator_);
    enumerator_ = nullptr;
    archive_ = 0;
    return {};
}
