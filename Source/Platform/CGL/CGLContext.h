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

// The value the buffer-parameter stand-in keeps for (target, pname) in a context made by
// CGLCreateSurfacelessContext, or -1 when none was set.
int CGLStandInBufferParameter(CGLContextObject* context, unsigned int target, unsigned int pname);
