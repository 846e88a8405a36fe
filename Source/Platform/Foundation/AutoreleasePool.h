// The holder of an autorelease pool. Nothing here hands out objects that a pool must drain, so
// the holder only keeps the callers' shape: create one around a stretch of work, let it go after.
#pragma once

namespace Vexmoor::Platform {

class AutoreleasePool {
public:
    AutoreleasePool() = default;
    ~AutoreleasePool() = default;
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;
};

}  // namespace Vexmoor::Platform
