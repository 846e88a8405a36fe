#pragma once

#include "GameStub/GLCommands/GLCommand.h"

// GLSL shader and program objects: create, source, compile, attach, link, use, query.
template <eGLObjectNameBehavior B>
using GLSLHandleOf = GLObjectName<void*, eGLOGLSLObject, B>;
using GLSLHandle = GLSLHandleOf<eGLObjectNameBehaviorUse>;
using GLSLNewHandle = GLSLHandleOf<eGLObjectNameBehaviorCreate>;
using GLSLDeadHandle = GLSLHandleOf<eGLObjectNameBehaviorDelete>;

struct glcCreateShaderObjectARB {};
struct glcCreateProgramObjectARB {};
struct glcShaderSourceARB {};
struct glcCompileShaderARB {};
struct glcAttachObjectARB {};
struct glcLinkProgramARB {};
struct glcValidateProgramARB {};
struct glcUseProgram {};
struct glcDeleteObjectARB {};
struct glcBindAttribLocationARB {};
struct glcGetObjectParameterivARB {};
struct glcGetInfoLogARB {};
struct glcGetHandleARB {};
struct glcGetProgramiv {};
struct glcGetProgramivARB {};
struct glcGetActiveUniformARB {};
struct glcGetUniformLocationARB {};

constexpr GLCommandMode kGLAsync = GLCommandModeAsynchronous;
constexpr GLCommandMode kGLSync = GLCommandModeSynchronous;
using GLIntOut = GLFixedArray<int, 1u, false>;

using glCreateShaderObjectARBCmdType =
    GLCommand1<glcCreateShaderObjectARB, unsigned int, GLSLNewHandle, kGLSync>;
using glCreateProgramObjectARBCmdType = GLCommand0<glcCreateProgramObjectARB, GLSLNewHandle, kGLSync>;
using glShaderSourceARBCmdType =
    GLCommand3<glcShaderSourceARB, GLSLHandle, GLVariableArray<char const, true>, int, void, kGLAsync>;
using glCompileShaderARBCmdType = GLCommand1<glcCompileShaderARB, GLSLHandle, void, kGLAsync>;
using glAttachObjectARBCmdType = GLCommand2<glcAttachObjectARB, GLSLHandle, GLSLHandle, void, kGLAsync>;
using glLinkProgramARBCmdType = GLCommand1<glcLinkProgramARB, GLSLHandle, void, kGLAsync>;
using glValidateProgramARBCmdType = GLCommand1<glcValidateProgramARB, GLSLHandle, void, kGLAsync>;
using glUseProgramCmdType = GLCommand1<glcUseProgram, GLSLHandle, void, kGLAsync>;
using glDeleteObjectARBCmdType = GLCommand1<glcDeleteObjectARB, GLSLDeadHandle, void, kGLAsync>;
using glBindAttribLocationARBCmdType =
    GLCommand3<glcBindAttribLocationARB, GLSLHandle, unsigned int, char const*, void, kGLAsync>;
using glGetObjectParameterivARBCmdType =
    GLCommand3<glcGetObjectParameterivARB, GLSLHandle, unsigned int, GLIntOut, void, kGLSync>;
using glGetInfoLogARBCmdType =
    GLCommand4<glcGetInfoLogARB, GLSLHandle, int, GLIntOut, GLVariableArray<char, false>, void, kGLSync>;
using glGetHandleARBCmdType = GLCommand1<glcGetHandleARB, unsigned int, GLSLHandle, kGLSync>;
using glGetProgramivCmdType = GLCommand3<glcGetProgramiv, GLSLHandle, unsigned int, GLIntOut, void, kGLSync>;
using glGetProgramivARBCmdType =
    GLCommand3<glcGetProgramivARB, unsigned int, unsigned int, GLIntOut, void, kGLSync>;
using glGetActiveUniformARBCmdType =
    GLCommand7<glcGetActiveUniformARB, GLSLHandle, unsigned int, int, GLIntOut, GLIntOut,
               GLFixedArray<unsigned int, 1u, false>, GLVariableArray<char, false>, void, kGLSync>;
using glGetUniformLocationARBCmdType =
    GLCommand2<glcGetUniformLocationARB, GLSLHandle, char const*, int, kGLSync>;

// The own cell of "glShaderSourceARB": one text with the length written beside it.
void glcShaderSourceARB(void* handle, unsigned int shader, char const* text, int length);
