// The Core's handle to one open game file. The archive library finds a file inside the open game
// archives or on disk; a file can be made inside an archive or on disk, and a file can be the one
// entry of a zip container that itself lives in an archive or on disk. An archive source is the
// optional "where" of an open.
#pragma once

#include <cstdint>

#include "Core/Basics/Error/ErrorCodes.h"
#include "Core/Basics/Path/CPath.h"
#include "Core/Runtime/File/ArchiveCalls.h"

class CFileSource;

// Open flags: the caller passes them in and gets them back.
inline constexpr uint32_t kFileCreate = 0x01;     // make a new file, in an archive or on disk
inline constexpr uint32_t kFileWrite = 0x02;      // Write allowed; a zip container is created
inline constexpr uint32_t kFileOnDiskToo = 0x04;  // also the path on disk exactly as given
inline constexpr uint32_t kFileDiskOnly = 0x08;   // archives are not searched
inline constexpr uint32_t kFileZip = 0x20;        // the entry of "<path>.zip" named like the path's file name
inline constexpr uint32_t kFileRepairable = 0x80;  // set by the open: found through a repairable source
// The bits of the open flags that take part in a lookup-cache key.
inline constexpr uint32_t kFileCacheKeyFlags = 0x3C;

class CFile {
public:
    CFile() = default;
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Closes first; on success *flags holds the final flags (kFileRepairable possibly added). A
    // failed open leaves the file closed.
    ResultCode Open(const CPathView& path, uint32_t* flags, CFileSource* source);
    // *count goes in as the number of bytes to write and comes back as the number written.
    ResultCode Write(const void* data, uint64_t* count);
    // *count goes in as the room of the buffer and comes back as the number of bytes read, which
    // is less only at the end of the file.
    ResultCode Read(void* buffer, uint64_t* count);
    ResultCode Close();

    bool IsOpen() const { return archiveFile_ != nullptr; }
    ArchiveFile Handle() const { return archiveFile_; }
    const CPath& Path() const { return path_; }
    uint32_t Flags() const { return flags_; }

private:
    ResultCode OpenZip(const CPathView& path);

    ArchiveFile archiveFile_ = nullptr;
    void* zipHandle_ = nullptr;
    CPath path_;
    uint32_t flags_ = 0;
};

// The library's last error as a Core code, e_fileCorrupt made e_fileCorruptRepairable when the
// flags hold kFileRepairable.
ResultCode FileArchiveError(uint32_t flags);

// Attribute bits.
inline constexpr uint32_t kFileAttributeHidden = 0x02;
inline constexpr uint32_t kFileAttributeDirectory = 0x08;
inline constexpr uint32_t kFileAttributeFile = 0x20;
ResultCode OsGetFileAttributes(const CPathView& path, uint32_t* attributes);
// Without overwrite an existing destination is left alone and answers e_errorIdFatal, tested and
// renamed in one step.
ResultCode OsRenameFile(const CPathView& from, const CPathView& to, bool overwrite);
