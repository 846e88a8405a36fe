#include "GameStub/GLCommands/GLUniformCommands.h"

#include "GameStub/GLCommands/GLRegisterCommands.h"

namespace {
GLCommandMaker const kMakers[] = {
    {"glProgramBufferParametersfvNV", &GLMakeCommand<glProgramBufferParametersfvNVCmdType>},
};
}  // namespace

GLCommandMakers GLUniformCommandMakers() {
    return {kMakers, sizeof kMakers / sizeof kMakers[0]};
}
