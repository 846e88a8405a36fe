#pragma once

#include <cstdint>
#include <list>

#include "GameStub/GL/GLObject.h"
#include "GameStub/GLWorker/GLFence.h"

class GLDevice;

// A point in the command stream the recording thread can wait for: reached by the worker and,
// unless marker only, finished by the GPU. The worker half (GL name, worker state, mutex and
// condition) is what "glSetFence" receives.
// Client state: 0 recycled, 1 created, 3 set, 4 finished.
class GLFence : public GLObject, public GLFenceWorkerState {
public:
    static constexpr uint8_t kMarkerOnly = 1;

    ~GLFence() override;
    void Recycle() override;

    bool MarkerOnly() const { return flags & kMarkerOnly; }

    int32_t clientState = 0;
    GLDevice* device = nullptr;
    std::list<GLFence*>::iterator entry;  // valid while `device` is set
};

// A fence of the current device's list with count 1: pooled or new, client state 1.
GLFence* CreateFence(uint8_t flags);
// Records "glSetFence"; client state 3.
void SetFence(GLFence* fence);
// Blocks until the worker reached the fence and, unless marker only, the GPU finished it; a fence
// that was never set returns at once, since nothing else would ever set it. Client state 4.
void WaitFence(GLFence* fence);

// Every fence of the device waited for when set, its OpenGL fence deleted.
void FinishDeviceFences(GLDevice& device);
// The device's active query ended, every query's OpenGL name deleted one by one.
void EndDeviceQueries(GLDevice& device);

// The command family's spelling of the same operations.
inline void GLFencePlace(GLFence* fence) {
    SetFence(fence);
}
inline void GLFenceWait(GLFence* fence) {
    WaitFence(fence);
}
// Before a context switch that keeps the device: queries ended and deleted, fences finished.
void GLEndActiveQueries(GLDevice& device);
