// The few core services the archive library needs from the system room,
// behind one private seam so that the archive code has a single place that
// reaches the disk, the thread's error chain and the digest code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vexmoor::Pakvane::Detail {

// Open modes of the disk layer.
inline constexpr uint32_t kOpenRead = 0x1;
inline constexpr uint32_t kOpenWrite = 0x2;
inline constexpr uint32_t kOpenReadShared = 0x4;
inline constexpr uint32_t kOpenWriteShared = 0x8;
inline constexpr uint32_t kOpenNoCache = 0x40;
inline constexpr uint32_t kOpenTruncate = 0x100;
inline constexpr uint32_t kOpenCreateAlways = 0x400;
inline constexpr uint32_t kOpenCreateNew = 0x800;
inline constexpr uint32_t kOpenExisting = 0x1000;

struct DiskFile;

// Disk access. Counts are in/out: wanted in, done out.
bool DiskOpen(const char* path, uint32_t mode, DiskFile** out);
void DiskClose(DiskFile* file);
bool DiskReadAt(DiskFile* file, void* buffer, int64_t offset, uint32_t* count);
bool DiskWriteAt(DiskFile* file, const void* buffer, int64_t offset, uint32_t* count);
bool DiskFlush(DiskFile* file);
bool DiskGetSize(DiskFile* file, uint64_t* size);
bool DiskSetEndOfFile(DiskFile* file, int64_t size);
bool DiskSetPosition(DiskFile* file, int64_t offset, int whence);

// Adds one entry (code, message, level) to the calling thread's error chain.
void AddErrorInfo(int code, const char* message, int level);
// printf-style form of AddErrorInfo; the text is cut at 1023 characters.
void AddErrorInfoF(int code, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
// True when the thread's chain holds an entry of that level.
bool ErrorChainHasLevel(int level);
// Newest entry of the thread's chain (empty text and code 0 without one).
std::string LastErrorInfoMessage();
int LastErrorInfoCode();
// Drops the thread's chain.
void ClearErrorChain();

// The calling thread's file error word.
void SetThreadFileError(int code);
int GetThreadFileError();

// RFC 1321 digest.
void ComputeMD5(const void* data, size_t size, uint8_t out[16]);

// Restores a block in the stored form of the sector codecs into at most
// *dstLength bytes; *dstLength becomes the bytes produced.
bool DecompressBlock(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength);

}  // namespace Vexmoor::Pakvane::Detail
