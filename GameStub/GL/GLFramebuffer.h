#pragma once

#include <cstdint>

#include "GameStub/GL/GLObject.h"

// A framebuffer object: its OpenGL name and the target it was last bound with.
class GLFramebuffer : public GLObject {
public:
    // A framebuffer with reference count 1: a pooled one, else a new one with a recycled name.
    static GLFramebuffer* Create();
    ~GLFramebuffer() override;

    void Recycle() override;

    uint32_t name = 0;
    uint32_t boundTarget = 0;  // 0 while bound nowhere
};
