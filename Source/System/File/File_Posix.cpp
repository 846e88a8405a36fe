// FileStack_Posix: every slot of the file-operation stack as POSIX calls.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "System/File/File.h"
#include "System/File/FilePathBuffer.h"
#include "System/Memory/Memory.h"

namespace Vexmoor::File {

namespace {

// The lock-on-open switch: process-wide, off until SetLockOnOpen raises it.
std::atomic<bool> LockOnOpen{false};
// CreateLockFile asks for the lock of its own open only, on its own thread,
// so that opens made by other threads meanwhile are not locked by it.
thread_local bool t_lockThisOpen = false;

// The epoch is shifted before scaling: a time equal to the offset becomes 0, one second earlier
// becomes -1000000000.
Timestamp FromUnixSeconds(std::int64_t seconds) {
    return (seconds - Time::kUnixEpochOffsetSeconds) * Time::kNanosecondsPerSecond;
}

// Division rounds toward zero, so a negative remainder needs one second less: -1 ns gives 0 with
// remainder -1 and becomes -1, while -1000000000 divides evenly and stays -1.
std::int64_t ToUnixSeconds(Timestamp time) {
    std::int64_t seconds = time / 1000000000LL;
    if (time % 1000000000LL < 0) --seconds;  // floor for times before 2000
    return seconds + Time::kUnixEpochOffsetSeconds;
}

// Gives the request its own buffer when the caller passed no record, so the slots can write
// through r->info without a null check. That answer lives only as long as the request.
FileInfo* RequestInfo(FileRequest* r) {
    if (!r->info) r->info = &r->infoBuffer;
    return r->info;
}

// Text for error messages: never null, so it can go straight into a %s.
const char* HandleName(const Handle* handle) {
    return handle && handle->name ? handle->name : "";
}

// Same test as IsClaimedHandle, but the handle itself must not be null here.
bool KeepsOwnSize(const Handle* handle) {
    return handle->extension && handle->extension->identifier != 0;
}

// Both times come from the modification time. The kind is fixed to a file because PosixOpen turns
// directories away before it fills a handle.
void FillFromStat(Handle* handle, const struct stat& st) {
    if (!KeepsOwnSize(handle)) {
        handle->info.size = static_cast<std::uint64_t>(st.st_size);
        handle->info.storedSize = static_cast<std::uint64_t>(st.st_size);
    }
    handle->info.otherTime = FromUnixSeconds(st.st_mtime);
    handle->info.lastWriteTime = FromUnixSeconds(st.st_mtime);
    handle->info.kind = KindFile;
}

bool RefreshHandleInfo(Handle* handle) {
    // A filled record is reused until a write, truncation or preallocation clears infoValid.
    // Handles opened with OpenWriteShared skip the cache, since others may change the file
    // meanwhile.
    if (handle->infoValid && !(handle->mode & OpenWriteShared)) return true;
    // Cleared before the fstat, so a failure cannot leave old values marked as valid.
    handle->infoValid = 0;
    struct stat st;
    if (::fstat(handle->descriptor, &st) != 0) {
        handle->info.kind = KindNone;
        return false;
    }
    FillFromStat(handle, st);
    handle->infoValid = 1;
    return true;
}

// stat follows links: a link to a folder counts as a folder and a dangling link as nothing.
// Whatever exists and is no directory, a device for example, counts as a file.
std::int32_t KindOfStat(const char* path) {
    struct stat st;
    if (::stat(path, &st) != 0) return KindNone;
    return S_ISDIR(st.st_mode) ? KindDirectory : KindFile;
}

bool IsRoot() {
    return ::geteuid() == 0;
}

// A path cut to the buffer would name another object: refuse it instead.
bool RefuseCut(const PathBuffer& path) {
    if (!path.truncated()) return false;
    SetLastError(ErrorBadArgument);
    return true;
}

// ---- slots ----------------------------------------------------------------

bool PosixAnswerFalse(LayerCell*, FileRequest*) {
    // Fills the three sparse-file slots. False is the plain answer "not supported", so no error
    // code is set.
    return false;
}

bool PosixReserved(LayerCell*, FileRequest*) {
    SetLastError(ErrorUnsupported);
    return false;
}

// This layer holds nothing that needs releasing.
bool PosixShutdown(LayerCell*, FileRequest*) {
    return true;
}

bool PosixSetWorkingDirectory(LayerCell*, FileRequest* r) {
    if (!r->path) {
        SetLastError(ErrorBadArgument);
        return false;
    }
    PathBuffer path(r->path);
    if (RefuseCut(path)) return false;
    // The working directory belongs to the whole process, so this moves every thread.
    return ::chdir(path.c_str()) == 0;
}

// Undoes what PosixOpen built: descriptor, record and block. An extension is not released here; it
// belongs to the layer that attached it.
bool PosixClose(LayerCell*, FileRequest* r) {
    Handle* handle = r->handle;
    if (!handle) {
        SetLastError(ErrorBadArgument);
        return false;
    }
    ::close(handle->descriptor);
    // The record was placed by hand into a block from Memory::Allocate, so it is destroyed by hand
    // and freed there. Its name lies in the same block and goes with it.
    handle->~Handle();
    Memory::Free(handle);
    // Keeps the request from carrying a pointer to freed memory back up the stack.
    r->handle = nullptr;
    return true;
}

bool PosixGetWorkingDirectory(LayerCell*, FileRequest* r) {
    if (!r->output || r->outputSize <= 0) {
        SetLastError(ErrorBadArgument);
        return false;
    }
    r->output[0] = '\0';
    if (::getcwd(r->output, static_cast<std::size_t>(r->outputSize))) return true;
    // A failed getcwd may leave anything in the buffer, so it is emptied once more.
    r->output[0] = '\0';
    return false;
}

// The return value only says whether the question could be asked. A missing path gives true with
// KindNone in the record.
bool PosixExists(LayerCell*, FileRequest* r) {
    FileInfo* info = RequestInfo(r);
    if (!r->path) {
        info->kind = KindNone;
        SetLastError(ErrorBadArgument);
        return false;
    }
    PathBuffer path(r->path, PathBuffer::kAllowLong);
    info->kind = KindOfStat(path.c_str());
    return true;
}

bool PosixFlush(LayerCell*, FileRequest* r) {
    if (!r->handle) return false;
    // When fsync fails for a reason other than a write-back error, the data alone is still tried
    // below.
    if (::fsync(r->handle->descriptor) == 0) return true;
    // A write-back error is reported once: the data-only sync after it would succeed and hide it.
    if (errno == EIO || errno == ENOSPC || errno == EDQUOT) return false;
    return ::fdatasync(r->handle->descriptor) == 0;
}

// Answers from the path when there is one, otherwise from the handle. By path the caller's record
// is filled; by handle r->info is pointed at the handle's own record, which is valid only until
// the handle is closed.
bool PosixGetFileInfo(LayerCell*, FileRequest* r) {
    if (r->path) {
        PathBuffer path(r->path);
        FileInfo* info = RequestInfo(r);
        if (RefuseCut(path)) {
            info->kind = KindNone;
            return false;
        }
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            info->kind = KindNone;
            SetLastError(ErrorBadArgument);
            return false;
        }
        const bool directory = S_ISDIR(st.st_mode);
        info->name = nullptr;
        // On disk the two sizes are the same; only a layer above can make them differ.
        info->size = info->storedSize = static_cast<std::uint64_t>(st.st_size);
        info->attributes = directory ? AttributeDirectory : AttributeFile;
        info->otherTime = info->lastWriteTime = FromUnixSeconds(st.st_mtime);
        info->kind = directory ? KindDirectory : KindFile;
        info->isRegular = S_ISREG(st.st_mode) ? 1 : 0;
        return true;
    }
    if (Handle* handle = r->handle) {
        RefreshHandleInfo(handle);
        r->info = &handle->info;
        if (!r->info->name) r->info->name = handle->name;
        // RefreshHandleInfo leaves infoValid at 0 when its fstat failed, so this reports that
        // failure.
        return handle->infoValid != 0;
    }
    SetLastError(ErrorBadArgument);
    return false;
}

// Accepts a path that does not exist yet by climbing to the nearest parent that does:
// "/data/new/file" tries "/data/new", then "/data", then "/". The result in bytes is left in
// r->offset.
bool PosixGetFreeSpace(LayerCell*, FileRequest* r) {
    if (!r->path || !r->path[0]) {
        SetLastError(ErrorBadArgument);
        return false;
    }
    PathBuffer path(r->path);
    if (RefuseCut(path)) return false;
    char* text = path.data();
    struct statvfs vfs;
    while (::statvfs(text, &vfs) != 0) {
        char* last = std::strrchr(text, '/');
        // A relative name with no separator left has no parent in the text to climb to.
        if (!last) {
            SetLastError(ErrorBadArgument);
            return false;
        }
        // The separator found is the root itself, so it is kept: "/data" becomes "/" and not an
        // empty string.
        if (last == text) {
            if (text[1] == '\0') {  // "/" itself failed
                SetLastError(ErrorBadArgument);
                return false;
            }
            last[1] = '\0';
        } else {
            *last = '\0';
        }
    }
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // give 4096000. The cast makes the product 64 bits wide.
    r->offset = static_cast<std::int64_t>(static_cast<std::uint64_t>(vfs.f_frsize) * vfs.f_bavail);
    return true;
}

bool PosixGetPosition(LayerCell*, FileRequest* r) {
    if (!r->handle) {
        SetLastError(ErrorBadArgument);
        return false;
    }
    // A move by 0 from the current place reads the position without changing it. Pipes and sockets
    // have none and fail here.
    const off_t position = ::lseek(r->handle->descriptor, 0, SEEK_CUR);
    if (position < 0) {
        SetLastError(ErrorBadArgument);
        return false;
    }
    r->offset = position;
    return true;
}

// Backslashes count too, because paths reach the root and absolute checks before
// PosixMakeAbsolutePath has turned them into '/'.
bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// The length goes to r->offset and the call itself always succeeds. "etc" gives 0, "/etc" gives 1
// and "/Volumes/Disk/x" gives 14, the whole "/Volumes/Disk/".
bool PosixGetRootLength(LayerCell*, FileRequest* r) {
    const char* p = r->path;
    r->offset = 0;
    if (!p || !IsSeparator(p[0])) return true;
    r->offset = 1;
    // p[8] is read only after seven letters matched, so it lies within the text, at worst on the
    // terminator.
    if (::strncasecmp(p + 1, "Volumes", 7) == 0 && IsSeparator(p[8])) {
        std::size_t i = 9;
        while (p[i] && !IsSeparator(p[i])) ++i;
        r->offset = static_cast<std::int64_t>(i + 1);  // up to and including the separator or terminator
    }
    return true;
}

bool PosixIsAbsolutePath(LayerCell*, FileRequest* r) {
    return r->path && IsSeparator(r->path[0]);
}

// Finds out by trying: the file is opened for writing and closed again. ModeWriteTest contains
// OpenExisting, so the test never creates a file. A refused open is taken as "locked", whatever
// refused it.
bool PosixIsFileWriteLocked(LayerCell*, FileRequest* r) {
    LayerCell below;
    // The test runs on the stack below the streaming layer. The reference taken here is given back
    // at the end on both outcomes.
    GetStackBelowStreaming(&below);
    bool locked = false;
    if (ExistsOnStack(&below, r->path) != KindFile) {
        SetLastError(ErrorBadArgument);
    } else {
        Handle* handle = nullptr;
        if (!OpenOnStack(&below, r->path, ModeWriteTest, &handle)) {
            locked = true;
        } else {
            CloseOnStack(&below, handle);
            SetLastError(ErrorBadArgument);
        }
    }
    ReleaseLayerRef(&below);
    return locked;
}

// Removes "." segments, "x/.." pairs and doubled separators (outside the
// leading ones) from an absolute or relative text that uses '/'.
std::string CollapseSegments(const std::string& text) {
    // A leading separator is set aside as prefix, so that it is not read as an empty first
    // segment.
    std::size_t start = (!text.empty() && text[0] == '/') ? 1 : 0;
    struct Segment {
        std::string name;
        bool separator;
    };
    std::string out;
    out.reserve(text.size());
    std::string prefix = text.substr(0, start);
    std::vector<Segment> kept;
    // Set by the first named segment. Empty segments before it are kept and later ones dropped:
    // "//srv//x" becomes "//srv/x".
    bool seenReal = false;
    std::size_t i = start;
    while (i < text.size()) {
        std::size_t slash = text.find('/', i);
        const bool separator = slash != std::string::npos;
        std::string name = text.substr(i, separator ? slash - i : std::string::npos);
        i = separator ? slash + 1 : text.size();
        // Only segments followed by a separator are collapsed, so a final "." or ".." stays:
        // "/a/./b/../c" becomes "/a/c", but "/a/.." is left as it is.
        if (separator && name == ".") continue;
        if (separator && name.empty()) {
            if (seenReal) continue;
            kept.push_back({name, true});
            continue;
        }
        if (separator && name == ".." && !kept.empty()) {
            const Segment& last = kept.back();
            // ".." removes only a real name before it. After another ".." or a leading separator
            // it is kept, so "../../x" and "/../x" stay unchanged.
            if (!last.name.empty() && last.name != ".." && last.separator) {
                kept.pop_back();
                continue;
            }
        }
        kept.push_back({name, separator});
        if (!name.empty()) seenReal = true;
    }
    out = prefix;
    for (const Segment& segment : kept) {
        out += segment.name;
        if (segment.separator) out += '/';
    }
    return out;
}

// Resolves the text one segment at a time, since realpath fails on a path whose end is missing.
// With /tmp/link leading to /data, "/tmp/link/new" becomes "/data/" and then "/data/new", even if
// "new" does not exist.
std::string ResolveLinksBySegment(const std::string& text, std::size_t limit) {
    std::string result;
    std::size_t i = 0;
    char resolved[PATH_MAX];
    while (i < text.size()) {
        std::size_t slash = text.find('/', i);
        std::size_t end = slash == std::string::npos ? text.size() : slash + 1;
        result.append(text, i, end - i);
        i = end;
        const bool trailing = !result.empty() && result.back() == '/';
        // A prefix that does not resolve is kept as text, and so is one too long for the caller's
        // buffer.
        if (result.size() < limit && ::realpath(result.c_str(), resolved)) {
            result = resolved;
            // realpath drops the final separator. Without it the next segment would be glued on,
            // giving "/datanew".
            if (trailing && (result.empty() || result.back() != '/')) result += '/';
        }
    }
    return result;
}

// Builds the text in a fixed order: working directory in front, backslashes turned, segments
// collapsed, links resolved if asked. In /home/u, "x/../y" becomes "/home/u/y". The file need not
// exist.
bool PosixMakeAbsolutePath(LayerCell*, FileRequest* r) {
    if (!r->output || r->outputSize <= 0) {
        SetLastError(ErrorBadArgument);
        return false;
    }
    // One byte of the output is kept for the terminator.
    const std::size_t limit = static_cast<std::size_t>(r->outputSize) - 1;
    std::string text;
    const char* path = r->path ? r->path : "";
    if (!IsAbsolutePath(path)) {
        std::string cwd(static_cast<std::size_t>(r->outputSize), '\0');
        if (GetWorkingDirectory(cwd.data(), r->outputSize)) {
            // The buffer was made as large as the output; this cuts it to the text getcwd wrote.
            cwd.resize(std::strlen(cwd.c_str()));
            text = cwd;
            if (text.empty() || text.back() != '/') text += '/';
        }
    }
    text += path;
    if (text.size() > limit) text.resize(limit);
    // Must come before the collapse, which knows only '/'.
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    text = CollapseSegments(text);
    // CollapseSegments keeps a final ".", so "/a/." is shortened to "/a/" here.
    if (text.size() > 2 && text.compare(text.size() - 2, 2, "/.") == 0) text.pop_back();
    if (r->resolveLinks) text = ResolveLinksBySegment(text, limit);
    // Resolved links can make the text longer again, so it is measured a second time before the
    // copy.
    if (text.size() > limit) text.resize(limit);
    std::memcpy(r->output, text.c_str(), text.size() + 1);
    return !text.empty();
}

// mkdir of one level. With exactMode the folder gets the create mode whatever
// the process umask is, without touching the umask other threads rely on.
bool MakeOneDirectory(const char* path, bool exactMode) {
    struct stat st;
    // An existing folder is a success and anything else under that name a failure. This lets the
    // recursive creation pass over the levels that are already there.
    if (::stat(path, &st) == 0) return S_ISDIR(st.st_mode);
    if (::mkdir(path, kDirectoryCreateMode) != 0) return false;
    // mkdir takes the umask out of the mode it is given; chmod does not.
    if (exactMode) ::chmod(path, kDirectoryCreateMode);
    // A folder made under sudo should belong to the user who ran it. The result is not used: the
    // folder exists either way.
    if (IsRoot()) GiveToLoginUser(path);
    return true;
}

bool PosixCreateDirectory(LayerCell*, FileRequest* r) {
    if (!r->path) {
        SetLastError(ErrorBadArgument);
        return false;
    }
    PathBuffer path(r->path);
    if (RefuseCut(path)) return false;
    const bool exact = r->clearUmask != 0;
    if (!r->recursive) return MakeOneDirectory(path.c_str(), exact);
    std::string text = path.c_str();
    // Makes one level at each separator and one at the end: "/a/b" tries "/", "/a/" and "/a/b". An
    // empty path makes nothing and still succeeds.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '/') continue;
        const std::size_t length = i < text.size() ? i + 1 : i;
        if (length == 0) continue;
        if (i == text.size() && i > 0 && text[i - 1] == '/') break;  // already done with its separator
        if (length >= kPathBufferSize) {
            SetLastError(ErrorBadArgument);
            return false;
        }
        // Levels made before the failing one stay on disk.
        if (!MakeOneDirectory(text.substr(0, length).c_str(), exact)) {
            SetLastError(ErrorBadArgument);
            return false;
        }
    }
    return true;
}

// Never replaces anything: an existing destination is refused first, because rename would
// overwrite a file without asking.
bool PosixMove(LayerCell*, FileRequest* r) {
    if (!r->path || !r->path2) {
        SetLastError(ErrorBadArgument);
        return false;
    }
    PathBuffer source(r->path);
    PathBuffer destination(r->path2);
    if (RefuseCut(source) || RefuseCut(destination)) return false;
    struct stat st;
    // lstat also sees a link whose target is missing, so such a link blocks the move as well.
    if (::lstat(destination.c_str(), &st) == 0) {
        SetLastError(ErrorBadArgument);
        return false;
    }
    if (::rename(source.c_str(), destination.c_str()) == 0) return true;
    // rename cannot cross file systems, so there the file is copied and the source deleted after a
    // successful copy. A folder fails in that case, as PosixOpen does not open one.
    if (errno == EXDEV) {
        if (Copy(source.c_str(), destination.c_str(), false)) {
            Delete(source.c_str());
            return true;
        }
        return false;  // the copy set its own error
    }
    SetLastError(ErrorBadArgument);
    return false;
}

// Goes through the public Open, ReadAt and Write instead of raw descriptors, so the layers of the
// stack take part in the copy.
bool PosixCopy(LayerCell*, FileRequest* r) {
    constexpr std::uint64_t kChunk = 10485760;
    if (!r->path || !r->path2) {
        SetLastError(ErrorBadArgument);
        return false;
    }
    PathBuffer sourcePath(r->path);
    PathBuffer destinationPath(r->path2);
    if (RefuseCut(sourcePath) || RefuseCut(destinationPath)) return false;
    Handle* source = nullptr;
    if (!Open(sourcePath.c_str(), ModeReadExisting, &source)) {
        SetLastError(ErrorNotFound);
        return false;
    }
    Handle* destination = nullptr;
    // ModeWriteCreate empties an existing file. ModeWriteNew adds OpenCreateNew, which makes the
    // open fail when the name is taken.
    if (!Open(destinationPath.c_str(), r->overwrite ? ModeWriteCreate : ModeWriteNew, &destination)) {
        Close(source);
        SetLastError(ErrorOpenFailed);
        return false;
    }
    // The size is read once, so bytes appended to the source during the copy are not taken along.
    const std::uint64_t size = GetFileInfoRef(source)->size;
    // At most 10485760 bytes per step: a file of 25000000 goes in two full chunks and one of
    // 4028480. An empty file needs no buffer and ends as an empty destination.
    const std::uint64_t bufferSize = size < kChunk ? size : kChunk;
    bool ok = true;
    if (bufferSize > 0) {
        char* buffer = static_cast<char*>(std::malloc(bufferSize));
        if (!buffer) {
            SetLastError(ErrorUnsupported);
            ok = false;
        }
        std::uint64_t offset = 0;
        while (ok && offset < size) {
            const std::uint64_t left = size - offset;
            std::uint32_t count = static_cast<std::uint32_t>(left < bufferSize ? left : bufferSize);
            // count goes in as the wanted number and comes back as the number read, which may be
            // smaller at the end of the file.
            if (!ReadAt(source, buffer, static_cast<std::int64_t>(offset), &count)) {
                ok = false;
                break;
            }
            if (count == 0) break;  // the source shrank: copy what it now holds
            if (!Write(destination, buffer, static_cast<std::int64_t>(offset), &count)) {
                ok = false;
                break;
            }
            offset += count;
        }
        std::free(buffer);
    }
    Close(source);
    Close(destination);
    // A half-written destination is removed, but only after both handles are closed.
    if (!ok) Delete(destinationPath.c_str());
    return ok;
}

// Turns the mode bits into open flags, then locks, truncates, positions and checks the descriptor,
// and last attaches it to a handle. Every failure after the open closes the descriptor before
// returning, so nothing leaks.
bool PosixOpen(LayerCell*, FileRequest* r) {
    const std::uint32_t mode = r->mode;
    if (!r->path) {
        SetLastError(ErrorBadArgument);
        return false;
    }
    PathBuffer path(r->path, PathBuffer::kAllowLong);

    int flags;
    const bool write = mode & (OpenWrite | OpenWriteShared);
    // Access follows from two pairs of bits: either read bit with either write bit gives O_RDWR. A
    // mode with none of the four is refused before the disk is touched.
    if (mode & (OpenRead | OpenReadShared)) {
        flags = write ? O_RDWR : O_RDONLY;
    } else if (write) {
        flags = O_WRONLY;
    } else {
        ReportError(ErrorBadArgument, LevelFile, "Posix Open - Bad file mode - %s", path.c_str());
        return false;
    }
    bool truncate = (mode & (OpenTruncate | OpenCreateAlways)) != 0;
    if (mode & OpenCreateNew) flags |= O_EXCL;
    // OpenCreateAlways wins over OpenExisting when both bits are set.
    if (!(mode & OpenExisting) || (mode & OpenCreateAlways)) flags |= O_CREAT;
    // Not inherited by child processes: a child must not keep a lock alive.
    flags |= O_CLOEXEC;

    // OpenReadShared opts a writer out of locking. ModeLockFile has OpenRead and OpenWrite without
    // it, so CreateLockFile does get its lock.
    const bool lock = (LockOnOpen.load(std::memory_order_relaxed) || t_lockThisOpen) && (mode & OpenWrite) &&
                      !(mode & OpenReadShared);
    // A locked open truncates only once it holds the lock, so that it never
    // empties a file another holder has locked.
    if (truncate && !lock) flags |= O_TRUNC;

    int fd;
    do {
        fd = ::open(path.c_str(), flags, kFileCreateMode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Saved at once, because the calls that follow may change errno.
        const int error = errno;
        SetLastSystemError(error);
        // A folder opened for writing fails here, one opened for reading only at the fstat below.
        // Both end as ErrorNotFound.
        if (error == EISDIR) {
            ReportError(ErrorNotFound, LevelFile, "Posix Read (%d) - File not found - %s", error,
                        path.c_str());
        } else {
            ReportError(ErrorOpenFailed, LevelFile, "Posix Open (%d) - %s", error, path.c_str());
        }
        return false;
    }
    if (lock) {
        // LOCK_NB refuses at once instead of waiting for the other holder. The lock belongs to
        // this open of the file and goes when its descriptor is closed.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ReportError(ErrorOpenFailed, LevelFile, "Posix Open");
            ::close(fd);
            return false;
        }
        if (truncate && ::ftruncate(fd, 0) != 0) {
            SetLastSystemError(errno);
            ReportError(ErrorOpenFailed, LevelFile, "Posix Open (%d) - %s", errno, path.c_str());
            ::close(fd);
            return false;
        }
    }
    // Moves to the end once, at open. O_APPEND is not used, so later seeks and writes at an offset
    // go where they are told.
    if (mode & OpenAppend) ::lseek(fd, 0, SEEK_END);

    struct stat st;
    const bool statOk = ::fstat(fd, &st) == 0;
    // Linux lets a folder be opened for reading, so it has to be turned away here.
    if (!statOk || S_ISDIR(st.st_mode)) {
        const int error = statOk ? EISDIR : errno;
        SetLastSystemError(error);
        ReportError(ErrorNotFound, LevelFile, "Posix Read (%d) - File not found - %s", error, path.c_str());
        ::close(fd);
        return false;
    }
    if (mode & OpenNoCache) ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    // The name disappears right away, while the data stays usable through the descriptor until it
    // is closed.
    if (mode & OpenDeleteOnClose) ::unlink(path.c_str());

    Handle* handle = r->handle;
    // A handle already in the request is reused and keeps its name and mode. Otherwise a new one
    // is allocated here and owned by the caller until Close.
    if (!handle) {
        const std::size_t length = std::strlen(path.c_str());
        // One block holds the record, the path and its terminator, so PosixClose frees both with
        // one call.
        void* block = Memory::Allocate(sizeof(Handle) + length + 1, Memory::kZeroFill);
        if (!block) {
            ::close(fd);
            SetLastError(ErrorUnsupported);
            return false;
        }
        handle = new (block) Handle;
        handle->name = reinterpret_cast<char*>(handle + 1);
        std::memcpy(handle->name, path.c_str(), length + 1);
        handle->mode = mode;
    }
    handle->descriptor = fd;
    handle->infoValid = 0;
    handle->info.name = handle->name;
    // A handle claimed by a layer above keeps its own sizes here; a new one has no extension and
    // takes them from the disk.
    FillFromStat(handle, st);
    handle->infoValid = 1;
    r->handle = handle;
    return true;
}

// Reads until r->count bytes are there. A negative offset reads at the file position and moves it;
// otherwise pread is used and the position stays. done says how many bytes the buffer already
// holds, and r->count ends as the number really read.
bool ReadLoop(FileRequest* r, std::int64_t offset, std::uint32_t done = 0) {
    Handle* handle = r->handle;
    // Nothing wanted is a success, even without a handle or a buffer.
    if (r->count == 0) return true;
    if (!handle || !r->buffer) {
        SetLastError(ErrorBadArgument);
        return false;
    }
    char* buffer = static_cast<char*>(r->buffer);
    const std::uint32_t wanted = r->count;
    if (offset >= 0) offset += done;
    while (done < wanted) {
        const ssize_t got = offset < 0 ? ::read(handle->descriptor, buffer + done, wanted - done)
                                       : ::pread(handle->descriptor, buffer + done, wanted - done, offset);
        if (got < 0) {
            // A signal arrived before any byte was read, so the same read is repeated.
            if (errno == EINTR) continue;
            const int error = errno;
            SetLastSystemError(error);
            ReportError(ErrorSystemBase + error, LevelFile, "Posix Read (%d) - %s", error,
                        HandleName(handle));
            r->count = done;
            return false;
        }
        // The end of the file is a success with a smaller count: 100 bytes wanted from a file of
        // 60 gives 60, true and ErrorEndOfFile. Callers must look at the count.
        if (got == 0) {
            const int error = 0;  // the end of the file is no system error
            SetLastSystemError(error);
            ReportError(ErrorEndOfFile, LevelFile, "Posix Read (%d) - End of File - %s", error,
                        HandleName(handle));
            r->count = done;
            return true;
        }
        done += static_cast<std::uint32_t>(got);
        if (offset >= 0) offset += got;
    }
    return true;
}

bool PosixRead(LayerCell*, FileRequest* r) {
    return ReadLoop(r, -1);
}
bool PosixReadAt(LayerCell*, FileRequest* r) {
    // The common case, a whole read at an offset, in one call with no loop around it; a short
    // read, an error or an odd request takes the loop from where this one left off.
    if (!r->handle || !r->buffer || r->count == 0 || r->offset < 0) return ReadLoop(r, r->offset);
    const ssize_t got = ::pread(r->handle->descriptor, r->buffer, r->count, r->offset);
    if (got == static_cast<ssize_t>(r->count)) return true;
    // After an error the loop starts again with 0 bytes done; its own read then meets the failure
    // and reports it.
    return ReadLoop(r, r->offset, got > 0 ? static_cast<std::uint32_t>(got) : 0);
}

// Writes until all bytes are out, with the same meaning of a negative offset as in ReadLoop. A
// short write is a failure here, and r->count then tells how much was written.
bool WriteLoop(FileRequest* r, std::int64_t offset) {
    Handle* handle = r->handle;
    if (r->count == 0) return true;
    if (!handle || !r->buffer) {
        SetLastError(ErrorBadArgument);
        return false;
    }
    // Cleared before the first byte, so that a write that fails halfway also forces a fresh size.
    handle->infoValid = 0;
    const char* buffer = static_cast<const char*>(r->buffer);
    const std::uint32_t wanted = r->count;
    std::uint32_t done = 0;
    while (done < wanted) {
        const ssize_t put = offset < 0 ? ::write(handle->descriptor, buffer + done, wanted - done)
                                       : ::pwrite(handle->descriptor, buffer + done, wanted - done, offset);
        if (put < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            SetLastSystemError(error);
            ReportError(ErrorSystemBase + error, LevelFile, "Posix Write (%d) - %s", error,
                        HandleName(handle));
            break;
        }
        if (put == 0) {
            const int error = errno;
            SetLastSystemError(error);
            ReportError(ErrorWriteNothing, LevelFile, "Posix Write (%d) - %s", error, HandleName(handle));
            break;
        }
        done += static_cast<std::uint32_t>(put);
        if (offset >= 0) offset += put;
    }
    r->count = done;
    return done == wanted;
}

bool PosixWriteAtCurrent(LayerCell*, FileRequest* r) {
    return WriteLoop(r, -1);
}
bool PosixWrite(LayerCell*, FileRequest* r) {
    return WriteLoop(r, r->offset);
}

bool PosixRemoveDirectory(LayerCell*, FileRequest* r) {
    if (!r->path) {
        SetLastError(ErrorBadArgument);
        return false;
    }
    PathBuffer path(r->path);
    if (RefuseCut(path)) return false;
    // rmdir takes only an empty folder, which is why RemoveDirectoryAndContents clears the
    // contents first.
    return ::rmdir(path.c_str()) == 0;
}

bool PosixSetCacheMode(LayerCell*, FileRequest* r) {
    if (!r->handle) {
        SetLastError(ErrorBadArgument);
        return false;
    }
    // The advice to drop cached pages does not reach unwritten ones, so they are written out
    // first.
    Flush(r->handle);
    const int advice = (r->mode & OpenNoCache) ? POSIX_FADV_DONTNEED : POSIX_FADV_NORMAL;
    return ::posix_fadvise(r->handle->descriptor, 0, 0, advice) == 0;
}

bool PosixSetEndOfFile(LayerCell*, FileRequest* r) {
    Handle* handle = r->handle;
    if (!handle) {
        SetLastError(ErrorBadArgument);
        return false;
    }
    std::int64_t position = 0;
    // Lets the position calls turn offset and whence into an absolute place: -10 from the end of a
    // 100-byte file gives 90. The file position is left there, and the new size is returned in
    // r->offset.
    if (!SetPosition(handle, r->offset, r->whence) || !GetPosition(handle, &position)) {
        SetLastError(ErrorBadArgument);
        return false;
    }
    r->offset = position;
    // A position past the end makes the file longer, with zeros in the new part.
    if (::ftruncate(handle->descriptor, position) != 0) {
        SetLastError(errno == ENOSPC ? ErrorDiskFull : ErrorBadArgument);
        return false;
    }
    handle->infoValid = 0;
    return true;
}

// Each applied change clears its bit, and the call succeeds only when none is left. The time needs
// a handle and the attributes a path, so a bit without its partner stays set and gives false.
bool PosixSetFileInfo(LayerCell*, FileRequest* r) {
    if (!r->info) {
        SetLastError(ErrorBadArgument);
        return false;
    }
    if ((r->infoMask & InfoMaskLastWriteTime) && r->handle) {
        std::int64_t seconds = ToUnixSeconds(r->info->lastWriteTime);
        // Times are held to the signed 32-bit range, roughly the years 1901 to 2038.
        if (seconds < INT32_MIN) seconds = INT32_MIN;
        if (seconds > INT32_MAX) seconds = INT32_MAX;
        struct timespec times[2];
        // The access time is set together with the write time, and parts of a second are dropped.
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        if (::futimens(r->handle->descriptor, times) != 0) {
            SetLastError(ErrorBadArgument);
            return false;
        }
        // The cached record takes the new time too, so a valid one answers correctly without
        // another fstat.
        r->handle->info.lastWriteTime = r->info->lastWriteTime;
        r->infoMask &= ~InfoMaskLastWriteTime;
    }
    if ((r->infoMask & InfoMaskAttributes) && r->path) {
        struct stat st;
        // Both stat and chmod follow links, which is why RemoveEntry checks for a link before it
        // sets attributes.
        if (::stat(r->path, &st) == 0) {
            mode_t mode = st.st_mode & 07777;
            // Read-only takes the write bit from owner, group and others; without it all three get
            // it. 0644 becomes 0444 or 0666.
            mode = (r->info->attributes & AttributeReadOnly) ? (mode & ~0222) : (mode | 0222);
            if (::chmod(r->path, mode) != 0) {
                SetLastError(ErrorBadArgument);
                return false;
            }
            r->infoMask &= ~InfoMaskAttributes;
        }
    }
    return r->infoMask == 0;
}

bool PosixSetPosition(LayerCell*, FileRequest* r) {
    if (!r->handle) {
        SetLastError(ErrorBadArgument);
        return false;
    }
    const int whence = r->whence == 0 ? SEEK_SET : r->whence == 1 ? SEEK_CUR : SEEK_END;
    // A place past the end of the file is allowed and does not change its size; a place before the
    // start fails.
    if (::lseek(r->handle->descriptor, r->offset, whence) < 0) {
        SetLastError(errno == ENOSPC ? ErrorDiskFull : ErrorBadArgument);
        return false;
    }
    return true;
}

bool PosixDelete(LayerCell*, FileRequest* r) {
    if (!r->path) {
        SetLastError(ErrorBadArgument);
        return false;
    }
    PathBuffer path(r->path, PathBuffer::kAllowLong);
    // Removes a link itself and not what it points to; a folder is not removed this way.
    return ::unlink(path.c_str()) == 0;
}

// "<directory>/<name>" in a 1024-byte buffer; false when it had to be cut.
bool JoinEntry(char (&full)[kPathBufferSize], const char* directory, const char* name) {
    const std::size_t first = std::strlen(directory);
    const std::size_t second = std::strlen(name);
    // The separator and the terminator must fit as well: 1000 and 22 characters fill the 1024
    // bytes exactly, 1000 and 23 are refused.
    if (first + 1 + second >= sizeof full) {
        // An empty path fails any stat that follows, which the walk below relies on.
        full[0] = '\0';
        return false;
    }
    std::memcpy(full, directory, first);
    full[first] = '/';
    std::memcpy(full + first + 1, name, second + 1);
    return true;
}

bool WalkFailure(int error, const char* path) {
    SetLastSystemError(error);
    ReportError(ErrorSystemBase + error, LevelFile, "Posix ProcessDirFast (%d) - %s", error, path);
    return false;
}

// Hands the entries of one folder to the callback and does not go deeper itself; callbacks such as
// RemoveEntry start the walk of a subfolder. A callback that returns false ends the walk, and the
// call returns false.
bool PosixProcessDirFast(LayerCell*, FileRequest* r) {
    if (!r->path || !r->callback) {
        SetLastError(ErrorBadArgument);
        return false;
    }
    PathBuffer directory(r->path);
    if (RefuseCut(directory)) return false;
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return WalkFailure(errno, directory.c_str());
    const bool noFollow = r->mode != 0;
    bool result = true;
    char full[kPathBufferSize];
    char resolved[PATH_MAX];
    while (struct dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // Skipping these two keeps a recursive callback from walking the same folder again or
        // climbing to its parent.
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        std::uint8_t isDirectory = 0;
        switch (entry->d_type) {
            case DT_DIR:
                isDirectory = 1;
                break;
            case DT_REG:
                break;
            case DT_LNK: {
                // Without following, the link is passed on as a plain entry, so a removal deletes
                // the link and does not enter its target.
                if (noFollow) break;
                // When links are followed, one that leads nowhere is left out without an error.
                if (!JoinEntry(full, directory.c_str(), name) || !::realpath(full, resolved)) continue;
                const std::int32_t kind = Exists(resolved);
                if (kind == KindNone) continue;
                isDirectory = kind == KindDirectory ? 1 : 0;
                break;
            }
            // Some file systems give no type with the entry, so it is asked for separately. A
            // failure here ends the whole walk.
            case DT_UNKNOWN: {
                JoinEntry(full, directory.c_str(), name);  // a cut name fails its stat below
                struct stat st;
                if (::stat(full, &st) != 0) {
                    // Kept aside because closedir may change errno.
                    const int error = errno;
                    ::closedir(dir);
                    return WalkFailure(error, full);
                }
                if (S_ISDIR(st.st_mode)) {
                    isDirectory = 1;
                } else if (!S_ISREG(st.st_mode)) {
                    continue;
                }
                break;
            }
            // Pipes, sockets and devices are not reported to the callback.
            default:
                continue;
        }
        // The record and both its strings are valid only during the callback; it must copy what it
        // wants to keep. The directory is passed on as it was given, so a callback that simply
        // appends the name needs a path ending in a separator.
        const DirEntry record{directory.c_str(), name, r->context, isDirectory};
        if (!r->callback(&record)) {
            result = false;
            break;
        }
    }
    ::closedir(dir);
    return result;
}

// Assigns each slot by its name, so the order of the lines does not matter. A slot added to the
// enum needs a line here too, or its entry stays null.
constexpr OperationTable MakePosixTable() {
    OperationTable t{};
    t.entries[SlotSupportsSparseFiles] = &PosixAnswerFalse;
    t.entries[SlotSetWorkingDirectory] = &PosixSetWorkingDirectory;
    t.entries[SlotClose] = &PosixClose;
    t.entries[SlotReserved] = &PosixReserved;
    t.entries[SlotGetWorkingDirectory] = &PosixGetWorkingDirectory;
    t.entries[SlotProcessDirFast] = &PosixProcessDirFast;
    t.entries[SlotExists] = &PosixExists;
    t.entries[SlotFlush] = &PosixFlush;
    t.entries[SlotGetFileInfo] = &PosixGetFileInfo;
    t.entries[SlotGetFreeSpace] = &PosixGetFreeSpace;
    t.entries[SlotGetPosition] = &PosixGetPosition;
    t.entries[SlotGetRootLength] = &PosixGetRootLength;
    t.entries[SlotIsAbsolutePath] = &PosixIsAbsolutePath;
    t.entries[SlotIsFileWriteLocked] = &PosixIsFileWriteLocked;
    t.entries[SlotMakeAbsolutePath] = &PosixMakeAbsolutePath;
    t.entries[SlotCreateDirectory] = &PosixCreateDirectory;
    t.entries[SlotMove] = &PosixMove;
    t.entries[SlotCopy] = &PosixCopy;
    t.entries[SlotOpen] = &PosixOpen;
    t.entries[SlotRead] = &PosixRead;
    t.entries[SlotReadAt] = &PosixReadAt;
    t.entries[SlotRemoveDirectory] = &PosixRemoveDirectory;
    t.entries[SlotSetCacheMode] = &PosixSetCacheMode;
    t.entries[SlotSetEndOfFile] = &PosixSetEndOfFile;
    t.entries[SlotSetFileInfo] = &PosixSetFileInfo;
    t.entries[SlotSetPosition] = &PosixSetPosition;
    t.entries[SlotSetSparse] = &PosixAnswerFalse;
    t.entries[SlotZeroSparseRange] = &PosixAnswerFalse;
    t.entries[SlotDelete] = &PosixDelete;
    t.entries[SlotWriteAtCurrent] = &PosixWriteAtCurrent;
    t.entries[SlotWrite] = &PosixWrite;
    t.entries[SlotShutdown] = &PosixShutdown;
    return t;
}

}  // namespace

const OperationTable FileStack_Posix = MakePosixTable();

// Returns the previous setting so that a caller can put it back. Files that are already open are
// not affected.
bool SetLockOnOpen(bool on) {
    return LockOnOpen.exchange(on, std::memory_order_relaxed);
}
bool GetLockOnOpen() {
    return LockOnOpen.load(std::memory_order_relaxed);
}

// Makes one level outside the operation stack. An existing folder counts as success.
bool MakeDirectory(const char* path) {
    return path && MakeOneDirectory(path, false);
}

// Does nothing unless the process runs as root and one of the two variables names another user.
bool GiveToLoginUser(const char* path) {
    if (!path || !IsRoot()) return false;
    // The user who started us through sudo or pkexec; getlogin() names the
    // terminal's owner, which need not be that user.
    const char* text = std::getenv("SUDO_UID");
    if (!text || !*text) text = std::getenv("PKEXEC_UID");
    if (!text || !*text) return false;
    char* end = nullptr;
    // strtoul reports overflow only through errno, so an old value must not be left in it.
    errno = 0;
    const unsigned long uid = std::strtoul(text, &end, 10);
    // The whole text must be a number: "1000" passes, "1000x" does not. Zero would be root again,
    // and 4294967295 is refused because fchown reads it as "leave the owner alone".
    if (errno != 0 || *end != '\0' || uid == 0 || uid > UINT32_MAX - 1) return false;
    // Through a descriptor of the folder itself, so a link swapped in by
    // someone else cannot redirect the change.
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // The -1 keeps the group as it is.
    const bool ok = ::fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(-1)) == 0;
    ::close(fd);
    return ok;
}

// A name that is already taken also gives true, whatever it is; GetPathKindDirect tells a folder
// from a file.
bool MakeDirectoryDirect(const char* path) {
    if (!path) return false;
    return ::mkdir(path, kDirectoryCreateMode) == 0 || errno == EEXIST;
}

std::int32_t GetPathKindDirect(const char* path) {
    return path ? KindOfStat(path) : KindNone;
}

// Creates a missing file and never empties an existing one. The caller owns the descriptor and
// must close it; -1 means failure.
int OpenReadWriteDirect(const char* path) {
    if (!path) return -1;
    return ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, kFileCreateMode);
}

bool GetWorkingDirectoryDirect(char* buffer, std::int32_t size) {
    if (!buffer || size <= 0) return false;
    buffer[0] = '\0';
    return ::getcwd(buffer, static_cast<std::size_t>(size)) != nullptr;
}

// ---- preallocation --------------------------------------------------------

bool Preallocate(const char* path, std::uint32_t mode, PreallocateOptions* options) {
    // The slow way runs when its bit is set and the fast one was not asked for or failed. With
    // neither bit the call returns false.
    if ((mode & PreallocateFastFlag) && PreallocateFastPath(path, mode, options)) return true;
    if (mode & PreallocateSlowFlag) return PreallocateSlowPath(path, mode, options);
    return false;
}

// Same choice as Preallocate, with the bits taken from the mode the handle was opened with.
bool PreallocateHandle(Handle* handle, PreallocateOptions* options) {
    if (!handle) return false;
    if ((handle->mode & PreallocateFastFlag) && PreallocateFast(handle, options)) return true;
    if (handle->mode & PreallocateSlowFlag) return PreallocateSlow(handle, options);
    return false;
}

bool PreallocateFastPath(const char* path, std::uint32_t mode, PreallocateOptions* options) {
    Handle* handle = nullptr;
    if (!Open(path, mode, &handle)) {
        ReportError(ErrorOpenFailed, LevelFile, "PreallocateFast/Posix - open - %s", path ? path : "");
        return false;
    }
    const bool ok = PreallocateFast(handle, options);
    Close(handle);
    return ok;
}

// The handle is opened and closed on the same stack, the one below streaming, because a layer's
// Close must free what its Open made.
bool PreallocateSlowPath(const char* path, std::uint32_t mode, PreallocateOptions* options) {
    LayerCell below;
    GetStackBelowStreaming(&below);
    Handle* handle = nullptr;
    bool ok = false;
    if (OpenOnStack(&below, path, mode, &handle)) {
        ok = PreallocateSlow(handle, options);
        CloseOnStack(&below, handle);
    }
    ReleaseLayerRef(&below);
    return ok;
}

bool PreallocateFast(Handle* handle, PreallocateOptions* options) {
    // Kept to privileged processes, as on the platform this was designed for.
    if (!handle || !options || !IsRoot()) return false;
    const off_t target = static_cast<off_t>(options->targetSize);
    // fallocate rejects a length of 0, so an empty target goes straight to the truncation.
    if (target > 0 && ::fallocate(handle->descriptor, 0, 0, target) != 0) {
        const int error = errno;
        SetLastSystemError(error);
        ReportError(ErrorSystemBase + error, LevelFile, "PreallocateFast/Posix - preallocate - %s",
                    HandleName(handle));
        return false;
    }
    // fallocate can make a file longer but never shorter; this cuts a longer file to the exact
    // target.
    if (::ftruncate(handle->descriptor, target) != 0) {
        const int error = errno;
        SetLastSystemError(error);
        ReportError(ErrorSystemBase + error, LevelFile, "PreallocateFast/Posix - truncate - %s",
                    HandleName(handle));
        return false;
    }
    handle->infoValid = 0;
    options->method = PreallocateReserved;
    return true;
}

// Reserves space by really writing zeros from the present end up to the target, so existing bytes
// are kept. It needs no special rights, unlike PreallocateFast.
bool PreallocateSlow(Handle* handle, PreallocateOptions* options) {
    if (!handle || !options) {
        SetLastError(ErrorBadArgument);
        return false;
    }
    std::int64_t chunk = options->chunkSize;
    // The chunk is held between 1000000 and 100000000 bytes, so a size of 0 becomes 1000000.
    if (chunk < 1000000) chunk = 1000000;
    if (chunk > 100000000) chunk = 100000000;
    void* zeros = std::calloc(1, static_cast<std::size_t>(chunk));
    if (!zeros) {
        ReportError(ErrorUnsupported, LevelFile, "PreallocateSlow - memory - %s", HandleName(handle));
        return false;
    }
    std::uint64_t current = GetFileInfoRef(handle)->size;
    std::uint64_t target = options->targetSize;
    // A file longer than the target is cut to it, and the loop below then has nothing to write.
    if (current > target) {
        SetEndOfFile(handle, static_cast<std::int64_t>(target), 0);
        current = target;
    }
    bool ok = true;
    // From 500000 to 2700000 with the smallest chunk this writes 1000000, 1000000 and then 200000
    // bytes.
    while (current < target) {
        const std::uint64_t left = target - current;
        std::uint32_t count =
            static_cast<std::uint32_t>(left < static_cast<std::uint64_t>(chunk) ? left : chunk);
        if (!Write(handle, zeros, static_cast<std::int64_t>(current), &count)) {
            ReportError(ErrorUnsupported, LevelFile, "PreallocateSlow - filewrite - %s", HandleName(handle));
            ok = false;
            break;
        }
        current += count;
        // The callback gets the size reached so far, and false from it cancels. The zeros already
        // written stay in the file.
        if (options->progress && !options->progress(current, options->context)) {
            options->method = PreallocateCancelled;
            ReportError(ErrorUnsupported, LevelFile, "PreallocateSlow - canceled - %s", HandleName(handle));
            ok = false;
            break;
        }
        target = options->targetSize;  // the callback may move the target
    }
    std::free(zeros);
    // Sizes differ when the callback lowered the target below what was already written; that
    // counts as a failure.
    if (!ok || current != target) return false;
    options->method = PreallocateZeroFilled;
    return true;
}

// ---- lock files -----------------------------------------------------------

Handle* CreateLockFile(const char* path) {
    // Saved and put back around the one open, so that later opens on this thread are not locked by
    // accident.
    const bool previous = t_lockThisOpen;
    t_lockThisOpen = true;
    Handle* handle = nullptr;
    // A file locked by another holder makes this fail at once and keeps its contents. The lock
    // lasts as long as the returned handle, which the caller must close.
    const bool ok = Open(path, ModeLockFile, &handle);
    t_lockThisOpen = previous;
    if (!ok) {
        ReportError(ErrorLockFile, LevelLockFile, "%s - Fail to create lock: %s", "CreateLockFile",
                    path ? path : "");
        return nullptr;
    }
    return handle;
}

bool AcquireLockFile(LockFile* record) {
    if (!record) return false;
    // A record that already has its handle is left alone. Opening again would fail, since the lock
    // held by the first open blocks a second one even in the same process.
    if (!record->handle) record->handle = CreateLockFile(record->path.c_str());
    return record->handle != nullptr;
}

}  // namespace Vexmoor::File
