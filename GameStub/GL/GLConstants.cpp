// Shader stages and their constants: writes land in client storage and each draw sends what
// changed since the last one.
#include <algorithm>
#include <cstring>
#include <vector>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/GLRecord.h"

namespace {

constexpr uint32_t kVertexProgram = 0x8620;
constexpr uint32_t kFragmentProgram = 0x8804;
constexpr uint32_t kVertexParameterBuffer = 0x8DA2;
constexpr uint32_t kFragmentParameterBuffer = 0x8DA4;
constexpr bool kPreferGLSL = false;
constexpr bool kRemap = true;
// Bytes in one register: four floats.
constexpr uint32_t kRegister = 16;
// Registers of the vertex and the pixel stage, which makes buffers of 4096 and 1024 bytes.
constexpr uint32_t kStageRegisters[2] = {256, 64};

}  // namespace

void GLDevice::SetShader(int stage, GLShader* shader) {
    if (shader && shader->alternate) {
        // The second test looks at the result of the first: a GLSL shader gives way to its
        // alternate, and the shader now chosen gives way again if it has an alternate and `keep`
        // is clear.
        if (shader->IsGLSL() != kPreferGLSL) shader = shader->alternate;
        if (shader->alternate && !shader->keep) shader = shader->alternate;
    }
    // A bind is recorded only when the name differs from the last one noted in `bindings`, so
    // setting the same shader again costs no record.
    if (shader && shader->programTarget == kFragmentProgram && shader->name != bindings.fragmentProgram) {
        GLRecordArgs("glBindProgramARB", kFragmentProgram, shader->name);
        bindings.fragmentProgram = shader->name;
    } else if (shader && shader->programTarget == kVertexProgram && shader->name != bindings.vertexProgram) {
        GLRecordArgs("glBindProgramARB", kVertexProgram, shader->name);
        bindings.vertexProgram = shader->name;
    }
    uint32_t& enable = stage == 2 ? state.fragmentProgram : state.vertexProgram;
    if (stage != 1 && stage != 2) return;
    // The capability is switched only between having a shader and having none; changing one shader
    // for another leaves it alone.
    if ((shader != nullptr) != (enable != 0)) {
        GLRecordCapability(stage == 2 ? kFragmentProgram : kVertexProgram, shader != nullptr);
        enable = shader ? 1 : 0;
    }
    (stage == 2 ? pixelShader : vertexShader) = shader;
}

// A shader without a program target counts as none, so callers need to test only for null.
GLShader* GLDevice::GetShader(int stage) const {
    GLShader* shader = stage == 1 ? vertexShader : stage == 2 ? pixelShader : nullptr;
    return shader && shader->programTarget ? shader : nullptr;
}

// Created on first use. `stage` must be 1 or 2: it indexes the slot directly and the owned buffers
// less one.
GLBuffer* GLDevice::ConstantBuffer(int stage) {
    GLBuffer*& slot = bufferSlots[stage];
    if (!slot) {
        // Client storage only: the worker reads the registers from the block, so no GL name.
        ownedConstantBuffers[stage - 1] =
            new GLBuffer(0, kStageRegisters[stage - 1] * kRegister, 0x8892, 0x88E8);
        GLAssign(slot, ownedConstantBuffers[stage - 1]);
    }
    return slot;
}

void GLDevice::WriteConstantRange(int stage, int pair, uint32_t first, float const* registers,
                                  uint32_t count) {
    if ((stage != 1 && stage != 2) || pair < 0 || pair > 2 || !count) return;
    GLBuffer* buffer = ConstantBuffer(stage);
    // Registers past the stage's buffer have nowhere to go.
    uint32_t const capacity = buffer->size / kRegister;
    if (first >= capacity) return;
    // For the pixel stage with its 64 registers, a write of 10 from register 60 is cut to 4.
    count = std::min(count, capacity - first);
    // The first write after an upload discards, which moves the buffer to a fresh block while the
    // queued upload reads the old one. Later writes before the next upload share that block and
    // need no such protection.
    bool& written = constantsWritten[stage - 1];
    uint8_t* at =
        buffer->Map(first * kRegister, count * kRegister, written ? GLMap_NoOverwrite : GLMap_Discard);
    std::memcpy(at, registers, count * kRegister);
    buffer->Unmap(count * kRegister);
    written = true;
    ConstantRange& range = constantRanges[stage - 1][pair];
    // Grows to one span over all writes since the last upload: registers 4 to 8 and then 10 to 12
    // give 4 to 12.
    range.first = std::min<uint16_t>(range.first, static_cast<uint16_t>(first));
    range.end = std::max<uint16_t>(range.end, static_cast<uint16_t>(first + count));
}

void GLDevice::WriteConstants(int stage, uint32_t, uint32_t first, float const* registers, uint32_t count) {
    GLShader* shader = GetShader(stage);
    if (kRemap) {
        if (!shader) return;
        if (!shader->remap.empty() && !shader->IsGLSL()) {
            // `source` walks the shader's register table and `done` the caller's registers. With
            // first 2 and count 5: an inactive entry 2 skips one register; entry 3 with count 3
            // and target 10 sends the next three to 10, 11 and 12; entry 6 with count 4 is cut to
            // the one register left. The walk also ends at the table's end.
            uint32_t source = first, done = 0;
            while (done < count && source < shader->remap.size()) {
                GLRemapEntry const& entry = shader->remap[source];
                if (!entry.active || !entry.count) {
                    ++source;
                    ++done;
                    continue;
                }
                uint32_t const n = std::min(entry.count, count - done);
                // Four floats make a register, hence the step of 4 * done.
                WriteConstantRange(stage, 0, entry.target, registers + 4 * done, n);
                source += entry.count;
                done += entry.count;
            }
            return;
        }
    }
    // With an empty table or a GLSL shader the registers keep their own numbers.
    WriteConstantRange(stage, 0, first, registers, count);
}

void GLDevice::UploadConstants() {
    for (int stage = 1; stage <= 2; ++stage) {
        ConstantRange& range = constantRanges[stage - 1][0];
        GLShader* shader = GetShader(stage);
        if (!shader) {
            // Without a shader there is nobody to receive the constants, so the pending range is
            // forgotten.
            range = ConstantRange();
            continue;
        }
        // This path copies the registers into its record, so the block is free for further writes
        // and neither the range nor the written flag has to be reset.
        if (shader->IsGLSL()) {
            UploadProgramConstants(stage);
            continue;
        }
        if (range.first < range.end) {
            GLBuffer* buffer = ConstantBuffer(stage);
            // The record carries only the block's address; this reference keeps the block alive
            // until the worker has read it.
            buffer->block->AddReference();
            uint32_t const target = constantTableChoice
                                        ? (stage == 1 ? kVertexParameterBuffer : kFragmentParameterBuffer)
                                        : (stage == 1 ? kVertexProgram : kFragmentProgram);
            // Sends a start and a count: a range of 4 to 12 goes out as register 4 and 8
            // registers.
            GLRecordArgs("glUpdateShaderConstants", target, static_cast<uint32_t>(range.first),
                         static_cast<int32_t>(range.end - range.first), buffer->block, 0u);
        }
        range = ConstantRange();
        // Makes the next write discard, since the queued record has yet to read this block.
        constantsWritten[stage - 1] = false;
    }
}

namespace {

// Handles travel in pointer-sized slots.
void* Handle(uint32_t handle) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(handle));
}

int32_t ProgramInteger(uint32_t program, uint32_t pname) {
    int32_t value = 0;
    GLRecordArgs("glGetProgramiv", Handle(program), pname, &value);
    // The worker writes through the address of a local variable, so the function must not return
    // before the record has run.
    GLLayerWorker().FlushAndWait();
    return value;
}

// Where the linked program keeps "u.vcf" and "u.pcf" and how many registers each has: the size of
// the active uniform named "u.vcf[0]" ("u.pcf[0]"). The uniforms are asked all in one hand-over.
void QueryConstantArrays(GLGLSLProgram& program) {
    GLGLSLProgram::ConstantArray* arrays = program.constantArrays;
    arrays[0] = arrays[1] = GLGLSLProgram::ConstantArray();
    int32_t const uniforms = ProgramInteger(program.name, 0x8B86);   // GL_ACTIVE_UNIFORMS
    int32_t const maxLength = ProgramInteger(program.name, 0x8B87);  // GL_ACTIVE_UNIFORM_MAX_LENGTH
    if (maxLength > 0 && uniforms > 0) {
        struct Answer {
            int32_t length = 0, size = 0;
            uint32_t type = 0;
        };
        // One byte more than the longest name, so each slot has room for the terminator set below.
        // With a maximum of 16 the third name starts at byte 34.
        size_t const stride = static_cast<size_t>(maxLength) + 1;
        // Both vectors get their full size up front: the records keep addresses into them, and
        // growing either one would move its elements.
        std::vector<Answer> answers(static_cast<size_t>(uniforms));
        std::vector<char> names(static_cast<size_t>(uniforms) * stride, 0);
        for (int32_t i = 0; i < uniforms; ++i) {
            Answer& answer = answers[static_cast<size_t>(i)];
            uint8_t* at = GLLayerRecord("glGetActiveUniformARB", 52);
            GLStore(at, Handle(program.name));
            GLStore(at + 8, static_cast<uint32_t>(i));
            GLStore(at + 12, maxLength);
            GLStore(at + 16, &answer.length);
            GLStore(at + 24, &answer.size);
            GLStore(at + 32, &answer.type);
            GLStore(at + 40, names.data() + static_cast<size_t>(i) * stride);
            GLStore(at + 48, static_cast<uint32_t>(maxLength));
        }
        // One wait for all the queries; until it returns, the answers are incomplete and the
        // vectors must stay alive.
        GLLayerWorker().FlushAndWait();
        for (int32_t i = 0; i < uniforms; ++i) {
            char* name = names.data() + static_cast<size_t>(i) * stride;
            name[maxLength] = 0;
            // OpenGL lists an array under its first element's name and gives the element count as
            // its size, while the location below is asked by the plain name.
            if (std::strcmp(name, "u.vcf[0]") == 0)
                arrays[0].registers = answers[static_cast<size_t>(i)].size;
            if (std::strcmp(name, "u.pcf[0]") == 0)
                arrays[1].registers = answers[static_cast<size_t>(i)].size;
        }
    }
    arrays[0].location = GLCallWithString("glGetUniformLocationARB", program.name, "u.vcf");
    arrays[1].location = GLCallWithString("glGetUniformLocationARB", program.name, "u.pcf");
    // Set even when an array was not found, so a program without one is not queried again on each
    // draw.
    program.constantArraysKnown = true;
}

}  // namespace

void GLDevice::UploadProgramConstants(int stage) {
    GLGLSLProgram* program = linkedProgram;
    if (!program || !program->name) return;
    // The arrays' places are the link's: asked once for it, then every draw only sends.
    if (!program->constantArraysKnown) QueryConstantArrays(*program);
    GLGLSLProgram::ConstantArray const& array = program->constantArrays[stage - 1];
    // OpenGL answers -1 for a name that is not an active uniform; this stage then has nothing to
    // send.
    if (array.location == -1) return;
    GLBuffer* buffer = ConstantBuffer(stage);
    uint32_t const base = static_cast<uint32_t>(std::max(0, baseRegisters[stage - 1]));
    uint32_t const available = buffer->size / kRegister > base ? buffer->size / kRegister - base : 0;
    // Limited by both the array and what the buffer holds after the base. For the pixel stage with
    // base 60 and an array of 8 registers, 4 are available, so 64 bytes are sent.
    uint32_t const k = std::min(static_cast<uint32_t>(std::max(0, array.registers)), available);
    uint8_t const* source = buffer->block ? buffer->block->memory + base * kRegister : nullptr;
    uint32_t const bytes = source ? k * kRegister : 0;
    // A header of 20 bytes, then the registers themselves: 84 bytes for 4 registers. Copying them
    // now fixes the values for this draw, whatever is written to the block afterwards.
    uint8_t* at = GLLayerRecord("glUniform4fv", 20 + bytes);
    GLStore(at, array.location);
    GLStore(at + 4, static_cast<int32_t>(k));
    GLStore(at + 8, source);
    GLStore(at + 16, bytes);
    if (bytes) std::memcpy(at + 20, source, bytes);
}
