/*
 * Carries out the window-system commands on the worker by calling the CGL layer, then lists them
 * in a table that pairs each command name with its maker and its handler. The handlers share one
 * piece of state, the map from a context to its view: setting a view fills it, and clearing the
 * drawable or releasing the context empties that entry. Changes of the current context go through
 * GLSetCurrentContext with the worker's registry instead of straight to CGL, so the GL commands
 * follow the context.
 */
#include "GameStub/GLCommands/GLContextCommands.h"

#include <map>

#include "GameStub/GLCommands/GLBinding.h"
#include "GameStub/GLCommands/GLRegisterCommands.h"

CGLContextObject* GetCGLContext(NSOpenGLContext* context) {
    // The two types are one alias, so no conversion takes place and null comes back as null.
    return context;
}

namespace {

// The view each context was set on; only the worker touches it.
std::map<NSOpenGLContext*, NSView*>& Views() {
    // Allocated once and not deleted, so no static destructor can take the map away while the
    // process exits.
    static auto* views = new std::map<NSOpenGLContext*, NSView*>;
    return *views;
}

// Works only on a thread where GLWorker::Current() yields a worker, since the result is
// dereferenced unchecked.
GLCommandRegistry& Registry() {
    return GLWorker::Current()->Registry();
}

NSOpenGLPixelFormat* glcPixelFormatAlloc(void*, unsigned int* words) {
    return CGLCreatePixelFormat(words);
}
void glcPixelFormatRelease(void*, NSOpenGLPixelFormat* format) {
    CGLDestroyPixelFormat(format);
}
NSOpenGLContext* glcContextAlloc(void*, NSOpenGLPixelFormat* format, NSOpenGLContext* share) {
    return CGLCreateContext(format, GetCGLContext(share));
}
NVOpenGLContext* glcNVContextAlloc(void*, NSOpenGLPixelFormat*, NSOpenGLContext*) {
    return nullptr;
}
// A null context is ignored. The steps must stay in this order, because both the comparison and
// the erase use the pointer that delete ends.
void glcContextRelease(void*, NSOpenGLContext* context) {
    if (!context) return;
    // Without this the worker would keep a deleted context as its current one.
    if (GetCGLContext(context) == CGLGetCurrentContext()) GLSetCurrentContext(nullptr, Registry());
    // A later context may be allocated at the same address and would otherwise inherit this view.
    Views().erase(context);
    delete context;
}
void glcNVContextRelease(void*, NVOpenGLContext*) {}
void glcContextMakeCurrent(void*, NSOpenGLContext* context) {
    GLSetCurrentContext(GetCGLContext(context), Registry());
}
void glcNVContextMakeCurrentExtended(void*, NVOpenGLContext*) {}
NSOpenGLContext* glcContextCurrentContext(void*) {
    return CGLGetCurrentContext();
}
void glcContextClearCurrentContext(void*) {
    GLSetCurrentContext(nullptr, Registry());
}
void glcContextClearDrawable(void*, NSOpenGLContext* context) {
    if (!context) return;
    CGLClearDrawable(GetCGLContext(context));
    Views().erase(context);
}
// CGL gets the address of this one local int, so the handler suits parameters that take a single
// value and are read during the call.
void glcContextSetParameter(void*, NSOpenGLContext* context, unsigned int parameter, int value) {
    if (context) CGLSetParameter(GetCGLContext(context), parameter, &value);
}
// A null view, or one with no native window yet, has nothing to draw on and is treated as a
// request to detach.
void glcContextSetView(void*, NSOpenGLContext* context, NSView* view) {
    if (!context) return;
    if (!view || !view->nativeWindow) {
        glcContextClearDrawable(nullptr, context);
        return;
    }
    // The view is recorded after CGL accepts the window, so an entry in the map means a drawable
    // was attached.
    if (CGLSetDrawable(GetCGLContext(context), view->nativeWindow)) Views()[context] = view;
}
// Uses find, not [], so asking about an unknown or null context returns null and adds no entry.
NSView* glcContextView(void*, NSOpenGLContext* context) {
    auto it = Views().find(context);
    return it == Views().end() ? nullptr : it->second;
}
void glcContextUpdate(void*, NSOpenGLContext* context) {
    if (context) CGLUpdateContext(GetCGLContext(context));
}
void glcContextSwap(void*, NSOpenGLContext* context) {
    if (context) CGLFlushDrawable(GetCGLContext(context));
}
// A view's name is the view itself; its geometry reaches the drawable through its context.
NSView* glcNSViewAdd(void*, NSView* view, unsigned int, unsigned int, unsigned int, unsigned int) {
    return view;
}
void glcNSViewRemove(void*, NSView*) {}
void glcNSViewUpdate(void*, NSView*, unsigned int, unsigned int, unsigned int, unsigned int) {}

// The cast drops the handler's type, so the compiler cannot check it against the command: a
// handler's parameters after the leading void* must match the argument types of its row in the
// header.
#define VEXMOOR_OWN(name, fn) \
    { #name, &GLMakeCommand < name##CmdType>, reinterpret_cast < void*>(&fn) }
// The handlers have the names of the header's tag structs. Inside this namespace the function
// hides the struct, so the & here takes the function.
GLCommandMaker const kMakers[] = {
    VEXMOOR_OWN(GLContextAlloc, glcContextAlloc),
    VEXMOOR_OWN(GLContextRelease, glcContextRelease),
    VEXMOOR_OWN(GLPixelFormatAlloc, glcPixelFormatAlloc),
    VEXMOOR_OWN(GLPixelFormatRelease, glcPixelFormatRelease),
    VEXMOOR_OWN(GLNSViewAdd, glcNSViewAdd),
    VEXMOOR_OWN(GLNSViewRemove, glcNSViewRemove),
    VEXMOOR_OWN(GLNSViewUpdate, glcNSViewUpdate),
    VEXMOOR_OWN(GLContextUpdate, glcContextUpdate),
    VEXMOOR_OWN(GLContextSetView, glcContextSetView),
    VEXMOOR_OWN(GLContextView, glcContextView),
    VEXMOOR_OWN(GLContextClearCurrentContext, glcContextClearCurrentContext),
    VEXMOOR_OWN(GLContextClearDrawable, glcContextClearDrawable),
    VEXMOOR_OWN(GLContextSetParameter, glcContextSetParameter),
    VEXMOOR_OWN(GLContextCurrentContext, glcContextCurrentContext),
    VEXMOOR_OWN(GLContextSwap, glcContextSwap),
    VEXMOOR_OWN(GLContextMakeCurrent, glcContextMakeCurrent),
    VEXMOOR_OWN(NVContextAlloc, glcNVContextAlloc),
    VEXMOOR_OWN(NVContextRelease, glcNVContextRelease),
    VEXMOOR_OWN(NVContextMakeCurrent, glcNVContextMakeCurrentExtended),
};
#undef VEXMOOR_OWN

}  // namespace

// Hands out a pointer into the static table, with the count taken from the array, so a new row
// needs no other change here.
GLCommandMakers GLContextCommandMakers() {
    return {kMakers, sizeof kMakers / sizeof kMakers[0]};
}
