// Lock-file steps shared by the two partial-file layouts.
#pragma once

#include <string>

#include "System/File/FilePosix.h"
#include "System/File/FileStack.h"

namespace Vexmoor::Storage::Detail {

// True when nobody refreshed the lock file for more than 50 s (or it is gone).
bool IsLockAbandoned(File::LayerCell* stack, const std::string& lockPath);
// True when the record holds the lock, taking an abandoned one over first.
bool EnsureLockHeld(File::LayerCell* stack, File::LockFile* lock);
// Tries to take the lock (the record's handle stays null when it cannot).
void TakeLock(File::LockFile* lock);
// Stops refreshing the lock, removes the lock file and closes it.
void ReleaseLockFile(File::LayerCell* stack, File::LockFile* lock);
// Records on the thread's error chain that a meta-data write was skipped.
void ReportSkippedMetaWrite(const std::string& path);
// Keeps the held lock's time fresh until ReleaseLockFile.
void KeepLockFresh(File::LockFile* lock);

}  // namespace Vexmoor::Storage::Detail
