#include "GameStub/GLCommands/GLBufferCommands.h"

#include "GameStub/GLCommands/GLRegisterCommands.h"

namespace {
GLCommandMaker const kMakers[] = {
    {"glBindBufferRangeNV", &GLMakeCommand<glBindBufferRangeNVCmdType>},
};
}  // namespace

GLCommandMakers GLBufferCommandMakers() {
    return {kMakers, sizeof kMakers / sizeof kMakers[0]};
}
