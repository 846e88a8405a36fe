// The Core's stdio file object: its flush and its size (its other operations come with the logs).
#pragma once

#include <cstdint>
#include <cstdio>

inline constexpr uint32_t e_fileIOError = 0x2003000D;
inline constexpr uint32_t e_fileInvalidHandle = 0x20030010;

class CStdioFile {
public:
    explicit CStdioFile(FILE* file = nullptr) : file_(file) {}
    FILE* Handle() const { return file_; }
    void SetHandle(FILE* file) { file_ = file; }

    // 0, or e_fileIOError when the flush fails.
    uint32_t Flush();
    // The size, the position left where it was. Its one caller asks only whether it is 0, so the
    // two error codes come back as sizes: e_fileInvalidHandle without a file, e_fileIOError when
    // the position cannot be read; -1 when the end cannot be sought or the position not restored.
    int64_t GetSize();

private:
    FILE* file_;
};
