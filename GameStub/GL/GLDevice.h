// The room GL/ holds the context wrapper a device draws through (context switches that move the
// device's state, view updates, swaps throttled by two fences), and the view stand-in it reads
// (`Source/Platform/AppKit/NSView.h`); GL objects with their pools and name recyclers, the device's
// binding shadow, client-storage buffers, fences, textures with their surfaces and memory manager,
// framebuffers per target set, the render-state record with its application and single-state
// setters (world/view/projection transforms), shader stages with their constant uploads, GLSL
// programs per shader pair, vertex arrays per binding, draws and clears, and the window's system
// buffers with presenting, live resize and copies between surfaces; the renderer probe and its
// record (PCI ids, video memory and accelerators from the DRM devices in `/sys/class/drm`); the
// layer's start, which the stub's anchor in `Main/` runs before main and which joins the shell's
// game views to the current device (a view's redraw presents, its live resize brackets the
// device's).
#pragma once

#include <cstdint>
#include <list>

#include "GameStub/GL/GLBuffer.h"
#include "GameStub/GL/GLContextWrapper.h"
#include "GameStub/GL/GLFence.h"
#include "GameStub/GL/GLFramebuffer.h"
#include "GameStub/GL/GLProgram.h"
#include "GameStub/GL/GLState.h"
#include "GameStub/GL/GLTexture.h"
#include "GameStub/GL/GLVertexArray.h"
#include "GameStub/GLWorker/GLFence.h"

// The device's shadow of the OpenGL bindings: 72 words in this order.
struct GLBindingState {
    static constexpr int kUnits = 16;
    static constexpr int kKinds = 4;  // 2D, 3D, cube map, rectangle (and renderbuffer textures)

    uint32_t activeUnit = 0;
    uint32_t textures[kKinds][kUnits] = {};
    uint32_t drawFramebuffer = 0;
    uint32_t readFramebuffer = 0;
    uint32_t renderbuffer = 0;
    uint32_t vertexProgram = 0;
    uint32_t fragmentProgram = 0;
    uint32_t glslProgram = 0;
    uint32_t vertexArray = 0;
};
static_assert(sizeof(GLBindingState) == 72 * 4, "the binding part is 72 words");

// The kind of a texture target for the per-unit caches, or -1 for a target without one.
int GLTextureKind(uint32_t target);

using GLMatrixRecord = GLMatrix;

// How a textured-quad copy blends into its destination.
struct GLBlendRecord {
    uint8_t mask[4] = {1, 1, 1, 1};
    uint32_t enable = 0;
    uint32_t source = 1, destination = 0, equation = 0x8006;
    float colour[4] = {};
};
// Records glLoadIdentity or glLoadMatrixf for the record and clears its changed flag; the caller
// has selected the matrix mode.
void UploadMatrix(GLMatrixRecord& record);
// The projection as GL wants it: its second row negated, identity only when the result is.
GLMatrix GLFlipProjection(GLMatrix const& projection);
// Depth-bias units for a depth buffer of `bits` bits (2^bits - 1 per unit; 2^32 for 32 bits).
double GLDepthBiasUnits(float bias, uint32_t bits);

// The render device of the layer. It keeps a shadow of every binding it controls and records a
// command only when a request changes it; it never calls OpenGL. All of it runs on the recording
// thread, so nothing here is locked.
class GLDevice : public GLWrapperDevice {
public:
    GLDevice();
    ~GLDevice() override;
    GLDevice(GLDevice const&) = delete;
    GLDevice& operator=(GLDevice const&) = delete;

    // The device the recording thread draws with, or null.
    static GLDevice*& Current();

    void BindTexture(uint32_t target, GLTexture* texture);
    // A target of 0 means the buffer's own.
    void BindBuffer(GLBuffer* buffer, uint32_t target);
    void BindRenderbuffer(GLTexture* renderbuffer);
    // Indexes above 15 are ignored.
    void SetSamplerTexture(uint32_t index, GLTexture* texture);
    void UseProgram(GLGLSLProgram* program);
    // GL_READ_FRAMEBUFFER_EXT, GL_DRAW_FRAMEBUFFER_EXT or GL_FRAMEBUFFER_EXT.
    void BindFramebuffer(GLFramebuffer* framebuffer, uint32_t target);
    void BindVertexArray(GLVertexArray* array);
    void SetUnpackClientStorage(bool flag);
    void SetActiveTexture(uint32_t unit);
    // Records the binds of `state` that differ from the shadow (all with `force`), then takes it.
    void ApplyBindings(GLBindingState const& state, bool force);
    // Unbinds a texture that is going away from every unit and the renderbuffer binding.
    void ForgetTexture(GLTexture* texture);
    // Unbinds in GL what the shadow holds (everything with `force`); the shadow stays.
    void ResetBindings(bool force);

    // Brings GL from the shadow to `s`, recording only what differs (everything with `force`,
    // but clip planes that are off), then takes `s` as the shadow.
    void ApplyState(GLRenderState const& s, bool force);
    // Bits of the depth render target's buffer; `present` tells whether there is one.
    uint32_t DepthAttachmentBits(bool* present) const;

    // Single-state setters: each records only a change and keeps the shadow.
    void SetDepthTest(bool on);
    void SetStencilTest(bool on);
    void SetBlendEnable(bool on);
    void SetAlphaTest(bool on);
    void SetCullMode(uint32_t winding);
    void SetDepthBias(float bias, float slope);
    void SetScissor(bool on, int32_t const rect[4]);
    void SetViewport(int32_t const rect[4], double nearZ, double farZ);
    // Sends the stored viewport and depth range again, for a newly bound framebuffer.
    void RefreshViewport();
    void SetColorWriteMask(bool red, bool green, bool blue, bool alpha, uint32_t buffer);
    void SetBlendFunc(uint32_t source, uint32_t destination, uint32_t equation);
    void SetBlendColor(float const colour[4]);
    void SetClearColor(float const colour[4]);
    void SetClearDepth(double depth);
    void SetClearStencil(int32_t stencil);
    // GL_MODELVIEW (world × view), 'VIEW' or 'WRLD' into GL's model-view matrix, loaded only
    // when GL does not hold it.
    void SelectTransform(uint32_t selector);
    void SetColorMaterialEnable(bool on);
    // Re-records the material colours the colour-material mode tracks.
    void ApplyColorMaterial();
    void ApplyTextureStageEnables();
    void ApplyFixedFunctionMatrices();

    // Shader stages: 1 vertex, 2 pixel.
    void SetShader(int stage, GLShader* shader);
    GLShader* GetShader(int stage) const;
    // The render code's constant write of `count` registers from `first`; `unused` is not read.
    void WriteConstants(int stage, uint32_t unused, uint32_t first, float const* registers, uint32_t count);
    // The same into pair `pair` of the stage's written range, without the shader checks.
    void WriteConstantRange(int stage, int pair, uint32_t first, float const* registers, uint32_t count);
    // Sends each stage's written constants: a register range for assembly shaders, the whole
    // uniform array for GLSL ones.
    void UploadConstants();
    // The stage's constant buffer, made on first use.
    GLBuffer* ConstantBuffer(int stage);
    // The GLSL path of one stage: its uniform array "u.vcf" or "u.pcf" of the linked program.
    void UploadProgramConstants(int stage);

    // Draws with every deferred piece of state brought up to date; an index count of 0 draws
    // vertices first to last.
    void Draw(uint32_t mode, int32_t first, int32_t last, int32_t baseVertex, uint32_t indexOffset,
              uint32_t indexCount);
    // Clears the viewport of the render targets with the write masks open; flags without a target
    // to clear are dropped.
    void Clear(uint32_t flags, float const colour[4], double depth, int32_t stencil);
    void BindProgramSamplers();
    void BindFixedFunctionSamplers();

    // Ends a frame: the present source (or the frozen picture of a live resize) into the system
    // colour buffer, then the swap.
    void Present();
    void DrawOverlay();
    void BeginLiveResize();
    void EndLiveResize();
    // Copies between two surfaces by a texture copy, a framebuffer blit (resolving multisampled
    // sides) or a textured quad. Null rectangles are whole surfaces; a negative height mirrors.
    void CopySurface(GLTextureSurface* source, int32_t const* sourceRect, GLTextureSurface* destination,
                     int32_t const* destinationRect, uint32_t filter, GLBlendRecord const* blend);
    void CopyToTexture(GLTextureSurface* source, int32_t x, int32_t y, GLTextureSurface* destination,
                       int32_t const rect[4]);
    void BlitFramebuffer(GLTextureSurface* source, int32_t const sourceRect[4], GLTextureSurface* destination,
                         int32_t const destinationRect[4], uint32_t mask, uint32_t filter);
    void BlitWithShader(GLTextureSurface* source, int32_t const* sourceRect, GLTextureSurface* destination,
                        int32_t const* destinationRect, uint32_t filter, GLBlendRecord const* blend);
    void BindSystemBuffers();
    // Takes the six surfaces as the render-target set, to be bound by the next draw.
    void SetTargets(GLTextureSurface* const surfaces[6]);
    int32_t SampleCount(GLTexture const* texture) const;
    static bool DisableColourAttachmentHack();
    // Binds sampler unit `unit`'s texture and brings it in step with the unit's sampler record.
    void PrepareSampler(uint32_t unit, GLTexture* texture);

    // The context wrapper's view of the device.
    void MakeCurrent() override;
    void EndDeviceQueries() override;
    void FinishDeviceFences() override;
    void ResetBindings() override { ResetBindings(false); }
    void ResetVertexArrayState() override { ::ResetVertexArrayState(currentVertexArray, *this); }
    // Matches the window's placeholder buffers to the view's size and the context's formats.
    void UpdateSystemBuffers() override;
    void ApplyState() override { ApplyState(GLRenderState(state), true); }
    void ApplyBindings() override { ApplyBindings(GLBindingState(bindings), true); }
    void SyncVertexArrayState() override {
        ::SyncVertexArrayState(currentVertexArray, *currentVertexArray, *this);
    }
    void* CreateFence(uint32_t flags) override;
    void WaitFence(void* fence) override;
    void SetFence(void* fence) override;

    GLBindingState bindings;
    bool unpackClientStorage = false;
    GLTexture* samplerTextures[16] = {};
    GLGLSLProgram* linkedProgram = nullptr;
    GLBuffer* bufferSlots[5] = {};
    GLBuffer* parameterBuffers[2] = {};  // held for the two parameter-buffer targets
    GLVertexArray* currentVertexArray;
    // The six surfaces drawn into (colour 0 to 3, depth, stencil) and their layers.
    GLTextureSurface* renderTargets[6] = {};
    int32_t renderTargetLayers[6] = {};
    bool renderTargetsChanged = false;
    // Not counted: a framebuffer lives by its surfaces and unbinds itself when it goes.
    GLFramebuffer* drawFramebuffer = nullptr;
    GLFramebuffer* readFramebuffer = nullptr;
    GLFramebuffer* systemFramebuffer = nullptr;
    GLContextRecord contextRecord;
    GLContextWrapper wrapper;
    GLTexture* unitTextures[16] = {};
    GLTexture* currentRenderbuffer = nullptr;
    GLVertexArray vertexInput;
    GLRenderState state;
    GLShader* pixelShader = nullptr;
    GLShader* vertexShader = nullptr;
    int32_t baseRegisters[2] = {};
    bool constantsWritten[2] = {};
    struct ConstantRange {
        uint16_t first = 0xFFFF;
        uint16_t end = 0;
    };
    ConstantRange constantRanges[2][3];
    bool constantTableChoice = false;
    int32_t instanceCount = 1;
    bool systemBuffersEnabled = false;
    GLTexture* systemColour = nullptr;
    GLTexture* systemDepth = nullptr;
    GLTexture* systemStencil = nullptr;
    GLTexture* resizingBuffer = nullptr;
    GLTexture* presentSource = nullptr;  // not counted: the render code's
    GLTexture* overlayTexture = nullptr;
    bool overlayWanted = false;
    bool resizeBufferMode = false;
    bool flipPresentSource = false;
    bool liveResize = false;
    int32_t drawableSamples = 1;
    bool framebufferBlit = true;
    uint32_t drawCounter = 0;
    GLBuffer* ownedConstantBuffers[2] = {};
    float appliedDepthBias = 0;
    float appliedSlopeScale = 0;
    uint32_t appliedDepthBits = 0;

    // From the renderer probe: separate read and draw framebuffer binding points, and the
    // limits and features the state paths depend on.
    bool separateReadDraw = true;
    int textureUnits = 8;
    int clipPlaneCount = 6;
    int colourAttachments = 4;
    bool indexedColourMasks = true;
    bool floatColourBuffers = true;
    bool vertexArrayObjects = true;
    bool instancedArrays = true;
    // Whether the fixed-function position array is on, for draws without a program.
    bool positionArrayEnabled = false;

    std::list<GLFence*> fences;
    std::list<GLOcclusionQuery*> queries;
    bool queryActive = false;
    GLOcclusionQuery* activeQuery = nullptr;
};

// Records `command` with (integer, text), hands everything to the worker, waits for it and gives
// the 32-bit answer the worker wrote behind the text. For the uniform-location query.
// What a textured-quad copy draws with, made by the render code: four vertices of 28 bytes
// making a full-target quad whose texture coordinates vertex register 0 scales (x, y) and offsets
// (z, w), its vertex format, one vertex shader and the pixel shaders for colour and depth.
struct GLQuadResources {
    GLBuffer* vertices = nullptr;
    GLVertexDeclaration const* declaration = nullptr;
    GLShader* vertexShader = nullptr;
    GLShader* colourShader = nullptr;
    GLShader* depthShader = nullptr;

    static GLQuadResources& Get();
};

// The frames presented so far in this process.
uint64_t CurrentFrameNumber();

// The texture a shader's sampler of `type` reads when the one set does not fit it.
GLTexture* GLFallbackTexture(uint32_t type);

int32_t GLCallWithString(char const* command, uint32_t integer, char const* text);
