#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// The worker side of the layer's fences: the GL fence name, whether GL is involved at all, and
// the state waiting threads watch. 2 submitted, 3 set on the worker, 4 passed.
struct GLFenceWorkerState {
    static constexpr uint32_t kClientOnly = 1;

    uint32_t name = 0;
    uint32_t flags = 0;
    int state = 2;
    std::mutex lock;
    std::condition_variable changed;
};

// 2 to 3, waking every waiter whatever the state was.
void GLFenceMarkSet(GLFenceWorkerState& fence);
// 3 to 4, waking every waiter.
void GLFenceMarkFinished(GLFenceWorkerState& fence);
// Off the worker: returns once the fence is at least `state`.
void GLFenceWaitFor(GLFenceWorkerState& fence, int state);

// An occlusion query: its GL name, 2 begun, 3 ended, 4 result read; and the samples counted.
struct GLOcclusionQuery {
    uint32_t name = 0;
    int state = 0;
    uint32_t samples = 0;
};
