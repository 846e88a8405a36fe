#include "GameStub/GL/GLFramebuffer.h"

GLFramebuffer* GLFramebuffer::Create() {
    auto* framebuffer = static_cast<GLFramebuffer*>(GLFramebufferPool().Take());
    if (!framebuffer) {
        framebuffer = new GLFramebuffer;
        framebuffer->name = GLFramebufferNames().AcquireName();
    }
    framebuffer->references = 1;
    return framebuffer;
}

GLFramebuffer::~GLFramebuffer() {
    GLFramebufferNames().ReleaseName(name);
}

void GLFramebuffer::Recycle() {
    boundTarget = 0;
    GLFramebufferPool().Put(this);
}
