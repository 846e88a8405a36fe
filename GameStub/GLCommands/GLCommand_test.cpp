/*
 * Checks command templates by packing records by hand and running them through a GLWorker, with
 * small fake functions in place of GL. A record is a 4-byte command index followed by the block;
 * the worker runs the command, which calls the fake through its cell, and most fakes log what they
 * received in `gCalls`. That log and the command objects are globals shared by the tests, so the
 * fixture clears the log before it starts a worker. A test reads results only after FlushAndWait,
 * CallSync or Shutdown. Sizing, printing, parsing and replay are called directly on the test's own
 * thread.
 */
#include "GameStub/GLCommands/GLCommand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "GameStub/GLCommands/GLTestBench.h"

namespace {

// A function-local static is built on first use, so the registry exists by the time the global
// commands below register themselves from their constructors.
GLCommandRegistry& TestRegistry() {
    static GLCommandRegistry registry;
    return registry;
}

// Empty tags that are only used as template arguments. They keep commands with the same signature
// distinct types.
struct glcViewport {};
struct glcGetIntegerv {};
struct glcIsEnabled {};
struct glcGetError {};
struct glcLoadIdentity {};
struct glcTexSubImage2D {};
struct glcUniform2fv {};
struct glcColorMask {};
struct glcString {};

using ViewportCmd = GLCommand4<glcViewport, int, int, int, int, void, GLCommandModeAsynchronous>;
using GetIntegervCmd =
    GLCommand2<glcGetIntegerv, unsigned int, GLFixedArray<int, 4u, false>, void, GLCommandModeSynchronous>;
using IsEnabledCmd = GLCommand1<glcIsEnabled, unsigned int, unsigned char, GLCommandModeSynchronous>;
using GetErrorCmd = GLCommand0<glcGetError, unsigned int, GLCommandModeSynchronous>;
using LoadIdentityCmd = GLCommand0<glcLoadIdentity, void, GLCommandModeAsynchronous>;
using TexSubImageCmd =
    GLCommand9<glcTexSubImage2D, unsigned int, int, int, int, int, int, unsigned int, unsigned int,
               GLVariableArray<void const, false>, void, GLCommandModeAsynchronous>;
using Uniform2fvCmd =
    GLCommand3<glcUniform2fv, int, int, GLVariableArray<float const, true>, void, GLCommandModeAsynchronous>;
using ColorMaskCmd = GLCommand2<glcColorMask, unsigned char, int, void, GLCommandModeAsynchronous>;
using StringCmd = GLCommand2<glcString, char const*, int, void, GLCommandModeAsynchronous>;

// Stands in for the make-current command: sets the renderer handle on the worker.
class SetHandleCmd : public GLBaseCommand {
public:
    explicit SetHandleCmd(GLCommandRegistry& r) : GLBaseCommand(r, "setHandle", false, false) {}
    uint32_t PrintQueued(uint8_t*) override { return 0; }
    uint32_t PrintRecorded(uint8_t*) override { return 0; }
    uint32_t QueuedSize(uint8_t const*) override { return 0; }
    uint32_t RecordedSize(uint8_t const*) override { return 0; }
    bool ParseText(char*&) override { return true; }
    // Runs on the worker thread, so the handle is set where later commands will look it up. The
    // test fills in `handle` before it queues the record.
    void Execute() override { GLSetCurrentRenderer(handle); }
    void* handle = nullptr;
};
// Registration gives a command the `index` that the tests write as the first four bytes of its
// record.
SetHandleCmd gSetHandle(TestRegistry());
ViewportCmd gViewport(TestRegistry(), "glViewport");
GetIntegervCmd gGetIntegerv(TestRegistry(), "glGetIntegerv");
IsEnabledCmd gIsEnabled(TestRegistry(), "glIsEnabled");
GetErrorCmd gGetError(TestRegistry(), "glGetError");
LoadIdentityCmd gLoadIdentity(TestRegistry(), "glLoadIdentity");
TexSubImageCmd gTexSubImage(TestRegistry(), "glTexSubImage2D");
Uniform2fvCmd gUniform2fv(TestRegistry(), "glUniform2fv");
ColorMaskCmd gColorMask(TestRegistry(), "glColorMask");
StringCmd gString(TestRegistry(), "glString");

// What the cells saw, written on the worker, read after a synchronous hand-over or Shutdown.
std::vector<std::string> gCalls;
// Written only by the Viewport fake, so it says nothing about the handle other commands received.
void* gHandleSeen = nullptr;

void Viewport(void* h, int x, int y, int w, int hh) {
    gHandleSeen = h;
    gCalls.push_back("viewport " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) +
                     " " + std::to_string(hh));
}
// Writes 16 bytes through `out` whatever the name is, so the target must have room for four ints:
// the caller's array when queued, the block's own space when replayed.
void GetIntegerv(void*, unsigned int pname, int* out) {
    gCalls.push_back("getintegerv " + std::to_string(pname));
    int const v[4] = {0, 0, 1024, 768};
    std::memcpy(out, v, sizeof v);
}
unsigned char IsEnabled(void*, unsigned int cap) {
    // 0x0B71 is 2929 in decimal, the form in which the trace line shows it.
    return cap == 0x0B71 ? 1 : 0;
}
unsigned int GetError(void*) {
    return 0;
}
void LoadIdentity(void*) {
    gCalls.push_back("loadidentity");
}
void Uniform2fv(void*, int loc, int count, float const* v) {
    // Logs only whether the pointer is null and never reads through it, so a test can pass an
    // address that holds no floats.
    gCalls.push_back("uniform " + std::to_string(loc) + " " + std::to_string(count) +
                     (v ? " data" : " null"));
}
void ColorMask(void*, unsigned char a, int b) {
    // std::to_string promotes the unsigned char to int, so 1 is logged as the digit and not as a
    // control character.
    gCalls.push_back("colormask " + std::to_string(a) + " " + std::to_string(b));
}

// Commands keep the address of a cell, not its value, so the cells are globals that live as long
// as the commands do. glTexSubImage2D and glString get none, which is why they are only sized and
// printed below, never run.
void* gViewportCell = reinterpret_cast<void*>(&Viewport);
void* gGetIntegervCell = reinterpret_cast<void*>(&GetIntegerv);
void* gIsEnabledCell = reinterpret_cast<void*>(&IsEnabled);
void* gGetErrorCell = reinterpret_cast<void*>(&GetError);
void* gLoadIdentityCell = reinterpret_cast<void*>(&LoadIdentity);
void* gUniform2fvCell = reinterpret_cast<void*>(&Uniform2fv);
void* gColorMaskCell = reinterpret_cast<void*>(&ColorMask);

// Binds the cells during static initialization. `gBind` has to stay below the commands: if it ran
// earlier, their constructors would afterwards reset `implementation` to null.
struct BindCells {
    BindCells() {
        gViewport.implementation = &gViewportCell;
        gGetIntegerv.implementation = &gGetIntegervCell;
        gIsEnabled.implementation = &gIsEnabledCell;
        gGetError.implementation = &gGetErrorCell;
        gLoadIdentity.implementation = &gLoadIdentityCell;
        gUniform2fv.implementation = &gUniform2fvCell;
        gColorMask.implementation = &gColorMaskCell;
    }
} gBind;

// Appends the raw bytes of `v` without padding. The type decides the width, hence the explicit
// `Put<uint32_t>` for an index. memcpy is needed because `p` may be unaligned.
template <class T>
void Put(uint8_t*& p, T v) {
    std::memcpy(p, &v, sizeof v);
    p += sizeof v;
}

class GLCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared before the worker starts, while no other thread can be appending to the log.
        gCalls.clear();
        worker.Start();
    }
    GLWorker worker{TestRegistry()};
};

TEST_F(GLCommandTest, ViewportRecordRunsPrintsAndReplays) {
    int renderer = 0;
    gSetHandle.handle = &renderer;
    // The handle command has an empty block, so its record is the index alone. It is queued first
    // so that the handle is in place when the viewport runs.
    uint8_t* h = worker.Reserve(4);
    Put<uint32_t>(h, static_cast<uint32_t>(gSetHandle.index));
    uint8_t* r = worker.Reserve(20);
    uint8_t* p = r;
    Put<uint32_t>(p, static_cast<uint32_t>(gViewport.index));
    for (int v : {0, 0, 1024, 768}) Put(p, v);
    EXPECT_EQ(24u, worker.WriteChunk()->used) << "a 4-byte record, then the 20-byte viewport";
    // The command's methods take the block, which starts after the 4-byte index, hence `r + 4`.
    // Four ints make 16 bytes in both the queued and the recorded form.
    EXPECT_EQ(16u, gViewport.QueuedSize(r + 4));
    EXPECT_EQ(16u, gViewport.RecordedSize(r + 4));
    uint32_t size = 0;
    EXPECT_EQ("glViewport(0, 0, 1024, 768)\n", GLPrintQueued(gViewport, r + 4, &size));
    EXPECT_EQ(16u, size);
    std::ostringstream recorded;
    GLSetTraceStream(&recorded);
    EXPECT_EQ(16u, gViewport.PrintRecorded(r + 4));
    // The stream is a local object, so it is taken out again before it goes out of scope.
    GLSetTraceStream(nullptr);
    EXPECT_EQ("glViewport(0, 0, 1024, 768)\n", recorded.str());
    // The log may be read only after this, because the queued records run on the worker's thread.
    worker.Shutdown();
    ASSERT_EQ(1u, gCalls.size());
    EXPECT_EQ("viewport 0 0 1024 768", gCalls[0]);
    EXPECT_EQ(&renderer, gHandleSeen) << "the cell gets the current renderer handle first";

    // Replay needs only the block, not the index, and calls the cell straight from this thread,
    // which adds a second entry to the log.
    uint8_t copy[16];
    std::memcpy(copy, r + 4, 16);
    uint8_t* cursor = copy;
    gViewport.Replay(cursor);
    EXPECT_EQ(copy + 16, cursor);
    EXPECT_EQ("viewport 0 0 1024 768", gCalls.back());
}

TEST_F(GLCommandTest, GetIntegervFillsTheCallersArrayAndReplaysIntoItsSpace) {
    int values[4] = {-1, -1, -1, -1};
    uint8_t* r = worker.Reserve(16);
    uint8_t* p = r;
    Put<uint32_t>(p, static_cast<uint32_t>(gGetIntegerv.index));
    Put<uint32_t>(p, 2978);
    // In the queue the array is just the caller's 8-byte pointer, so the block is 4 + 8 = 12 bytes
    // and the worker writes directly into `values`.
    Put<int*>(p, values);
    EXPECT_EQ(12u, gGetIntegerv.QueuedSize(r + 4));
    worker.FlushAndWait();
    EXPECT_EQ(1024, values[2]);
    EXPECT_EQ(768, values[3]);
    EXPECT_EQ("glGetIntegerv(2978, {0, 0, 1024, 768})\n", GLPrintQueued(gGetIntegerv, r + 4));

    // The recorded form is 4 bytes of name, 8 of pointer slot and 16 of space for the four ints,
    // 28 in all. Only the first 12 are copied, so the slot still points at `values` until Replay
    // redirects it to `recorded + 12`.
    uint8_t recorded[28] = {};
    std::memcpy(recorded, r + 4, 12);
    EXPECT_EQ(28u, gGetIntegerv.RecordedSize(recorded));
    uint8_t* cursor = recorded;
    gGetIntegerv.Replay(cursor);
    EXPECT_EQ(recorded + 28, cursor);
    int space[4];
    std::memcpy(space, recorded + 12, 16);
    EXPECT_EQ(1024, space[2]);
    EXPECT_EQ(recorded + 12, GLLoad<uint8_t*>(recorded + 4));
    char text[] = "(2978, {0, 0, 1024, 768})";
    char* c = text;
    EXPECT_FALSE(gGetIntegerv.ParseText(c)) << "an output array has no text form";
}

TEST_F(GLCommandTest, ResultSlotsAreFilledAndParsed) {
    uint8_t* r = worker.Reserve(9);
    uint8_t* p = r;
    Put<uint32_t>(p, static_cast<uint32_t>(gIsEnabled.index));
    Put<uint32_t>(p, 0x0B71);
    // A filler value in the result slot, so that reading 1 later proves the worker overwrote it.
    // The slot is at byte 8: 4 for the index, then 4 for the argument.
    Put<uint8_t>(p, 0xEE);
    EXPECT_EQ(5u, gIsEnabled.QueuedSize(r + 4));
    worker.FlushAndWait();
    EXPECT_EQ(1, r[8]);
    // The unsigned char result is printed as a raw character, so the expected text holds byte 1
    // and not the digit.
    EXPECT_EQ(std::string("glIsEnabled(2929)=>\x01\n"), GLPrintQueued(gIsEnabled, r + 4));

    char text[] = "()=>0";
    char* c = text;
    EXPECT_TRUE(gGetError.ParseText(c));
    // A null block is fine here, since there is no argument to measure and the 4 bytes come from
    // the result type alone.
    EXPECT_EQ(4u, gGetError.QueuedSize(nullptr));
    EXPECT_EQ(0u, worker.CallSync(gGetError));
}

TEST_F(GLCommandTest, CommandWithoutArgumentsLeavesTheQueueAlone) {
    EXPECT_EQ(0u, gLoadIdentity.QueuedSize(nullptr));
    EXPECT_EQ(0u, gLoadIdentity.RecordedSize(nullptr));
    EXPECT_EQ("glLoadIdentity()\n", GLPrintQueued(gLoadIdentity, nullptr));
    char text[] = "";
    char* c = text;
    EXPECT_TRUE(gLoadIdentity.ParseText(c));
    // Two records back to back: the empty one must not consume the viewport's block.
    uint8_t* r = worker.Reserve(4 + 20);
    uint8_t* p = r;
    // This record is only its index, so the viewport's index follows at byte 4.
    Put<uint32_t>(p, static_cast<uint32_t>(gLoadIdentity.index));
    Put<uint32_t>(p, static_cast<uint32_t>(gViewport.index));
    for (int v : {1, 2, 3, 4}) Put(p, v);
    worker.Shutdown();
    EXPECT_EQ((std::vector<std::string>{"loadidentity", "viewport 1 2 3 4"}), gCalls);
    uint8_t* cursor = r;
    gLoadIdentity.Replay(cursor);
    EXPECT_EQ(r, cursor);
}

TEST_F(GLCommandTest, VariableArraysTravelInlineOrByPointer) {
    uint8_t block[64] = {};
    uint8_t* p = block;
    // Eight 4-byte scalars, an 8-byte pointer and a 4-byte length make 32 + 8 + 4 = 44 bytes
    // queued. The recorded form adds the 100 data bytes, giving 144. Sizing reads the length but
    // not the data, so the 64-byte buffer is enough.
    for (int i = 0; i < 8; ++i) Put<uint32_t>(p, 1);
    Put<void const*>(p, nullptr);
    Put<uint32_t>(p, 100);
    EXPECT_EQ(44u, gTexSubImage.QueuedSize(block));
    EXPECT_EQ(144u, gTexSubImage.RecordedSize(block));

    // This array is inline in the queue as well, so both sizes are 4 + 4 + 8 + 4 + 8 = 28.
    uint8_t u[20 + 8] = {};
    p = u;
    Put<int>(p, 3);
    Put<int>(p, 1);
    Put<void*>(p, nullptr);
    Put<uint32_t>(p, 8);
    EXPECT_EQ(28u, gUniform2fv.QueuedSize(u));
    EXPECT_EQ(28u, gUniform2fv.RecordedSize(u));

    // Length 0 reaches the cell as null, whatever the slot held.
    uint8_t* r = worker.Reserve(24);
    p = r;
    Put<uint32_t>(p, static_cast<uint32_t>(gUniform2fv.index));
    Put<int>(p, 7);
    Put<int>(p, 0);
    // A non-null pointer on purpose: the cell can see null only if the fixup replaced it because
    // of the zero length.
    Put<void*>(p, r);
    Put<uint32_t>(p, 0);
    worker.Shutdown();
    EXPECT_EQ((std::vector<std::string>{"uniform 7 0 null"}), gCalls);
}

TEST_F(GLCommandTest, RecordAfterOneByteBlockReadsAtOddAddress) {
    // The first record takes 4 + 1 + 4 = 9 bytes, so the viewport's index starts at byte 9 and its
    // first argument at byte 13. The int -5 is also at an odd offset, byte 5.
    uint8_t* r = worker.Reserve(9 + 20);
    uint8_t* p = r;
    Put<uint32_t>(p, static_cast<uint32_t>(gColorMask.index));
    Put<uint8_t>(p, 1);
    Put<int>(p, -5);
    Put<uint32_t>(p, static_cast<uint32_t>(gViewport.index));
    for (int v : {9, 8, 7, 6}) Put(p, v);
    worker.Shutdown();
    EXPECT_EQ((std::vector<std::string>{"colormask 1 -5", "viewport 9 8 7 6"}), gCalls);
}

// No fixture is needed, because printing runs on the calling thread without a worker or a cell.
TEST(GLTrace, ThreadWithoutStreamPrintsNothingAndNullTextKeepsTheStream) {
    uint8_t block[20] = {};
    EXPECT_EQ(16u, gViewport.PrintQueued(block));  // no stream installed: nothing to see, no crash

    uint8_t s[8 + 4 + 1] = {};
    std::ostringstream out;
    GLSetTraceStream(&out);
    // The text argument takes 9 bytes, its 8-byte slot plus the terminator stored after it, and
    // the int takes 4, which gives 13.
    EXPECT_EQ(13u, gString.PrintRecorded(s));
    GLSetTraceStream(nullptr);
    // The slot was rewritten to the inline empty text; a null text must not fail the stream either.
    EXPECT_EQ("glString(, 0)\n", out.str());
    std::ostringstream direct;
    GLPrintText(direct, nullptr);
    direct << "after";
    EXPECT_TRUE(direct.good());
    EXPECT_EQ("after", direct.str());
}

}  // namespace
