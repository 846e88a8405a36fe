#pragma once

#include "GameStub/GLCommands/GLCommand.h"

// Raster, pipeline and fixed-function state: each member a plain command of its arguments.
#define VEXMOOR_GL_STATE_COMMANDS(X)                                                                   \
    X(glViewport, int, int, int, int)                                                                  \
    X(glScissor, int, int, int, int)                                                                   \
    X(glStencilOpSeparateATI, unsigned int, unsigned int, unsigned int, unsigned int)                  \
    X(glStencilFuncSeparateATI, unsigned int, unsigned int, int, unsigned int)                         \
    X(glStencilMask, unsigned int)                                                                     \
    X(glClearStencil, int)                                                                             \
    X(glDepthRange, double, double)                                                                    \
    X(glDepthMask, unsigned char)                                                                      \
    X(glDepthFunc, unsigned int)                                                                       \
    X(glClearDepth, double)                                                                            \
    X(glClearColor, float, float, float, float)                                                        \
    X(glClear, unsigned int)                                                                           \
    X(glBlendFunc, unsigned int, unsigned int)                                                         \
    X(glBlendEquation, unsigned int)                                                                   \
    X(glBlendColor, float, float, float, float)                                                        \
    X(glAlphaFunc, unsigned int, float)                                                                \
    X(glColorMask, unsigned char, unsigned char, unsigned char, unsigned char)                         \
    X(glColorMaskIndexedEXT, unsigned int, unsigned char, unsigned char, unsigned char, unsigned char) \
    X(glClampColorARB, unsigned int, unsigned int)                                                     \
    X(glEnable, unsigned int)                                                                          \
    X(glDisable, unsigned int)                                                                         \
    X(glCullFace, unsigned int)                                                                        \
    X(glFrontFace, unsigned int)                                                                       \
    X(glPolygonMode, unsigned int, unsigned int)                                                       \
    X(glPolygonOffset, float, float)                                                                   \
    X(glPointSize, float)                                                                              \
    X(glPointParameterf, unsigned int, float)                                                          \
    X(glPointParameterfv, unsigned int, GLFixedArray<float, 3u, true>)                                 \
    X(glPixelStorei, unsigned int, int)                                                                \
    X(glLightf, unsigned int, unsigned int, float)                                                     \
    X(glLightfv, unsigned int, unsigned int, GLFixedArray<float, 4u, true>)                            \
    X(glLightModeli, unsigned int, int)                                                                \
    X(glLightModelfv, unsigned int, GLFixedArray<float, 4u, true>)                                     \
    X(glMaterialf, unsigned int, unsigned int, float)                                                  \
    X(glMaterialfv, unsigned int, unsigned int, GLFixedArray<float, 4u, true>)                         \
    X(glColorMaterial, unsigned int, unsigned int)                                                     \
    X(glFogf, unsigned int, float)                                                                     \
    X(glFogi, unsigned int, int)                                                                       \
    X(glFogfv, unsigned int, GLFixedArray<float, 4u, true>)                                            \
    X(glMatrixMode, unsigned int)                                                                      \
    X(glLoadIdentity)                                                                                  \
    X(glLoadMatrixf, GLFixedArray<float, 16u, true>)                                                   \
    X(glClipPlane, unsigned int, GLFixedArray<double, 4u, true>)

#define VEXMOOR_GL_STATE_TYPE(name, ...) \
    struct glc_##name {};                \
    using name##CmdType = GLCommand<glc_##name, void, GLCommandModeAsynchronous, ##__VA_ARGS__>;
VEXMOOR_GL_STATE_COMMANDS(VEXMOOR_GL_STATE_TYPE)
#undef VEXMOOR_GL_STATE_TYPE
