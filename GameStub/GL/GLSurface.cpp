/*
 * Carries changed texels of one texture level from client memory to OpenGL. Locking collects the
 * touched boxes in the surface's region, unlocking marks the level for upload, and the upload
 * turns the region into a sub-image command or specifies the whole level. Two masks per face, one
 * bit per level, remember what has been specified and what waits for upload. GL commands are
 * recorded as packed argument blocks for the worker, so memory they point to must outlive the
 * call. The texture commands name only a target and level, so the right texture must be bound when
 * they run.
 */
#include "GameStub/GL/GLSurface.h"

#include <algorithm>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/GLFramebuffer.h"
#include "GameStub/GLCommands/GLKinds.h"

namespace {

constexpr uint32_t kUnpackRowLength = 0x0CF2;
constexpr uint32_t kUnpackImageHeight = 0x806E;

bool Compressed(GLTexture const& t) {
    return t.Format().flags & GLTF_Compressed;
}
uint32_t BytesPerPixel(GLTexture const& t) {
    return t.Format().bytes;
}
// Bytes of one row of texels, or of one row of 4x4 blocks when compressed.
uint32_t RowBytes(GLTextureSurface const& s) {
    GLTexture const& t = *s.texture;
    // For compressed formats `bytes` is the size of a 4x4 block. A width of 10 with 8-byte blocks
    // rounds up to 12 texels, giving 12 × 8 / 4 = 24 bytes, or three blocks.
    if (Compressed(t)) return ((s.width + 3u) & ~3u) * BytesPerPixel(t) / 4;
    // The row size halves with each level but never drops below one pixel: 64 bytes at level 5
    // would be 2, so a 4-byte format gives 4.
    uint32_t const row = t.rowSize >> s.level;
    return std::max(BytesPerPixel(t), row);
}
uint32_t SliceBytes(GLTextureSurface const& s) {
    // Continuing the compressed case, a height of 10 rounds up to 12 and gives 12 × 24 / 4 = 72
    // bytes, three rows of blocks.
    if (Compressed(*s.texture)) return ((s.height + 3u) & ~3u) * RowBytes(s) / 4;
    return s.height * RowBytes(s);
}
uint32_t LevelBit(GLTextureSurface const& s) {
    return 1u << s.level;
}
void PixelStore(uint32_t parameter, int32_t value) {
    uint8_t* block = GLLayerRecord("glPixelStorei", 8);
    GLStore(block, parameter);
    GLStore(block + 4, value);
}
void ClientStorage(bool on) {
    if (GLDevice* device = GLDevice::Current()) device->SetUnpackClientStorage(on);
}
// Derives the region's addresses and size from its box, so it must run again whenever the box
// changes. `rows` points at the start of the first row; the x offset is kept apart and added at
// upload.
void Fill(GLLockRegion& r, GLTextureSurface const& s) {
    GLTexture const& t = *s.texture;
    bool const compressed = Compressed(t);
    r.xOffset = compressed ? static_cast<uint32_t>(r.x) * BytesPerPixel(t) / 4
                           : static_cast<uint32_t>(r.x) * BytesPerPixel(t);
    // For compressed data this is a quarter of a block row, so multiplying by y lands on a block
    // row when y is a multiple of 4.
    uint32_t const rowStep = compressed ? RowBytes(s) / 4 : RowBytes(s);
    r.rows = s.data
                 ? s.data + static_cast<uint32_t>(r.z) * SliceBytes(s) + static_cast<uint32_t>(r.y) * rowStep
                 : nullptr;
    // Counts whole rows of the level, not just the box's width. The division by 16 below turns a
    // per-block size into the size for the texels covered.
    uint32_t bytes =
        static_cast<uint32_t>(r.height) * s.width * static_cast<uint32_t>(r.depth) * BytesPerPixel(t);
    r.bytes = compressed ? bytes / 16 : bytes;
}

}  // namespace

// Returns the address of the box asked for, while the region grows to the bounding box of every
// lock since it was created. A null box means the whole level. Without client memory the region is
// still recorded, but the result is null.
uint8_t* LockSurface(GLTextureSurface& s, uint32_t mode, GLBox const* box) {
    GLBox whole;
    whole.width = s.width;
    whole.height = s.height;
    whole.depth = s.depth;
    GLBox const& b = box ? *box : whole;
    if (!s.region) {
        s.region = new GLLockRegion{b.x, b.y, b.z, b.width, b.height, b.depth, mode, 0, nullptr, 0};
    } else {
        GLLockRegion& r = *s.region;
        // The far edges are worked out before x, y and z move, because the widths are relative to
        // the old origin. Merging x 0 to 4 with x 8 to 12 gives x 0 and width 12, including the
        // gap.
        int32_t const x1 = std::max(r.x + r.width, b.x + b.width);
        int32_t const y1 = std::max(r.y + r.height, b.y + b.height);
        int32_t const z1 = std::max(r.z + r.depth, b.z + b.depth);
        r.x = std::min(r.x, b.x);
        r.y = std::min(r.y, b.y);
        r.z = std::min(r.z, b.z);
        r.width = x1 - r.x;
        r.height = y1 - r.y;
        r.depth = z1 - r.z;
        // Written texels must reach OpenGL whatever the first lock said.
        if (r.mode == kGLReadOnly && mode != kGLReadOnly) r.mode = mode;
    }
    Fill(*s.region, s);
    if (!s.data) return nullptr;
    GLTexture const& t = *s.texture;
    uint32_t const rowStep = Compressed(t) ? RowBytes(s) / 4 : RowBytes(s);
    uint32_t const xOffset = Compressed(t) ? static_cast<uint32_t>(b.x) * BytesPerPixel(t) / 4
                                           : static_cast<uint32_t>(b.x) * BytesPerPixel(t);
    return s.data + static_cast<uint32_t>(b.z) * SliceBytes(s) + static_cast<uint32_t>(b.y) * rowStep +
           xOffset;
}

// A region that was only read is dropped with no upload. One that was written stays, because
// UploadSurface needs its box and deletes it afterwards.
void UnlockSurface(GLTextureSurface& s) {
    if (!s.region) return;
    if (s.region->mode == kGLReadOnly) {
        delete s.region;
        s.region = nullptr;
        return;
    }
    SetNeedsUpload(s, true);
}

bool IsSpecified(GLTextureSurface const& s) {
    // The mask holds the levels that are not specified, so a clear bit means GL has storage for
    // this one.
    return !(s.texture->notSpecified[s.face] & LevelBit(s));
}

void SetSpecified(GLTextureSurface& s, bool specified) {
    uint32_t& mask = s.texture->notSpecified[s.face];
    mask = specified ? mask & ~LevelBit(s) : mask | LevelBit(s);
}

void SetNeedsUpload(GLTextureSurface& s, bool flag) {
    uint32_t& mask = s.texture->needsUpload[s.face];
    mask = flag ? mask | LevelBit(s) : mask & ~LevelBit(s);
}

// Defines the level's storage in GL, replacing what was there. Renderbuffers take no data, and a
// null `data` gives a texture level with undefined contents. Each block holds the GL arguments in
// call order, with the data's byte count appended for textures.
void SpecifySurface(GLTextureSurface& s, uint8_t* data) {
    GLTexture& t = *s.texture;
    GLTextureFormat const& f = t.Format();
    if (t.IsRenderbuffer()) {
        if (t.samples < 2) {
            uint8_t* block = GLLayerRecord("glRenderbufferStorageEXT", 16);
            GLStore(block, GLTexture::kRenderbuffer);
            GLStore(block + 4, f.internalFormat);
            GLStore<int32_t>(block + 8, s.width);
            GLStore<int32_t>(block + 12, s.height);
        } else {
            uint8_t* block = GLLayerRecord("glRenderbufferStorageMultisampleEXT", 20);
            GLStore(block, GLTexture::kRenderbuffer);
            GLStore<int32_t>(block + 4, t.samples);
            GLStore(block + 8, f.internalFormat);
            GLStore<int32_t>(block + 12, s.width);
            GLStore<int32_t>(block + 16, s.height);
        }
    } else {
        // With client storage on, GL may go on using the application's memory as the texture's
        // store. A render target is specified with it off, and it is turned back on below for
        // other textures.
        if (t.renderTarget) ClientStorage(false);
        uint32_t const size = data ? s.size : 0;
        if (t.target == GLTexture::kTexture3D) {
            uint8_t* block = GLLayerRecord("glTexImage3D", 48);
            // Nine words fill 36 bytes, so the 8-byte pointer goes at 36 and the byte count at 44.
            // The zero is the border width.
            uint32_t const words[9] = {s.target, s.level, f.internalFormat, s.width, s.height,
                                       s.depth,  0,       f.format,         f.type};
            std::memcpy(block, words, sizeof words);
            GLStore(block + 36, data);
            GLStore(block + 44, size);
        } else if (f.flags & GLTF_Compressed) {
            uint8_t* block = GLLayerRecord("glCompressedTexImage2D", 40);
            // The last word is the image size GL checks against the format, so it stays `s.size`
            // even when there is no data and the appended count is 0.
            uint32_t const words[7] = {s.target, s.level, f.internalFormat, s.width, s.height, 0, s.size};
            std::memcpy(block, words, sizeof words);
            GLStore(block + 28, data);
            GLStore(block + 36, size);
        } else {
            uint8_t* block = GLLayerRecord("glTexImage2D", 44);
            uint32_t const words[8] = {s.target, s.level, f.internalFormat, s.width,
                                       s.height, 0,       f.format,         f.type};
            std::memcpy(block, words, sizeof words);
            GLStore(block + 32, data);
            GLStore(block + 40, size);
        }
        if (t.renderTarget) ClientStorage(true);
    }
    SetSpecified(s, true);
    SetNeedsUpload(s, false);
}

// Updates just the locked box when GL already has the level and a region says what changed;
// otherwise the whole level is specified again. Either way the upload flag ends up clear and the
// region is gone.
void UploadSurface(GLTextureSurface& s) {
    GLTexture& t = *s.texture;
    GLRendererInfo const& renderer = GLRenderer();
    bool const oldCubeDriver = t.target == GLTexture::kCubeMap && renderer.cglRendererId == 0x22600 &&
                               renderer.accelerator.driverVersion <= 2648;
    if (!IsSpecified(s) || oldCubeDriver || !s.region) {
        SpecifySurface(s, s.data);
    } else {
        GLLockRegion const& r = *s.region;
        GLTextureFormat const& f = t.Format();
        if (f.flags & GLTF_Compressed) {
            // Whole rows of whole blocks: OpenGL takes no other compressed box.
            uint32_t const y0 = static_cast<uint32_t>(r.y) & ~3u;
            uint32_t end = (static_cast<uint32_t>(r.y + r.height) + 3u) & ~3u;
            // Rounding may pass the end of a level whose height is not a multiple of 4, and GL
            // wants the box to stop at the edge. Rows 5 to 10 of a level 10 high become y0 4 and
            // end 12, clamped to 10.
            end = std::min(end, static_cast<uint32_t>(s.height));
            uint32_t const height = end - y0;
            // A partial last row of blocks still counts in full: a height of 6 gives (6 + 3) / 4 =
            // 2 block rows.
            uint32_t const bytes = (height + 3u) / 4 * RowBytes(s);
            // Computed from the level's start rather than from the region's row pointer, because y
            // was rounded down and the box covers the full width.
            uint8_t* data = s.data ? s.data + y0 / 4 * RowBytes(s) : nullptr;
            uint8_t* block = GLLayerRecord("glCompressedTexSubImage2D", 44);
            uint32_t const words[8] = {s.target, s.level, 0, y0, s.width, height, f.internalFormat, bytes};
            std::memcpy(block, words, sizeof words);
            GLStore(block + 32, data);
            GLStore(block + 40, bytes);
        } else if (t.target == GLTexture::kTexture3D) {
            // The box's rows lie a full level width apart in client memory, so GL must step by
            // that width and not by the box's.
            PixelStore(kUnpackRowLength, s.width);
            PixelStore(kUnpackImageHeight, s.height);
            uint8_t* block = GLLayerRecord("glTexSubImage3D", 52);
            uint32_t const words[10] = {s.target,
                                        s.level,
                                        static_cast<uint32_t>(r.x),
                                        static_cast<uint32_t>(r.y),
                                        static_cast<uint32_t>(r.z),
                                        static_cast<uint32_t>(r.width),
                                        static_cast<uint32_t>(r.height),
                                        static_cast<uint32_t>(r.depth),
                                        f.format,
                                        f.type};
            std::memcpy(block, words, sizeof words);
            GLStore(block + 40, r.rows ? r.rows + r.xOffset : nullptr);
            GLStore(block + 48, r.bytes);
            // These settings are global to the context; left in place they would change how later
            // uploads read their data.
            PixelStore(kUnpackRowLength, 0);
            PixelStore(kUnpackImageHeight, 0);
        } else {
            PixelStore(kUnpackRowLength, s.width);
            uint8_t* block = GLLayerRecord("glTexSubImage2D", 44);
            uint32_t const words[8] = {s.target,
                                       s.level,
                                       static_cast<uint32_t>(r.x),
                                       static_cast<uint32_t>(r.y),
                                       static_cast<uint32_t>(r.width),
                                       static_cast<uint32_t>(r.height),
                                       f.format,
                                       f.type};
            std::memcpy(block, words, sizeof words);
            // The pointer already includes the box's x offset, so no skip settings are needed.
            GLStore(block + 32, r.rows ? r.rows + r.xOffset : nullptr);
            GLStore(block + 40, r.bytes);
            PixelStore(kUnpackRowLength, 0);
        }
        SetNeedsUpload(s, false);
    }
    // Must come after the records above, which read the box through a reference into the region.
    // Deleting a null region does nothing.
    delete s.region;
    s.region = nullptr;

    // Only the width is tested: 8 & 7 is 0, while 12 & 11 is 8.
    bool const powerOfTwo = (s.width & (s.width - 1)) == 0;
    if (renderer.cglRendererId == 0x22400 && (t.Format().flags & GLTF_Compressed) && !powerOfTwo) {
        // This renderer samples such levels wrongly: give it the level uncompressed.
        uint32_t const bytes = s.width * 4u * s.height;
        // Not freed in this function: glTexImage2D reads it when the worker gets there, so its
        // deletion is recorded behind that command.
        auto* memory = new uint8_t[bytes];
        uint8_t* alloc = GLLayerRecord("glClientStorageBufferAllocMemory", 12);
        GLStore<void*>(alloc, memory);
        GLStore(alloc + 8, bytes);
        // Waits for the worker, so the decoded texels are in `memory` before the level is
        // specified from it.
        GLTextureReadBack(s, memory);
        // Client storage must be off here so that GL takes its own copy, since the memory's
        // deletion is recorded right after.
        ClientStorage(false);
        uint8_t* block = GLLayerRecord("glTexImage2D", 44);
        uint32_t const words[8] = {s.target, s.level, 0x8058, s.width, s.height, 0, 0x80E1, 0x8367};
        std::memcpy(block, words, sizeof words);
        GLStore<uint8_t*>(block + 32, memory);
        GLStore(block + 40, bytes);
        ClientStorage(true);
        GLStore<void*>(GLLayerRecord("glClientStorageBufferDeleteMemory", 12), memory);
    }
}

// Reads the level as four bytes per texel and blocks until the worker is done, so the caller can
// use `memory` on return. It must hold width × 4 × height bytes.
void GLTextureReadBack(GLTextureSurface& s, void* memory) {
    uint8_t* block = GLLayerRecord("glGetTexImage", 28);
    uint32_t const words[4] = {s.target, s.level, 0x80E1, 0x8367};  // GL_BGRA, 8_8_8_8_REV
    std::memcpy(block, words, sizeof words);
    GLStore(block + 16, memory);
    GLStore<uint32_t>(block + 24, s.width * 4u * s.height);
    GLLayerWorker().FlushAndWait();
}

void DropFramebufferUses(GLTextureSurface& s) {
    if (!s.uses) return;
    // Each release may detach a framebuffer, which clears entries of this map: take the
    // framebuffers out first, each once.
    std::vector<GLFramebuffer*> held;
    for (auto& [key, use] : *s.uses)
        if (use.framebuffer) held.push_back(use.framebuffer);
    // Every entry is emptied before the first release, so a detach that comes back to this map
    // finds nothing left to release.
    for (auto& [key, use] : *s.uses) use.framebuffer = nullptr;
    // A framebuffer may use the surface under several keys. Sorting brings equal pointers
    // together, as unique needs, and each is released once.
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    for (GLFramebuffer* framebuffer : held) GLReleaseFramebufferUse(framebuffer);
    // The map goes last because the releases above may still touch it.
    delete s.uses;
    s.uses = nullptr;
}

void TeardownSurface(GLTextureSurface& s) {
    delete s.region;
    s.region = nullptr;
    // The mask list can be empty, and indexing it by face would then be out of bounds.
    if (!s.texture->notSpecified.empty()) SetSpecified(s, false);
    DropFramebufferUses(s);
    if (s.texture->renderTarget) {
        if (GLDevice* device = GLDevice::Current()) {
            // The slots are taken by reference so that the assignment clears the device's own
            // pointer; a copy would leave it pointing at a surface that is going away.
            for (GLTextureSurface*& slot : device->renderTargets)
                if (slot == &s) {
                    slot = nullptr;
                    device->renderTargetsChanged = true;
                }
        }
    }
}
