/*
 * Builds, links and caches GLSL programs for pairs of vertex and pixel shaders. FindProgram looks
 * a pair up by the shaders' names, creates the program if it is not cached, and relinks it if a
 * shader has changed since the last link. Linking also refills the program's tables of uniform
 * locations, which stay valid only until the next link. Programs are pooled, and one that is
 * recycled leaves the cache.
 */
#include "GameStub/GL/GLProgram.h"

#include <algorithm>
#include <cstring>

#include "GameStub/GL/GLBuffer.h"
#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/GLRecord.h"

namespace {

void* Handle(uint32_t handle) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(handle));
}

// A missing shader counts as name 0, so vertex shader 31 without a pixel shader has the key {31,
// 0}.
GLProgramKey KeyOf(GLShader const* vertex, GLShader const* pixel) {
    return {vertex ? vertex->name : 0, pixel ? pixel->name : 0};
}

// The handle lies at byte 0, the integer at 8 and the text from 20 on. The text is copied into the
// record, so the caller's string need not outlive the call.
void RecordText(char const* command, uint32_t handle, uint32_t integer, char const* text) {
    uint32_t const length = static_cast<uint32_t>(std::strlen(text));
    uint8_t* at = GLLayerRecord(command, 8 + 4 + 8 + length + 1);
    GLStore(at, Handle(handle));
    GLStore(at + 8, integer);
    std::memcpy(at + 20, text, length);
}

// Goes down into the members too, so each nested uniform gets its own location under its own name.
void LookUpUniform(GLGLSLProgram* program, GLShaderUniform const& uniform) {
    program->SetUniformLocation(
        uniform, GLCallWithString("glGetUniformLocationARB", program->name, uniform.name.c_str()));
    for (GLShaderUniform const& member : uniform.members) LookUpUniform(program, member);
}

void LookUpUniforms(GLGLSLProgram* program, GLShader const& shader) {
    for (GLShaderUniform const& uniform : shader.uniforms) LookUpUniform(program, uniform);
}

}  // namespace

// Allocated once and never freed, so it cannot be destroyed at exit while a program may still need
// to leave it.
std::map<GLProgramKey, GLGLSLProgram*>& GLProgramCache() {
    static auto* cache = new std::map<GLProgramKey, GLGLSLProgram*>;
    return *cache;
}

// Takes a program from the pool if there is one. If that program's GL name is not the one asked
// for, the old name is released first. The caller gets the single reference.
GLGLSLProgram* GLGLSLProgram::Create(uint32_t handle) {
    auto* program = static_cast<GLGLSLProgram*>(GLProgramPool().Take());
    if (!program) {
        program = new GLGLSLProgram;
        program->name = handle;
    } else if (handle != program->name) {
        GLProgramNames().ReleaseName(program->name);
        program->name = handle;
    }
    program->references = 1;
    return program;
}

GLGLSLProgram::~GLGLSLProgram() {
    GLProgramNames().ReleaseName(name);
}

// The GL name stays with the pooled program. The cache entry is erased only if it still points
// here, as another program may have taken over the key.
void GLGLSLProgram::Recycle() {
    GLProgramPool().Put(this);
    auto& cache = GLProgramCache();
    auto found = cache.find(cacheKey);
    if (found != cache.end() && found->second == this) cache.erase(found);
}

void GLGLSLProgram::SetUniformLocation(GLShaderUniform const& uniform, int32_t location) {
    std::vector<int32_t>* table = nullptr;
    // All vertex uniforms share one table, while pixel uniforms are split by class: 1 for
    // samplers, 0 for the rest.
    if (uniform.stage == 1)
        table = &vertexLocations;
    else if (uniform.stage == 2 && uniform.uniformClass == 1)
        table = &samplerLocations;
    else if (uniform.stage == 2 && uniform.uniformClass == 0)
        table = &pixelLocations;
    // A descriptor past its table is the shader's fault; it has nowhere to go.
    if (table && uniform.index < table->size()) (*table)[uniform.index] = location;
}

int32_t GLGLSLProgram::GetUniformLocation(GLShaderUniform const& uniform) const {
    std::vector<int32_t> const* table = nullptr;
    if (uniform.stage == 1)
        table = &vertexLocations;
    else if (uniform.stage == 2 && uniform.uniformClass == 1)
        table = &samplerLocations;
    else if (uniform.stage == 2 && uniform.uniformClass == 0)
        table = &pixelLocations;
    // An unknown uniform gives -1, which GL's uniform calls silently ignore.
    return table && uniform.index < table->size() ? (*table)[uniform.index] : -1;
}

void LinkProgram(GLDevice& device, GLGLSLProgram* program) {
    GLStore(GLLayerRecord("glLinkProgramARB", 8), Handle(program->name));
    // A new link may place and size the constant arrays differently.
    program->constantArraysKnown = false;
    // glUniform1i below acts on the program in use, so this one must be current before the sampler
    // units are set.
    device.UseProgram(program);
    // The link holds the shaders as they are now: only a later change of either relinks.
    program->linkStamp = std::max(program->vertexShader ? program->vertexShader->stamp : 0,
                                  program->pixelShader ? program->pixelShader->stamp : 0);
    // Each link starts the tables afresh at -1, sized by the shader's slots. A shader that is not
    // GLSL keeps the -1 entries, as nothing is looked up for it.
    if (GLShader* vertex = program->vertexShader) {
        program->vertexLocations.assign(vertex->uniformSlots, -1);
        if (vertex->IsGLSL()) LookUpUniforms(program, *vertex);
    } else {
        program->vertexLocations.clear();
    }
    if (GLShader* pixel = program->pixelShader) {
        program->pixelLocations.assign(pixel->uniformSlots, -1);
        program->samplerLocations.assign(pixel->samplerSlots, -1);
        if (pixel->IsGLSL()) {
            // Has to run before the loop below, which reads the sampler locations it stores.
            // Linking resets uniforms to zero, so the units are set again after each link.
            LookUpUniforms(program, *pixel);
            for (GLShaderSampler const& sampler : pixel->samplers)
                GLRecordArgs("glUniform1i", program->GetUniformLocation(sampler.uniform),
                             static_cast<int32_t>(sampler.unit));
        }
    } else {
        program->pixelLocations.clear();
        program->samplerLocations.clear();
    }
}

GLGLSLProgram* CreateProgram(GLDevice& device, GLShader* vertex, GLShader* pixel) {
    GLGLSLProgram* program = GLGLSLProgram::Create(0);
    // Name 0 means GL has not made the program object yet.
    if (!program->name) {
        uint8_t* at = GLLayerRecord("glCreateProgramObjectARB", 8);
        // The worker writes the new handle into the record itself, so it can be read only after
        // the wait.
        GLLayerWorker().FlushAndWait();
        program->name = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GLLoad<void*>(at)));
    }
    for (GLShader* shader : {vertex, pixel}) {
        if (!shader || !shader->IsGLSL()) continue;
        uint8_t* at = GLLayerRecord("glAttachObjectARB", 16);
        GLStore(at, Handle(program->name));
        GLStore(at + 8, Handle(shader->name));
    }
    // Set before LinkProgram, which reads both for the stamp and the tables. Attribute bindings
    // also come first, because GL applies them only at the next link.
    program->vertexShader = vertex;
    program->pixelShader = pixel;
    if (vertex && vertex->IsGLSL())
        for (GLShaderAttribute const& attribute : vertex->attributes)
            RecordText("glBindAttribLocationARB", program->name, attribute.index, attribute.name.c_str());
    LinkProgram(device, program);
    program->cacheKey = KeyOf(vertex, pixel);
    GLProgramCache()[program->cacheKey] = program;
    return program;
}

// The returned program is in use on either path. With shader stamps 3 and 5 the link stamp is 5,
// so a shader that later carries stamp 6 causes a relink.
GLGLSLProgram* FindProgram(GLDevice& device, GLShader* vertex, GLShader* pixel) {
    auto& cache = GLProgramCache();
    auto found = cache.find(KeyOf(vertex, pixel));
    if (found == cache.end() || !found->second) return CreateProgram(device, vertex, pixel);
    GLGLSLProgram* program = found->second;
    if ((vertex && vertex->stamp > program->linkStamp) || (pixel && pixel->stamp > program->linkStamp))
        LinkProgram(device, program);
    else
        device.UseProgram(program);
    return program;
}
