/*
 * Turns context switches, view updates and swaps into commands in the worker's stream. The
 * recording thread tracks the current context, wrapper and device in three process-wide statics,
 * which let MakeCurrent skip a needless switch and tell a new context for the same device from a
 * change of device. In the first case the device's state is taken down in the old context and
 * applied again in the new one.
 */
#include "GameStub/GL/GLContextWrapper.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

GLWrapperDevice*& GLWrapperDevice::Current() {
    static GLWrapperDevice* current = nullptr;
    return current;
}

NSOpenGLContext*& GLContextWrapper::BelievedCurrent() {
    static NSOpenGLContext* current = nullptr;
    return current;
}

GLContextWrapper*& GLContextWrapper::CurrentWrapper() {
    static GLContextWrapper* current = nullptr;
    return current;
}

// Returns the zeroed argument bytes, which follow a 4-byte command index, so arguments left unset
// read as zero or null. An unregistered name aborts.
uint8_t* GLContextWrapper::Record(char const* name, uint32_t size) {
    GLBaseCommand* command = worker_.Registry().ByName(name);
    if (!command) {
        std::fprintf(stderr, "GL: no command %s\n", name);
        std::abort();
    }
    uint8_t* p = worker_.Reserve(4 + size);
    GLStore<uint32_t>(p, static_cast<uint32_t>(command->index));
    std::memset(p + 4, 0, size);
    return p + 4;
}

void GLContextWrapper::MakeCurrent(bool query) {
    NSOpenGLContext*& believed = BelievedCurrent();
    if (query) {
        uint8_t* block = Record("GLContextCurrentContext", 8);
        // The worker writes its answer into the block, so the load below has to come after this
        // wait.
        worker_.FlushAndWait();
        believed = GLLoad<NSOpenGLContext*>(block);
    }
    NSOpenGLContext* const context = record ? record->context : nullptr;
    if (context == believed) return;

    bool const sameDevice = CurrentWrapper() && GLWrapperDevice::Current() == device;
    if (sameDevice) {
        worker_.Flush();
        // These steps act on the old context, so they must enter the stream before
        // GLContextMakeCurrent.
        device->EndDeviceQueries();
        device->FinishDeviceFences();
        device->ResetBindings();
        device->ResetVertexArrayState();
    }
    if (believed) {
        Record("glFinish", 0);
        worker_.FlushAndWait();
    }
    if (sameDevice && believed) GLStore(Record("GLContextClearDrawable", 8), believed);
    GLStore(Record("GLContextMakeCurrent", 8), context);
    if (record && (record->vendor & 1)) GLStore(Record("NVContextMakeCurrent", 8), context);
    if (sameDevice && view) {
        uint8_t* setView = Record("GLContextSetView", 16);
        GLStore(setView, context);
        GLStore(setView + 8, view->View());
        GLStore(Record("GLContextUpdate", 8), context);
        view->owner = this;
        device->UpdateSystemBuffers();
    }
    // Updated before the device applies its state, so a nested MakeCurrent for the same context
    // returns at once.
    believed = context;
    CurrentWrapper() = this;
    if (sameDevice && GLWrapperDevice::Current() == device) {
        device->ApplyState();
        device->ApplyBindings();
        device->SyncVertexArrayState();
    }
}

void GLContextWrapper::UpdateView() {
    NSView* const nsView = view ? view->View() : nullptr;
    int x = 0, y = 0, width = 0, height = 0;
    GLViewGeometry(nsView, x, y, width, height);
    uint8_t* update = Record("GLNSViewUpdate", 24);
    GLStore(update, nsView);
    GLStore(update + 8, static_cast<unsigned int>(x));
    GLStore(update + 12, static_cast<unsigned int>(y));
    GLStore(update + 16, static_cast<unsigned int>(width));
    GLStore(update + 20, static_cast<unsigned int>(height));
    GLStore(Record("GLContextUpdate", 8), record ? record->context : nullptr);

    GLWrapperDevice* const previous = GLWrapperDevice::Current();
    bool const switched = previous != device;
    if (switched) device->MakeCurrent();
    device->UpdateSystemBuffers();
    // With no previous device, this one stays current.
    if (switched && previous && GLWrapperDevice::Current() != previous) previous->MakeCurrent();
}

void GLContextWrapper::Swap() {
    GLStore(Record("GLContextSwap", 8), record ? record->context : nullptr);
    // Swap n waits for the fence set by swap n-2: swaps 0 and 1 create theirs, swap 2 waits on
    // slot 0 and then sets it again. Setting before waiting would wait for the new frame instead.
    void*& slot = fences[swapCount & 1];
    if (!slot)
        slot = device->CreateFence(1);
    else
        device->WaitFence(slot);
    device->SetFence(slot);
    ++swapCount;
}

int GLContextWrapper::Width() {
    return view && (sizeFromView & 1) ? view->Width() : storedWidth;
}

int GLContextWrapper::Height() {
    return view && (sizeFromView & 1) ? view->Height() : storedHeight;
}

void GLViewGeometry(NSView* view, int& x, int& y, int& width, int& height) {
    NSRect const frame = view ? view->frame : NSRect{};
    x = 0;
    y = 0;
    if (view && view->hasWindow) {
        // Added before truncating: 100 + 10.9 gives 110.
        x = static_cast<int>(view->windowFrame.x + frame.x);
        y = static_cast<int>(view->windowFrame.y + frame.y);
    }
    width = static_cast<int>(frame.width);
    height = static_cast<int>(frame.height);
}
