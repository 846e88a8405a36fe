#pragma once

#include "GameStub/GLCommands/GLCommand.h"
#include "GameStub/GLWorker/GLStorage.h"

// Values fed into shader programs: uniforms, assembly-program parameters, shader constants.
struct glcUniform1i {};
struct glcUniform1fv {};
struct glcUniform2fv {};
struct glcUniform3fv {};
struct glcUniform4fv {};
struct glcUniform1iv {};
struct glcUniform2iv {};
struct glcUniform3iv {};
struct glcUniform4iv {};
struct glcUniformBufferEXT {};
struct glcBindProgramARB {};
struct glcProgramStringARB {};
struct glcProgramEnvParameter4fvARB {};
struct glcProgramEnvParameters4fvEXT {};
struct glcProgramBufferParametersfvNV {};
struct glcGetProgramEnvParameterfvARB {};
struct glcUpdateShaderConstants {};

template <class Tag, class T>
using GLUniformvCmdType =
    GLCommand3<Tag, int, int, GLVariableArray<T const, true>, void, GLCommandModeAsynchronous>;

using glUniform1iCmdType = GLCommand2<glcUniform1i, int, int, void, GLCommandModeAsynchronous>;
using glUniform1fvCmdType = GLUniformvCmdType<glcUniform1fv, float>;
using glUniform2fvCmdType = GLUniformvCmdType<glcUniform2fv, float>;
using glUniform3fvCmdType = GLUniformvCmdType<glcUniform3fv, float>;
using glUniform4fvCmdType = GLUniformvCmdType<glcUniform4fv, float>;
using glUniform1ivCmdType = GLUniformvCmdType<glcUniform1iv, int>;
using glUniform2ivCmdType = GLUniformvCmdType<glcUniform2iv, int>;
using glUniform3ivCmdType = GLUniformvCmdType<glcUniform3iv, int>;
using glUniform4ivCmdType = GLUniformvCmdType<glcUniform4iv, int>;
using glUniformBufferEXTCmdType =
    GLCommand3<glcUniformBufferEXT, unsigned int, int, unsigned int, void, GLCommandModeAsynchronous>;
using glBindProgramARBCmdType =
    GLCommand2<glcBindProgramARB, unsigned int, unsigned int, void, GLCommandModeAsynchronous>;
using glProgramStringARBCmdType =
    GLCommand4<glcProgramStringARB, unsigned int, unsigned int, int, GLVariableArray<void const, true>, void,
               GLCommandModeAsynchronous>;
using glProgramEnvParameter4fvARBCmdType =
    GLCommand3<glcProgramEnvParameter4fvARB, unsigned int, unsigned int, GLFixedArray<float const, 4u, true>,
               void, GLCommandModeAsynchronous>;
using glProgramEnvParameters4fvEXTCmdType =
    GLCommand4<glcProgramEnvParameters4fvEXT, unsigned int, unsigned int, int,
               GLVariableArray<float const, false>, void, GLCommandModeAsynchronous>;
// The vendor's parameter-buffer upload: bound to the extended context's table.
using glProgramBufferParametersfvNVCmdType =
    GLCommand5<glcProgramBufferParametersfvNV, unsigned int, unsigned int, unsigned int, int,
               GLVariableArray<float const, false>, void, GLCommandModeAsynchronous>;
using glGetProgramEnvParameterfvARBCmdType =
    GLCommand3<glcGetProgramEnvParameterfvARB, unsigned int, unsigned int, GLFixedArray<float, 256u, false>,
               void, GLCommandModeSynchronous>;

// The constants of an assembly program: a counted reference to their storage block and a range
// of 16-byte vectors, never the constants themselves.
class glUpdateShaderConstantsCmdType
    : public GLCommand5<glcUpdateShaderConstants, unsigned int, unsigned int, int, GLStorageBlock*,
                        unsigned int, void, GLCommandModeAsynchronous> {
public:
    using GLCommand::GLCommand;
    // Taken for the record before it is queued; the upload drops it.
    void AddDataReference(GLStorageBlock* block) { block->AddReference(); }
    // A recorded block names the recording process's storage: a replay sends nothing.
    void Replay(uint8_t*& cursor) override { cursor += 24; }
};

// The own cell of "glUpdateShaderConstants".
void glcUpdateShaderConstants(void* handle, unsigned int target, unsigned int first, int count,
                              GLStorageBlock* constants, unsigned int base);
