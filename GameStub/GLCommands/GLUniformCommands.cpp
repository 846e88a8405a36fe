#include "GameStub/GLCommands/GLUniformCommands.h"

#include "GameStub/GLCommands/GLRegisterCommands.h"

namespace {
constexpr uint32_t kProgramEnvParameters4fvEXT = 167;
constexpr uint32_t kProgramBufferParametersfvNV = 168;
}  // namespace

void glcUpdateShaderConstants(void* handle, unsigned int target, unsigned int first, int count,
                              GLStorageBlock* constants, unsigned int base) {
    float const* data = reinterpret_cast<float const*>(constants->memory + (base + first) * 16);
    if (target == 0x8DA2 || target == 0x8DA4) {
        using Fn = void (*)(void*, unsigned int, unsigned int, unsigned int, int, float const*);
        GLImplementationOf<Fn>(kProgramBufferParametersfvNV)(handle, target, 0, first * 4, count * 4, data);
    } else {
        using Fn = void (*)(void*, unsigned int, unsigned int, int, float const*);
        GLImplementationOf<Fn>(kProgramEnvParameters4fvEXT)(handle, target, first, count, data);
    }
    constants->Release();
}

namespace {
GLCommandMaker const kMakers[] = {
    {"glUniform1i", &GLMakeCommand<glUniform1iCmdType>},
    {"glUniform1fv", &GLMakeCommand<glUniform1fvCmdType>},
    {"glUniform2fv", &GLMakeCommand<glUniform2fvCmdType>},
    {"glUniform3fv", &GLMakeCommand<glUniform3fvCmdType>},
    {"glUniform4fv", &GLMakeCommand<glUniform4fvCmdType>},
    {"glUniform1iv", &GLMakeCommand<glUniform1ivCmdType>},
    {"glUniform2iv", &GLMakeCommand<glUniform2ivCmdType>},
    {"glUniform3iv", &GLMakeCommand<glUniform3ivCmdType>},
    {"glUniform4iv", &GLMakeCommand<glUniform4ivCmdType>},
    {"glUniformBufferEXT", &GLMakeCommand<glUniformBufferEXTCmdType>},
    {"glBindProgramARB", &GLMakeCommand<glBindProgramARBCmdType>},
    {"glProgramStringARB", &GLMakeCommand<glProgramStringARBCmdType>},
    {"glProgramEnvParameter4fvARB", &GLMakeCommand<glProgramEnvParameter4fvARBCmdType>},
    {"glProgramEnvParameters4fvEXT", &GLMakeCommand<glProgramEnvParameters4fvEXTCmdType>},
    {"glProgramBufferParametersfvNV", &GLMakeCommand<glProgramBufferParametersfvNVCmdType>},
    {"glGetProgramEnvParameterfvARB", &GLMakeCommand<glGetProgramEnvParameterfvARBCmdType>},
    {"glUpdateShaderConstants", &GLMakeCommand<glUpdateShaderConstantsCmdType>,
     reinterpret_cast<void*>(&glcUpdateShaderConstants)},
};
}  // namespace

GLCommandMakers GLUniformCommandMakers() {
    return {kMakers, sizeof kMakers / sizeof kMakers[0]};
}
