/*
 * Moves a fence from 2 to 3 to 4 under its lock; a mark that finds another state changes nothing,
 * and a wait for 3 also returns at 4.
 */
#include "GameStub/GLWorker/GLFence.h"

void GLFenceMarkSet(GLFenceWorkerState& fence) {
    {
        std::lock_guard<std::mutex> hold(fence.lock);
        if (fence.state == 2) fence.state = 3;
    }
    fence.changed.notify_all();
}

void GLFenceMarkFinished(GLFenceWorkerState& fence) {
    {
        std::lock_guard<std::mutex> hold(fence.lock);
        if (fence.state == 3) fence.state = 4;
    }
    fence.changed.notify_all();
}

void GLFenceWaitFor(GLFenceWorkerState& fence, int state) {
    std::unique_lock<std::mutex> hold(fence.lock);
    fence.changed.wait(hold, [&] { return fence.state >= state; });
}
