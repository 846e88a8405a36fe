#pragma once

#include <cstdint>
#include <cstring>
#include <map>

#include "GameStub/GL/GLObject.h"
#include "GameStub/GL/GLTexture.h"

class GLDevice;

// Attachment slots 0 to 5: four colour targets, depth, stencil.
constexpr int kGLRenderTargetSlots = 6;
extern uint32_t const kGLAttachmentPoints[kGLRenderTargetSlots];

// One target set: the six surfaces (null for an empty slot) and their layers, compared as bytes.
struct GLFramebufferKey {
    GLTextureSurface* surfaces[kGLRenderTargetSlots] = {};
    int32_t layers[kGLRenderTargetSlots] = {};
    bool operator<(GLFramebufferKey const& other) const {
        return std::memcmp(this, &other, sizeof *this) < 0;
    }
};

// A framebuffer object for one target set, made on the set's first use and bound on every
// later one; it lives until one of its surfaces goes away. Name 0 is a device's window-system
// framebuffer.
class GLFramebuffer : public GLObject {
public:
    ~GLFramebuffer() override;
    void Recycle() override;

    int32_t width = 0;
    int32_t height = 0;
    uint32_t name = 0;
    uint32_t boundTarget = 0;  // 0 while bound nowhere
    GLDevice* device = nullptr;
    int32_t attachmentCount = 0;
    uint32_t drawBuffers[4] = {};
    uint32_t readBuffer = 0;
    GLFramebufferKey key;
};

// A framebuffer with count 1: a pooled one (it keeps its name) or a new one with a recycled name.
GLFramebuffer* CreateFramebuffer();
// Takes the framebuffer out of the cache and off its surfaces, and unbinds it where its device
// has it bound.
void DetachAttachments(GLFramebuffer* framebuffer);
// What a surface that goes away does to a framebuffer it is attached to.
void GLReleaseFramebufferUse(GLFramebuffer* framebuffer);
// The process-wide cache of framebuffers by target set.
std::map<GLFramebufferKey, GLFramebuffer*>& GLFramebufferCache();

// Binds the framebuffer of the target set on the device, making and attaching it on first use.
void SetRenderTargets(GLDevice& device, GLTextureSurface* const surfaces[kGLRenderTargetSlots],
                      int32_t const layers[kGLRenderTargetSlots], uint32_t target);
void GLFramebufferApplyAttachments(GLDevice& device, GLFramebuffer* framebuffer, uint32_t target);
