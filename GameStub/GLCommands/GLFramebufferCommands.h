/*
 * Turns a list of GL framebuffer functions into command classes and adds a handwritten one for
 * glDrawBuffers. Commands that return a value or write into the caller's memory are Synchronous;
 * glReadPixelsPBO writes into a buffer object, so its issuer need not wait. In the handwritten
 * class, Execute takes the record from the worker's queue and Replay takes it from a cursor, and
 * both end in the same Call.
 */
#pragma once

#include "GameStub/GLCommands/GLCommand.h"

// Framebuffer objects, renderbuffers, blits and pixel read-back.
#define VEXMOOR_GL_FRAMEBUFFER_COMMANDS(X)                                                                   \
    X(glBindFramebufferEXT, void, Asynchronous, unsigned int, unsigned int)                                  \
    X(glBindRenderbufferEXT, void, Asynchronous, unsigned int, unsigned int)                                 \
    X(glFramebufferTexture2DEXT, void, Asynchronous, unsigned int, unsigned int, unsigned int, unsigned int, \
      int)                                                                                                   \
    X(glFramebufferTexture3DEXT, void, Asynchronous, unsigned int, unsigned int, unsigned int, unsigned int, \
      int, int)                                                                                              \
    X(glFramebufferRenderbufferEXT, void, Asynchronous, unsigned int, unsigned int, unsigned int,            \
      unsigned int)                                                                                          \
    X(glRenderbufferStorageEXT, void, Asynchronous, unsigned int, unsigned int, int, int)                    \
    X(glRenderbufferStorageMultisampleEXT, void, Asynchronous, unsigned int, int, unsigned int, int, int)    \
    X(glCheckFramebufferStatusEXT, unsigned int, Synchronous, unsigned int)                                  \
    X(glGetRenderbufferParameterivEXT, void, Synchronous, unsigned int, unsigned int,                        \
      GLFixedArray<int, 1u, false>)                                                                          \
    X(glGetFramebufferAttachmentParameterivEXT, void, Synchronous, unsigned int, unsigned int, unsigned int, \
      GLFixedArray<int, 1u, false>)                                                                          \
    X(glBlitFramebufferEXT, void, Asynchronous, int, int, int, int, int, int, int, int, unsigned int,        \
      unsigned int)                                                                                          \
    X(glReadPixels, void, Synchronous, int, int, int, int, unsigned int, unsigned int,                       \
      GLVariableArray<void, false>)                                                                          \
    X(glReadPixelsPBO, void, Asynchronous, int, int, int, int, unsigned int, unsigned int, void*)            \
    X(glReadBuffer, void, Asynchronous, unsigned int)

// Makes a tag and a command type from each row. The tag is built from the GL name, so each name
// may appear just once in the list.
#define VEXMOOR_GL_FRAMEBUFFER_TYPE(name, result, mode, ...) \
    struct glc_##name {};                                    \
    using name##CmdType = GLCommand<glc_##name, result, GLCommandMode##mode, __VA_ARGS__>;
VEXMOOR_GL_FRAMEBUFFER_COMMANDS(VEXMOOR_GL_FRAMEBUFFER_TYPE)
#undef VEXMOOR_GL_FRAMEBUFFER_TYPE

// The block holds four enumerants whatever n says, so GL is handed at most four of them.
struct glc_glDrawBuffers {};
// The block is always 20 bytes, 4 for the count and 16 for the enumerants. Execute and Replay must
// step over exactly that much, or the next record would be read from the wrong place.
class glDrawBuffersCmdType : public GLCommand<glc_glDrawBuffers, void, GLCommandModeAsynchronous, int,
                                              GLFixedArray<unsigned int const, 4u, true>> {
public:
    using GLCommand::GLCommand;
    void Execute() override {
        GLWorker* worker = GLWorker::Current();
        // The block's address is taken before Advance moves the read position on, so Call still
        // reads this record.
        uint8_t* block = worker->NextRecord();
        worker->Advance(20);
        Call(block);
    }
    void Replay(uint8_t*& cursor) override {
        Call(cursor);
        cursor += 20;
    }

private:
    // With n = 6 GL receives 4 and reads just the four stored values; a smaller n passes through
    // unchanged.
    void Call(uint8_t* block) {
        int n = GLLoad<int>(block);
        if (n > 4) n = 4;
        // The implementation is a pointer to a cell holding the function, read at each call, so a
        // change to the cell takes effect at once. The renderer goes first, ahead of GL's own
        // arguments.
        reinterpret_cast<void (*)(void*, int, unsigned int const*)> (*implementation)(
            GLCurrentRenderer(), n, reinterpret_cast<unsigned int const*>(block + 4));
    }
};
