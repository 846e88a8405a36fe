#include "GameStub/GLCommands/GLStateCommands.h"

#include "GameStub/GLCommands/GLRegisterCommands.h"

namespace {
GLCommandMaker const kMakers[] = {
#define VEXMOOR_GL_STATE_MAKER(name, ...) {#name, &GLMakeCommand<name##CmdType>},
    VEXMOOR_GL_STATE_COMMANDS(VEXMOOR_GL_STATE_MAKER)
#undef VEXMOOR_GL_STATE_MAKER
};
}  // namespace

GLCommandMakers GLStateCommandMakers() {
    return {kMakers, sizeof kMakers / sizeof kMakers[0]};
}
