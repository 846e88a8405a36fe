// The process-wide download thread: one curl multi handle that carries every
// asynchronous transfer. Callbacks of those transfers run on this thread, one
// at a time.
#pragma once

#include "Packages/URL/Transfer.h"

namespace Vexmoor::URL::Detail {

// Hands a set-up transfer to the download thread, creating the thread on the
// first call (safe against concurrent first callers). The thread owns the
// transfer from here on. False when the thread cannot be created.
bool StartOnDownloadThread(Transfer* transfer);

// Name of the download thread, as thread listings show it.
inline constexpr const char* kDownloadThreadName = "Vexmoor URL Download";

}  // namespace Vexmoor::URL::Detail
