/*
 * Pairs command names with the functions that make the commands, and holds what replays consult:
 * one process-wide name map per object type, and the widths of the state parameters that may need
 * more than four values.
 */
#include "GameStub/GLCommands/GLQueryCommands.h"

#include "GameStub/GLCommands/GLRegisterCommands.h"

namespace {
// The macro lists supply most rows; the five commands whose types are declared outside those lists
// are added by hand.
GLCommandMaker const kMakers[] = {
#define VEXMOOR_GL_QUERY_MAKER(name, ...) {#name, &GLMakeCommand<name##CmdType>},
    VEXMOOR_GL_QUERY_COMMANDS(VEXMOOR_GL_QUERY_MAKER) VEXMOOR_GL_NAME_COMMANDS(VEXMOOR_GL_QUERY_MAKER)
#undef VEXMOOR_GL_QUERY_MAKER
        {"glGetIntegerv", &GLMakeCommand<glGetIntegervCmdType>},
    {"glGetFloatv", &GLMakeCommand<glGetFloatvCmdType>},
    {"glGetDoublev", &GLMakeCommand<glGetDoublevCmdType>},
    {"glGetBooleanv", &GLMakeCommand<glGetBooleanvCmdType>},
    {"glFinishFenceAPPLE", &GLMakeCommand<glFinishFenceAPPLECmdType>},
};

std::map<uint32_t, uint32_t> gReplayNames[eGLObjectNameTypeCount];
}  // namespace

GLCommandMakers GLQueryCommandMakers() {
    return {kMakers, sizeof kMakers / sizeof kMakers[0]};
}

std::map<uint32_t, uint32_t>& GLReplayNameTable(eGLObjectNameType type) {
    return gReplayNames[type];
}

int GLParameterValueCount(unsigned int pname) {
    switch (pname) {
        case 0x0BA6:  // GL_MODELVIEW_MATRIX
        case 0x0BA7:  // GL_PROJECTION_MATRIX
        case 0x0BA8:  // GL_TEXTURE_MATRIX
        case 0x80B1:  // GL_COLOR_MATRIX
        case 0x84E3:  // GL_TRANSPOSE_MODELVIEW_MATRIX
        case 0x84E4:  // GL_TRANSPOSE_PROJECTION_MATRIX
        case 0x84E5:  // GL_TRANSPOSE_TEXTURE_MATRIX
        case 0x84E6:  // GL_TRANSPOSE_COLOR_MATRIX
            return 16;
        case 0x86A3:  // GL_COMPRESSED_TEXTURE_FORMATS
        case 0x87FF:  // GL_PROGRAM_BINARY_FORMATS
        case 0x8DF8:  // GL_SHADER_BINARY_FORMATS
            return 0;
        // A parameter wider than four values must be listed above: with -1 the replay goes ahead,
        // however little room the block has.
        default:
            return -1;
    }
}
