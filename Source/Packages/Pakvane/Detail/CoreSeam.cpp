#include "Packages/Pakvane/Detail/CoreSeam.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>

#include "System/Hash/MD5.h"

namespace Vexmoor::Pakvane::Detail {

struct DiskFile {
    int fd = -1;
};

bool DiskOpen(const char* path, uint32_t mode, DiskFile** out) {
    if (!path || !out) return false;
    std::string p(path);
    for (auto& c : p) {
        if (c == '\\') c = '/';
    }
    int flags = O_CLOEXEC;
    bool write = mode & (kOpenWrite | kOpenWriteShared);
    flags |= write ? O_RDWR : O_RDONLY;
    if (!(mode & kOpenExisting)) flags |= O_CREAT;
    if (mode & kOpenCreateNew) flags |= O_CREAT | O_EXCL;
    if (mode & (kOpenCreateAlways | kOpenTruncate)) flags |= O_TRUNC;
    int fd = ::open(p.c_str(), flags, 0644);
    if (fd < 0) {
        SetThreadFileError(4);
        AddErrorInfoF(4, 1, "Posix Open (%d) - %s", errno, p.c_str());
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        SetThreadFileError(2);
        return false;
    }
    *out = new DiskFile{fd};
    return true;
}

void DiskClose(DiskFile* file) {
    if (!file) return;
    ::close(file->fd);
    delete file;
}

bool DiskReadAt(DiskFile* file, void* buffer, int64_t offset, uint32_t* count) {
    if (!file || !count || (!buffer && *count)) return false;
    uint32_t want = *count;
    uint32_t done = 0;
    while (done < want) {
        ssize_t n = ::pread(file->fd, static_cast<char*>(buffer) + done, want - done, offset + done);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetThreadFileError(100 + errno);
            *count = done;
            return false;
        }
        if (n == 0) break;
        done += uint32_t(n);
    }
    *count = done;
    if (done < want) SetThreadFileError(7);
    return true;
}

bool DiskWriteAt(DiskFile* file, const void* buffer, int64_t offset, uint32_t* count) {
    if (!file || !count || (!buffer && *count)) return false;
    uint32_t done = 0;
    while (done < *count) {
        ssize_t n = ::pwrite(file->fd, static_cast<const char*>(buffer) + done, *count - done, offset + done);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetThreadFileError(100 + errno);
            return false;
        }
        if (n == 0) {
            SetThreadFileError(6);
            return false;
        }
        done += uint32_t(n);
    }
    *count = done;
    return true;
}

bool DiskFlush(DiskFile* file) {
    return file && ::fsync(file->fd) == 0;
}

bool DiskGetSize(DiskFile* file, uint64_t* size) {
    struct stat st;
    if (!file || ::fstat(file->fd, &st) != 0) return false;
    *size = uint64_t(st.st_size);
    return true;
}

bool DiskSetEndOfFile(DiskFile* file, int64_t size) {
    return file && size >= 0 && ::ftruncate(file->fd, size) == 0;
}

bool DiskSetPosition(DiskFile* file, int64_t offset, int whence) {
    int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
    return file && ::lseek(file->fd, offset, w) >= 0;
}

namespace {

struct ErrorEntry {
    int code;
    int level;
    std::string message;
};

struct ThreadErrors {
    std::deque<ErrorEntry> chain;  // newest first, at most 16
    int fileError = 0;
};

ThreadErrors& Errors() {
    thread_local ThreadErrors errors;
    return errors;
}

}  // namespace

void AddErrorInfo(int code, const char* message, int level) {
    auto& chain = Errors().chain;
    chain.push_front({code, level, message ? message : ""});
    if (chain.size() > 16) chain.pop_back();
}

void AddErrorInfoF(int code, int level, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    AddErrorInfo(code, text, level);
}

bool ErrorChainHasLevel(int level) {
    for (auto& e : Errors().chain) {
        if (e.level == level) return true;
    }
    return false;
}

std::string LastErrorInfoMessage() {
    auto& chain = Errors().chain;
    return chain.empty() ? std::string() : chain.front().message;
}

int LastErrorInfoCode() {
    auto& chain = Errors().chain;
    return chain.empty() ? 0 : chain.front().code;
}

void ClearErrorChain() {
    Errors().chain.clear();
}

void SetThreadFileError(int code) {
    Errors().fileError = code;
}
int GetThreadFileError() {
    return Errors().fileError;
}

void ComputeMD5(const void* data, size_t size, uint8_t out[16]) {
    MD5Digest(data, size, out);
}

bool DecompressBlock(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength) {
    if (*dstLength < srcLength || srcLength == 0) return false;
    if (srcLength == *dstLength) {
        std::memmove(dst, src, srcLength);
        return true;
    }
    auto in = static_cast<const uint8_t*>(src);
    if (in[0] != 0x02) return false;
    uLongf produced = *dstLength;
    if (uncompress(static_cast<Bytef*>(dst), &produced, in + 1, srcLength - 1) != Z_OK) return false;
    *dstLength = uint32_t(produced);
    return true;
}

}  // namespace Vexmoor::Pakvane::Detail
