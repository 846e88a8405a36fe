// The holder of an autorelease pool that a program's main keeps for its whole run. Nothing here
// defers releases, so the holder is empty: it keeps the shape of code written against one.
#pragma once

namespace Vexmoor::Cocoa {

class AutoreleasePool {
public:
    AutoreleasePool() = default;
    ~AutoreleasePool() = default;
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;
};

}  // namespace Vexmoor::Cocoa
