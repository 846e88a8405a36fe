#pragma once

#include "GameStub/GLCommands/GLCommand.h"

// Texture images, copies, parameters, environment, coordinate generation, binding and queries.
// Pixels travel as an address and a length: no image data enters the queue.
using GLPixels = GLVariableArray<void const, false>;
using GLFloat4 = GLFixedArray<float const, 4u, true>;
using GLInt4 = GLFixedArray<int const, 4u, true>;
using GLIntOut1 = GLFixedArray<int, 1u, false>;
using GLFloatOut4 = GLFixedArray<float, 4u, false>;
using GLPixelsOut = GLVariableArray<void, false>;

#define VEXMOOR_GL_TEXTURE_COMMANDS(X)                                                                   \
    X(glTexImage2D, Asynchronous, unsigned int, int, unsigned int, int, int, int, unsigned int,          \
      unsigned int, GLClientStorageBuffer)                                                               \
    X(glTexImage3D, Asynchronous, unsigned int, int, unsigned int, int, int, int, int, unsigned int,     \
      unsigned int, GLClientStorageBuffer)                                                               \
    X(glCompressedTexImage2D, Asynchronous, unsigned int, int, unsigned int, int, int, int, int,         \
      GLClientStorageBuffer)                                                                             \
    X(glTexSubImage2D, Asynchronous, unsigned int, int, int, int, int, int, unsigned int, unsigned int,  \
      GLPixels)                                                                                          \
    X(glTexSubImage3D, Asynchronous, unsigned int, int, int, int, int, int, int, int, unsigned int,      \
      unsigned int, GLPixels)                                                                            \
    X(glCompressedTexSubImage2D, Asynchronous, unsigned int, int, int, int, int, int, unsigned int, int, \
      GLPixels)                                                                                          \
    X(glCopyTexImage2D, Asynchronous, unsigned int, int, unsigned int, int, int, int, int, int)          \
    X(glCopyTexSubImage2D, Asynchronous, unsigned int, int, int, int, int, int, int, int)                \
    X(glGenerateMipmapEXT, Asynchronous, unsigned int)                                                   \
    X(glTexParameterf, Asynchronous, unsigned int, unsigned int, float)                                  \
    X(glTexParameteri, Asynchronous, unsigned int, unsigned int, int)                                    \
    X(glTexParameterfv, Asynchronous, unsigned int, unsigned int, GLFloat4)                              \
    X(glTexParameteriv, Asynchronous, unsigned int, unsigned int, GLInt4)                                \
    X(glTexEnvf, Asynchronous, unsigned int, unsigned int, float)                                        \
    X(glTexEnvi, Asynchronous, unsigned int, unsigned int, int)                                          \
    X(glTexEnvfv, Asynchronous, unsigned int, unsigned int, GLFloat4)                                    \
    X(glTexGeni, Asynchronous, unsigned int, unsigned int, int)                                          \
    X(glTexGenfv, Asynchronous, unsigned int, unsigned int, GLFloat4)                                    \
    X(glBindTexture, Asynchronous, unsigned int, unsigned int)                                           \
    X(glActiveTexture, Asynchronous, unsigned int)                                                       \
    X(glClientActiveTextureARB, Asynchronous, unsigned int)                                              \
    X(glGetTexImage, Synchronous, unsigned int, int, unsigned int, unsigned int, GLPixelsOut)            \
    X(glGetCompressedTexImage, Synchronous, unsigned int, int, GLPixelsOut)                              \
    X(glGetTexParameterfv, Synchronous, unsigned int, unsigned int, GLFloatOut4)                         \
    X(glGetTexLevelParameteriv, Synchronous, unsigned int, int, unsigned int, GLIntOut1)                 \
    X(glGetTexEnvfv, Synchronous, unsigned int, unsigned int, GLFloatOut4)

#define VEXMOOR_GL_TEXTURE_TYPE(name, mode, ...) \
    struct glc_##name {};                        \
    using name##CmdType = GLCommand<glc_##name, void, GLCommandMode##mode, __VA_ARGS__>;
VEXMOOR_GL_TEXTURE_COMMANDS(VEXMOOR_GL_TEXTURE_TYPE)
#undef VEXMOOR_GL_TEXTURE_TYPE

// A one-value query whose recorded space holds one int. For the parameters GL answers with four
// values a replay calls nothing and leaves the space zero, rather than letting GL write past it.
template <class Tag>
class GLOneValueQueryCmdType
    : public GLCommand<Tag, void, GLCommandModeSynchronous, unsigned int, unsigned int, GLIntOut1> {
public:
    using GLCommand<Tag, void, GLCommandModeSynchronous, unsigned int, unsigned int, GLIntOut1>::GLCommand;
    static bool AnswersFour(unsigned int pname) {
        return pname == 0x1004 || pname == 0x2201 || pname == 0x2501 || pname == 0x2502;
    }
    void Replay(uint8_t*& cursor) override {
        if (!AnswersFour(GLLoad<unsigned int>(cursor + 4))) {
            GLCommand<Tag, void, GLCommandModeSynchronous, unsigned int, unsigned int, GLIntOut1>::Replay(
                cursor);
            return;
        }
        std::memset(cursor + 16, 0, 4);
        cursor += 20;
    }
};
struct glc_glGetTexParameteriv {};
struct glc_glGetTexEnviv {};
struct glc_glGetTexGeniv {};
using glGetTexParameterivCmdType = GLOneValueQueryCmdType<glc_glGetTexParameteriv>;
using glGetTexEnvivCmdType = GLOneValueQueryCmdType<glc_glGetTexEnviv>;
using glGetTexGenivCmdType = GLOneValueQueryCmdType<glc_glGetTexGeniv>;
