#include "GameStub/GL/GLProgram.h"

#include "GameStub/GL/GLBuffer.h"

GLGLSLProgram* GLGLSLProgram::Create(uint32_t handle) {
    auto* program = static_cast<GLGLSLProgram*>(GLProgramPool().Take());
    if (!program) {
        program = new GLGLSLProgram;
        program->name = handle;
    } else if (handle && handle != program->name) {
        GLProgramNames().ReleaseName(program->name);
        program->name = handle;
    }
    program->references = 1;
    return program;
}

GLGLSLProgram::~GLGLSLProgram() {
    GLProgramNames().ReleaseName(name);
}

void GLGLSLProgram::Recycle() {
    GLProgramPool().Put(this);
}

GLVertexArray* GLVertexArray::Create() {
    auto* array = static_cast<GLVertexArray*>(GLVertexArrayPool().Take());
    if (!array) {
        array = new GLVertexArray;
        array->name = GLVertexArrayNames().AcquireName();
    }
    array->references = 1;
    return array;
}

GLVertexArray::~GLVertexArray() {
    DropHeldBuffers();
    if (!embedded) GLVertexArrayNames().ReleaseName(name);
}

void GLVertexArray::DropHeldBuffers() {
    GLAssign(packBuffer, static_cast<GLBuffer*>(nullptr));
    GLAssign(unpackBuffer, static_cast<GLBuffer*>(nullptr));
}

void GLVertexArray::Recycle() {
    if (embedded) return;
    // The OpenGL object keeps its bindings while pooled, so the names stay true.
    DropHeldBuffers();
    GLVertexArrayPool().Put(this);
}
