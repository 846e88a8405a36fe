/*
 * Supplies the makers for the shader and program commands, which registration finds by name, and
 * the layer's own function behind glShaderSourceARB. That function forwards a single source string
 * to the implementation held by the current context.
 */
#include "GameStub/GLCommands/GLShaderCommands.h"

#include "GameStub/GLCommands/GLRegisterCommands.h"
#include "Platform/CGL/CGLContext.h"

void glcShaderSourceARB(void* handle, unsigned int shader, char const* text, int length) {
    using Fn = void (*)(void*, unsigned int, int, char const* const*, int const*);
    // With no current context, or no cell for the name, the call does nothing and reports nothing.
    CGLContextObject* context = CGLGetCurrentContext();
    void* const* cell = context ? context->Cell("glShaderSourceARB") : nullptr;
    if (!cell) return;
    // The implementation expects arrays of strings and lengths. With a count of 1, the addresses
    // of the two parameters serve as arrays of one element, valid until the call returns.
    reinterpret_cast<Fn> (*cell)(handle, shader, 1, &text, &length);
}

namespace {
// Order is free, but a name must match its row exactly. Entries without a third value leave own
// null.
GLCommandMaker const kMakers[] = {
    {"glCreateShaderObjectARB", &GLMakeCommand<glCreateShaderObjectARBCmdType>},
    {"glCreateProgramObjectARB", &GLMakeCommand<glCreateProgramObjectARBCmdType>},
    {"glShaderSourceARB", &GLMakeCommand<glShaderSourceARBCmdType>,
     reinterpret_cast<void*>(&glcShaderSourceARB)},
    {"glCompileShaderARB", &GLMakeCommand<glCompileShaderARBCmdType>},
    {"glAttachObjectARB", &GLMakeCommand<glAttachObjectARBCmdType>},
    {"glLinkProgramARB", &GLMakeCommand<glLinkProgramARBCmdType>},
    {"glValidateProgramARB", &GLMakeCommand<glValidateProgramARBCmdType>},
    {"glUseProgram", &GLMakeCommand<glUseProgramCmdType>},
    {"glDeleteObjectARB", &GLMakeCommand<glDeleteObjectARBCmdType>},
    {"glBindAttribLocationARB", &GLMakeCommand<glBindAttribLocationARBCmdType>},
    {"glGetObjectParameterivARB", &GLMakeCommand<glGetObjectParameterivARBCmdType>},
    {"glGetInfoLogARB", &GLMakeCommand<glGetInfoLogARBCmdType>},
    {"glGetHandleARB", &GLMakeCommand<glGetHandleARBCmdType>},
    {"glGetProgramiv", &GLMakeCommand<glGetProgramivCmdType>},
    {"glGetProgramivARB", &GLMakeCommand<glGetProgramivARBCmdType>},
    {"glGetActiveUniformARB", &GLMakeCommand<glGetActiveUniformARBCmdType>},
    {"glGetUniformLocationARB", &GLMakeCommand<glGetUniformLocationARBCmdType>},
};
}  // namespace

GLCommandMakers GLShaderCommandMakers() {
    return {kMakers, sizeof kMakers / sizeof kMakers[0]};
}
