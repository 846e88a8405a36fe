// The thread layer's module: at exit it stops the default pool and frees the main thread's record.
#include "System/Module/Module.h"
#include "System/Thread/ThreadInternal.h"

namespace Vexmoor::Thread {
namespace {

void ShutdownThreadModule() {
    Detail::DestroyDefaultPool();
    Detail::ReleaseMainRecord();
}

Vexmoor::Using::GlobalUse gThreadModule("Vexmoor::Thread", &ShutdownThreadModule, {"Vexmoor::Memory"});

}  // namespace
}  // namespace Vexmoor::Thread
