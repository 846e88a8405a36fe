#pragma once

#include <cstdint>

#include "GameStub/GLCommands/GLContextCommands.h"
#include "GameStub/GLWorker/GLWorker.h"

// The context a device draws with, as the game made it.
struct GLContextRecord {
    NSOpenGLContext* context = nullptr;  // or the vendor's extended context when `vendor` has bit 0
    uint32_t colourFormat = 0;
    uint32_t depthFormat = 0;
    uint8_t vendor = 0;
};

// The game's view: its size in pixels and its view; `owner` is where the layer leaves the
// wrapper that draws into it.
class GLViewObject {
public:
    virtual ~GLViewObject() = default;
    virtual int Width() = 0;
    virtual int Height() = 0;
    virtual NSView* View() = 0;
    void* owner = nullptr;
};

// What a wrapper needs of the device that embeds it. The device fills it: its bindings, queries
// and fences, forced state, vertex arrays and system buffers.
class GLWrapperDevice {
public:
    virtual ~GLWrapperDevice() = default;
    // The device the recording thread draws with, set by the device's own make-current after it
    // made its wrapper's context current.
    static GLWrapperDevice*& Current();

    // Makes this device current (through its wrapper's MakeCurrent with no query).
    virtual void MakeCurrent() = 0;
    virtual void EndDeviceQueries() = 0;
    virtual void FinishDeviceFences() = 0;
    virtual void ResetBindings() = 0;
    virtual void ResetVertexArrayState() = 0;
    virtual void UpdateSystemBuffers() = 0;
    // The device's own shadow applied again, all forced.
    virtual void ApplyState() = 0;
    virtual void ApplyBindings() = 0;
    virtual void SyncVertexArrayState() = 0;
    // Frame throttling: a marker-only fence made, waited for and placed in the stream.
    virtual void* CreateFence(uint32_t flags) = 0;
    virtual void WaitFence(void* fence) = 0;
    virtual void SetFence(void* fence) = 0;
};

class GLContextWrapper {
public:
    GLContextWrapper(GLWrapperDevice& device, GLContextRecord* record, GLWorker& worker = GLWorker::Global())
        : record(record), device(&device), worker_(worker) {}

    // Makes the context current on the worker; with `query` it first asks the worker what is
    // current instead of believing the last switch. A switch that keeps the device moves the
    // device's state into the new context.
    void MakeCurrent(bool query);
    void UpdateView();
    // Presents the frame; the recording thread stays at most two frames ahead of the worker.
    void Swap();
    int Width();
    int Height();

    GLContextRecord* record;
    GLWrapperDevice* device;
    void* fences[2] = {nullptr, nullptr};
    uint32_t swapCount = 0;
    GLViewObject* view = nullptr;
    uint8_t sizeFromView = 0;
    int32_t storedWidth = 0;
    int32_t storedHeight = 0;

    // The recording thread's belief: what is current on the worker and which wrapper made it so.
    static NSOpenGLContext*& BelievedCurrent();
    static GLContextWrapper*& CurrentWrapper();

private:
    uint8_t* Record(char const* name, uint32_t size);
    GLWorker& worker_;
};

// The view's frame in its window's coordinates (0, 0 without a window) and its size, truncated.
void GLViewGeometry(NSView* view, int& x, int& y, int& width, int& height);
