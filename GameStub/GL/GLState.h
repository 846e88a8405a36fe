#pragma once

#include <cstdint>

#include "GameStub/GL/GLTexture.h"

// The pipeline state a device controls, as one record: the device keeps one as the shadow of
// what GL will hold once the worker has run what was recorded, and brings GL from it to another.

// A fixed-function matrix: column-major floats, meaningful only while `identity` is clear.
// `changed` is set when GL's matrix of its kind does not hold this one (the next draw loads it).
struct GLMatrix {
    float m[16] = {};
    uint8_t identity = 1;
    uint8_t changed = 0;

    // b identity: a's flag; otherwise the 16 floats compare equal (a NaN never does).
    static bool Equals(GLMatrix const& a, GLMatrix const& b);
    // left × right in array positions (result[4r + c] = Σ left[4r + k] · right[4k + c]).
    static void Multiply(GLMatrix& result, GLMatrix const& left, GLMatrix const& right);
    // Identity flag copied, floats only when not identity, changed set.
    static void Copy(GLMatrix& to, GLMatrix const& from);
};

struct GLStencilFace {
    uint32_t function = 0x0207;  // GL_ALWAYS
    uint32_t fail = 0x1E00;      // GL_KEEP
    uint32_t depthFail = 0x1E00;
    uint32_t pass = 0x1E00;
};

struct GLTextureStage {
    uint32_t target = 0;  // 0, GL_TEXTURE_2D, GL_TEXTURE_3D or GL_TEXTURE_CUBE_MAP
    float envColour[4] = {1, 1, 1, 1};
    uint32_t combineRGB = 0x2100;  // GL_MODULATE
    float rgbScale = 1;
    uint32_t rgbSources[3] = {0x1702, 0x8578, 0x8576};  // texture, previous, constant
    uint32_t combineAlpha = 0x2100;
    float alphaScale = 1;
    uint32_t alphaSources[3] = {0x1702, 0x8578, 0x8576};
};
static_assert(sizeof(GLTextureStage) == 15 * 4, "a stage record is 15 words");

struct GLLight {
    uint32_t enable = 0;
    float position[4] = {0, 0, 1, 0};
    GLMatrix matrix;                   // carried with the light, never sent
    float attenuation[3] = {1, 0, 0};  // constant, linear, quadratic
    float ambient[4] = {0, 0, 0, 1};
    float diffuse[4] = {0, 0, 0, 1};
    float specular[4] = {0, 0, 0, 1};
};

struct GLLighting {
    uint32_t enable = 0;
    float modelAmbient[4] = {0.2f, 0.2f, 0.2f, 1};
    GLLight lights[8];
    uint32_t colourMaterialEnable = 0;
    uint32_t colourMaterialMode = 0x1602;  // GL_AMBIENT_AND_DIFFUSE
    float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
    float diffuse[4] = {0.8f, 0.8f, 0.8f, 1};
    float specular[4] = {0, 0, 0, 1};
    float shininess = 0;
    float emission[4] = {0, 0, 0, 1};

    // Bools normalised to 0 or 1; each light's matrix as GLMatrix::Copy.
    static void Copy(GLLighting& to, GLLighting const& from);
};

constexpr uint32_t kGLSelectView = 0x56494557;   // 'VIEW'
constexpr uint32_t kGLSelectWorld = 0x57524C44;  // 'WRLD'

struct GLTransforms {
    uint32_t matrixMode = 0x1700;  // GL_MODELVIEW
    uint32_t selector = 0x1700;
    GLMatrix modelview, world, view, projection;
    GLMatrix texture[8];

    static void Copy(GLTransforms& to, GLTransforms const& from);
};

// The render part of the device state, in the order the state is applied.
static_assert(sizeof(GLSamplerState) == 64, "a sampler record is 64 bytes");

struct GLRenderState {
    uint32_t depthTest = 0;
    uint32_t depthFunction = 0x0201;  // GL_LESS
    uint32_t depthWrite = 1;
    uint32_t stencilTest = 0;
    int32_t stencilReference = 0;
    uint32_t stencilReadMask = 0xFFFFFFFF;
    uint32_t stencilWriteMask = 0xFFFFFFFF;
    uint32_t twoSidedStencil = 0;
    GLStencilFace front, back;
    uint32_t cullWinding = 0;       // 0: no culling, GL_CW, GL_CCW
    uint32_t cullFace = 0x0405;     // GL_BACK
    uint32_t polygonMode = 0x1B02;  // GL_FILL
    float depthBias = 0, slopeScale = 0;
    int32_t viewport[4] = {};
    double depthRange[2] = {0, 1};
    uint32_t scissorTest = 0;
    int32_t scissor[4] = {};
    uint32_t clipPlaneMask = 0;
    double clipPlanes[6][4] = {};
    uint8_t colourMasks[4][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    uint32_t blend = 0;
    uint32_t blendSource = 1, blendDestination = 0;  // GL_ONE, GL_ZERO
    uint32_t blendEquation = 0x8006;                 // GL_FUNC_ADD
    float blendColour[4] = {};
    float clearColour[4] = {};
    double clearDepth = 1;
    int32_t clearStencil = 0;
    uint32_t fog = 0;
    float fogColour[4] = {};
    uint32_t fogMode = 0x0800;  // GL_EXP
    float fogStart = 0, fogEnd = 1, fogDensity = 1;
    uint32_t alphaTest = 0;
    uint32_t alphaFunction = 0x0207;  // GL_ALWAYS
    float alphaReference = 0;
    GLTextureStage stages[8];
    GLLighting lighting;
    GLTransforms transforms;
    uint8_t carried[32] = {};    // the render code's own, never sent
    uint32_t texGen[8][4] = {};  // S, T, R, Q per unit; 0 = off
    uint32_t pointSprite = 0;
    float pointSize = 1;
    float pointAttenuation[3] = {1, 0, 0};
    float pointSizeMin = 0, pointSizeMax = 1;
    uint32_t normalize = 0;
    GLSamplerState samplers[16];  // the summary word last, as textures keep it
    uint32_t vertexProgram = 0;
    float vertexConstants[256][4] = {};
    uint32_t fragmentProgram = 0;
    float pixelConstants[64][4] = {};
};
