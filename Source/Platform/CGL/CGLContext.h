#pragma once

#include <map>
#include <string>

// A context the GL layer can make current: its first word is the renderer handle every
// implementation cell takes first, and it answers the cell of each OpenGL function it offers.
class CGLContextObject {
public:
    void* renderer = nullptr;

    virtual ~CGLContextObject() = default;
    // The cell of an OpenGL function by its name, or null when the context does not offer it.
    virtual void* const* Cell(char const* name) const = 0;
    virtual bool MakeCurrent() = 0;
    virtual void ReleaseCurrent() = 0;
};

// Makes `context` current on the calling thread; null leaves the thread without one.
bool CGLSetCurrentContext(CGLContextObject* context);
CGLContextObject* CGLGetCurrentContext();

// An OpenGL compatibility-profile context on the display-less EGL platform, or null when the
// machine has none.
CGLContextObject* CGLCreateSurfacelessContext();

// A pixel format: the EGL configuration its attribute words chose.
class CGLPixelFormatObject;

// From a list of attribute words ended by 0 (null: no words). Each word is one the table knows,
// some followed by a value; an unknown word, or no configuration that fits, refuses the format.
CGLPixelFormatObject* CGLCreatePixelFormat(unsigned int const* words);
void CGLDestroyPixelFormat(CGLPixelFormatObject* format);
// A compatibility-profile context of the format that shares its objects with `share`, or null.
// Every format and context lives on one EGL display: X11's when a display opens, else
// surfaceless. Until it is given a window a context draws into a small pbuffer.
CGLContextObject* CGLCreateContext(CGLPixelFormatObject* format, CGLContextObject* share);
// Draws into the X11 window from now on; a context current on this thread stays current.
bool CGLSetDrawable(CGLContextObject* context, unsigned long window);
unsigned long CGLDrawable(CGLContextObject* context);
void CGLClearDrawable(CGLContextObject* context);
// The window's size is read again at the next make-current or swap.
void CGLUpdateContext(CGLContextObject* context);
bool CGLFlushDrawable(CGLContextObject* context);
constexpr unsigned int kCGLCPSwapInterval = 222;
// Only the swap interval is known; any other parameter is refused.
bool CGLSetParameter(CGLContextObject* context, unsigned int parameter, int const* value);

// The value the buffer-parameter stand-in keeps for (target, pname) in a context made by
// CGLCreateSurfacelessContext, or -1 when none was set.
int CGLStandInBufferParameter(CGLContextObject* context, unsigned int target, unsigned int pname);
