/*
 * Keeps one framebuffer object per set of render targets and binds it again when that set returns.
 * SetRenderTargets builds a key from surfaces and layers, looks it up in the process-wide cache,
 * and on a miss creates, binds and attaches a framebuffer; system-buffer targets go to a nameless
 * one held by the device instead. Attaching also writes a use entry into the surface, linking it
 * back to the framebuffer. DetachAttachments undoes these links and must run while the key and
 * device are still set.
 */
#include "GameStub/GL/GLFramebuffer.h"

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/GLSurface.h"
#include "GameStub/GL/GLTextureManager.h"
#include "GameStub/GLCommands/GLKinds.h"

// Indexed by slot, so the order must match the slots of GLFramebufferKey.
uint32_t const kGLAttachmentPoints[kGLRenderTargetSlots] = {0x8CE0, 0x8CE1, 0x8CE2, 0x8CE3, 0x8D00, 0x8D20};

namespace {
constexpr uint32_t kFramebuffer = 0x8D40;
constexpr uint32_t kReadFramebuffer = 0x8CA8;
constexpr uint32_t kDrawFramebuffer = 0x8CA9;
constexpr uint32_t kBack = 1029;
constexpr uint32_t kDepthBits = 3414;

// The slot takes the low three bits, enough for 0 to 5, so one surface can hold uses by many
// framebuffers: name 5 in slot 4 gives 5 * 8 + 4 = 44.
uint32_t UseKey(GLFramebuffer const* framebuffer, int slot) {
    return framebuffer->name << 3 | static_cast<uint32_t>(slot);
}
}  // namespace

std::map<GLFramebufferKey, GLFramebuffer*>& GLFramebufferCache() {
    // Allocated once and never deleted, so the map can still be used while other static objects
    // are destroyed.
    static auto& cache = *new std::map<GLFramebufferKey, GLFramebuffer*>;
    return cache;
}

GLFramebuffer* CreateFramebuffer() {
    auto* framebuffer = static_cast<GLFramebuffer*>(GLFramebufferPool().Take());
    if (!framebuffer) {
        framebuffer = new GLFramebuffer;
        framebuffer->name = GLFramebufferNames().AcquireName();
    }
    // A pooled object still carries state from its last use, so the fields are reset here. Width,
    // height and device are not; SetRenderTargets fills them in.
    framebuffer->references = 1;
    framebuffer->boundTarget = kFramebuffer;
    framebuffer->attachmentCount = 0;
    framebuffer->key = GLFramebufferKey();
    std::memset(framebuffer->drawBuffers, 0, sizeof framebuffer->drawBuffers);
    framebuffer->readBuffer = 0;
    return framebuffer;
}

void DetachAttachments(GLFramebuffer* fb) {
    if (fb->name) {
        auto& cache = GLFramebufferCache();
        auto found = cache.find(fb->key);
        // Must come before the loop below, which empties the key this lookup needs. The identity
        // check keeps an entry that belongs to another framebuffer.
        if (found != cache.end() && found->second == fb) cache.erase(found);
    }
    for (int slot = 0; slot < kGLRenderTargetSlots; ++slot) {
        GLTextureSurface* surface = fb->key.surfaces[slot];
        if (!surface) continue;
        if (surface->uses) {
            auto use = surface->uses->find(UseKey(fb, slot));
            // The entry is blanked, not erased, so iterators into the surface's map stay valid and
            // the surface no longer points at this framebuffer.
            if (use != surface->uses->end()) use->second = GLFramebufferUse();
        }
        fb->key.surfaces[slot] = nullptr;
        fb->key.layers[slot] = 0;
    }
    fb->attachmentCount = 0;

    GLDevice* const device = fb->device;
    if (!device) return;
    // Name 0 is left out of the name comparison because binding no framebuffer also uses 0, which
    // would match a device that has nothing bound.
    bool const asDraw =
        device->drawFramebuffer == fb || (fb->name && device->bindings.drawFramebuffer == fb->name);
    bool const asRead =
        device->readFramebuffer == fb || (fb->name && device->bindings.readFramebuffer == fb->name);
    if (!asDraw && !asRead) return;
    GLDevice* const previous = GLDevice::Current();
    // The unbind acts on the current context, so the owning device is made current for it and the
    // previous one is put back at the end.
    if (previous != device) device->MakeCurrent();
    if (device->separateReadDraw) {
        if (asDraw && asRead)
            device->BindFramebuffer(nullptr, kFramebuffer);
        else
            device->BindFramebuffer(nullptr, asDraw ? kDrawFramebuffer : kReadFramebuffer);
    } else if (asDraw) {
        device->BindFramebuffer(nullptr, kFramebuffer);
    }
    if (device->drawFramebuffer == fb) device->drawFramebuffer = nullptr;
    if (device->readFramebuffer == fb) device->readFramebuffer = nullptr;
    if (previous && previous != device) previous->MakeCurrent();
}

void GLFramebuffer::Recycle() {
    // Has to run before device is cleared, since the unbinding goes through it. It also puts the
    // unbind ahead of the delete in the record stream.
    DetachAttachments(this);
    uint8_t* block = GLLayerRecord("glDeleteFramebuffersEXT", 20);
    GLStore<int32_t>(block, 1);
    GLStore<uint32_t>(block + 12, 4);
    GLStore<uint32_t>(block + 16, name);
    boundTarget = 0;
    device = nullptr;
    // The name stays with the pooled object, so CreateFramebuffer acquires one only for a new
    // object.
    GLFramebufferPool().Put(this);
}

GLFramebuffer::~GLFramebuffer() {
    // A named framebuffer only gives its name back here; its detaching is done in Recycle. A
    // nameless one is deleted directly, so it detaches here and clears the device's pointer,
    // letting SetRenderTargets build another.
    if (name) {
        GLFramebufferNames().ReleaseName(name);
        return;
    }
    if (device && device->systemFramebuffer == this) device->systemFramebuffer = nullptr;
    DetachAttachments(this);
}

void GLReleaseFramebufferUse(GLFramebuffer* framebuffer) {
    if (framebuffer->name)
        Release(framebuffer);
    else
        delete framebuffer;
}

namespace {

// Acts on whatever framebuffer is bound at target. Only the 3D form passes the layer; the 2D form
// names the surface's own target instead of the texture's.
void Attach(uint32_t target, uint32_t attachment, GLTextureSurface const& s, int32_t layer) {
    GLTexture const& t = *s.texture;
    if (t.IsRenderbuffer()) {
        uint8_t* block = GLLayerRecord("glFramebufferRenderbufferEXT", 16);
        uint32_t const words[4] = {target, attachment, GLTexture::kRenderbuffer, t.name};
        std::memcpy(block, words, sizeof words);
    } else if (t.target == GLTexture::kTexture3D) {
        uint8_t* block = GLLayerRecord("glFramebufferTexture3DEXT", 24);
        uint32_t const words[6] = {target, attachment, GLTexture::kTexture3D,
                                   t.name, s.level,    static_cast<uint32_t>(layer)};
        std::memcpy(block, words, sizeof words);
    } else {
        uint8_t* block = GLLayerRecord("glFramebufferTexture2DEXT", 20);
        uint32_t const words[5] = {target, attachment, s.target, t.name, s.level};
        std::memcpy(block, words, sizeof words);
    }
}

bool NeedsCommit(GLTexture const& t) {
    // Differing summaries settle it at once; equal ones still need the full comparison.
    if (t.requested.summary != t.applied.summary || !t.requested.SameAs(t.applied)) return true;
    for (size_t face = 0; face < t.notSpecified.size(); ++face)
        if (t.notSpecified[face] || t.needsUpload[face]) return true;
    return false;
}

// The texture complete in OpenGL before it is attached; the active unit keeps what it held.
void Complete(GLDevice& device, GLTexture* t) {
    // Attaching needs an OpenGL object.
    if (!t->name) GLTextureManager::Get().MakeResident(t);
    if (t->IsRenderbuffer()) {
        device.BindRenderbuffer(t);
        if (NeedsCommit(*t)) CommitTexture(t);
        return;
    }
    GLTexture* const before = device.unitTextures[device.bindings.activeUnit];
    // The extra reference keeps the old texture alive while another takes its place on the unit.
    if (before) AddRef(before);
    device.BindTexture(t->target, t);
    if (NeedsCommit(*t)) CommitTexture(t);
    device.BindTexture(before ? before->target : t->target, before);
    if (before) Release(before);
}

}  // namespace

// Expects fb to be bound at target already, with its key filled and attachmentCount at 0, because
// the count is only incremented here.
void GLFramebufferApplyAttachments(GLDevice& device, GLFramebuffer* fb, uint32_t target) {
    bool const system = fb->name == 0;
    for (int slot = 0; slot < kGLRenderTargetSlots; ++slot) {
        GLTextureSurface* s = fb->key.surfaces[slot];
        if (s) {
            // The window-system framebuffer takes no attachments, but its surfaces still get use
            // entries so that it can be detached from them.
            if (!system) {
                Complete(device, s->texture);
                Attach(target, kGLAttachmentPoints[slot], *s, fb->key.layers[slot]);
            }
            if (!s->uses) s->uses = new std::map<uint32_t, GLFramebufferUse>;
            (*s->uses)[UseKey(fb, slot)] = {fb, kGLAttachmentPoints[slot], fb->key.layers[slot]};
            ++fb->attachmentCount;
        }
        if (slot < 4 && !system) fb->drawBuffers[slot] = s ? kGLAttachmentPoints[slot] : 0;
    }
    if (!system) {
        fb->readBuffer = fb->drawBuffers[0];
        // This state belongs to the framebuffer bound for drawing, so it is sent only if that is
        // fb; the read buffer below follows the same rule for reading.
        if (device.drawFramebuffer == fb) {
            uint8_t* block = GLLayerRecord("glDrawBuffers", 20);
            GLStore<int32_t>(block, GLRenderer().maxColourAttachments);
            std::memcpy(block + 4, fb->drawBuffers, 16);
        }
        if (device.readFramebuffer == fb) GLStore(GLLayerRecord("glReadBuffer", 4), fb->readBuffer);
    }
    if (GLTextureSurface* depth = fb->key.surfaces[4]) {
        GLTexture* t = depth->texture;
        // The result is kept on the texture, so a nonzero answer spares later framebuffers the
        // wait for the worker.
        if (!t->depthBits) {
            // glGetIntegerv may write four values for some parameters: room for four.
            int32_t bits[4] = {};
            uint8_t* block = GLLayerRecord("glGetIntegerv", 12);
            GLStore(block, kDepthBits);
            GLStore<int32_t*>(block + 4, bits);
            // The worker writes through a pointer to the local array, so the call must finish
            // before bits is read or goes out of scope.
            GLLayerWorker().FlushAndWait();
            if (GLRenderer().pciVendor == 0x1002 && t->format == GLTF_D24) bits[0] = 24;
            t->depthBits = static_cast<uint8_t>(bits[0]);
        }
    }
}

void SetRenderTargets(GLDevice& device, GLTextureSurface* const surfaces[kGLRenderTargetSlots],
                      int32_t const layers[kGLRenderTargetSlots], uint32_t target) {
    GLFramebufferKey key;
    for (int slot = 0; slot < kGLRenderTargetSlots; ++slot) {
        key.surfaces[slot] = surfaces[slot];
        key.layers[slot] = layers ? layers[slot] : 0;
    }
    GLTextureSurface const* reference = nullptr;
    // The first filled slot sets the size and kind: a colour target if there is one, otherwise
    // depth, then stencil.
    for (GLTextureSurface* s : key.surfaces)
        if (s) {
            reference = s;
            break;
        }
    if (!reference) {
        device.BindFramebuffer(nullptr, target);
        device.RefreshViewport();
        device.renderTargetsChanged = false;
        return;
    }
    // Depth or stencil of another size or kind is dropped before the lookup, so the cache key
    // holds only what will be attached. With 16x16 colour and 8x8 depth, slot 4 becomes null.
    for (int slot = 4; slot < kGLRenderTargetSlots; ++slot) {
        GLTextureSurface const* s = key.surfaces[slot];
        if (!s) continue;
        if (s->texture->IsSystemBuffer() != reference->texture->IsSystemBuffer() ||
            s->width != reference->width || s->height != reference->height) {
            key.surfaces[slot] = nullptr;
            if (slot == 5) break;
        }
    }

    GLFramebuffer* fb = nullptr;
    if (reference->texture->IsSystemBuffer()) {
        // The key plays no part here: the device's one system framebuffer serves any set whose
        // reference is a system buffer.
        if (device.systemFramebuffer) {
            device.BindFramebuffer(device.systemFramebuffer, target);
            device.RefreshViewport();
            device.renderTargetsChanged = false;
            return;
        }
        fb = new GLFramebuffer;
        fb->drawBuffers[0] = kBack;
        fb->readBuffer = kBack;
        device.systemFramebuffer = fb;
    } else {
        // A missing key is inserted with a null pointer, and the reference lets the new
        // framebuffer be stored below without a second lookup.
        GLFramebuffer*& entry = GLFramebufferCache()[key];
        if (entry) {
            device.BindFramebuffer(entry, target);
            device.RefreshViewport();
            device.renderTargetsChanged = false;
            return;
        }
        entry = fb = CreateFramebuffer();
    }
    fb->width = reference->width;
    fb->height = reference->height;
    fb->boundTarget = target;
    fb->device = &device;
    // Must equal the key used in the cache, because DetachAttachments finds the entry through it.
    fb->key = key;
    // Binding comes first, since the attach calls act on the framebuffer bound at target.
    device.BindFramebuffer(fb, target);
    GLFramebufferApplyAttachments(device, fb, target);
    device.RefreshViewport();
    device.renderTargetsChanged = false;
}
