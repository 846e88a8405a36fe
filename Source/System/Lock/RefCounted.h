// Intrusive reference counting for the library's shared objects.
#pragma once

#include <cstdint>

#include "System/Lock/Atomic.h"

namespace Vexmoor::Lock {

// Base of reference-counted objects. The count starts where the constructor
// puts it (0 by default); the creator takes its own references with AddRef.
// The last Release deletes the object through its virtual destructor.
class RefCounted {
public:
    explicit RefCounted(int32_t initialCount = 0) : count_(initialCount) {}
    // A copy is a new object: it starts without references.
    RefCounted(const RefCounted&) : count_(0) {}
    RefCounted& operator=(const RefCounted&) { return *this; }
    virtual ~RefCounted() = default;

    // Atomic increment; returns the new count.
    int32_t AddRef() { return AtomicIncrement(&count_); }
    // Atomic decrement; returns the new count. From 1 to 0 the object is deleted.
    int32_t Release();
    int32_t RefCount() const { return AtomicLoad(&count_); }

private:
    int32_t count_;
};

}  // namespace Vexmoor::Lock
