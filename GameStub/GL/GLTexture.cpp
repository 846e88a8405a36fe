#include "GameStub/GL/GLTexture.h"

namespace {
GLNameRecycler& NamesFor(uint32_t target) {
    return target == GLTexture::kRenderbuffer ? GLRenderbufferNames() : GLTextureNames();
}
}  // namespace

GLTexture* GLTexture::Create(uint32_t target) {
    GLObjectPool& pool = GLTexturePool();
    // A pooled object of another target keeps its name for that target: it goes back.
    GLTexture* other = nullptr;
    GLTexture* texture = nullptr;
    while (GLObject* taken = pool.Take()) {
        auto* candidate = static_cast<GLTexture*>(taken);
        if (candidate->target == target) {
            texture = candidate;
            break;
        }
        candidate->poolLink = other;
        other = candidate;
    }
    while (other) {
        GLTexture* next = static_cast<GLTexture*>(other->poolLink);
        other->poolLink = nullptr;
        pool.Put(other);
        other = next;
    }
    if (!texture) {
        texture = new GLTexture;
        texture->target = target;
        texture->name = NamesFor(target).AcquireName();
    }
    texture->references = 1;
    return texture;
}

GLTexture::~GLTexture() {
    NamesFor(target).ReleaseName(name);
}

void GLTexture::Recycle() {
    GLTexturePool().Put(this);
}
