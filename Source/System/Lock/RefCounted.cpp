/*
 * Drops one reference atomically and lets the caller that reaches 0 finish the object: RefCounted
 * deletes it, CompletionCallback calls Run instead.
 */
#include "System/Lock/RefCounted.h"

#include "System/Lock/CompletionCallback.h"

namespace Vexmoor::Lock {

int32_t RefCounted::Release() {
    const int32_t count = AtomicDecrement(&count_);
    if (count == 0) delete this;
    // Returns the local copy, because the object may be gone by now.
    return count;
}

}  // namespace Vexmoor::Lock

namespace Vexmoor::Streaming {

int32_t CompletionCallback::Release() {
    const int32_t count = Lock::AtomicDecrement(&count_);
    if (count == 0) Run();
    return count;
}

}  // namespace Vexmoor::Streaming
