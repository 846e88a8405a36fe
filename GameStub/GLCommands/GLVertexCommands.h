#pragma once

#include "GameStub/GLCommands/GLCommand.h"

// Vertex arrays and draws: where vertex data lies, which arrays are on, the draws themselves.
// Pointers are byte offsets into the bound buffer, passed on as they are.
#define VEXMOOR_GL_VERTEX_COMMANDS(X)                                                                     \
    X(glVertexPointer, Asynchronous, int, unsigned int, int, void const*)                                 \
    X(glNormalPointer, Asynchronous, unsigned int, int, void const*)                                      \
    X(glColorPointer, Asynchronous, int, unsigned int, int, void const*)                                  \
    X(glSecondaryColorPointer, Asynchronous, int, unsigned int, int, void const*)                         \
    X(glTexCoordPointer, Asynchronous, int, unsigned int, int, void const*)                               \
    X(glVertexAttribPointerARB, Asynchronous, unsigned int, int, unsigned int, unsigned char, int,        \
      void const*)                                                                                        \
    X(glVertexAttribDivisorARB, Asynchronous, unsigned int, unsigned int)                                 \
    X(glEnableClientState, Asynchronous, unsigned int)                                                    \
    X(glDisableClientState, Asynchronous, unsigned int)                                                   \
    X(glEnableVertexAttribArrayARB, Asynchronous, unsigned int)                                           \
    X(glDisableVertexAttribArrayARB, Asynchronous, unsigned int)                                          \
    X(glBindVertexArrayAPPLE, Asynchronous, unsigned int)                                                 \
    X(glGetVertexAttribiv, Synchronous, unsigned int, unsigned int, GLFixedArray<int, 1u, false>)         \
    X(glGetVertexAttribPointerv, Synchronous, unsigned int, unsigned int, GLFixedArray<void*, 1u, false>) \
    X(glDrawArrays, Asynchronous, unsigned int, int, int)                                                 \
    X(glDrawArraysInstancedARB, Asynchronous, unsigned int, int, int, int)                                \
    X(glDrawElementsInstancedARB, Asynchronous, unsigned int, int, unsigned int, void const*, int)        \
    X(glDrawRangeElements, Asynchronous, unsigned int, unsigned int, unsigned int, int, unsigned int,     \
      void const*)

#define VEXMOOR_GL_VERTEX_TYPE(name, mode, ...) \
    struct glc_##name {};                       \
    using name##CmdType = GLCommand<glc_##name, void, GLCommandMode##mode, __VA_ARGS__>;
VEXMOOR_GL_VERTEX_COMMANDS(VEXMOOR_GL_VERTEX_TYPE)
#undef VEXMOOR_GL_VERTEX_TYPE
