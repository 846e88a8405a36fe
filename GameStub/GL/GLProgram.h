#pragma once

#include <cstdint>

#include "GameStub/GL/GLObject.h"

// A linked GLSL program: its OpenGL handle, which the worker's glCreateProgramObjectARB made.
class GLGLSLProgram : public GLObject {
public:
    // A pooled program (its handle kept) or a new one holding `handle`; count 1.
    static GLGLSLProgram* Create(uint32_t handle);
    ~GLGLSLProgram() override;

    void Recycle() override;

    uint32_t name = 0;
};

// A vertex array object: its OpenGL name (0 for a device's own array) and the buffer name it
// holds in each binding slot; the pixel pack and unpack buffers are held by reference.
class GLBuffer;
class GLVertexArray : public GLObject {
public:
    static constexpr int kSlots = 7;

    // A pooled array or a new one with a recycled name; count 1.
    static GLVertexArray* Create();
    ~GLVertexArray() override;

    void Recycle() override;
    // Drops the pack and unpack buffers it holds.
    void DropHeldBuffers();

    uint32_t name = 0;
    uint32_t bufferNames[kSlots] = {};
    GLBuffer* packBuffer = nullptr;
    GLBuffer* unpackBuffer = nullptr;
    bool embedded = false;  // a device's own array: never pooled, never named
};
