#include "Core/Basics/Util/CStdioFile.h"

#include <sys/stat.h>

#include <cerrno>

#include "Core/Basics/Path/CPath.h"
#include "System/File/File.h"

uint32_t CStdioFile::OpenPath(const CPath& path, uint32_t mode) {
    CPath full(path.c_str());
    if (full.RootLength() == 0) {
        char directory[1024];
        if (Vexmoor::File::GetWorkingDirectory(directory, sizeof directory)) {
            full.Prepend(TextRange::Of("/"));
            full.Prepend(TextRange::Of(directory));
        }
    }
    full.Normalize();
    return Open(full.c_str(), mode);
}

uint32_t CStdioFile::Open(const char* path, uint32_t mode) {
    if (file_ != nullptr) Close();
    FILE* file = nullptr;
    if (mode == kModeTruncate) {
        file = std::fopen(path, "w+");
        if (file == nullptr) return e_fileNotFound;
    } else if (mode == kModeAppend) {
        struct stat status;
        if (stat(path, &status) != 0 && errno == ENOENT) {
            FILE* created = std::fopen(path, "w");
            if (created) std::fclose(created);
        }
        file = std::fopen(path, "r+");
        if (file == nullptr) return e_fileNotFound;
        if (std::fseek(file, 0, SEEK_END) != 0) {
            std::fclose(file);
            return e_fileIOError;
        }
    } else {
        return e_fileOpenFailed;
    }
    SetHandle(file);
    return e_success;
}

uint32_t CStdioFile::Close() {
    if (file_ == nullptr) return e_fileInvalidHandle;
    const int closed = std::fclose(file_);
    SetHandle(nullptr);
    return closed == 0 ? e_success : e_fileIOError;
}

uint32_t CStdioFile::Write(const void* data, uint64_t length) {
    if (!IsOpen()) return e_fileInvalidHandle;
    if ((length >> 32) != 0) return e_fileIOError;
    if (length == 0) return e_success;
    return std::fwrite(data, 1, size_t(length), file_) == size_t(length) ? e_success : e_fileIOError;
}

uint32_t CStdioFile::Flush() {
    return fflush(file_) == 0 ? 0 : e_fileIOError;
}

int64_t CStdioFile::GetSize() {
    if (file_ == nullptr) return e_fileInvalidHandle;
    const off_t position = ftello(file_);
    if (position < 0) return e_fileIOError;
    if (fseeko(file_, 0, SEEK_END) != 0) return -1;
    const off_t size = ftello(file_);
    if (fseeko(file_, position, SEEK_SET) != 0) return -1;
    return size;
}
