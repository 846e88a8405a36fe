#include "Platform/CGL/CGLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
// Must come before the GL headers: glext.h declares its function prototypes only when this is set,
// and the thunk table below takes each signature from those prototypes.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

// Only named to take its type: the headers here do not declare it.
extern "C" void glFlushRenderAPPLE(void);

namespace {

// The context made current on this thread through CGLSetCurrentContext, null for none; not owned.
// EGL keeps its own current context per thread too, so the two agree as long as contexts are
// switched through the functions here.
thread_local CGLContextObject* tCurrent = nullptr;

// Every OpenGL function a context can offer, with what it needs: a version ("1.5") or an
// extension ("GL_..."). Mesa hands out an entry point for any name at all, so a name is only
// taken when the context's version or extension list says it is there.
#define VEXMOOR_CGL_FUNCTIONS(X)                                             \
    X(glActiveTexture, "1.3")                                                \
    X(glAlphaFunc, "1.0")                                                    \
    X(glAttachObjectARB, "GL_ARB_shader_objects")                            \
    X(glBeginQueryARB, "GL_ARB_occlusion_query")                             \
    X(glBindAttribLocationARB, "GL_ARB_vertex_shader")                       \
    X(glBindBuffer, "1.5")                                                   \
    X(glBindFramebufferEXT, "GL_EXT_framebuffer_object")                     \
    X(glBindProgramARB, "GL_ARB_vertex_program")                             \
    X(glBindRenderbufferEXT, "GL_EXT_framebuffer_object")                    \
    X(glBindTexture, "1.1")                                                  \
    X(glBindVertexArrayAPPLE, "GL_APPLE_vertex_array_object")                \
    X(glBlendColor, "1.4")                                                   \
    X(glBlendEquation, "1.4")                                                \
    X(glBlendFunc, "1.0")                                                    \
    X(glBlitFramebufferEXT, "GL_EXT_framebuffer_blit")                       \
    X(glBufferData, "1.5")                                                   \
    X(glBufferParameteriAPPLE, "GL_APPLE_flush_buffer_range")                \
    X(glCheckFramebufferStatusEXT, "GL_EXT_framebuffer_object")              \
    X(glClampColorARB, "GL_ARB_color_buffer_float")                          \
    X(glClear, "1.0")                                                        \
    X(glClearColor, "1.0")                                                   \
    X(glClearDepth, "1.0")                                                   \
    X(glClearStencil, "1.0")                                                 \
    X(glClientActiveTextureARB, "GL_ARB_multitexture")                       \
    X(glClipPlane, "1.0")                                                    \
    X(glColorMask, "1.0")                                                    \
    X(glColorMaskIndexedEXT, "GL_EXT_draw_buffers2")                         \
    X(glColorMaterial, "1.0")                                                \
    X(glColorPointer, "1.1")                                                 \
    X(glCompileShaderARB, "GL_ARB_shader_objects")                           \
    X(glCompressedTexImage2D, "1.3")                                         \
    X(glCompressedTexSubImage2D, "1.3")                                      \
    X(glCopyTexImage2D, "1.1")                                               \
    X(glCopyTexSubImage2D, "1.1")                                            \
    X(glCullFace, "1.0")                                                     \
    X(glCreateProgramObjectARB, "GL_ARB_shader_objects")                     \
    X(glCreateShaderObjectARB, "GL_ARB_shader_objects")                      \
    X(glDeleteBuffers, "1.5")                                                \
    X(glDeleteFencesAPPLE, "GL_APPLE_fence")                                 \
    X(glDeleteFramebuffersEXT, "GL_EXT_framebuffer_object")                  \
    X(glDeleteObjectARB, "GL_ARB_shader_objects")                            \
    X(glDeleteProgramsARB, "GL_ARB_vertex_program")                          \
    X(glDeleteQueriesARB, "GL_ARB_occlusion_query")                          \
    X(glDeleteRenderbuffersEXT, "GL_EXT_framebuffer_object")                 \
    X(glDeleteTextures, "1.1")                                               \
    X(glDeleteVertexArraysAPPLE, "GL_APPLE_vertex_array_object")             \
    X(glDepthFunc, "1.0")                                                    \
    X(glDepthMask, "1.0")                                                    \
    X(glDepthRange, "1.0")                                                   \
    X(glDisable, "1.0")                                                      \
    X(glDisableClientState, "1.1")                                           \
    X(glDisableVertexAttribArrayARB, "GL_ARB_vertex_program")                \
    X(glDrawArrays, "1.1")                                                   \
    X(glDrawArraysInstancedARB, "GL_ARB_draw_instanced")                     \
    X(glDrawBuffers, "2.0")                                                  \
    X(glDrawElementsInstancedARB, "GL_ARB_draw_instanced")                   \
    X(glDrawRangeElements, "1.2")                                            \
    X(glEnable, "1.0")                                                       \
    X(glEnableClientState, "1.1")                                            \
    X(glEnableVertexAttribArrayARB, "GL_ARB_vertex_program")                 \
    X(glEndQueryARB, "GL_ARB_occlusion_query")                               \
    X(glFinishFenceAPPLE, "GL_APPLE_fence")                                  \
    X(glFinish, "1.0")                                                       \
    X(glFlush, "1.0")                                                        \
    X(glFlushMappedBufferRangeAPPLE, "GL_APPLE_flush_buffer_range")          \
    X(glFlushRenderAPPLE, "GL_APPLE_flush_render")                           \
    X(glFogf, "1.0")                                                         \
    X(glFogfv, "1.0")                                                        \
    X(glFogi, "1.0")                                                         \
    X(glFramebufferRenderbufferEXT, "GL_EXT_framebuffer_object")             \
    X(glFramebufferTexture2DEXT, "GL_EXT_framebuffer_object")                \
    X(glFramebufferTexture3DEXT, "GL_EXT_framebuffer_object")                \
    X(glFrontFace, "1.0")                                                    \
    X(glGenerateMipmapEXT, "GL_EXT_framebuffer_object")                      \
    X(glGenFencesAPPLE, "GL_APPLE_fence")                                    \
    X(glGenQueriesARB, "GL_ARB_occlusion_query")                             \
    X(glGetActiveUniformARB, "GL_ARB_shader_objects")                        \
    X(glGetBooleanIndexedvEXT, "GL_EXT_draw_buffers2")                       \
    X(glGetBooleanv, "1.0")                                                  \
    X(glGetClipPlane, "1.0")                                                 \
    X(glGetCompressedTexImage, "1.3")                                        \
    X(glGetDoublev, "1.0")                                                   \
    X(glGetError, "1.0")                                                     \
    X(glGetFloatv, "1.0")                                                    \
    X(glGetFramebufferAttachmentParameterivEXT, "GL_EXT_framebuffer_object") \
    X(glGetHandleARB, "GL_ARB_shader_objects")                               \
    X(glGetInfoLogARB, "GL_ARB_shader_objects")                              \
    X(glGetIntegerv, "1.0")                                                  \
    X(glGetLightfv, "1.0")                                                   \
    X(glGetMaterialfv, "1.0")                                                \
    X(glGetObjectParameterivARB, "GL_ARB_shader_objects")                    \
    X(glGetProgramEnvParameterfvARB, "GL_ARB_vertex_program")                \
    X(glGetProgramiv, "2.0")                                                 \
    X(glGetProgramivARB, "GL_ARB_vertex_program")                            \
    X(glGetQueryivARB, "GL_ARB_occlusion_query")                             \
    X(glGetQueryObjectuivARB, "GL_ARB_occlusion_query")                      \
    X(glGetString, "1.0")                                                    \
    X(glGetTexEnvfv, "1.0")                                                  \
    X(glGetTexEnviv, "1.0")                                                  \
    X(glGetTexGeniv, "1.0")                                                  \
    X(glGetTexLevelParameteriv, "1.0")                                       \
    X(glGetTexImage, "1.0")                                                  \
    X(glGetTexParameterfv, "1.0")                                            \
    X(glGetTexParameteriv, "1.0")                                            \
    X(glGetUniformLocationARB, "GL_ARB_shader_objects")                      \
    X(glGetVertexAttribiv, "2.0")                                            \
    X(glGetVertexAttribPointerv, "2.0")                                      \
    X(glIsEnabled, "1.0")                                                    \
    X(glLightModelfv, "1.0")                                                 \
    X(glLightModeli, "1.0")                                                  \
    X(glLightf, "1.0")                                                       \
    X(glLightfv, "1.0")                                                      \
    X(glLinkProgramARB, "GL_ARB_shader_objects")                             \
    X(glLoadIdentity, "1.0")                                                 \
    X(glLoadMatrixf, "1.0")                                                  \
    X(glMapBuffer, "1.5")                                                    \
    X(glMaterialf, "1.0")                                                    \
    X(glMaterialfv, "1.0")                                                   \
    X(glMatrixMode, "1.0")                                                   \
    X(glNormalPointer, "1.1")                                                \
    X(glPixelStorei, "1.0")                                                  \
    X(glPointParameterf, "1.4")                                              \
    X(glPointParameterfv, "1.4")                                             \
    X(glPointSize, "1.0")                                                    \
    X(glPolygonMode, "1.0")                                                  \
    X(glPolygonOffset, "1.1")                                                \
    X(glProgramEnvParameter4fvARB, "GL_ARB_vertex_program")                  \
    X(glProgramEnvParameters4fvEXT, "GL_EXT_gpu_program_parameters")         \
    X(glProgramStringARB, "GL_ARB_vertex_program")                           \
    X(glReadBuffer, "1.0")                                                   \
    X(glReadPixels, "1.0")                                                   \
    X(glRenderbufferStorageEXT, "GL_EXT_framebuffer_object")                 \
    X(glRenderbufferStorageMultisampleEXT, "GL_EXT_framebuffer_multisample") \
    X(glGetRenderbufferParameterivEXT, "GL_EXT_framebuffer_object")          \
    X(glScissor, "1.0")                                                      \
    X(glSecondaryColorPointer, "1.4")                                        \
    X(glSetFenceAPPLE, "GL_APPLE_fence")                                     \
    X(glShaderSourceARB, "GL_ARB_shader_objects")                            \
    X(glStencilFuncSeparateATI, "GL_ATI_separate_stencil")                   \
    X(glStencilMask, "1.0")                                                  \
    X(glStencilOpSeparateATI, "GL_ATI_separate_stencil")                     \
    X(glTestFenceAPPLE, "GL_APPLE_fence")                                    \
    X(glTestObjectAPPLE, "GL_APPLE_fence")                                   \
    X(glTexCoordPointer, "1.1")                                              \
    X(glTexEnvf, "1.0")                                                      \
    X(glTexEnvfv, "1.0")                                                     \
    X(glTexEnvi, "1.0")                                                      \
    X(glTexGenfv, "1.0")                                                     \
    X(glTexGeni, "1.0")                                                      \
    X(glTexImage2D, "1.0")                                                   \
    X(glTexImage3D, "1.2")                                                   \
    X(glTexParameterf, "1.0")                                                \
    X(glTexParameterfv, "1.0")                                               \
    X(glTexParameteri, "1.0")                                                \
    X(glTexParameteriv, "1.0")                                               \
    X(glTexSubImage2D, "1.1")                                                \
    X(glTexSubImage3D, "1.2")                                                \
    X(glUniformBufferEXT, "GL_EXT_bindable_uniform")                         \
    X(glUniform1i, "2.0")                                                    \
    X(glUniform1fv, "2.0")                                                   \
    X(glUniform2fv, "2.0")                                                   \
    X(glUniform3fv, "2.0")                                                   \
    X(glUniform4fv, "2.0")                                                   \
    X(glUniform1iv, "2.0")                                                   \
    X(glUniform2iv, "2.0")                                                   \
    X(glUniform3iv, "2.0")                                                   \
    X(glUniform4iv, "2.0")                                                   \
    X(glUnmapBuffer, "1.5")                                                  \
    X(glUseProgram, "2.0")                                                   \
    X(glValidateProgramARB, "GL_ARB_shader_objects")                         \
    X(glVertexAttribDivisorARB, "GL_ARB_instanced_arrays")                   \
    X(glVertexAttribPointerARB, "GL_ARB_vertex_program")                     \
    X(glVertexPointer, "1.1")                                                \
    X(glViewport, "1.0")                                                     \
    /* What the layer's own functions and the stand-ins build on. */         \
    X(glGenBuffers, "1.5")                                                   \
    X(glBufferSubData, "1.5")                                                \
    X(glGetBufferSubData, "1.5")                                             \
    X(glMapBufferRange, "3.0")                                               \
    X(glFlushMappedBufferRange, "3.0")                                       \
    X(glGenTextures, "1.1")                                                  \
    X(glGenFramebuffersEXT, "GL_EXT_framebuffer_object")                     \
    X(glGenRenderbuffersEXT, "GL_EXT_framebuffer_object")                    \
    X(glGenProgramsARB, "GL_ARB_vertex_program")                             \
    X(glGetUniformfvARB, "GL_ARB_shader_objects")                            \
    X(glGenVertexArrays, "3.0")                                              \
    X(glFenceSync, "3.2")                                                    \
    X(glClientWaitSync, "3.2")                                               \
    X(glDeleteSync, "3.2")                                                   \
    X(glBindVertexArray, "3.0")                                              \
    X(glDeleteVertexArrays, "3.0")

// One index per name in the list. kEntries, kThunks, gRaw and each context's cells_ are all
// indexed by it, and the names and thunks are built from the same list, so a new function needs
// one new X line and the order stays the same in all of them.
enum Function {
#define X(name, needs) k_##name,
    VEXMOOR_CGL_FUNCTIONS(X)
#undef X
        kFunctionCount
};

// The name is both what Cell searches for and what eglGetProcAddress is asked for; needs is the
// text that Offer::Has judges.
struct Entry {
    char const* name;
    char const* needs;
};

Entry const kEntries[] = {
#define X(name, needs) {#name, needs},
    VEXMOOR_CGL_FUNCTIONS(X)
#undef X
};

// Shared by every context: EGL's entry points do not depend on the context.
std::atomic<void*> gRaw[kFunctionCount];

// Cells call through the raw entry points with the handle dropped; the signature is the one the
// GL headers declare for the name.
template <Function F, class Signature>
struct Drop;
// Splits the declared signature into result and arguments, so Call can take the same arguments
// behind an extra leading pointer. For glClear, declared as void(GLbitfield), Call is void(void*,
// GLbitfield) and passes only the mask on. F is part of the type, which gives two functions with
// equal signatures their own Call, each with its own slot in gRaw.
template <Function F, class R, class... A>
struct Drop<F, R(A...)> {
    static R Call(void*, A... a) {
        // No null check is made: Fill stores the raw pointer before it fills the cell that leads
        // here, and a cell gets a thunk only when its raw entry was found.
        return reinterpret_cast<R (*)(A...)>(gRaw[F].load(std::memory_order_relaxed))(a...);
    }
};

// decltype only names the GL function and never uses its address, so this table needs no GL symbol
// at link time, even for functions the library does not export. The casts to void* erase the
// signatures; whoever calls a cell must cast it back to the right one, handle first.
void* const kThunks[kFunctionCount] = {
#define X(name, needs) \
    reinterpret_cast<void*>(&Drop<k_##name, std::remove_pointer_t<decltype(&::name)>>::Call),
    VEXMOOR_CGL_FUNCTIONS(X)
#undef X
};

// What a current context offers: its version and its extension names.
struct Offer {
    // Stays 0.0 when the version text is missing, which makes every version requirement in the
    // list fail.
    int major = 0;
    int minor = 0;
    std::set<std::string> extensions;

    // Extensions are matched by whole name, versions as a minimum. On a 2.1 context "1.5" holds
    // because 2 is above 1, while "3.0" fails; on 3.1, "3.2" fails because the major numbers match
    // and 1 is below 2.
    bool Has(char const* needs) const {
        if (std::strncmp(needs, "GL_", 3) == 0) return extensions.count(needs) != 0;
        int wantMajor = 0, wantMinor = 0;
        std::sscanf(needs, "%d.%d", &wantMajor, &wantMinor);
        return major > wantMajor || (major == wantMajor && minor >= wantMinor);
    }
};

// Needs a current context, since glGetString answers for that one. It asks EGL for the pointer
// itself because gRaw is still empty when the first context is filled. Whatever cannot be read is
// left empty, so the context then offers less, not more.
Offer ReadOffer() {
    Offer offer;
    auto getString = reinterpret_cast<GLubyte const* (*)(GLenum)>(eglGetProcAddress("glGetString"));
    if (!getString) return offer;
    // Reads the two leading numbers and ignores the rest: a text starting "4.6 (Compatibility
    // Profile)" gives 4 and 6.
    if (auto version = reinterpret_cast<char const*>(getString(GL_VERSION)))
        std::sscanf(version, "%d.%d", &offer.major, &offer.minor);
    // A compatibility context still answers the whole list in one text.
    if (auto list = reinterpret_cast<char const*>(getString(GL_EXTENSIONS))) {
        std::string const all(list);
        size_t start = 0;
        // Splits the list at spaces. For "GL_A GL_B" the first pass takes characters 0 to 3 and
        // moves to 5; the second finds no space, takes everything up to the end at 9 and moves to
        // 10, which ends the loop. An empty piece from a double or trailing space is not inserted.
        while (start < all.size()) {
            size_t end = all.find(' ', start);
            if (end == std::string::npos) end = all.size();
            if (end > start) offer.extensions.insert(all.substr(start, end - start));
            start = end + 1;
        }
    }
    return offer;
}

class EGLContextObject;
EGLContextObject* CurrentEGL();

// Stand-ins for what Mesa lacks, each with the cell signature (the handle first).
void StandInBufferParameteri(void*, GLenum target, GLenum pname, GLint param);
// The core function takes the same three arguments, but GL accepts it only for a buffer mapped
// through glMapBufferRange with the explicit flush bit.
void StandInFlushMappedBufferRange(void*, GLenum target, GLintptr offset, GLsizeiptr size) {
    reinterpret_cast<void (*)(GLenum, GLintptr, GLsizeiptr)>(gRaw[k_glFlushMappedBufferRange].load())(
        target, offset, size);
}
// Client storage of texture uploads is the platform's own: GL here would only record an error.
void StandInPixelStorei(void*, GLenum pname, GLint value) {
    if (pname == 0x85B2) return;  // GL_UNPACK_CLIENT_STORAGE_APPLE
    reinterpret_cast<void (*)(GLenum, GLint)>(gRaw[k_glPixelStorei].load())(pname, value);
}
// An APPLE vertex array name needs no generation: its first bind makes an ARB array for it.
void StandInBindVertexArray(void*, GLuint name);
void StandInDeleteVertexArrays(void*, GLsizei n, GLuint const* names);
// No vendor context here: a bindable uniform buffer has nothing to bind to.
void StandInUniformBuffer(void*, GLuint, GLint, GLuint) {}

// APPLE fences on ARB sync objects: a fence name is the context's own number mapped to the sync
// its last set made. A name never set has nothing to wait for, so it counts as passed.
void StandInGenFences(void*, GLsizei n, GLuint* names);
void StandInDeleteFences(void*, GLsizei n, GLuint const* names);
void StandInSetFence(void*, GLuint name);
GLboolean StandInTestFence(void*, GLuint name);
void StandInFinishFence(void*, GLuint name);
GLboolean StandInTestObject(void*, GLenum object, GLuint name);
void StandInFlushRender(void*) {
    reinterpret_cast<void (*)()>(gRaw[k_glFlush].load())();
}

// Pairs a function with its replacement. Fill installs the replacement only where the context has
// no entry of its own and the entry named by needs is there.
struct StandIn {
    Function function;
    Function needs;  // the real entry the stand-in builds on, or itself when it needs none
    void* cell;
};
StandIn const kStandIns[] = {
    {k_glBufferParameteriAPPLE, k_glBindBuffer, reinterpret_cast<void*>(&StandInBufferParameteri)},
    {k_glFlushMappedBufferRangeAPPLE, k_glFlushMappedBufferRange,
     reinterpret_cast<void*>(&StandInFlushMappedBufferRange)},
    {k_glUniformBufferEXT, k_glUniformBufferEXT, reinterpret_cast<void*>(&StandInUniformBuffer)},
    {k_glBindVertexArrayAPPLE, k_glBindVertexArray, reinterpret_cast<void*>(&StandInBindVertexArray)},
    {k_glDeleteVertexArraysAPPLE, k_glDeleteVertexArrays,
     reinterpret_cast<void*>(&StandInDeleteVertexArrays)},
    {k_glGenFencesAPPLE, k_glFenceSync, reinterpret_cast<void*>(&StandInGenFences)},
    {k_glDeleteFencesAPPLE, k_glFenceSync, reinterpret_cast<void*>(&StandInDeleteFences)},
    {k_glSetFenceAPPLE, k_glFenceSync, reinterpret_cast<void*>(&StandInSetFence)},
    {k_glTestFenceAPPLE, k_glFenceSync, reinterpret_cast<void*>(&StandInTestFence)},
    {k_glFinishFenceAPPLE, k_glFenceSync, reinterpret_cast<void*>(&StandInFinishFence)},
    {k_glTestObjectAPPLE, k_glFenceSync, reinterpret_cast<void*>(&StandInTestObject)},
    {k_glFlushRenderAPPLE, k_glFlush, reinterpret_cast<void*>(&StandInFlushRender)},
};

class EGLContextObject : public CGLContextObject {
public:
    // Takes over the context. Without a config no surface can be made for it: SetWindow then
    // returns false and MakePbuffer does nothing, which is how the surfaceless context runs.
    EGLContextObject(EGLDisplay display, EGLContext context, EGLConfig config = nullptr)
        : display_(display), context_(context), config_(config) {
        renderer = context;
    }
    ~EGLContextObject() override {
        // Released first, since EGL puts off destroying a context or surface that is still
        // current, and tCurrent would be left pointing at a dead object. Only the calling thread's
        // record is looked at, so the context must not be current on another thread.
        if (tCurrent == this) CGLSetCurrentContext(nullptr);
        DropWindow();
        if (pbuffer_ != EGL_NO_SURFACE) eglDestroySurface(display_, pbuffer_);
        eglDestroyContext(display_, context_);
    }
    // The window wins over the pbuffer. With neither, the result is EGL_NO_SURFACE, and
    // MakeCurrent then binds the context with no surface at all.
    EGLSurface Surface() const { return window_ != EGL_NO_SURFACE ? window_ : pbuffer_; }
    bool SetWindow(unsigned long window) {
        if (!config_) return false;
        // Made before the old surface is dropped, so a window EGL refuses leaves the context
        // drawing where it did.
        EGLSurface surface =
            eglCreateWindowSurface(display_, config_, static_cast<EGLNativeWindowType>(window), nullptr);
        if (surface == EGL_NO_SURFACE) return false;
        DropWindow();
        window_ = surface;
        windowId_ = window;
        // A context that is current must be bound again to draw into the new surface; one that is
        // not picks it up at its next MakeCurrent. EGL keeps a destroyed surface alive while it is
        // bound, so the old one may be dropped before the rebinding. If the rebinding fails the
        // result is false, though the new window is already recorded.
        return tCurrent != this || MakeCurrent();
    }
    void ClearWindow() {
        if (window_ == EGL_NO_SURFACE) return;
        // The pbuffer is named directly because Surface() still answers the window here. Rebinding
        // before DropWindow lets EGL destroy the window surface at once instead of keeping it
        // while it is current.
        if (tCurrent == this) eglMakeCurrent(display_, pbuffer_, pbuffer_, context_);
        DropWindow();
    }
    unsigned long WindowId() const { return windowId_; }
    EGLDisplay Display() const { return display_; }
    EGLContext Handle() const { return context_; }
    // Shows the frame when a window is attached. On a pbuffer eglSwapBuffers has no effect yet
    // succeeds, so a true result does not prove that anything reached the screen.
    bool Swap() { return Surface() != EGL_NO_SURFACE && eglSwapBuffers(display_, Surface()) == EGL_TRUE; }
    bool SwapInterval(int interval) { return eglSwapInterval(display_, interval) == EGL_TRUE; }
    // A 16 by 16 off-screen surface, so the context can be made current before it has a window and
    // after the window is cleared. A failure leaves EGL_NO_SURFACE in place.
    void MakePbuffer() {
        EGLint const size[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
        if (config_) pbuffer_ = eglCreatePbufferSurface(display_, config_, size);
    }
    // Answers the address of the cell, not its content, so the pointer is valid only as long as
    // this context lives. A name that is not in the list, or one the context lacks, gives null.
    // The search compares the names one by one, so a lookup is worth keeping rather than repeating
    // for each call.
    void* const* Cell(char const* name) const override {
        for (int i = 0; i < kFunctionCount; ++i)
            if (std::strcmp(kEntries[i].name, name) == 0) return cells_[i] ? &cells_[i] : nullptr;
        return nullptr;
    }
    // Binds the surface for both drawing and reading. It does not touch tCurrent;
    // CGLSetCurrentContext does that after a true result.
    bool MakeCurrent() override {
        EGLSurface const surface = Surface();
        if (eglMakeCurrent(display_, surface, surface, context_) != EGL_TRUE) return false;
        // The version and the extension list can only be read from a current context.
        if (!filled_) Fill();
        return true;
    }
    void ReleaseCurrent() override {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }

private:
    // Sets both fields back, so that Surface falls through to the pbuffer and WindowId answers 0.
    // A second call finds nothing to do.
    void DropWindow() {
        if (window_ == EGL_NO_SURFACE) return;
        eglDestroySurface(display_, window_);
        window_ = EGL_NO_SURFACE;
        windowId_ = 0;
    }
    void Fill() {
        Offer const offer = ReadOffer();
        for (int i = 0; i < kFunctionCount; ++i) {
            // A skipped cell stays null even if another context has already found the raw entry,
            // so a function is not offered by a context that lacks it.
            if (!offer.Has(kEntries[i].needs)) continue;
            // Looked up by the first context that offers the name and reused by later ones.
            // eglGetProcAddress may answer null, and then the cell stays null too.
            if (!gRaw[i].load()) gRaw[i] = reinterpret_cast<void*>(eglGetProcAddress(kEntries[i].name));
            cells_[i] = gRaw[i].load() ? kThunks[i] : nullptr;
        }
        if (cells_[k_glPixelStorei]) cells_[k_glPixelStorei] = reinterpret_cast<void*>(&StandInPixelStorei);
        for (StandIn const& standIn : kStandIns)
            if (!cells_[standIn.function] && (standIn.needs == standIn.function || cells_[standIn.needs]))
                cells_[standIn.function] = standIn.cell;
        filled_ = true;
    }

public:
    // The last value set for each pair of target and parameter. It is kept per context and not per
    // buffer, so binding another buffer does not change it. The value is not passed to GL;
    // CGLStandInBufferParameter reads it back.
    std::map<std::pair<unsigned int, unsigned int>, int> bufferParameters;
    std::map<GLuint, GLuint> vertexArrays;  // APPLE name to ARB name
    std::map<GLuint, GLsync> fences;        // APPLE name to the sync of its last set
    // The last fence name handed out. It is raised before use, so names start at 1 and leave 0
    // free, which StandInSetFence ignores. Deleting a fence does not move it back.
    GLuint lastFence = 0;

private:
    EGLDisplay display_;
    EGLContext context_;
    EGLConfig config_;
    EGLSurface window_ = EGL_NO_SURFACE;
    EGLSurface pbuffer_ = EGL_NO_SURFACE;
    unsigned long windowId_ = 0;
    bool filled_ = false;
    // Indexed by Function, null for what the context lacks. Cell hands out addresses inside this
    // array, so it must stay where it is for the life of the context.
    void* cells_[kFunctionCount] = {};
};

EGLContextObject* CurrentEGL() {
    return static_cast<EGLContextObject*>(tCurrent);
}

void StandInBufferParameteri(void*, GLenum target, GLenum pname, GLint param) {
    if (EGLContextObject* context = CurrentEGL()) context->bufferParameters[{target, pname}] = param;
}

// Name 0, or no current context, binds array 0, the default one. An unknown name gets an array
// made on the spot and remembered: if the first bind of 7 generates 1, later binds of 7 bind 1
// again.
void StandInBindVertexArray(void*, GLuint name) {
    EGLContextObject* context = CurrentEGL();
    GLuint arb = 0;
    if (name && context) {
        auto it = context->vertexArrays.find(name);
        if (it == context->vertexArrays.end()) {
            reinterpret_cast<void (*)(GLsizei, GLuint*)>(gRaw[k_glGenVertexArrays].load())(1, &arb);
            context->vertexArrays[name] = arb;
        } else {
            arb = it->second;
        }
    }
    reinterpret_cast<void (*)(GLuint)>(gRaw[k_glBindVertexArray].load())(arb);
}

// Names that were never bound have no array and are passed over, 0 included, since it never enters
// the map. After the erase, binding the same name again makes a fresh array. The delete reads the
// name through the iterator, so it must come before the erase.
void StandInDeleteVertexArrays(void*, GLsizei n, GLuint const* names) {
    EGLContextObject* context = CurrentEGL();
    if (!context) return;
    for (GLsizei i = 0; i < n; ++i) {
        auto it = context->vertexArrays.find(names[i]);
        if (it == context->vertexArrays.end()) continue;
        reinterpret_cast<void (*)(GLsizei, GLuint const*)>(gRaw[k_glDeleteVertexArrays].load())(1,
                                                                                                &it->second);
        context->vertexArrays.erase(it);
    }
}

// Hands out names that have no sync yet. On a new context a request for 2 writes 1 and 2, and
// testing either answers true until it is first set.
void StandInGenFences(void*, GLsizei n, GLuint* names) {
    EGLContextObject* context = CurrentEGL();
    if (!context || !names) return;
    for (GLsizei i = 0; i < n; ++i) {
        names[i] = ++context->lastFence;
        context->fences[names[i]] = nullptr;
    }
}

// Null is let through, as it stands for a name that was generated but not set.
void DeleteSync(GLsync sync) {
    if (sync) reinterpret_cast<void (*)(GLsync)>(gRaw[k_glDeleteSync].load())(sync);
}

// Unknown names are skipped. The sync must go before the map entry, which holds the only pointer
// to it.
void StandInDeleteFences(void*, GLsizei n, GLuint const* names) {
    EGLContextObject* context = CurrentEGL();
    if (!context || !names) return;
    for (GLsizei i = 0; i < n; ++i) {
        auto it = context->fences.find(names[i]);
        if (it == context->fences.end()) continue;
        DeleteSync(it->second);
        context->fences.erase(it);
    }
}

// Setting a fence again moves it to the present point in the command stream: the old sync is
// deleted and a new one made. The reference is to the map's own slot, so the assignment is what
// stores the sync. A name that was never generated gets its slot here, with a null sync that
// DeleteSync lets pass.
void StandInSetFence(void*, GLuint name) {
    EGLContextObject* context = CurrentEGL();
    if (!context || !name) return;
    GLsync& sync = context->fences[name];
    DeleteSync(sync);
    sync = reinterpret_cast<GLsync (*)(GLenum, GLbitfield)>(gRaw[k_glFenceSync].load())(
        GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

// The timeout is in nanoseconds; 0 only asks for the state and does not wait.
GLenum ClientWait(GLsync sync, GLbitfield flags, GLuint64 timeout) {
    return reinterpret_cast<GLenum (*)(GLsync, GLbitfield, GLuint64)>(gRaw[k_glClientWaitSync].load())(
        sync, flags, timeout);
}

// Polls without waiting. Both accepted states mean that the commands ahead of the fence are done;
// a timeout or a failed wait gives false. No flush is requested, so a caller that polls in a loop
// depends on the commands being flushed elsewhere.
GLboolean StandInTestFence(void*, GLuint name) {
    EGLContextObject* context = CurrentEGL();
    if (!context) return GL_TRUE;
    auto it = context->fences.find(name);
    if (it == context->fences.end() || !it->second) return GL_TRUE;
    GLenum const state = ClientWait(it->second, 0, 0);
    return state == GL_ALREADY_SIGNALED || state == GL_CONDITION_SATISFIED ? GL_TRUE : GL_FALSE;
}

void StandInFinishFence(void*, GLuint name) {
    EGLContextObject* context = CurrentEGL();
    if (!context) return;
    auto it = context->fences.find(name);
    if (it == context->fences.end() || !it->second) return;
    // A second at a time; a failed wait (a lost context) ends it.
    for (;;) {
        // The flush flag sends the queued commands, the fence among them, to the GPU; without it
        // the wait could be for a fence that was never submitted. After a timeout the loop simply
        // asks again, so a slow GPU delays the return but does not cut the wait short.
        GLenum const state = ClientWait(it->second, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull);
        if (state != GL_TIMEOUT_EXPIRED) return;
    }
}

// Only fences are tracked, so any other object type is reported as finished without asking GL.
GLboolean StandInTestObject(void* handle, GLenum object, GLuint name) {
    if (object == 0x8A0B) return StandInTestFence(handle, name);  // GL_FENCE_APPLE
    return GL_TRUE;
}

}  // namespace

int CGLStandInBufferParameter(CGLContextObject* context, unsigned int target, unsigned int pname) {
    auto* egl = static_cast<EGLContextObject*>(context);
    auto it = egl->bufferParameters.find({target, pname});
    return it == egl->bufferParameters.end() ? -1 : it->second;
}

// The one place that changes tCurrent. Null releases whatever is current and always answers true.
// On a switch the former context needs no release, as eglMakeCurrent replaces it; if MakeCurrent
// fails, tCurrent keeps naming the former one.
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

// Makes a context with no window system behind it, on Mesa's surfaceless platform, without going
// through SharedDisplay. A step that fails gives null; otherwise the caller owns the new object.
CGLContextObject* CGLCreateSurfacelessContext() {
    auto getDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getDisplay) return nullptr;
    EGLDisplay display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return nullptr;
    // The bound API is a per-thread setting that starts as OpenGL ES, so without this call
    // eglCreateContext would make an ES context.
    if (!eglBindAPI(EGL_OPENGL_API)) return nullptr;
    EGLint const configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // The call can succeed with a count of 0, when no config matches; the context is then made
    // without one.
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count)) return nullptr;
    EGLint const contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext context =
        eglCreateContext(display, count ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) return nullptr;
    // The config is not handed on, so the object makes no surfaces and is made current without
    // any.
    return new EGLContextObject(display, context);
}

// Carries only the config chosen on the shared display. CGLCreateContext copies the handle, so a
// format may be destroyed while contexts made from it live on.
class CGLPixelFormatObject {
public:
    EGLConfig config;
};

namespace {

struct Shared {
    EGLDisplay display = EGL_NO_DISPLAY;
    bool windows = false;  // an X11 display: window surfaces exist
};

// Opens the process's display on the first call and answers the same one afterwards; C++ makes
// other threads wait while the first one runs this. X11 is tried when DISPLAY is set and can be
// opened, and the surfaceless platform when that gives no EGL display. A failure is remembered too
// and not tried again, so callers must test for EGL_NO_DISPLAY.
Shared const& SharedDisplay() {
    static Shared shared = [] {
        Shared s;
        auto getDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getDisplay) return s;
        // Kept open for the process: EGL's display lives on it.
        if (Display* x = std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr) {
            s.display = getDisplay(EGL_PLATFORM_X11_KHR, x, nullptr);
            s.windows = s.display != EGL_NO_DISPLAY;
        }
        if (s.display == EGL_NO_DISPLAY)
            s.display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (s.display != EGL_NO_DISPLAY && !eglInitialize(s.display, nullptr, nullptr))
            s.display = EGL_NO_DISPLAY;
        return s;
    }();
    return shared;
}

// The attribute words the pixel formats know. `egl` is the configuration attribute the word's
// value sets, EGL_NONE for a word that only states a preference EGL has no say in.
struct Word {
    unsigned int word;
    bool hasValue;
    EGLint egl;
};
// hasValue must be right even for words that are ignored, because CGLCreatePixelFormat uses it to
// step over the value. Words 70 and 99 have a value that is read and dropped; if they were marked
// as having none, that value would be looked up as the next word.
Word const kWords[] = {
    {1, false, EGL_NONE},            // all renderers
    {5, false, EGL_NONE},            // double buffer: window surfaces are
    {8, true, EGL_BUFFER_SIZE},      // colour size
    {11, true, EGL_ALPHA_SIZE},      // alpha size
    {12, true, EGL_DEPTH_SIZE},      // depth size
    {13, true, EGL_STENCIL_SIZE},    // stencil size
    {51, false, EGL_NONE},           // minimum policy
    {52, false, EGL_NONE},           // maximum policy
    {54, false, EGL_NONE},           // full screen
    {55, true, EGL_SAMPLE_BUFFERS},  // sample buffers
    {56, true, EGL_SAMPLES},         // samples
    {57, false, EGL_NONE},           // auxiliary depth and stencil
    {59, false, EGL_NONE},           // multisample
    {60, false, EGL_NONE},           // supersample
    {61, false, EGL_NONE},           // sample alpha
    {70, true, EGL_NONE},            // renderer id
    {71, false, EGL_NONE},           // single renderer
    {72, false, EGL_NONE},           // no recovery
    {73, false, EGL_NONE},           // accelerated
    {74, false, EGL_NONE},           // closest policy
    {76, false, EGL_NONE},           // backing store
    {80, false, EGL_NONE},           // window
    {83, false, EGL_NONE},           // compliant
    {84, true, EGL_NONE},            // screen mask
    {96, false, EGL_NONE},           // offline renderers allowed
    {99, true, EGL_NONE},            // profile: every context here is a compatibility one
};

}  // namespace

// Turns a list of words that ends in 0 into an EGL request and keeps the first config EGL returns.
// For 5, 12, 24, 0 the 5 adds nothing, the 12 adds EGL_DEPTH_SIZE with 24, and the 0 ends the
// list. A null list counts as an empty one.
CGLPixelFormatObject* CGLCreatePixelFormat(unsigned int const* words) {
    Shared const& shared = SharedDisplay();
    if (shared.display == EGL_NO_DISPLAY) return nullptr;
    // Pbuffer support is asked for even where windows exist, because CGLCreateContext makes a
    // pbuffer from this config for each context.
    std::vector<EGLint> attributes = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE,
                                      shared.windows ? EGL_WINDOW_BIT | EGL_PBUFFER_BIT : EGL_PBUFFER_BIT};
    for (unsigned int const* w = words; w && *w; ++w) {
        Word const* known = nullptr;
        for (Word const& k : kWords)
            if (k.word == *w) known = &k;
        // An unknown word fails the whole format: there is no telling whether the next number is
        // its value or another word.
        if (!known) return nullptr;
        if (!known->hasValue) continue;
        // Only words are tested against the end mark, so a value of 0 does not end the list: 13,
        // 0, 0 asks for a stencil size of 0 and stops at the second 0.
        unsigned int const value = *++w;  // a valued word always has its value before the end
        if (known->egl == EGL_NONE) continue;
        attributes.push_back(known->egl);
        attributes.push_back(static_cast<EGLint>(value));
    }
    attributes.push_back(EGL_NONE);
    EGLConfig config = nullptr;
    EGLint count = 0;
    // EGL treats sizes such as depth and stencil as minimums, so the config may have more bits
    // than asked for. The call can also succeed without a match, hence the test of the count.
    if (!eglChooseConfig(shared.display, attributes.data(), &config, 1, &count) || count < 1) return nullptr;
    return new CGLPixelFormatObject{config};
}

void CGLDestroyPixelFormat(CGLPixelFormatObject* format) {
    delete format;
}

// Makes a compatibility context for the format, sharing objects such as textures and buffers with
// share when one is given. The API is bound anew for each call, since the creating thread may not
// have done so yet. The format is only read and stays the caller's.
CGLContextObject* CGLCreateContext(CGLPixelFormatObject* format, CGLContextObject* share) {
    Shared const& shared = SharedDisplay();
    if (!format || shared.display == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API)) return nullptr;
    auto* shareEGL = dynamic_cast<EGLContextObject*>(share);
    // No share at all is fine, but one that is given must be an EGL context on this same display,
    // as EGL cannot share across displays. Testing share first tells a context of another type
    // from a null one, since the cast gives null for both.
    if (share && (!shareEGL || shareEGL->Display() != shared.display)) return nullptr;
    EGLint const attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(shared.display, format->config,
                                          shareEGL ? shareEGL->Handle() : EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) return nullptr;
    auto* object = new EGLContextObject(shared.display, context, format->config);
    // If this fails the context is still returned, and is made current without a surface until it
    // gets a window.
    object->MakePbuffer();
    return object;
}

// False for a null context or one of another type, without an X11 display, and for window 0;
// detaching is left to CGLClearDrawable. The checks stop at the first failure, so SetWindow is
// reached only with a non-zero id.
bool CGLSetDrawable(CGLContextObject* context, unsigned long window) {
    auto* egl = dynamic_cast<EGLContextObject*>(context);
    return egl && SharedDisplay().windows && window && egl->SetWindow(window);
}

// 0 means that no window is attached or that the context is null or of another type.
unsigned long CGLDrawable(CGLContextObject* context) {
    auto* egl = dynamic_cast<EGLContextObject*>(context);
    return egl ? egl->WindowId() : 0;
}

void CGLClearDrawable(CGLContextObject* context) {
    if (auto* egl = dynamic_cast<EGLContextObject*>(context)) egl->ClearWindow();
}

// Nothing to do: the context keeps the window's id and surface, and no copy of the window's size
// or place that could go out of date.
void CGLUpdateContext(CGLContextObject*) {}

bool CGLFlushDrawable(CGLContextObject* context) {
    auto* egl = dynamic_cast<EGLContextObject*>(context);
    return egl && egl->Swap();
}

// The swap interval is the one parameter known here, and just the first int at value is read.
// Another parameter, a null value or a context that is not current on this thread gives false and
// changes nothing, so the context must be made current first.
bool CGLSetParameter(CGLContextObject* context, unsigned int parameter, int const* value) {
    auto* egl = dynamic_cast<EGLContextObject*>(context);
    if (!egl || !value || parameter != kCGLCPSwapInterval) return false;
    // EGL sets the interval of the surface current on this thread.
    return tCurrent == egl && egl->SwapInterval(*value);
}
