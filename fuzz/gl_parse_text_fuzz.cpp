// ParseText of every command on arbitrary text: the registered commands whose types are built,
// and one command per argument kind, so every text rule sees the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "GameStub/GLCommands/GLCommand.h"
#include "GameStub/GLCommands/GLRegisterCommands.h"

namespace {

GLCommandRegistry& Kinds() {
    static GLCommandRegistry r;
    return r;
}
struct glcA {};
struct glcB {};
struct glcC {};
struct glcD {};
GLCommand4<glcA, int, unsigned int, float, double, unsigned char, GLCommandModeSynchronous> gA(Kinds(), "a");
GLCommand3<glcB, bool, char const*, void*, void, GLCommandModeAsynchronous> gB(Kinds(), "b");
GLCommand2<glcC, GLFixedArray<float, 4u, true>, GLFixedArray<unsigned int, 3u, true>, int,
           GLCommandModeSynchronous>
    gC(Kinds(), "c");
GLCommand2<glcD, GLObjectName<unsigned int, eGLOTexture, eGLObjectNameBehaviorUse>, char const*, void,
           GLCommandModeAsynchronous>
    gD(Kinds(), "d");

void ParseAll(GLCommandRegistry const& registry, std::string const& text) {
    for (GLBaseCommand* command : registry.commands) {
        if (dynamic_cast<GLPlaceholderCommand*>(command)) continue;
        std::string copy = text;
        char* cursor = copy.data();
        command->ParseText(cursor);
        if (cursor < copy.data() || cursor > copy.data() + copy.size()) __builtin_trap();
        if (copy != text) __builtin_trap();  // names are cut for the lookup and mended after
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    std::string const text(reinterpret_cast<char const*>(data), size);
    std::string const zeroEnded = text.substr(0, text.find('\0'));
    GLRegisterGlobalCommands();
    ParseAll(GLCommandRegistry::Global(), zeroEnded);
    ParseAll(Kinds(), zeroEnded);
    return 0;
}
