/*
 * Turns a texture description into level sizes, client memory and sampler state, and records the
 * OpenGL commands that bring the texture's name in line with them. After creation the setters
 * change only the requested state; a commit sends what differs from the applied state, uploads the
 * marked levels and takes a reference to their memory. Two masks per face, with one bit per level,
 * say which levels OpenGL lacks and which need an upload. A texture given up is either parked with
 * the manager or stripped and returned to the pool.
 */
#include "GameStub/GL/GLTexture.h"

#include <cmath>
#include <cstring>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/GLSurface.h"
#include "GameStub/GL/GLTextureManager.h"
#include "GameStub/GLCommands/GLKinds.h"

namespace {

constexpr uint32_t kTexture2D = 0x0DE1;
constexpr uint32_t kRectangle = 0x84F5;
constexpr uint32_t kCubeFace0 = 0x8515;

constexpr uint32_t kRepeat = 0x2901;
constexpr uint32_t kClampToBorder = 0x812D;
constexpr uint32_t kClampToEdge = 0x812F;
constexpr uint32_t kMirroredRepeat = 0x8370;
constexpr uint32_t kNearest = 0x2600;
constexpr uint32_t kLinear = 0x2601;
constexpr uint32_t kNearestMipmapNearest = 0x2700;
constexpr uint32_t kLinearMipmapNearest = 0x2701;
constexpr uint32_t kNearestMipmapLinear = 0x2702;
constexpr uint32_t kLinearMipmapLinear = 0x2703;
constexpr uint32_t kCompareRToTexture = 0x884E;

// Indexed by format number, so the order must follow the GLTF_ numbers. The fifth value is the
// bytes per texel, or per 4 x 4 block for the compressed formats; entry 0 also answers for unknown
// numbers.
GLTextureFormat const kFormats[kGLTextureFormatCount] = {
    {0, 0, 0, 0, 0, "GLTF INVALID!!"},
    {0x8058, 0x80E1, 0x8367, GLTF_Colour, 4, "ARGB8888"},
    {0x8051, 0x80E1, 0x8367, GLTF_Colour, 4, "XRGB8888"},
    {0x8058, 0x1908, 0x8035, GLTF_Colour, 4, "RGBA8888"},
    {0x8058, 0x1908, 0x8367, GLTF_Colour, 4, "ABGR8888"},
    {0x8051, 0x80E1, 0x8367, GLTF_Colour, 4, "ARGB0888"},
    {0x8051, 0x80E0, 0x1401, GLTF_Colour, 3, "RGB888"},
    {0x8051, 0x1907, 0x1401, GLTF_Colour, 3, "BGR888"},
    {0x822B, 0x8227, 0x1400, GLTF_Colour, 2, "RG88S"},
    {0x8814, 0x1908, 0x1406, GLTF_Colour, 16, "RGBA32F"},
    {0x822E, 0x1903, 0x1406, GLTF_Colour, 4, "R32F"},
    {0x881A, 0x1908, 0x140B, GLTF_Colour, 8, "RGBA16F"},
    {0x822F, 0x8227, 0x140B, GLTF_Colour, 4, "RG16F"},
    {0x881B, 0x1907, 0x140B, GLTF_Colour, 6, "RGB16F"},
    {0x81A7, 0x1902, 0x1405, GLTF_Depth, 4, "D32"},
    {0x81A6, 0x1902, 0x1405, GLTF_Depth, 4, "D24"},
    {0x81A5, 0x1902, 0x1403, GLTF_Depth, 2, "D16"},
    {0x81A7, 0x1902, 0x140B, GLTF_Depth, 4, "DF"},
    {0x88F0, 0x84F9, 0x84FA, GLTF_Depth | GLTF_Stencil, 4, "D24S8"},
    {0x803C, 0x1901, 0x1401, 0, 1, "S8"},
    {0x8056, 0x80E1, 0x8365, GLTF_Colour, 2, "ARGB4444"},
    {0x8057, 0x80E1, 0x8366, GLTF_Colour, 2, "ARGB1555"},
    {0x8050, 0x80E1, 0x8366, GLTF_Colour, 2, "ARGB0555"},
    {0x1907, 0x1907, 0x8363, GLTF_Colour, 2, "RGB565"},
    {0x8059, 0x80E1, 0x8368, GLTF_Colour, 4, "A2RGB10"},
    {0x8054, 0x1907, 0x1403, GLTF_Colour, 6, "RGB16"},
    {0x8040, 0x1909, 0x1401, 0, 1, "L8"},
    {0x803C, 0x1906, 0x1401, 0, 1, "A8"},
    {0x8045, 0x190A, 0x1401, 0, 2, "A8L8"},
    {0x83F1, 0x1908, 0x1401, GLTF_Compressed, 8, "DXT1"},
    {0x83F2, 0x1908, 0x1401, GLTF_Compressed, 16, "DXT3"},
    {0x83F3, 0x1908, 0x1401, GLTF_Compressed, 16, "DXT5"},
    {0, 0, 0, 0, 0, "NULL"},
};

bool PowerOfTwo(int32_t v) {
    return v > 0 && (v & (v - 1)) == 0;
}

uint32_t WrapCode(uint32_t mode) {
    switch (mode) {
        case kClampToBorder:
            return 1;
        case kClampToEdge:
            return 2;
        case kMirroredRepeat:
            return 3;
        default:
            return 0;
    }
}

// Gives three bits. With anisotropy above 1 only the presence of mipmaps is kept, so different
// mipmap filters all become 7.
uint32_t MinCode(uint32_t filter, float anisotropy) {
    bool const mipmaps = filter != kNearest && filter != kLinear;
    if (anisotropy > 1) return mipmaps ? 7 : 6;
    switch (filter) {
        case kNearest:
            return 1;
        case kLinear:
            return 2;
        case kLinearMipmapLinear:
            return 3;
        case kLinearMipmapNearest:
            return 4;
        case kNearestMipmapNearest:
            return 5;
        default:
            return 0;
    }
}

// Gives four bits. Fractions are cut off, so 2.2 and 2.7 both become 2, and values between -1000
// and 0 become 0; 14 and 15 are kept for the far ends.
uint32_t LodCode(float lod) {
    if (lod <= -1000) return 14;
    if (lod >= 1000) return 15;
    float const clamped = lod < 0 ? 0 : (lod > 13 ? 13 : lod);
    return static_cast<uint32_t>(clamped);
}

// The few non-zero LOD biases seen lately, so the summary can tell them apart in two bits.
uint32_t BiasIndex(float bias) {
    static float recent[3] = {};
    static int next = 0;
    if (bias == 0) return 0;
    for (int i = 0; i < 3; ++i)
        if (recent[i] == bias) return static_cast<uint32_t>(i + 1);
    // A fourth distinct bias replaces the oldest entry, so summaries made earlier may carry the
    // same index for another value. CommitTexture therefore compares the full states too.
    recent[next] = bias;
    uint32_t const index = static_cast<uint32_t>(next + 1);
    next = (next + 1) % 3;
    return index;
}

bool IsDepthFormat(GLTextureFormat const& f) {
    return f.format == 0x1902 || f.format == 0x84F9;
}

void TexParameteri(uint32_t target, uint32_t parameter, int32_t value) {
    uint8_t* block = GLLayerRecord("glTexParameteri", 12);
    GLStore(block, target);
    GLStore(block + 4, parameter);
    GLStore(block + 8, value);
}
void TexParameterf(uint32_t target, uint32_t parameter, float value) {
    uint8_t* block = GLLayerRecord("glTexParameterf", 12);
    GLStore(block, target);
    GLStore(block + 4, parameter);
    GLStore(block + 8, value);
}
void TexParameterfv(uint32_t target, uint32_t parameter, float const values[4]) {
    uint8_t* block = GLLayerRecord("glTexParameterfv", 24);
    GLStore(block, target);
    GLStore(block + 4, parameter);
    std::memcpy(block + 8, values, 16);
}

void RecordDeleteName(GLTexture const& t) {
    uint8_t* block = GLLayerRecord(t.IsRenderbuffer() ? "glDeleteRenderbuffersEXT" : "glDeleteTextures", 20);
    GLStore<int32_t>(block, 1);
    GLStore<uint32_t>(block + 12, 4);
    GLStore<uint32_t>(block + 16, t.name);
}

// Textures and renderbuffers have separate name spaces in OpenGL, so a name must go back to the
// recycler it came from.
GLNameRecycler& NamesFor(GLTexture const& t) {
    return t.IsRenderbuffer() ? GLRenderbufferNames() : GLTextureNames();
}

// Marks every level as unknown to OpenGL and due for upload: 5 levels give 0x1F. Shifting a 32-bit
// value by 32 is undefined, hence the separate case. The mask vectors must already have one entry
// per face.
void ResetLevelMasks(GLTexture& t) {
    uint32_t const all = t.levels >= 32 ? 0xFFFFFFFFu : (1u << t.levels) - 1;
    for (uint32_t& m : t.notSpecified) m = all;
    for (uint32_t& m : t.needsUpload) m = all;
}

void SetUp(GLTexture& t) {
    GLTextureFormat const& f = t.Format();
    GLRendererInfo const& renderer = GLRenderer();
    if (!t.IsSystemBuffer() && t.requestedLevels > 1)
        t.levels = GLLevelCount(t.width, t.height, t.depth, t.requestedLevels);
    // A compressed row is a row of blocks: a DXT1 width of 10 rounds up to 12, and 12 * 8 / 4
    // gives 24 bytes, three blocks of 8.
    t.rowSize = (f.flags & GLTF_Compressed) ? ((static_cast<uint32_t>(t.width) + 3) & ~3u) * f.bytes / 4
                                            : static_cast<uint32_t>(t.width) * f.bytes;

    int const faces = t.target == GLTexture::kCubeMap ? 6 : 1;
    t.surfaces.assign(faces, std::vector<GLTextureSurface>(static_cast<size_t>(t.levels)));
    t.notSpecified.assign(faces, 0);
    t.needsUpload.assign(faces, 0);
    ResetLevelMasks(t);
    t.totalBytes = 0;
    for (int face = 0; face < faces; ++face) {
        for (int level = 0; level < t.levels; ++level) {
            GLTextureSurface& s = t.surfaces[face][level];
            s.texture = &t;
            s.target = faces == 6 ? kCubeFace0 + static_cast<uint32_t>(face) : t.target;
            s.face = static_cast<uint8_t>(face);
            s.level = static_cast<uint8_t>(level);
            s.width = static_cast<uint16_t>(std::max(1, t.width >> level));
            s.height = static_cast<uint16_t>(std::max(1, t.height >> level));
            s.depth = static_cast<uint16_t>(std::max(1, t.depth >> level));
            if (f.flags & GLTF_Compressed) {
                uint32_t const blockRow = ((s.width + 3u) & ~3u) * f.bytes / 4;
                s.size = s.depth * ((s.height + 3u) & ~3u) * blockRow / 4;
            } else {
                // The lower bound keeps one whole texel: for 16 x 64 in ARGB8888, level 5 gives 64
                // >> 5 = 2, raised to 4.
                uint32_t const row = std::max(f.bytes, t.rowSize >> level);
                s.size = s.depth * s.height * row;
            }
            t.totalBytes += s.size;
        }
    }
    t.sizeBytes = t.format == GLTF_NULL ? 0 : t.totalBytes;

    if (!t.IsSystemBuffer() && t.format != GLTF_NULL && !t.IsRenderbuffer()) {
        GLSamplerState& r = t.requested;
        t.baseLevel = 0;
        t.maxLevel = t.levels - 1;
        r.maxLod = static_cast<float>(t.maxLevel);
        bool const oddSize = !PowerOfTwo(t.width) || !PowerOfTwo(t.height);
        // Render targets, and sizes that are not powers of two on this one renderer, start clamped
        // to the edge and with linear filters.
        if (t.renderTarget || (oddSize && renderer.cglRendererId == 0x21900)) {
            r.wrapS = r.wrapT = kClampToEdge;
            if (t.target == GLTexture::kTexture3D) r.wrapR = kClampToEdge;
            r.minFilter = r.magFilter = kLinear;
        } else {
            r.wrapS = r.wrapT = r.wrapR = kRepeat;
            r.minFilter = r.magFilter = kNearest;
        }
        // The first case that fits wins: an anisotropic depth texture gets filtering and no
        // compare mode here, GLTU_NoCompare turns comparison off, and the rest compare where the
        // renderer can.
        if (IsDepthFormat(f)) {
            if (renderer.anisotropicDepth && (t.usage & GLTU_Anisotropic)) {
                r.minFilter = t.levels > 1 ? kLinearMipmapLinear : kLinear;
                r.maxAnisotropy = 2;
            } else if (t.usage & GLTU_NoCompare) {
                r.compareMode = 0;
            } else if (renderer.capabilities.shadowComparison) {
                r.compareMode = kCompareRToTexture;
            }
        }
        if (!(renderer.anisotropicDepth && (t.usage & GLTU_Anisotropic) && IsDepthFormat(f)))
            r.maxAnisotropy = 1;
        r.generateMipmap = (t.usage & GLTU_GenerateMipmaps) ? 1 : 0;
        r.Summarise();
    }

    GLTextureManager::Get().AdmitTexture(&t);
    if (!t.renderTarget && !t.IsSystemBuffer() && t.format != GLTF_NULL && t.totalBytes) {
        // One block serves all faces and levels, laid out face by face: in a 16 x 16 ARGB8888
        // texture with mipmaps, level 1 starts 1024 bytes in, right after level 0. Render targets
        // get no block.
        t.backingStore = GLTextureAllocClientStorage(t.totalBytes);
        uint8_t* at = t.backingStore->memory;
        for (auto& face : t.surfaces)
            for (GLTextureSurface& s : face) {
                s.data = at;
                at += s.size;
            }
    }
}

}  // namespace

GLTextureFormat const& GLFormat(uint32_t number) {
    return kFormats[number < kGLTextureFormatCount ? number : 0];
}

bool GLSamplerState::SameAs(GLSamplerState const& o) const {
    return lodBias == o.lodBias && wrapS == o.wrapS && wrapT == o.wrapT && wrapR == o.wrapR &&
           magFilter == o.magFilter && minFilter == o.minFilter && maxAnisotropy == o.maxAnisotropy &&
           std::memcmp(borderColour, o.borderColour, sizeof borderColour) == 0 && minLod == o.minLod &&
           maxLod == o.maxLod && compareMode == o.compareMode && generateMipmap == o.generateMipmap;
}

// From bit 0 up: bias index (2 bits), wrap S, T and R (2 each), magnification (1), minification
// (3), anisotropy (5), border (1), minimum and maximum LOD (4 each), comparison (1) and mipmap
// generation (1). Equal summaries do not prove equal states.
void GLSamplerState::Summarise() {
    uint32_t s = BiasIndex(lodBias);
    s |= WrapCode(wrapS) << 2 | WrapCode(wrapT) << 4 | WrapCode(wrapR) << 6;
    if (magFilter == kLinear) s |= 1u << 8;
    s |= MinCode(minFilter, maxAnisotropy) << 9;
    uint32_t const anisotropy =
        maxAnisotropy < 0 ? 0 : (maxAnisotropy > 31 ? 31 : static_cast<uint32_t>(maxAnisotropy));
    s |= anisotropy << 12;
    bool const black =
        borderColour[0] == 0 && borderColour[1] == 0 && borderColour[2] == 0 && borderColour[3] == 0;
    bool const white =
        borderColour[0] == 1 && borderColour[1] == 1 && borderColour[2] == 1 && borderColour[3] == 1;
    // One bit tells black from white. Any other colour keeps the bit of the previous summary, so
    // this must be read before summary is overwritten.
    uint32_t border = summary & (1u << 17);
    if (black) border = 0;
    if (white) border = 1u << 17;
    s |= border;
    s |= LodCode(minLod) << 18 | LodCode(maxLod) << 22;
    if (compareMode) s |= 1u << 26;
    if (generateMipmap) s |= 1u << 27;
    summary = s;
}

// Counts halvings of the largest side: 256 x 64 has 9 levels, so a request for 12 gives 9 and one
// for 4 stays 4. A size of 0 still counts as one level.
int32_t GLLevelCount(int32_t width, int32_t height, int32_t depth, int32_t requested) {
    int32_t largest = std::max(width, std::max(height, depth));
    int32_t count = 0;
    while (largest > 0) {
        ++count;
        largest >>= 1;
    }
    return std::min(requested, std::max(count, 1));
}

// Packs the description into two words. In word0 the kind takes bits 0 to 2, the render target
// flag bit 3, the width starts at bit 4 and the height at bit 18, so a plain 16 x 16 2D texture
// gives 0x400100. Levels and samples are stored less one, so that 16 still fits in four bits.
GLTextureKey GLMakeTextureKey(uint32_t target, int32_t width, int32_t height, int32_t depth, int32_t levels,
                              int32_t samples, uint32_t format, uint32_t usage) {
    uint32_t kind = 2;
    if (target == kTexture2D)
        kind = 0;
    else if (target == kRectangle || target == GLTexture::kRenderbuffer)
        kind = 6;
    else if (target == GLTexture::kCubeMap || (target >= kCubeFace0 && target <= kCubeFace0 + 5))
        kind = 4;
    GLTextureKey key;
    key.word0 = kind | (usage & GLTU_RenderTarget ? 1u << 3 : 0) |
                (static_cast<uint32_t>(width) & 0x3FFF) << 4 | (static_cast<uint32_t>(height) & 0x3FFF) << 18;
    key.word1 = (static_cast<uint32_t>(depth) & 0x3FFF) | (format & 0x3F) << 14 |
                (static_cast<uint32_t>(levels - 1) & 0xF) << 20 |
                (usage & GLTU_NoMinimisedStorage ? 1u << 24 : 0) |
                (static_cast<uint32_t>(samples - 1) & 0xF) << 25;
    return key;
}

// The caller gets the texture with one reference. A pooled object may still have values from its
// last use, so the whole description is written here; depth, samples and levels below 1 become 1,
// and an unknown format becomes 0.
GLTexture* CreateTexture(uint32_t target, int32_t width, int32_t height, int32_t depth, int32_t levels,
                         int32_t samples, uint32_t format, uint32_t usage) {
    auto* t = static_cast<GLTexture*>(GLTexturePool().Take());
    if (!t) t = new GLTexture;
    t->references = 1;
    t->target = target;
    t->width = width;
    t->height = height;
    t->depth = depth < 1 ? 1 : depth;
    t->samples = samples < 1 ? 1 : samples;
    t->format = format < kGLTextureFormatCount ? format : 0;
    t->usage = usage;
    t->renderTarget = (usage & GLTU_RenderTarget) ? 1 : 0;
    t->levels = levels < 1 ? 1 : levels;
    t->requestedLevels = t->levels;
    // Built before SetUp clips the levels, so the key carries the requested count: a 16 x 16
    // texture asked for 10 levels is keyed with 10 and holds 5.
    t->key = GLMakeTextureKey(target, width, height, t->depth, t->levels, t->samples, t->format, usage);
    SetUp(*t);
    return t;
}

// Copies the description and not the contents. Passing requestedLevels rather than levels gives
// the clone the same key, apart from what usage changes.
GLTexture* CloneTexture(GLTexture* t, uint32_t usage) {
    return CreateTexture(t->target, t->width, t->height, t->depth, t->requestedLevels, t->samples, t->format,
                         usage);
}

// Made on first use and kept until the texture is recycled; the returned pointer carries no extra
// reference for the caller.
GLTexture* GLTexture::ColourCompanion() {
    if (!colourCompanion) {
        uint32_t colour = 0;
        if (format == GLTF_D32 || format == GLTF_D24 || format == GLTF_D24S8)
            colour = GLTF_ARGB8888;
        else if (format == GLTF_D16)
            colour = GLTF_RGB565;
        colourCompanion = CreateTexture(kTexture2D, width, height, 1, 1, 1, colour, GLTU_RenderTarget);
    }
    return colourCompanion;
}

GLTexture* GLTexture::ResolveCompanion() {
    if (!resolveCompanion)
        resolveCompanion =
            CreateTexture(target, width, height, depth, requestedLevels, 1, format, GLTU_RenderTarget);
    return resolveCompanion;
}

GLTexture::~GLTexture() {
    NamesFor(*this).ReleaseName(name);
}

// A new name has OpenGL's default state and no images, so the applied state is reset and the next
// commit sends all differences and levels.
void GLTexture::AttachName() {
    name = NamesFor(*this).AcquireName();
    applied = GLSamplerState();
    ResetLevelMasks(*this);
}

// Locking each level whole for writing and clearing its specified mark makes the next commit
// specify it in full for whatever name the texture then has. With remove false, the name and the
// applied state stay.
void GLTexture::DetachName(bool remove) {
    for (auto& face : surfaces)
        for (GLTextureSurface& s : face) {
            LockSurface(s, kGLWriteOnly, nullptr);
            UnlockSurface(s);
            SetSpecified(s, false);
        }
    if (remove) {
        if (name) RecordDeleteName(*this);
        applied = GLSamplerState();
        name = 0;
        // Comes after the delete of the name, so OpenGL gives up the texture before the memory it
        // may read from is released.
        GLTextureReleaseClientStorage(appliedBackingStore);
    }
}

// Moves the name and the applied store over; the store's count is unchanged because other gives up
// its pointer. A name already held here is overwritten with no delete recorded, so the texture
// must come without one.
void GLTexture::TakeContents(GLTexture* other) {
    name = other->name;
    other->name = 0;
    GLTextureReleaseClientStorage(appliedBackingStore);
    appliedBackingStore = other->appliedBackingStore;
    other->appliedBackingStore = nullptr;
    applied = other->applied;
    // A render target has no client copy, so it takes over the level marks too: specifying its
    // levels again would discard their contents. Other textures keep their own marks and upload
    // their own data.
    if (renderTarget && other->notSpecified.size() == notSpecified.size()) {
        notSpecified = other->notSpecified;
        needsUpload = other->needsUpload;
    }
}

char const* GLTexture::GetLabel() {
    return "";
}

// Surfaces are torn down before the vectors that hold them are cleared, and Put comes last, since
// the object may be handed out again from then on.
void GLTexture::Retire() {
    inUse = 0;
    renderTarget = 0;
    key = GLTextureKey();
    parkingGroup = nullptr;
    lastUse = 0;
    sizeBytes = 0;
    for (auto& face : surfaces)
        for (GLTextureSurface& s : face) TeardownSurface(s);
    surfaces.clear();
    notSpecified.clear();
    needsUpload.clear();
    if (name) {
        RecordDeleteName(*this);
        name = 0;
        GLTextureReleaseClientStorage(appliedBackingStore);
    }
    // 1000 and 0 are OpenGL's own defaults, against which CommitTexture decides whether to send a
    // level limit.
    maxLevel = 1000;
    baseLevel = 0;
    requested = GLSamplerState();
    applied = GLSamplerState();
    depthBits = 0;
    GLTextureReleaseClientStorage(backingStore);
    GLAssign(resolveCompanion, static_cast<GLTexture*>(nullptr));
    GLAssign(colourCompanion, static_cast<GLTexture*>(nullptr));
    GLTexturePool().Put(this);
}

// A texture with a name is parked for reuse; system buffers, null formats and nameless textures
// are removed from the manager and retired. In both cases the current device, if there is one, is
// told to forget the texture first.
void GLTexture::Recycle() {
    GLAssign(resolveCompanion, static_cast<GLTexture*>(nullptr));
    GLAssign(colourCompanion, static_cast<GLTexture*>(nullptr));
    if (GLDevice* device = GLDevice::Current()) device->ForgetTexture(this);
    GLTextureManager& manager = GLTextureManager::Get();
    if (IsSystemBuffer() || format == GLTF_NULL || !name) {
        if (hasListEntry || parkingGroup) manager.RemoveTexture(this, false);
        Retire();
        return;
    }
    for (auto& face : surfaces)
        for (GLTextureSurface& s : face) DropFramebufferUses(s);
    manager.ParkTexture(this);
}

// Parameters go out before images because automatic mipmap generation acts when the base level is
// uploaded, and the storage hints have to be in place when storage is made. Renderbuffers skip the
// parameters.
void CommitTexture(GLTexture* t) {
    if (!t->IsRenderbuffer()) {
        // Stays true only if OpenGL has no level of any face, so the level limits and hints are
        // sent ahead of the first image and not after it.
        bool untouched = true;
        for (size_t face = 0; face < t->notSpecified.size(); ++face) {
            uint32_t const all = t->levels >= 32 ? 0xFFFFFFFFu : (1u << t->levels) - 1;
            if ((t->notSpecified[face] & all) != all) untouched = false;
        }
        if (untouched) {
            if (t->maxLevel != 1000) TexParameteri(t->target, 0x813D, t->maxLevel);
            if (t->baseLevel != 0) TexParameteri(t->target, 0x813C, t->baseLevel);
            // Storage hints mean something only where the renderer lists GL_APPLE_texture_range.
            if (GLRenderer().textureRange) {
                if (!(t->usage & GLTU_NoMinimisedStorage)) TexParameteri(t->target, 0x85B6, 1);
                if (t->renderTarget) TexParameteri(t->target, 0x85BC, 0x85BE);
            }
        }
        // The summary is the draw's quick test; a field it cannot tell apart must still arrive.
        if (t->requested.summary != t->applied.summary || !t->requested.SameAs(t->applied)) {
            GLSamplerState& r = t->requested;
            GLSamplerState& a = t->applied;
            uint32_t const target = t->target;
            if (r.lodBias != a.lodBias) TexParameterf(target, 0x8501, r.lodBias);
            if (r.wrapS != a.wrapS) TexParameteri(target, 0x2802, static_cast<int32_t>(r.wrapS));
            if (r.wrapT != a.wrapT) TexParameteri(target, 0x2803, static_cast<int32_t>(r.wrapT));
            if (r.wrapR != a.wrapR) TexParameteri(target, 0x8072, static_cast<int32_t>(r.wrapR));
            if (r.minFilter != a.minFilter) TexParameteri(target, 0x2801, static_cast<int32_t>(r.minFilter));
            if (r.magFilter != a.magFilter) TexParameteri(target, 0x2800, static_cast<int32_t>(r.magFilter));
            if (r.maxAnisotropy != a.maxAnisotropy) TexParameterf(target, 0x84FE, r.maxAnisotropy);
            if (std::memcmp(r.borderColour, a.borderColour, sizeof r.borderColour) != 0)
                TexParameterfv(target, 0x1004, r.borderColour);
            if (r.minLod != a.minLod) TexParameterf(target, 0x813A, r.minLod);
            if (r.maxLod != a.maxLod) TexParameterf(target, 0x813B, r.maxLod);
            if (r.compareMode != a.compareMode)
                TexParameteri(target, 0x884C, static_cast<int32_t>(r.compareMode));
            if (r.generateMipmap != a.generateMipmap) TexParameteri(target, 0x8191, r.generateMipmap);
            a = r;
        }
    }
    for (int face = 0; face < t->FaceCount(); ++face)
        for (int level = 0; level < t->levels; ++level)
            if (t->needsUpload[face] & (1u << level)) UploadSurface(t->Surface(face, level));
    // The applied reference keeps the memory alive while OpenGL may read from it. It changes after
    // the uploads, so the old memory is let go once the levels have moved to the new.
    if (t->backingStore != t->appliedBackingStore) {
        GLTextureReleaseClientStorage(t->appliedBackingStore);
        t->appliedBackingStore = t->backingStore;
        if (t->appliedBackingStore) ++t->appliedBackingStore->count;
    }
}

namespace {
void Changed(GLTexture* t) {
    t->requested.Summarise();
}
}  // namespace

// On the renderer tested here, a texture such as 100 x 64 is held to clamp to edge, and other
// modes are silently ignored.
void SetWrapS(GLTexture* t, uint32_t mode) {
    bool const oddSize = !PowerOfTwo(t->width) || !PowerOfTwo(t->height);
    if (mode != kClampToEdge && oddSize && GLRenderer().cglRendererId == 0x21900) return;
    if (t->requested.wrapS == mode) return;
    t->requested.wrapS = mode;
    Changed(t);
}

void SetWrapT(GLTexture* t, uint32_t mode) {
    bool const oddSize = !PowerOfTwo(t->width) || !PowerOfTwo(t->height);
    if (mode != kClampToEdge && oddSize && GLRenderer().cglRendererId == 0x21900) return;
    if (t->requested.wrapT == mode) return;
    t->requested.wrapT = mode;
    Changed(t);
}

void SetWrapR(GLTexture* t, uint32_t mode) {
    if (t->requested.wrapR == mode) return;
    t->requested.wrapR = mode;
    Changed(t);
}

// A render target of this vendor accepts only linear. With a single level the mipmap filters turn
// into their plain forms before the comparison, so asking for the same mipmap filter again is no
// change.
void SetMinFilter(GLTexture* t, uint32_t filter) {
    if (GLRenderer().pciVendor == 0x1002 && t->renderTarget && filter != kLinear) return;
    if (t->maxLevel == 0) {
        if (filter == kLinearMipmapLinear || filter == kLinearMipmapNearest) filter = kLinear;
        if (filter == kNearestMipmapLinear || filter == kNearestMipmapNearest) filter = kNearest;
    }
    if (t->requested.minFilter == filter) return;
    t->requested.minFilter = filter;
    Changed(t);
}

void SetMagFilter(GLTexture* t, uint32_t filter) {
    if (GLRenderer().pciVendor == 0x1002 && t->renderTarget && filter != kLinear) return;
    if (t->requested.magFilter == filter) return;
    t->requested.magFilter = filter;
    Changed(t);
}

// The value is stored as given; the limit of 31 applies to the summary alone.
void SetMaxAnisotropy(GLTexture* t, float value) {
    if (t->requested.maxAnisotropy == value) return;
    t->requested.maxAnisotropy = value;
    Changed(t);
}

void SetCompareMode(GLTexture* t, uint32_t mode) {
    if (t->requested.compareMode == mode) return;
    t->requested.compareMode = mode;
    Changed(t);
}

void SetLodBias(GLTexture* t, float bias) {
    if (t->requested.lodBias == bias) return;
    t->requested.lodBias = bias;
    Changed(t);
}

void SetBorderColour(GLTexture* t, float const colour[4]) {
    if (std::memcmp(t->requested.borderColour, colour, 16) == 0) return;
    std::memcpy(t->requested.borderColour, colour, 16);
    Changed(t);
}

void SetLodRange(GLTexture* t, float minLod, float maxLod) {
    if (t->requested.minLod == minLod && t->requested.maxLod == maxLod) return;
    t->requested.minLod = minLod;
    t->requested.maxLod = maxLod;
    Changed(t);
}

// Goes through the setters so that their refusals and filter changes apply. LOD range, compare
// mode and mipmap generation are left as they were.
void SetSamplerState(GLTexture* t, GLSamplerDescription const& d) {
    SetWrapS(t, d.wrapS);
    SetWrapT(t, d.wrapT);
    SetWrapR(t, d.wrapR);
    SetMinFilter(t, d.minFilter);
    SetMagFilter(t, d.magFilter);
    SetMaxAnisotropy(t, d.maxAnisotropy);
    SetBorderColour(t, d.borderColour);
    SetLodBias(t, d.lodBias);
}

GLBackingStore* GLTextureAllocClientStorage(uint32_t size) {
    auto* store = new GLBackingStore;
    // The worker frees it as an array once the delete is run.
    store->memory = new uint8_t[size]();
    store->size = size;
    uint8_t* block = GLLayerRecord("glClientStorageBufferAllocMemory", 12);
    GLStore<void*>(block, store->memory);
    GLStore(block + 8, size);
    return store;
}

// Clears the caller's pointer even if other references remain; null is accepted.
void GLTextureReleaseClientStorage(GLBackingStore*& store) {
    if (!store) return;
    if (--store->count == 0) {
        // The store object is deleted at once, but the release of its memory is only recorded,
        // because earlier records may still point into it when the worker runs them.
        GLStore<void*>(GLLayerRecord("glClientStorageBufferDeleteMemory", 12), store->memory);
        delete store;
    }
    store = nullptr;
}
