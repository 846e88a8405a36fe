// The Core's stdio file object under the logs: opening for writing (created or truncated, or
// appended to), writing, closing, flushing and the size.
#pragma once

#include <cstdint>
#include <cstdio>

#include "Core/Basics/Error/ErrorCodes.h"

class CPath;

class CStdioFile {
public:
    static constexpr uint32_t kModeTruncate = 2;
    static constexpr uint32_t kModeAppend = 3;

    explicit CStdioFile(FILE* file = nullptr) : file_(file), flags_(file ? 1u : 0u) {}
    FILE* Handle() const { return file_; }
    void SetHandle(FILE* file) {
        file_ = file;
        flags_ = file ? 1u : 0u;
    }
    bool IsOpen() const { return (flags_ & 1) != 0; }

    // A path without a root is taken below the working directory; the path is normalised first.
    uint32_t OpenPath(const CPath& path, uint32_t mode);
    // Mode 2 creates or truncates, mode 3 creates when missing and goes to the end: 0,
    // e_fileOpenFailed for another mode, e_fileNotFound when it cannot be opened, e_fileIOError
    // when the end cannot be sought.
    uint32_t Open(const char* path, uint32_t mode);
    // e_fileInvalidHandle when not open, e_fileIOError when closing fails.
    uint32_t Close();
    // e_fileInvalidHandle when not open; e_fileIOError for a length of 4 GiB or more (nothing
    // written) or a short write.
    uint32_t Write(const void* data, uint64_t length);
    // 0, or e_fileIOError when the flush fails.
    uint32_t Flush();
    // The size, the position left where it was. Its one caller asks only whether it is 0, so the
    // two error codes come back as sizes: e_fileInvalidHandle without a file, e_fileIOError when
    // the position cannot be read; -1 when the end cannot be sought or the position not restored.
    int64_t GetSize();

private:
    FILE* file_;
    uint32_t flags_;  // bit 0: open for writing
};
