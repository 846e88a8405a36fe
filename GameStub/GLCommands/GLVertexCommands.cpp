#include "GameStub/GLCommands/GLVertexCommands.h"

#include "GameStub/GLCommands/GLRegisterCommands.h"

namespace {
GLCommandMaker const kMakers[] = {
#define VEXMOOR_GL_VERTEX_MAKER(name, ...) {#name, &GLMakeCommand<name##CmdType>},
    VEXMOOR_GL_VERTEX_COMMANDS(VEXMOOR_GL_VERTEX_MAKER)
#undef VEXMOOR_GL_VERTEX_MAKER
};
}  // namespace

GLCommandMakers GLVertexCommandMakers() {
    return {kMakers, sizeof kMakers / sizeof kMakers[0]};
}
