/*
 * Moves fences from creation through set, wait and recycling, and clears a device's fences and
 * queries before a context switch. The recording thread keeps clientState to itself, while state
 * and name are shared with the worker and are accessed under the fence's lock. Each live fence
 * sits in its device's list until Recycle removes it and returns it to the pool.
 */
#include "GameStub/GL/GLFence.h"

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GLCommands/GLKinds.h"
#include "GameStub/GLCommands/GLQueryCommands.h"

namespace {

// The 20-byte record holds the count at 0, the size of the names in bytes at 12 and the single
// name at 16.
void RecordSingleDelete(char const* command, uint32_t name) {
    uint8_t* block = GLLayerRecord(command, 20);
    GLStore<int32_t>(block, 1);
    GLStore<uint32_t>(block + 12, 4);
    GLStore<uint32_t>(block + 16, name);
}

}  // namespace

GLFence::~GLFence() {
    GLFenceNames().ReleaseName(name);
}

void GLFence::Recycle() {
    // State 0 means already pooled; a second call would otherwise put the fence in the pool twice.
    if (clientState == 0) return;
    {
        std::lock_guard<std::mutex> hold(lock);
        clientState = 0;
    }
    if (device) device->fences.erase(entry);
    device = nullptr;
    GLFencePool().Put(this);
}

GLFence* CreateFence(uint8_t flags) {
    auto* fence = static_cast<GLFence*>(GLFencePool().Take());
    if (!fence) fence = new GLFence;
    fence->references = 1;
    fence->clientState = 1;
    fence->flags = flags;
    fence->device = GLDevice::Current();
    if (fence->device) fence->entry = fence->device->fences.insert(fence->device->fences.end(), fence);
    return fence;
}

void SetFence(GLFence* fence) {
    {
        std::lock_guard<std::mutex> hold(fence->lock);
        // Set before the command is recorded; afterwards it could overwrite the progress the
        // worker has already reported.
        fence->state = 2;
    }
    GLStore<GLFenceWorkerState*>(GLLayerRecord("glSetFence", 8), fence);
    fence->clientState = 3;
}

void WaitFence(GLFence* fence) {
    if (fence->clientState == 0 || fence->clientState == 1) return;
    {
        std::lock_guard<std::mutex> hold(fence->lock);
        if (fence->state == 4 || (fence->MarkerOnly() && fence->clientState == 4)) {
            fence->clientState = 4;
            return;
        }
    }
    GLWorker& worker = GLLayerWorker();
    // A partly filled chunk has to be handed over first, or the worker would never reach the fence
    // and the wait below would not end.
    if (GLWorker::Chunk* open = worker.WriteChunk(); open && open->used) worker.Flush();
    {
        std::unique_lock<std::mutex> hold(fence->lock);
        fence->changed.wait(hold, [&] { return fence->state >= 3; });
    }
    if (!fence->MarkerOnly()) {
        uint32_t name;
        {
            std::lock_guard<std::mutex> hold(fence->lock);
            name = fence->name;
        }
        dynamic_cast<glFinishFenceAPPLECmdType&>(GLLayerCommand("glFinishFenceAPPLE")).Wait(worker, name);
    }
    fence->clientState = 4;
}

void FinishDeviceFences(GLDevice& device) {
    for (GLFence* fence : device.fences) {
        if (fence->clientState == 3) WaitFence(fence);
        uint32_t name;
        {
            std::lock_guard<std::mutex> hold(fence->lock);
            name = fence->name;
            fence->name = 0;
        }
        if (name) RecordSingleDelete("glDeleteFencesAPPLE", name);
    }
}

void EndDeviceQueries(GLDevice& device) {
    if (device.queryActive) {
        GLStore<GLOcclusionQuery*>(GLLayerRecord("glEndQuery", 8), device.activeQuery);
        device.queryActive = false;
    }
    for (GLOcclusionQuery* query : device.queries) {
        RecordSingleDelete("glDeleteQueriesARB", query->name);
        query->state = 1;
        query->samples = 0;
        query->name = 0;
    }
}

void GLEndActiveQueries(GLDevice& device) {
    EndDeviceQueries(device);
    FinishDeviceFences(device);
}
