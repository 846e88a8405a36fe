// A static module handle that also carries a recursive mutex for the module's
// own state, so the lock lives exactly as long as the handle's use.
#pragma once

#include "System/Lock/Mutex.h"
#include "System/Module/Module.h"

namespace Vexmoor::Using {

namespace Detail {
struct MutexHolder {
    Lock::RecursiveMutex mutex;
};
}  // namespace Detail

// The mutex is a base listed before GlobalUse: it is initialised before the
// use is taken and destroyed only after the release, so the module's shutdown
// function may still lock it.
class GlobalUseWithMutex : private Detail::MutexHolder, public GlobalUse {
public:
    using GlobalUse::GlobalUse;

    Lock::RecursiveMutex& Mutex() { return mutex; }
};

}  // namespace Vexmoor::Using
