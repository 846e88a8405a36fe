/*
 * Describes the window-system commands in one macro list and expands it into a command class alias
 * for each row. A row gives the command's name, a tag type, the result, the mode and the argument
 * types; the .cpp file then pairs each resulting type with the function that does the work. Rows
 * with a result are Synchronous, since the issuer has to wait for the value, and rows without one
 * are Asynchronous and just join the queue.
 */
#pragma once

#include "GameStub/GLCommands/GLCommand.h"
#include "Platform/AppKit/NSView.h"
#include "Platform/CGL/CGLContext.h"

// Window-system work on contexts, run on the worker in order with the drawing it belongs to.
// A pixel format is the CGL layer's; a context is its CGL context. There is no vendor context
// class here, so the vendor members make nothing and find nothing to act on.
using NSOpenGLPixelFormat = CGLPixelFormatObject;
using NSOpenGLContext = CGLContextObject;
// Declared but not defined, which is enough as the code handles pointers to it and never an
// object.
class NVOpenGLContext;

// The CGL context a context works through: the context itself, as no vendor class exists.
CGLContextObject* GetCGLContext(NSOpenGLContext* context);

// These aliases fix the pointer type and the object kind and leave the behavior open, so a row
// says whether it creates, deletes or merely uses the object.
template <eGLObjectNameBehavior B>
using GLPixelFormatName = GLObjectName<NSOpenGLPixelFormat*, eGLONSOpenGLPixelFormat, B>;
template <eGLObjectNameBehavior B>
using GLContextName = GLObjectName<NSOpenGLContext*, eGLONSOpenGLContext, B>;
// Vendor contexts share the object kind of plain ones and differ in pointer type.
template <eGLObjectNameBehavior B>
using GLVendorContextName = GLObjectName<NVOpenGLContext*, eGLONSOpenGLContext, B>;
template <eGLObjectNameBehavior B>
using GLViewName = GLObjectName<NSView*, eGLONSView, B>;
// Create marks a result that brings a new name into being, Delete the argument of a release, Use
// an argument that must already exist. A plain pointer stands where no name is made or looked up,
// as in the results of GLContextView and GLContextCurrentContext.
constexpr eGLObjectNameBehavior kCreate = eGLObjectNameBehaviorCreate;
constexpr eGLObjectNameBehavior kDelete = eGLObjectNameBehaviorDelete;
constexpr eGLObjectNameBehavior kUse = eGLObjectNameBehaviorUse;

// The argument types also set the packed block, with the result last. GLNSViewAdd takes an 8-byte
// pointer, four 4-byte numbers and an 8-byte result, 32 bytes in all. Changing a row therefore
// changes the record that issuers must write.
#define VEXMOOR_GL_CONTEXT_COMMANDS(X)                                                                      \
    X(GLContextAlloc, glcContextAlloc, GLContextName<kCreate>, Synchronous, GLPixelFormatName<kUse>,        \
      GLContextName<kUse>)                                                                                  \
    X(GLContextRelease, glcContextRelease, void, Asynchronous, GLContextName<kDelete>)                      \
    X(GLPixelFormatAlloc, glcPixelFormatAlloc, GLPixelFormatName<kCreate>, Synchronous,                     \
      GLVariableArray<unsigned int, true>)                                                                  \
    X(GLPixelFormatRelease, glcPixelFormatRelease, void, Asynchronous, GLPixelFormatName<kDelete>)          \
    X(GLNSViewAdd, glcNSViewAdd, GLViewName<kCreate>, Synchronous, NSView*, unsigned int, unsigned int,     \
      unsigned int, unsigned int)                                                                           \
    X(GLNSViewRemove, glcNSViewRemove, void, Asynchronous, GLViewName<kDelete>)                             \
    X(GLNSViewUpdate, glcNSViewUpdate, void, Asynchronous, GLViewName<kUse>, unsigned int, unsigned int,    \
      unsigned int, unsigned int)                                                                           \
    X(GLContextUpdate, glcContextUpdate, void, Asynchronous, GLContextName<kUse>)                           \
    X(GLContextSetView, glcContextSetView, void, Asynchronous, GLContextName<kUse>, GLViewName<kUse>)       \
    X(GLContextView, glcContextView, NSView*, Synchronous, GLContextName<kUse>)                             \
    X(GLContextClearCurrentContext, glcContextClearCurrentContext, void, Asynchronous)                      \
    X(GLContextClearDrawable, glcContextClearDrawable, void, Asynchronous, GLContextName<kUse>)             \
    X(GLContextSetParameter, glcContextSetParameter, void, Asynchronous, GLContextName<kUse>, unsigned int, \
      int)                                                                                                  \
    X(GLContextCurrentContext, glcContextCurrentContext, NSOpenGLContext*, Synchronous)                     \
    X(GLContextSwap, glcContextSwap, void, Asynchronous, GLContextName<kUse>)                               \
    X(GLContextMakeCurrent, glcContextMakeCurrent, void, Asynchronous, GLContextName<kUse>)                 \
    X(NVContextAlloc, glcContextAlloc, GLVendorContextName<kCreate>, Synchronous, GLPixelFormatName<kUse>,  \
      GLContextName<kUse>)                                                                                  \
    X(NVContextRelease, glcContextRelease, void, Asynchronous, GLVendorContextName<kDelete>)                \
    X(NVContextMakeCurrent, glcNVContextMakeCurrentExtended, void, Asynchronous, GLVendorContextName<kUse>)

// Tags carry no data; they keep command types apart. GLContextUpdate and GLContextSwap have equal
// results, modes and arguments, and without tags they would be one type. These two tags also serve
// the NV rows, whose types still differ through the vendor name.
struct glcContextAlloc {};
struct glcContextRelease {};
// The ## before __VA_ARGS__ removes the comma when a row has no arguments, as with
// GLContextClearCurrentContext. The mode is pasted on, so Synchronous becomes
// GLCommandModeSynchronous.
#define VEXMOOR_GL_CONTEXT_TYPE(name, tag, result, mode, ...) \
    using name##CmdType = GLCommand<tag, result, GLCommandMode##mode, ##__VA_ARGS__>;
struct glcPixelFormatAlloc {};
struct glcPixelFormatRelease {};
struct glcNSViewAdd {};
struct glcNSViewRemove {};
struct glcNSViewUpdate {};
struct glcContextUpdate {};
struct glcContextSetView {};
struct glcContextView {};
struct glcContextClearCurrentContext {};
struct glcContextClearDrawable {};
struct glcContextSetParameter {};
struct glcContextCurrentContext {};
struct glcContextSwap {};
struct glcContextMakeCurrent {};
struct glcNVContextMakeCurrentExtended {};
VEXMOOR_GL_CONTEXT_COMMANDS(VEXMOOR_GL_CONTEXT_TYPE)
#undef VEXMOOR_GL_CONTEXT_TYPE
