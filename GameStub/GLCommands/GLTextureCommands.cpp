#include "GameStub/GLCommands/GLTextureCommands.h"

#include "GameStub/GLCommands/GLRegisterCommands.h"

namespace {
GLCommandMaker const kMakers[] = {
#define VEXMOOR_GL_TEXTURE_MAKER(name, ...) {#name, &GLMakeCommand<name##CmdType>},
    VEXMOOR_GL_TEXTURE_COMMANDS(VEXMOOR_GL_TEXTURE_MAKER)
#undef VEXMOOR_GL_TEXTURE_MAKER
        {"glGetTexParameteriv", &GLMakeCommand<glGetTexParameterivCmdType>},
    {"glGetTexEnviv", &GLMakeCommand<glGetTexEnvivCmdType>},
    {"glGetTexGeniv", &GLMakeCommand<glGetTexGenivCmdType>},
};
}  // namespace

GLCommandMakers GLTextureCommandMakers() {
    return {kMakers, sizeof kMakers / sizeof kMakers[0]};
}
