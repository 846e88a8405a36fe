#include "GameStub/GLCommands/GLBinding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "GameStub/GLCommands/GLCommand.h"
#include "GameStub/GLCommands/GLRegisterCommands.h"

namespace {

// A context that offers a cell for every name, one map per context.
class StandIn : public CGLContextObject {
public:
    explicit StandIn(void* handle) { renderer = handle; }
    void* const* Cell(char const* name) const override { return &cells_[name]; }
    bool MakeCurrent() override { return true; }
    void ReleaseCurrent() override {}
    mutable std::map<std::string, void*> cells_;
};

// Each test binds a registry of its own, so none sees another's bindings.
struct Fresh {
    Fresh() { RegisterCommands(registry); }
    GLCommandRegistry registry;
};

GLBaseCommand& Named(GLCommandRegistry& r, char const* name) {
    for (GLBaseCommand* c : r.commands)
        if (std::strcmp(c->name, name) == 0) return *c;
    throw std::runtime_error(name);
}

TEST(GLBinding, MakeCurrentRepointsTheOpenGLCommandsOnly) {
    Fresh fresh;
    GLCommandRegistry& r = fresh.registry;
    int h1 = 0, h2 = 0;
    StandIn one(&h1), two(&h2);
    GLSetCurrentContext(&one, r);
    EXPECT_EQ(&h1, GLCurrentRenderer());
    EXPECT_EQ(&one.cells_["glViewport"], *Named(r, "glViewport").ImplementationCell());
    GLSetCurrentContext(&two, r);
    EXPECT_EQ(&h2, GLCurrentRenderer());

    int repointed = 0;
    for (GLBaseCommand* c : r.commands) {
        void* const* cell = *c->ImplementationCell();
        if (GLIsOwnCommand(*c)) {
            EXPECT_GE(cell, GLOwnFunctionTable()) << c->name;
            EXPECT_LT(cell, GLOwnFunctionTable() + kGLOwnCommandCount) << c->name;
        } else if (!GLIsVendorCommand(*c)) {
            std::string const function =
                std::strcmp(c->name, "glReadPixelsPBO") == 0 ? "glReadPixels" : c->name;
            EXPECT_EQ(&two.cells_[function], cell) << c->name;
            ++repointed;
        } else {
            EXPECT_EQ(nullptr, cell) << c->name << " stays unbound until an extended context";
        }
    }
    EXPECT_EQ(174, repointed);
    EXPECT_EQ(*Named(r, "glReadPixels").ImplementationCell(),
              *Named(r, "glReadPixelsPBO").ImplementationCell());

    GLSetCurrentContext(nullptr, r);
    EXPECT_EQ(nullptr, GLCurrentRenderer());
    EXPECT_EQ(&two.cells_["glViewport"], *Named(r, "glViewport").ImplementationCell()) << "bindings kept";
}

TEST(GLBinding, VendorPairFollowsTheExtendedContext) {
    Fresh fresh;
    GLCommandRegistry& r = fresh.registry;
    GLSetCurrentExtendedContext(nullptr, r);
    EXPECT_EQ(nullptr, *Named(r, "glBindBufferRangeNV").ImplementationCell());
    void* table[32] = {};
    NVExtendedContext withTable{nullptr, table};
    GLSetCurrentExtendedContext(&withTable, r);
    EXPECT_EQ(&table[17], *Named(r, "glBindBufferRangeNV").ImplementationCell());
    EXPECT_EQ(&table[20], *Named(r, "glProgramBufferParametersfvNV").ImplementationCell());
    NVExtendedContext empty{nullptr, nullptr};
    GLSetCurrentExtendedContext(&empty, r);
    void* const* cell = *Named(r, "glBindBufferRangeNV").ImplementationCell();
    ASSERT_NE(nullptr, cell);
    reinterpret_cast<void (*)()> (*cell)();  // does nothing
}

// End to end on Mesa: a command bound to glGetString through a real context on the worker.
struct glcGetString {};
using GetStringCmd = GLCommand1<glcGetString, unsigned int, unsigned char const*, GLCommandModeSynchronous>;
GLCommandRegistry& OwnRegistry() {
    static GLCommandRegistry r;
    return r;
}
GetStringCmd gGetString(OwnRegistry(), "glGetString");

class MakeCurrentCmd : public GLBaseCommand {
public:
    explicit MakeCurrentCmd(GLCommandRegistry& r) : GLBaseCommand(r, "GLContextMakeCurrent", true, false) {}
    uint32_t PrintQueued(uint8_t*) override { return 0; }
    uint32_t PrintRecorded(uint8_t*) override { return 0; }
    uint32_t QueuedSize(uint8_t const*) override { return 0; }
    uint32_t RecordedSize(uint8_t const*) override { return 0; }
    bool ParseText(char*&) override { return true; }
    void Execute() override {
        if (release) {
            GLSetCurrentContext(nullptr, OwnRegistry());
            delete context;
            context = nullptr;
            release = false;
            return;
        }
        if (!context) context = CGLCreateSurfacelessContext();
        if (context) GLSetCurrentContext(context, OwnRegistry());
    }
    bool release = false;
    CGLContextObject* context = nullptr;
};
MakeCurrentCmd gMakeCurrent(OwnRegistry());

TEST(GLOnMesa, GetStringIssuedSynchronouslyAnswersTheRenderer) {
    GLWorker worker(OwnRegistry());
    worker.Start();
    uint8_t* r = worker.Reserve(4);
    uint32_t const index = static_cast<uint32_t>(gMakeCurrent.index);
    std::memcpy(r, &index, 4);
    worker.FlushAndWait();
    ASSERT_NE(nullptr, gMakeCurrent.context) << "no EGL surfaceless context on this machine";
    ASSERT_NE(nullptr, gGetString.implementation);

    r = worker.Reserve(4 + 4 + 8);
    uint32_t const getString = static_cast<uint32_t>(gGetString.index);
    uint32_t const renderer = 0x1F01;  // GL_RENDERER
    std::memcpy(r, &getString, 4);
    std::memcpy(r + 4, &renderer, 4);
    worker.FlushAndWait();
    char const* text = GLLoad<char const*>(r + 8);
    ASSERT_NE(nullptr, text);
    EXPECT_NE(std::string::npos, std::string(text).find("llvmpipe")) << text;
    gMakeCurrent.release = true;
    r = worker.Reserve(4);
    std::memcpy(r, &index, 4);
    worker.FlushAndWait();
    worker.Shutdown();
}

}  // namespace
