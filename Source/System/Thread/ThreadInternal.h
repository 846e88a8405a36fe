// Shared by the threading layer's sources only.
#pragma once

#include "System/Thread/Thread.h"

namespace Vexmoor::Thread::Detail {

// Runs the layer's one-time set-up (main record, registry).
void EnsureModule();
// A registered record with reference count 2 and no system thread yet.
ThreadRecord* NewRecord(EntryFunction entry, void* parameter, const char* name, int32_t state);

}  // namespace Vexmoor::Thread::Detail

namespace Vexmoor::Thread::Detail {
// Stops and frees the process-wide default pool (module shutdown).
void DestroyDefaultPool();
}  // namespace Vexmoor::Thread::Detail

namespace Vexmoor::Thread::Detail {
// Frees the main thread's record (module shutdown); the main thread then has no record.
void ReleaseMainRecord();
}  // namespace Vexmoor::Thread::Detail
