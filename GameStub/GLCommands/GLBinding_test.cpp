/*
 * Checks which cells the commands point at after a context or an extended context is set, then
 * runs commands through those cells. The binding tests compare addresses in a private registry.
 * The vendor tests write raw records for a running worker and read what the table's functions were
 * handed. The last test makes a real context on the worker thread and asks it for its renderer
 * name, using a registry shared by the two commands it needs.
 */
#include "GameStub/GLCommands/GLBinding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "GameStub/GLCommands/GLCommand.h"
#include "GameStub/GLCommands/GLRegisterCommands.h"

namespace {

// A context that offers a cell for every name, one map per context.
class StandIn : public CGLContextObject {
public:
    // The handle is only ever compared as an address, so the tests pass the address of any local
    // variable.
    explicit StandIn(void* handle) { renderer = handle; }
    // Looking a name up creates its entry on first use. Map entries do not move when others are
    // added, so a cell's address stays the same for as long as the context lives.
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

// Throws instead of returning null, so a misspelt name ends the test with that name in the
// message.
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

    // Counting the commands keeps the loop from passing with nothing repointed.
    int repointed = 0;
    for (GLBaseCommand* c : r.commands) {
        void* const* cell = *c->ImplementationCell();
        if (GLIsOwnCommand(*c)) {
            EXPECT_GE(cell, GLOwnFunctionTable()) << c->name;
            EXPECT_LT(cell, GLOwnFunctionTable() + kGLOwnCommandCount) << c->name;
        } else if (!GLIsVendorCommand(*c)) {
            std::string const function =
                std::strcmp(c->name, "glReadPixelsPBO") == 0 ? "glReadPixels" : c->name;
            // If the context was never asked for this name, the lookup here makes a new entry
            // whose address cannot equal the bound cell, so a skipped command fails too.
            EXPECT_EQ(&two.cells_[function], cell) << c->name;
            ++repointed;
        } else {
            EXPECT_EQ(nullptr, cell) << c->name << " stays unbound until an extended context";
        }
    }
    EXPECT_EQ(174, repointed);
    // Both read commands share one cell, because the pixel-buffer variant asks the context for the
    // plain name.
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
    // The entries stay null, since this test compares their addresses and calls none of them.
    void* table[32] = {};
    NVExtendedContext withTable{nullptr, table};
    GLSetCurrentExtendedContext(&withTable, r);
    EXPECT_EQ(&table[17], *Named(r, "glBindBufferRangeNV").ImplementationCell());
    EXPECT_EQ(&table[20], *Named(r, "glProgramBufferParametersfvNV").ImplementationCell());
    NVExtendedContext empty{nullptr, nullptr};
    GLSetCurrentExtendedContext(&empty, r);
    // Without a table the slots still hold a cell, so running the pair needs no null check.
    EXPECT_NE(nullptr, *Named(r, "glBindBufferRangeNV").ImplementationCell());
    EXPECT_NE(nullptr, *Named(r, "glProgramBufferParametersfvNV").ImplementationCell());
}

// What the vendor's table entries were handed, written on the worker and read after Shutdown.
std::vector<std::string> gVendorCalls;
void VendorBindRange(void* h, unsigned int target, unsigned int index, unsigned int buffer, long offset,
                     long size) {
    gVendorCalls.push_back("bind " + std::to_string(reinterpret_cast<uintptr_t>(h)) + " " +
                           std::to_string(target) + " " + std::to_string(index) + " " +
                           std::to_string(buffer) + " " + std::to_string(offset) + " " +
                           std::to_string(size));
}
void VendorParameters(void*, unsigned int target, unsigned int buffer, unsigned int index, int count,
                      float const* values) {
    gVendorCalls.push_back("parameters " + std::to_string(target) + " " + std::to_string(buffer) + " " +
                           std::to_string(index) + " " + std::to_string(count) + " " +
                           std::to_string(values ? values[count - 1] : -1.0f));
}

// Writes both records by hand: four bytes of command index, then the arguments packed without
// padding. The ranged bind takes three 4-byte integers and two 4-byte longs, 20 bytes in all. The
// parameters take four integers, an 8-byte pointer and a 4-byte byte count, 28 in all.
void WriteVendorRecords(GLWorker& worker, GLCommandRegistry& r, float const* values) {
    uint8_t* p = worker.Reserve(4 + 20);
    ASSERT_EQ(20u, Named(r, "glBindBufferRangeNV").QueuedSize(p + 4));
    GLStore<uint32_t>(p, static_cast<uint32_t>(Named(r, "glBindBufferRangeNV").index));
    uint32_t const bind[] = {0x8DA2, 1, 7};
    std::memcpy(p + 4, bind, sizeof bind);
    GLStore<int32_t>(p + 16, -16);  // a `long` travels in 4 bytes and is widened at the call
    GLStore<int32_t>(p + 20, 256);
    p = worker.Reserve(4 + 28);
    GLStore<uint32_t>(p, static_cast<uint32_t>(Named(r, "glProgramBufferParametersfvNV").index));
    uint32_t const head[] = {0x8DA4, 0, 20, 12};
    std::memcpy(p + 4, head, sizeof head);
    // The record carries the address of the floats, so the caller's array must live until the
    // worker has run it. The 48 stored next is 12 floats of 4 bytes.
    GLStore<float const*>(p + 20, values);
    GLStore<uint32_t>(p + 28, 48);
    ASSERT_EQ(28u, Named(r, "glProgramBufferParametersfvNV").QueuedSize(p + 4));
}

TEST(GLBinding, VendorPairRunsThroughTheExtendedTableOrDoesNothing) {
    Fresh fresh;
    GLCommandRegistry& r = fresh.registry;
    float values[12] = {};
    values[11] = 5.5f;
    void* table[32] = {};
    table[17] = reinterpret_cast<void*>(&VendorBindRange);
    table[20] = reinterpret_cast<void*>(&VendorParameters);
    NVExtendedContext vendor{nullptr, table};
    GLSetCurrentExtendedContext(&vendor, r);
    gVendorCalls.clear();
    {
        GLWorker worker(r);
        worker.Start();
        WriteVendorRecords(worker, r, values);
        // The list of calls has no lock, so it is read only after the worker has finished.
        worker.Shutdown();
    }
    // 36258 is 0x8DA2 and 36260 is 0x8DA4. The handle prints as 0 because this test makes no
    // context current, and 5.5 is the last of the 12 values, read at index count - 1.
    std::vector<std::string> const expected = {"bind 0 36258 1 7 -16 256",
                                               "parameters 36260 0 20 12 5.500000"};
    EXPECT_EQ(expected, gVendorCalls);

    NVExtendedContext empty{nullptr, nullptr};
    GLSetCurrentExtendedContext(&empty, r);
    gVendorCalls.clear();
    {
        GLWorker worker(r);
        worker.Start();
        WriteVendorRecords(worker, r, values);
        worker.Shutdown();
    }
    EXPECT_TRUE(gVendorCalls.empty());
}

// End to end on Mesa: a command bound to glGetString through a real context on the worker.
struct glcGetString {};
using GetStringCmd = GLCommand1<glcGetString, unsigned int, unsigned char const*, GLCommandModeSynchronous>;
// The registry is built by the first call, so it exists before the commands below add themselves
// during static initialisation, and it is destroyed after them.
GLCommandRegistry& OwnRegistry() {
    static GLCommandRegistry r;
    return r;
}
GetStringCmd gGetString(OwnRegistry(), "glGetString");

// Does its work on the worker because a context is current per thread. The command has no
// arguments, so its record is just the four index bytes, and the two members carry its input and
// output.
class MakeCurrentCmd : public GLBaseCommand {
public:
    explicit MakeCurrentCmd(GLCommandRegistry& r) : GLBaseCommand(r, "GLContextMakeCurrent", true, false) {}
    uint32_t PrintQueued(uint8_t*) override { return 0; }
    uint32_t PrintRecorded(uint8_t*) override { return 0; }
    uint32_t QueuedSize(uint8_t const*) override { return 0; }
    uint32_t RecordedSize(uint8_t const*) override { return 0; }
    bool ParseText(char*&) override { return true; }
    void Execute() override {
        // The context is let go before it is deleted. The commands keep pointing at its cells, so
        // none of them may run after this.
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
    // The worker writes the context and the bindings, so this thread must wait before it looks at
    // them.
    worker.FlushAndWait();
    ASSERT_NE(nullptr, gMakeCurrent.context) << "no EGL surfaceless context on this machine";
    ASSERT_NE(nullptr, gGetString.implementation);

    // Four bytes of index, four of argument and eight for the answer, which the synchronous
    // command writes back into the record at r + 8.
    r = worker.Reserve(4 + 4 + 8);
    uint32_t const getString = static_cast<uint32_t>(gGetString.index);
    uint32_t const renderer = 0x1F01;  // GL_RENDERER
    std::memcpy(r, &getString, 4);
    std::memcpy(r + 4, &renderer, 4);
    worker.FlushAndWait();
    char const* text = GLLoad<char const*>(r + 8);
    ASSERT_NE(nullptr, text);
    EXPECT_NE(std::string::npos, std::string(text).find("llvmpipe")) << text;
    // The worker is idle after the wait above, so the flag can be set without a lock.
    gMakeCurrent.release = true;
    r = worker.Reserve(4);
    std::memcpy(r, &index, 4);
    worker.FlushAndWait();
    worker.Shutdown();
}

}  // namespace
