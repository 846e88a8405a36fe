// The POSIX layer: the bottom real layer of the file-operation stack, plus
// preallocation, lock files and the few plain functions that bypass the stack.
#pragma once

#include <cstdint>
#include <string>

#include "System/File/FileStack.h"
#include "System/File/FileTypes.h"

namespace Vexmoor::File {

extern const OperationTable FileStack_Posix;

// The process-wide lock-on-open switch: while on, Open takes an exclusive
// non-blocking lock for writers without OpenReadShared. Returns the previous value.
bool SetLockOnOpen(bool on);
bool GetLockOnOpen();

// PreallocateOptions::method values.
enum PreallocateMethod : std::int32_t {
    PreallocateNothing = 1,     // nothing done (also: the file failed to open)
    PreallocateCreated = 2,     // created without preallocation
    PreallocateZeroFilled = 3,  // slow preallocation wrote zero bytes
    PreallocateReserved = 4,    // fast preallocation reserved the space
    PreallocateCancelled = 5,   // the progress callback cancelled slow preallocation
};

using PreallocateProgress = bool (*)(std::uint64_t bytesDone, void* context);

struct PreallocateOptions {
    std::uint64_t targetSize = 0;
    std::int32_t method = PreallocateNothing;
    PreallocateProgress progress = nullptr;  // false cancels
    void* context = nullptr;
    std::int32_t chunkSize = 1000000;
};

// Fast preallocation when the mode has PreallocateFastFlag; slow when that is
// not set or failed and the mode has PreallocateSlowFlag; else false.
bool Preallocate(const char* path, std::uint32_t mode, PreallocateOptions* options);
// Opens the path through the stack with `mode`, preallocates fast, closes.
bool PreallocateFastPath(const char* path, std::uint32_t mode, PreallocateOptions* options);
// Opens the path below the streaming layer with `mode`, preallocates slow, closes.
bool PreallocateSlowPath(const char* path, std::uint32_t mode, PreallocateOptions* options);
// Reserves the target size in one call; only for a process running as root.
bool PreallocateFast(Handle* handle, PreallocateOptions* options);
// Writes zero chunks up to the target size, reporting progress after each.
bool PreallocateSlow(Handle* handle, PreallocateOptions* options);
// Preallocate with the handle's own mode bits.
bool PreallocateHandle(Handle* handle, PreallocateOptions* options);

// Opens (creating) the path read-write with an exclusive lock; null with
// error 3 when the file cannot be created or another handle holds the lock.
// The lock lasts while the handle stays open.
Handle* CreateLockFile(const char* path);

struct LockFile {
    Handle* handle = nullptr;  // null until the lock is taken
    std::string path;
};

// True when the record holds a handle, taking the lock the first time.
bool AcquireLockFile(LockFile* record);

// One directory level; an existing directory counts as made.
bool MakeDirectory(const char* path);

// Running as root: hands the directory to the user who started the process
// through sudo or pkexec (SUDO_UID / PKEXEC_UID); nothing otherwise.
bool GiveToLoginUser(const char* path);

// Plain functions that bypass the stack (for the crash path and similar).
bool MakeDirectoryDirect(const char* path);        // mkdir; an existing entry counts as success
std::int32_t GetPathKindDirect(const char* path);  // 0 none, 1 file, 2 directory
int OpenReadWriteDirect(const char* path);         // create-or-open read-write; descriptor or -1
bool GetWorkingDirectoryDirect(char* buffer, std::int32_t size);

// Permission bits of what the layer creates; the process umask still applies.
inline constexpr unsigned kFileCreateMode = 0644;
inline constexpr unsigned kDirectoryCreateMode = 0755;

}  // namespace Vexmoor::File
