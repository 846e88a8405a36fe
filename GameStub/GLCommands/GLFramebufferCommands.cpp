/*
 * Builds the table of framebuffer command makers from the header's list and adds glDrawBuffers by
 * hand, as its class is written out separately there.
 */
#include "GameStub/GLCommands/GLFramebufferCommands.h"

#include "GameStub/GLCommands/GLRegisterCommands.h"

namespace {
GLCommandMaker const kMakers[] = {
#define VEXMOOR_GL_FRAMEBUFFER_MAKER(name, ...) {#name, &GLMakeCommand<name##CmdType>},
    VEXMOOR_GL_FRAMEBUFFER_COMMANDS(VEXMOOR_GL_FRAMEBUFFER_MAKER)
#undef VEXMOOR_GL_FRAMEBUFFER_MAKER
        {"glDrawBuffers", &GLMakeCommand<glDrawBuffersCmdType>},
};
}  // namespace

GLCommandMakers GLFramebufferCommandMakers() {
    return {kMakers, sizeof kMakers / sizeof kMakers[0]};
}
