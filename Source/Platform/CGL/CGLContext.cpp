#include "Platform/CGL/CGLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstring>

namespace {

thread_local CGLContextObject* tCurrent = nullptr;

// The functions the contexts offer, each with its own slot of raw entry points.
#define VEXMOOR_CGL_FUNCTIONS(X)                                                          \
    X(glGetString, GLubyte const*, (GLenum a), (a))                                       \
    X(glGetIntegerv, void, (GLenum a, GLint * b), (a, b))                                 \
    X(glGetError, GLenum, (), ())                                                         \
    X(glIsEnabled, GLboolean, (GLenum a), (a))                                            \
    X(glEnable, void, (GLenum a), (a))                                                    \
    X(glDisable, void, (GLenum a), (a))                                                   \
    X(glViewport, void, (GLint a, GLint b, GLsizei c, GLsizei d), (a, b, c, d))           \
    X(glClear, void, (GLbitfield a), (a))                                                 \
    X(glClearColor, void, (GLclampf a, GLclampf b, GLclampf c, GLclampf d), (a, b, c, d)) \
    X(glFlush, void, (), ())                                                              \
    X(glFinish, void, (), ())

enum Function {
#define X(name, r, params, args) k_##name,
    VEXMOOR_CGL_FUNCTIONS(X)
#undef X
        kFunctionCount
};

char const* const kNames[] = {
#define X(name, r, params, args) #name,
    VEXMOOR_CGL_FUNCTIONS(X)
#undef X
};

void* gRaw[kFunctionCount];

// Cells call through the raw entry points with the handle dropped.
template <Function F, class R, class... A>
R Drop(void*, A... a) {
    return reinterpret_cast<R (*)(A...)>(gRaw[F])(a...);
}

void* const kThunks[kFunctionCount] = {
    reinterpret_cast<void*>(&Drop<k_glGetString, GLubyte const*, GLenum>),
    reinterpret_cast<void*>(&Drop<k_glGetIntegerv, void, GLenum, GLint*>),
    reinterpret_cast<void*>(&Drop<k_glGetError, GLenum>),
    reinterpret_cast<void*>(&Drop<k_glIsEnabled, GLboolean, GLenum>),
    reinterpret_cast<void*>(&Drop<k_glEnable, void, GLenum>),
    reinterpret_cast<void*>(&Drop<k_glDisable, void, GLenum>),
    reinterpret_cast<void*>(&Drop<k_glViewport, void, GLint, GLint, GLsizei, GLsizei>),
    reinterpret_cast<void*>(&Drop<k_glClear, void, GLbitfield>),
    reinterpret_cast<void*>(&Drop<k_glClearColor, void, GLclampf, GLclampf, GLclampf, GLclampf>),
    reinterpret_cast<void*>(&Drop<k_glFlush, void>),
    reinterpret_cast<void*>(&Drop<k_glFinish, void>),
};

class EGLContextObject : public CGLContextObject {
public:
    EGLContextObject(EGLDisplay display, EGLContext context) : display_(display), context_(context) {
        renderer = context;
        // Every name here is core OpenGL 1.1, which any compatibility context offers; Mesa answers
        // any name at all, so an extension function would need its extension checked first.
        for (int i = 0; i < kFunctionCount; ++i) {
            if (!gRaw[i]) gRaw[i] = reinterpret_cast<void*>(eglGetProcAddress(kNames[i]));
            cells_[i] = gRaw[i] ? kThunks[i] : nullptr;
        }
    }
    ~EGLContextObject() override {
        if (tCurrent == this) CGLSetCurrentContext(nullptr);
        eglDestroyContext(display_, context_);
    }
    void* const* Cell(char const* name) const override {
        for (int i = 0; i < kFunctionCount; ++i)
            if (std::strcmp(kNames[i], name) == 0) return cells_[i] ? &cells_[i] : nullptr;
        return nullptr;
    }
    bool MakeCurrent() override {
        return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
    }
    void ReleaseCurrent() override {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }

private:
    EGLDisplay display_;
    EGLContext context_;
    void* cells_[kFunctionCount] = {};
};

}  // namespace

bool CGLSetCurrentContext(CGLContextObject* context) {
    if (!context) {
        if (tCurrent) tCurrent->ReleaseCurrent();
        tCurrent = nullptr;
        return true;
    }
    if (!context->MakeCurrent()) return false;
    tCurrent = context;
    return true;
}

CGLContextObject* CGLGetCurrentContext() {
    return tCurrent;
}

CGLContextObject* CGLCreateSurfacelessContext() {
    auto getDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getDisplay) return nullptr;
    EGLDisplay display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return nullptr;
    if (!eglBindAPI(EGL_OPENGL_API)) return nullptr;
    EGLint const configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count)) return nullptr;
    EGLint const contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext context =
        eglCreateContext(display, count ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) return nullptr;
    return new EGLContextObject(display, context);
}
