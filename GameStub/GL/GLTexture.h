#pragma once

#include <cstdint>

#include "GameStub/GL/GLObject.h"

// A texture or renderbuffer object: its OpenGL name and the target it was made for. Textures and
// renderbuffers share one pool; their names come from two recyclers.
class GLTexture : public GLReclyclableObject {
public:
    static constexpr uint32_t kRenderbuffer = 0x8D41;  // GL_RENDERBUFFER_EXT

    // A texture of `target` with reference count 1: a pooled one of that target, else a new one
    // named by the target's recycler.
    static GLTexture* Create(uint32_t target);
    ~GLTexture() override;

    void Recycle() override;

    uint32_t name = 0;
    uint32_t target = 0;
};
