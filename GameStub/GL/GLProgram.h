#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "GameStub/GL/GLObject.h"

// A uniform of a shader as the program tables index it; members have their own locations.
struct GLShaderUniform {
    uint8_t stage = 0;  // 1 vertex, 2 pixel
    uint16_t index = 0;
    uint8_t uniformClass = 0;  // 0 plain uniform, 1 sampler
    std::string name;
    std::vector<GLShaderUniform> members;
};
struct GLShaderAttribute {
    uint32_t index = 0;
    std::string name;
};
struct GLShaderSampler {
    GLShaderUniform uniform;
    uint32_t unit = 0;
    uint32_t type = 1;  // 0 1D, 1 2D, 2 3D, 3 cube, 4 2D, 7 depth comparison
};
// Where a constant register of the render code goes in a shader's own registers.
struct GLRemapEntry {
    uint32_t count = 1;
    uint32_t target = 0;
    bool active = false;
};

// A compiled shader of one stage, as the device and the programs read it. Its compilation and
// the pairing with an alternate are the render code's.
struct GLShader {
    static constexpr uint32_t kGLSL = 3;

    uint32_t programTarget = 0;  // GL_VERTEX_PROGRAM_ARB, GL_FRAGMENT_PROGRAM_ARB; 0: unusable
    uint32_t name = 0;           // ARB program name or GLSL shader handle
    uint32_t kind = 0;
    GLShader* alternate = nullptr;
    bool keep = false;
    std::vector<GLRemapEntry> remap;
    uint64_t stamp = 0;
    uint32_t uniformSlots = 0;
    uint32_t samplerSlots = 0;
    std::vector<GLShaderUniform> uniforms;
    std::vector<GLShaderAttribute> attributes;
    std::vector<GLShaderSampler> samplers;

    bool IsGLSL() const { return kind == kGLSL; }
};

class GLDevice;

// A linked GLSL program for one pair of shaders, with the uniform locations the device routes
// constants and sampler units through (-1: not in the program).
class GLGLSLProgram : public GLObject {
public:
    // A pooled program (its handle kept) or a new one holding `handle`; count 1.
    static GLGLSLProgram* Create(uint32_t handle);
    ~GLGLSLProgram() override;

    // Pools the program and drops its cache entry, so the pair gets a new program next time.
    void Recycle() override;

    void SetUniformLocation(GLShaderUniform const& uniform, int32_t location);
    int32_t GetUniformLocation(GLShaderUniform const& uniform) const;

    uint64_t linkStamp = 0;
    GLShader* vertexShader = nullptr;
    GLShader* pixelShader = nullptr;
    std::vector<int32_t> vertexLocations;
    std::vector<int32_t> pixelLocations;
    std::vector<int32_t> samplerLocations;
    uint32_t name = 0;
    // The constant arrays "u.vcf" and "u.pcf" (vertex, pixel) as GL answered for the current link:
    // their location and register count. A link fixes both, so they are asked once a link, not on
    // every draw.
    struct ConstantArray {
        int32_t location = -1;
        int32_t registers = 0;
    };
    ConstantArray constantArrays[2];
    bool constantArraysKnown = false;
    // The pair it is cached under, kept apart from the shaders, which may be gone by then.
    std::pair<uint32_t, uint32_t> cacheKey{0, 0};
};

// The program of the pair (either may be null): cached, relinked when a shader changed since its
// link, and made current on the device.
GLGLSLProgram* FindProgram(GLDevice& device, GLShader* vertex, GLShader* pixel);
GLGLSLProgram* CreateProgram(GLDevice& device, GLShader* vertex, GLShader* pixel);
void LinkProgram(GLDevice& device, GLGLSLProgram* program);
// By vertex then pixel shader handle, an absent shader counting as 0.
using GLProgramKey = std::pair<uint32_t, uint32_t>;
std::map<GLProgramKey, GLGLSLProgram*>& GLProgramCache();
