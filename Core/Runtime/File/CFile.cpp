/*
 * Opens, reads, writes and closes one game file through the archive call table, with an optional
 * zip layer whose stream callbacks run on the same archive handle. Open settles the path, the
 * search mode and the place, stores handle and flags, and then lets OpenZip add the zip handle;
 * Read and Write take the zip or the plain route by whether that handle is set. Close unwinds in
 * reverse order, because finishing a zip still writes through the archive handle. The attribute
 * and rename functions at the end work on disk paths without the archive library.
 */
#include "Core/Runtime/File/CFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>

#include "Core/Basics/Path/PathRules.h"
#include "Core/Basics/Value/ValueText.h"
#include "Core/Os/OsFile.h"
#include "Core/Runtime/File/FileSource.h"
#include "Platform/CoreServices/FileAttributes.h"

namespace {

// The library reads and writes at most 32-bit counts; larger requests go in pieces of this size.
constexpr uint64_t kPiece = uint64_t(1) << 30;

// The zip code reads and writes the container through the archive file it was opened on: the
// "file name" it is given is that file's handle.
voidpf ZipOpen(voidpf, const void* stream, int) {
    return const_cast<void*>(stream);
}
uLong ZipRead(voidpf, voidpf stream, void* buffer, uLong size) {
    uint32_t read = 0;
    if (!FileCalls().readFile(static_cast<ArchiveFile>(stream), buffer, uint32_t(size), &read)) return 0;
    return read;
}
uLong ZipWrite(voidpf, voidpf stream, const void* buffer, uLong size) {
    return FileCalls().writeFile(static_cast<ArchiveFile>(stream), buffer, uint32_t(size)) ? size : 0;
}
ZPOS64_T ZipTell(voidpf, voidpf stream) {
    // Moving by 0 bytes from the current position (origin 1) changes nothing and answers where the
    // file stands.
    return ZPOS64_T(FileCalls().setFilePointer(static_cast<ArchiveFile>(stream), 0, 1));
}
long ZipSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    int to;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            to = 0;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            to = 1;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            to = 2;
            break;
        default:
            return -1;
    }
    FileCalls().setFilePointer(static_cast<ArchiveFile>(stream), int64_t(offset), to);
    return 0;
}
// Leaves the stream open on purpose: the archive handle belongs to CFile, whose Close gives it
// back after the zip code has finished with it.
int ZipClose(voidpf, voidpf) {
    return 0;
}
// Asked only after a read came up short, which for a container is always an error.
int ZipTestError(voidpf, voidpf) {
    return 1;
}

zlib_filefunc64_def ZipStream() {
    zlib_filefunc64_def f{};
    f.zopen64_file = &ZipOpen;
    f.zread_file = &ZipRead;
    f.zwrite_file = &ZipWrite;
    f.ztell64_file = &ZipTell;
    f.zseek64_file = &ZipSeek;
    f.zclose_file = &ZipClose;
    f.zerror_file = &ZipTestError;
    f.opaque = nullptr;
    return f;
}

// Both separators count because Open tests the path before normalizing it. An empty path answers
// false.
bool StartsWithSeparator(const CPath& path) {
    return path.Length() > 0 && (path.c_str()[0] == '/' || path.c_str()[0] == '\\');
}

bool IsDirectory(const CPath& path) {
    uint32_t attributes = 0;
    return OsGetFileAttributes(path.View(), &attributes) == e_success &&
           (attributes & kFileAttributeDirectory);
}

}  // namespace

// Reads the library's last error, so it has to run before another library call can replace it. For
// example 131 becomes e_fileCorrupt, or e_fileCorruptRepairable with the flag, while 2 stays
// e_fileNotFound either way.
ResultCode FileArchiveError(uint32_t flags) {
    const ResultCode code = ErrorFromArchiveError(uint32_t(FileCalls().getLastError()));
    return code == e_fileCorrupt && (flags & kFileRepairable) ? e_fileCorruptRepairable : code;
}

CFile::~CFile() {
    Close();
}

ResultCode CFile::Open(const CPathView& view, uint32_t* flagsInOut, CFileSource* source) {
    uint32_t flags = *flagsInOut;
    CPath given;
    given.Set(view);
    // The extension goes on before the check, so the container's path is the one validated and
    // kept in path_. OpenZip later gets the path without it: "x.dat" opens "x.dat.zip" and looks
    // for the entry "x.dat".
    if (flags & kFileZip) given.Append(TextRange::Of(".zip"));
    if (!PathIsValid(given.View())) return e_errorIdNotFound;
    Close();
    path_.Set(given.View());

    // 9 is 8 (no archives) plus 1 (the disk path as given). A create without a source, a leading
    // separator or kFileDiskOnly gives 9; otherwise kFileOnDiskToo gives 1, and without it the
    // mode is 0.
    FileSearchMode mode =
        ((flags & kFileCreate) && !source) || StartsWithSeparator(path_) || (flags & kFileDiskOnly)
            ? 9
            : (flags & kFileOnDiskToo ? 1 : 0);
    // Adding equals setting the bit here, since the mode is 0, 1 or 9 so far; 9 becomes 13.
    if (flags & kFileWrite) mode += 4;

    const FileArchiveCalls& calls = FileCalls();
    CPath normalized(path_.c_str());
    ArchiveFile handle = nullptr;
    if (flags & kFileCreate) {
        uint64_t target = 0;
        uint32_t createFlags = 513;
        if (source) {
            target = source->mainArchive;
        } else {
            uint64_t found = 0;
            // Only the answer 1 names an archive to create in. 0, 2 and 3 lead to the disk branch,
            // which needs the folder to exist first.
            if (calls.locateFile(0, path_.c_str(), mode, &found) == 1) {
                target = found;
            } else {
                // "new/sub/file" leaves "new/sub"; "top.txt" leaves nothing, and then the
                // library's base folder takes its place.
                CPath folder(path_.c_str());
                folder.RemoveFileName();
                folder.RemoveTrailingSeparator();
                folder.Normalize();
                if (folder.Length() == 0) {
                    char base[256] = {};
                    calls.getBasePath(base, sizeof base);
                    folder.Set(base);
                    folder.Normalize();
                }
                if (!IsDirectory(folder)) {
                    if (folder.HasFileName()) folder.Append(TextRange::Of("/"));
                    const ResultCode made = OsCreateDirectory(folder, true);
                    if (made != e_success) return made;
                }
                createFlags = 515;
            }
        }
        normalized.Normalize();
        if (!calls.createFile(target, normalized.c_str(), 0, createFlags, &handle))
            return FileArchiveError(flags);
        // An answer cached for this path before the create may no longer hold, so its entry is
        // dropped.
        CFileCacheKey key;
        FileCacheKeyInit(&key, path_.c_str(), uint32_t(path_.Length()), &flags, source);
        FileCacheRemove(key);
    } else {
        normalized.Normalize();
        bool opened = false;
        if (source && source->cacheArchive)
            opened = calls.openFile(source->cacheArchive, normalized.c_str(), mode, &handle);
        if (!opened)
            opened = calls.openFile(source ? source->mainArchive : 0, normalized.c_str(), mode, &handle);
        // When both archives of a source were tried, the error reported is that of the second
        // attempt, in the main archive.
        if (!opened) return FileArchiveError(flags);
        // The mark comes from the archive that really holds the file, not from the source
        // argument. The archive's user value is cast without a check, so it must be null or point
        // to a living CFileSource.
        if (const uint64_t holder = calls.getFileArchive(handle)) {
            const auto* found = static_cast<const CFileSource*>(calls.getArchiveUserValue(holder));
            if (found && (found->flags & CFileSource::kRepairable)) flags |= kFileRepairable;
        }
    }
    // Stored before OpenZip runs, because it reads both members and relies on Close to give the
    // handle back when it fails.
    archiveFile_ = handle;
    flags_ = flags;
    *flagsInOut = flags;
    return (flags & kFileZip) ? OpenZip(view) : e_success;
}

ResultCode CFile::OpenZip(const CPathView& view) {
    CPath asGiven;
    asGiven.Set(view);
    // The entry is named by the last part of the path alone: "Pack/X.Dat" looks for "X.Dat".
    const TextRange nameRange = asGiven.GetFileName();
    CStringN<kPathMaxLength + 1> entry(nameRange);
    zlib_filefunc64_def stream = ZipStream();
    if (flags_ & kFileWrite) {
        zipFile zip = zipOpen2_64(archiveFile_, APPEND_STATUS_CREATE, nullptr, &stream);
        bool ok = zip != nullptr;
        if (ok) {
            CoreLocalTime now{};
            GetLocalTime(&now);
            zip_fileinfo info{};
            info.tmz_date.tm_sec = uInt(now.second);
            info.tmz_date.tm_min = now.minute;
            info.tmz_date.tm_hour = now.hour;
            info.tmz_date.tm_mday = now.day;
            // The zip code counts months from 0, so 12 becomes 11. A month of 0 stays 0 instead of
            // wrapping round to a huge unsigned number.
            info.tmz_date.tm_mon = now.month > 0 ? uInt(now.month - 1) : 0;
            info.tmz_date.tm_year = uInt(now.year);
            ok = zipOpenNewFileInZip3_64(zip, entry.Text(), &info, nullptr, 0, nullptr, 0, nullptr,
                                         Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, MAX_WBITS, 9,
                                         Z_DEFAULT_STRATEGY, nullptr, 0, 0) == ZIP_OK;
            // zipHandle_ is not set yet, so Close would not release this zip handle. It has to go
            // first, while its stream is still open.
            if (!ok) zipClose(zip, nullptr);
        }
        if (!ok) {
            Close();
            return e_fileOpenFailed;
        }
        zipHandle_ = zip;
        return e_success;
    }
    unzFile zip = unzOpen2_64(archiveFile_, &stream);
    // 2: the entry's name is compared without regard to case.
    const bool ok =
        zip != nullptr && unzLocateFile(zip, entry.Text(), 2) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK;
    if (!ok) {
        // As on the writing side, the zip handle is still local and must be released before Close
        // ends its stream.
        if (zip) unzClose(zip);
        Close();
        return e_fileOpenFailed;
    }
    zipHandle_ = zip;
    return e_success;
}

ResultCode CFile::Write(const void* data, uint64_t* count) {
    // count serves both ways: the request is taken out before the clearing, and a refused call
    // then reports 0 bytes.
    const uint64_t wanted = *count;
    *count = 0;
    if (!archiveFile_ || !(flags_ & kFileWrite)) return e_fileAccessDenied;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint64_t done = 0;
    // A request of 2^32 + 5 bytes goes out as four pieces of 2^30 and one of 5. When the third
    // piece fails on the plain route, *count stays at 2^31; a zip failure answers 0 instead.
    while (done < wanted) {
        const uint32_t piece = uint32_t(std::min(kPiece, wanted - done));
        if (zipHandle_) {
            if (zipWriteInFileInZip(zipHandle_, bytes + done, piece) < 0) {
                *count = 0;
                return e_fileIOError;
            }
        } else if (!FileCalls().writeFile(archiveFile_, bytes + done, piece)) {
            *count = done;
            return FileArchiveError(flags_);
        }
        done += piece;
        *count = done;
    }
    return e_success;
}

ResultCode CFile::Read(void* buffer, uint64_t* count) {
    const uint64_t wanted = *count;
    *count = 0;
    if (!archiveFile_) return e_fileInvalidHandle;
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < wanted) {
        const uint32_t piece = uint32_t(std::min(kPiece, wanted - done));
        uint32_t got = 0;
        if (zipHandle_) {
            // The answer is an int that is negative on errors and 0 at the end of the entry. A
            // full piece of 2^30 still fits in it, so kPiece must stay below 2^31.
            const int n = unzReadCurrentFile(zipHandle_, bytes + done, piece);
            if (n < 0) return e_fileIOError;
            got = uint32_t(n);
        } else if (!FileCalls().readFile(archiveFile_, bytes + done, piece, &got)) {
            // 38: the end of the file came first.
            if (FileCalls().getLastError() != 38) return FileArchiveError(flags_);
        }
        done += got;
        *count = done;
        // A short piece means the end was reached. Bytes that came along with error 38 have been
        // counted just above.
        if (got < piece) break;
    }
    return e_success;
}

// Closing twice is harmless, as the second call finds no handle. flags_ tells whether zipHandle_
// came from the zip or the unzip side, so it is cleared last; path_ is kept.
ResultCode CFile::Close() {
    if (!archiveFile_) return e_success;
    if (zipHandle_) {
        if (flags_ & kFileWrite) {
            zipCloseFileInZip(zipHandle_);
            // Writes the container's directory through ZipWrite, so archiveFile_ must still be
            // open here.
            zipClose(zipHandle_, nullptr);
        } else {
            unzCloseCurrentFile(zipHandle_);
            unzClose(zipHandle_);
        }
        zipHandle_ = nullptr;
    }
    FileCalls().closeFile(archiveFile_);
    archiveFile_ = nullptr;
    flags_ = 0;
    return e_success;
}

ResultCode OsGetFileAttributes(const CPathView& view, uint32_t* attributes) {
    if (!attributes) return e_errorIdParam;
    *attributes = 0;
    CPath path;
    path.Set(view);
    CStringN<kPathMaxLength + 1> text(path.Text().Range());
    PathBackslashesToSlashes(text.Text());
    struct stat info;
    // stat follows symbolic links, so a link answers with the attributes of its target.
    if (stat(text.Text(), &info) != 0) return e_errorIdNotFound;
    if (S_ISDIR(info.st_mode)) *attributes |= kFileAttributeDirectory;
    if (S_ISREG(info.st_mode)) *attributes |= kFileAttributeFile;
    uint8_t finder[Vexmoor::Platform::CoreServices::kFinderInfoSize];
    if (Vexmoor::Platform::CoreServices::ReadFinderInfo(text.Text(), finder) == 0) {
        // The Finder flags are big-endian in bytes 8 and 9: 0x40 in byte 8 gives 0x4000, the
        // invisible bit. When the Finder info cannot be read, the file simply counts as not
        // hidden.
        const uint16_t finderFlags = uint16_t(finder[8] << 8 | finder[9]);
        if (finderFlags & 0x4000) *attributes |= kFileAttributeHidden;
    }
    return e_success;
}

ResultCode OsRenameFile(const CPathView& fromView, const CPathView& toView, bool overwrite) {
    CPath from;
    from.Set(fromView);
    from.Normalize();
    CPath to;
    to.Set(toView);
    to.Normalize();
    if (overwrite) return rename(from.c_str(), to.c_str()) == 0 ? e_success : e_errorIdFatal;
    // One step, so that nothing can appear at the destination between a test and the rename.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return e_success;
    // Only these two codes mean that the flag is not supported. Others, such as EEXIST for a taken
    // name, are final.
    if (errno != EINVAL && errno != ENOSYS) return e_errorIdFatal;
    // A volume that cannot rename without replacing: a hard link fails just as well on a taken name.
    if (link(from.c_str(), to.c_str()) != 0) return e_errorIdFatal;
    // The file has both names at this point; removing the old one completes the move.
    unlink(from.c_str());
    return e_success;
}
