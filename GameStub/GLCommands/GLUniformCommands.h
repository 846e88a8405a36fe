#pragma once

#include "GameStub/GLCommands/GLCommand.h"

// Values fed into shader programs: uniforms, assembly-program parameters, shader constants.
struct glcProgramBufferParametersfvNV {};

// The vendor's parameter-buffer upload: bound to the extended context's table.
using glProgramBufferParametersfvNVCmdType =
    GLCommand5<glcProgramBufferParametersfvNV, unsigned int, unsigned int, unsigned int, int,
               GLVariableArray<float const, false>, void, GLCommandModeAsynchronous>;
