#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "GameStub/GL/GLObject.h"
#include "GameStub/GL/GLRendererInfo.h"

class GLTexture;
class GLFramebuffer;

enum : uint32_t {
    GLTF_Compressed = 1u << 0,
    GLTF_Colour = 1u << 8,
    GLTF_Depth = 1u << 16,
    GLTF_Stencil = 1u << 24,
};

struct GLTextureFormat {
    uint32_t internalFormat;
    uint32_t format;
    uint32_t type;
    uint32_t flags;
    uint32_t bytes;  // per pixel, or per 4x4 block when compressed
    char const* name;
};
constexpr uint32_t kGLTextureFormatCount = 33;
enum : uint32_t {
    GLTF_ARGB8888 = 1,
    GLTF_D32 = 14,
    GLTF_D24 = 15,
    GLTF_D16 = 16,
    GLTF_D24S8 = 18,
    GLTF_RGB565 = 23,
    GLTF_DXT1 = 29,
    GLTF_DXT5 = 31,
    GLTF_NULL = 32,
};
GLTextureFormat const& GLFormat(uint32_t number);

enum : uint32_t {
    GLTU_RenderTarget = 1u << 0,
    GLTU_GenerateMipmaps = 1u << 3,
    GLTU_SystemBuffer = 1u << 5,
    GLTU_NoCompare = 1u << 6,
    GLTU_NoMinimisedStorage = 1u << 7,
    GLTU_Anisotropic = 1u << 8,
};

// The description textures are parked and found by: word 0 low, word 1 high.
struct GLTextureKey {
    uint32_t word0 = 0;
    uint32_t word1 = 0;
    uint64_t Value() const { return static_cast<uint64_t>(word1) << 32 | word0; }
};

struct GLSamplerState {
    float lodBias = 0;
    uint32_t wrapS = 0x2901, wrapT = 0x2901, wrapR = 0x2901;  // GL_REPEAT
    uint32_t magFilter = 0x2601;                              // GL_LINEAR
    uint32_t minFilter = 0x2702;                              // GL_NEAREST_MIPMAP_LINEAR
    float maxAnisotropy = 1;
    float borderColour[4] = {0, 0, 0, 0};
    float minLod = -1000;
    float maxLod = 1000;
    uint32_t compareMode = 0;
    uint8_t generateMipmap = 0;
    uint32_t summary = kDefaultSummary;

    static constexpr uint32_t kDefaultSummary = 0x7Fu << 19;
    // Every field but the summary.
    bool SameAs(GLSamplerState const& other) const;
    // Recomputes the summary word from the fields; the border bit keeps its value for colours
    // other than transparent black and opaque white.
    void Summarise();
};

// A shared block of client memory holding a texture's texels for upload; the worker frees it
// once the last reference is gone and every record before the delete has run.
struct GLBackingStore {
    int32_t count = 1;
    uint8_t* memory = nullptr;
    uint32_t size = 0;
};

struct GLLockRegion {
    int32_t x, y, z, width, height, depth;
    uint32_t mode;
    uint32_t xOffset;
    uint8_t* rows;
    uint32_t bytes;
};

struct GLFramebufferUse {
    GLFramebuffer* framebuffer = nullptr;
    uint32_t attachment = 0;
    int32_t layer = 0;
};

struct GLTextureSurface {
    GLTexture* texture = nullptr;
    uint16_t width = 1, height = 1, depth = 1;
    uint8_t level = 0;
    uint8_t face = 0;
    uint32_t size = 0;
    uint32_t target = 0;
    uint8_t* data = nullptr;
    GLLockRegion* region = nullptr;
    std::map<uint32_t, GLFramebufferUse>* uses = nullptr;
};

struct GLBox {
    int32_t x = 0, y = 0, z = 0, width = 0, height = 0, depth = 1;
};

// One OpenGL texture or renderbuffer of a fixed description. The renderer writes its levels
// through surface locks, sets the sampler state it wants, and commits before use: only what
// differs from the OpenGL object's state is recorded.
class GLTexture : public GLReclyclableObject {
public:
    static constexpr uint32_t kRenderbuffer = 0x8D41;  // GL_RENDERBUFFER_EXT
    static constexpr uint32_t kTexture3D = 0x806F;
    static constexpr uint32_t kCubeMap = 0x8513;

    ~GLTexture() override;
    void Recycle() override;

    virtual void AttachName();
    virtual void DetachName(bool remove);
    virtual void TakeContents(GLTexture* other);
    virtual char const* GetLabel();
    virtual void Retire();

    bool IsRenderbuffer() const { return target == kRenderbuffer; }
    bool IsSystemBuffer() const { return usage & GLTU_SystemBuffer; }
    GLTextureFormat const& Format() const { return GLFormat(format); }
    int FaceCount() const { return static_cast<int>(surfaces.size()); }
    GLTextureSurface& Surface(int face, int level) { return surfaces[face][level]; }
    // The colour texture a depth texture renders with; made on first request.
    GLTexture* ColourCompanion();
    // A single-sample render target of the same description; made on first request.
    GLTexture* ResolveCompanion();

    // Memory manager bookkeeping.
    std::list<GLTexture*>::iterator listEntry;
    bool hasListEntry = false;
    std::list<GLTexture*>::iterator parkingEntry;
    std::list<GLTexture*>* parkingGroup = nullptr;
    GLTextureKey key;
    int32_t lastUse = 0;
    uint32_t sizeBytes = 0;

    uint32_t name = 0;
    uint8_t inUse = 0;
    uint8_t renderTarget = 0;
    uint8_t pinCount = 0;
    uint8_t segment = 0;

    uint32_t target = 0;
    std::vector<std::vector<GLTextureSurface>> surfaces;
    int32_t width = 0, height = 0, depth = 0;
    uint32_t rowSize = 0;
    uint32_t totalBytes = 0;
    uint32_t format = 0;
    uint32_t usage = 0;
    int32_t levels = 0;
    int32_t requestedLevels = 0;
    int32_t samples = 1;
    GLTexture* resolveCompanion = nullptr;
    GLTexture* colourCompanion = nullptr;
    GLBackingStore* backingStore = nullptr;
    GLBackingStore* appliedBackingStore = nullptr;
    std::vector<uint32_t> notSpecified;
    std::vector<uint32_t> needsUpload;
    uint8_t depthBits = 0;
    char const* label = nullptr;  // for the layer's own textures, as debugging tools show them
    GLSamplerState requested;
    GLSamplerState applied;
    int32_t maxLevel = 1000;
    int32_t baseLevel = 0;
};

// A texture of the description with count 1: pooled or new, set up, admitted to the manager and
// given its backing store. It has no OpenGL name until it is made resident.
GLTexture* CreateTexture(uint32_t target, int32_t width, int32_t height, int32_t depth, int32_t levels,
                         int32_t samples, uint32_t format, uint32_t usage);
GLTexture* CloneTexture(GLTexture* texture, uint32_t usage);
GLTextureKey GLMakeTextureKey(uint32_t target, int32_t width, int32_t height, int32_t depth, int32_t levels,
                              int32_t samples, uint32_t format, uint32_t usage);
// The level count a texture of that size gets for `requested` levels.
int32_t GLLevelCount(int32_t width, int32_t height, int32_t depth, int32_t requested);

// Brings the OpenGL object up to date: level parameters before the first specification, the
// sampler state where requested and applied differ in any field, every level needing upload,
// and the backing store OpenGL reads from. The texture is bound on the active unit.
void CommitTexture(GLTexture* texture);

// Sampler setters: each records nothing itself and does nothing for an unchanged value.
void SetWrapS(GLTexture* texture, uint32_t mode);
void SetWrapT(GLTexture* texture, uint32_t mode);
void SetWrapR(GLTexture* texture, uint32_t mode);
void SetMinFilter(GLTexture* texture, uint32_t filter);
void SetMagFilter(GLTexture* texture, uint32_t filter);
void SetMaxAnisotropy(GLTexture* texture, float value);
void SetCompareMode(GLTexture* texture, uint32_t mode);
void SetLodBias(GLTexture* texture, float bias);
void SetBorderColour(GLTexture* texture, float const colour[4]);
void SetLodRange(GLTexture* texture, float minLod, float maxLod);
struct GLSamplerDescription {
    uint32_t wrapS, wrapT, wrapR, minFilter, magFilter;
    float maxAnisotropy;
    float borderColour[4];
    float lodBias;
};
void SetSamplerState(GLTexture* texture, GLSamplerDescription const& description);

// Client storage: a new backing store records its allocation; dropping the last reference
// records its deletion, after which the worker frees the memory.
GLBackingStore* GLTextureAllocClientStorage(uint32_t size);
void GLTextureReleaseClientStorage(GLBackingStore*& store);
