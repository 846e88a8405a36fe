/*
 * Tests the query, fence and name commands at three levels. The first tests build blocks by hand
 * with GLRecord and check sizes, printed lines and text parsing. The middle ones put recording
 * functions in place of GL, then replay, queue or wait, and compare the logged calls, the name
 * tables and the cursor. The last run the commands on Mesa through the queue. The logs and name
 * tables are globals, so a test empties those it is about to compare.
 */
#include "GameStub/GLCommands/GLQueryCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>

#include "GameStub/GLCommands/GLTestBench.h"

namespace {

// Sizes follow from 4-byte values and 8-byte pointer slots. glGetIntegerv queues 4 + 8 = 12 bytes;
// its recorded form adds room for four ints, giving 28. glGetDoublev adds sixteen doubles, 12 +
// 128 = 140. A result takes its own slot, so glIsEnabled is 4 + 1 = 5.
TEST(GLQueryCommands, BlockSizesAndModes) {
    GLCommandRegistry& r = GLCommandRegistry::Global();
    struct Case {
        char const* name;
        uint32_t queued;
        uint32_t recorded;
        bool synchronous;
    } const cases[] = {
        {"glGetIntegerv", 12, 28, true},
        {"glGetFloatv", 12, 76, true},
        {"glGetDoublev", 12, 140, true},
        {"glGetBooleanv", 12, 16, true},
        {"glGetBooleanIndexedvEXT", 16, 20, true},
        {"glGetClipPlane", 12, 44, true},
        {"glGetLightfv", 16, 32, true},
        {"glGetMaterialfv", 16, 32, true},
        {"glGetString", 12, 12, true},
        {"glGetError", 4, 4, true},
        {"glIsEnabled", 5, 5, true},
        {"glBeginQueryARB", 8, 8, false},
        {"glEndQueryARB", 4, 4, false},
        {"glGetQueryivARB", 16, 20, true},
        {"glGetQueryObjectuivARB", 16, 20, true},
        {"glSetFenceAPPLE", 4, 4, false},
        {"glTestFenceAPPLE", 5, 5, true},
        {"glFinishFenceAPPLE", 4, 4, false},
        {"glTestObjectAPPLE", 9, 9, true},
        {"glFlush", 0, 0, true},
        {"glFinish", 0, 0, true},
        {"glFlushRenderAPPLE", 0, 0, false},
        {"glGenQueriesARB", 16, 16, true},
        {"glGenFencesAPPLE", 16, 16, true},
        {"glDeleteTextures", 16, 16, false},
        {"glDeleteVertexArraysAPPLE", 16, 16, false},
    };
    for (Case const& k : cases) {
        GLBaseCommand* command = r.ByName(k.name);
        ASSERT_NE(nullptr, command) << k.name;
        EXPECT_EQ(nullptr, dynamic_cast<GLPlaceholderCommand*>(command)) << k.name;
        // A name list of one: the count, the pointer slot and a byte length of 4.
        GLRecord block;
        // 140 zeros cover the largest recorded size in the table, whichever command reads the
        // block.
        block.Put(1).Put<void*>(nullptr).Put(4u).Zeros(140);
        // A list's size depends on its byte length, so the 16 in the table is the fixed part and
        // the one 4-byte name is added here.
        bool const list = std::strstr(k.name, "Gen") || std::strstr(k.name, "Delete");
        EXPECT_EQ(k.queued + (list ? 4 : 0), command->QueuedSize(block.bytes.data())) << k.name;
        EXPECT_EQ(k.recorded + (list ? 4 : 0), command->RecordedSize(block.bytes.data())) << k.name;
        EXPECT_EQ(k.synchronous, command->synchronous) << k.name;
        EXPECT_FALSE(command->blankLineAfter) << k.name;
    }
}

TEST(GLQueryCommands, TraceLines) {
    GLCommandRegistry& r = GLCommandRegistry::Global();
    unsigned int const fence = 5;
    GLRecord del;
    del.Array(&fence, 4, true);
    // The count goes in front of the array: 4 + 8 + 4 + 4 = 20 bytes, the size checked below.
    GLRecord deletion = GLRecord().Put(1).Bytes(del.bytes.data(), del.size());
    uint32_t size = 0;
    EXPECT_EQ("glDeleteFencesAPPLE(1, {...})\n",
              GLPrintQueued(*r.ByName("glDeleteFencesAPPLE"), deletion.bytes.data(), &size));
    EXPECT_EQ(20u, size);
    // Name lists print as {...} whatever they hold, even with no names and a null pointer.
    GLRecord noNames = GLRecord().Put(0).Put<void*>(nullptr).Put(0u);
    EXPECT_EQ("glDeleteTextures(0, {...})\n",
              GLPrintQueued(*r.ByName("glDeleteTextures"), noNames.bytes.data()));

    GLRecord error = GLRecord().Put(0u);
    EXPECT_EQ("glGetError()=>0\n", GLPrintQueued(*r.ByName("glGetError"), error.bytes.data()));
    int values[4] = {24, -1, 7, 0};
    GLRecord integer = GLRecord().Put(0x0D56u).Put<void*>(values);
    EXPECT_EQ("glGetIntegerv(3414, {24, -1, 7, 0})\n",
              GLPrintQueued(*r.ByName("glGetIntegerv"), integer.bytes.data()));
    GLRecord recordedDouble = GLRecord().Put(2978u).Put<void*>(nullptr).Zeros(128);
    GLPrintRecorded(*r.ByName("glGetDoublev"), recordedDouble.bytes.data(), &size);
    EXPECT_EQ(140u, size);
    // An unsigned char prints as a character, so the digit is put in as '1', not 1.
    GLRecord enabled = GLRecord().Put(2929u).Put<unsigned char>('1');
    EXPECT_EQ("glIsEnabled(2929)=>1\n", GLPrintQueued(*r.ByName("glIsEnabled"), enabled.bytes.data()));
    GLRecord test = GLRecord().Put(0x8A0Bu).Put(3u).Put<unsigned char>('1');
    EXPECT_EQ("glTestObjectAPPLE(35339, 3)=>1\n",
              GLPrintQueued(*r.ByName("glTestObjectAPPLE"), test.bytes.data()));
    EXPECT_EQ("glFlush()\n", GLPrintQueued(*r.ByName("glFlush"), nullptr));
    unsigned int result = 42;
    GLRecord object = GLRecord().Put(3u).Put(0x8866u).Put<void*>(&result);
    EXPECT_EQ("glGetQueryObjectuivARB(3, 34918, {42})\n",
              GLPrintQueued(*r.ByName("glGetQueryObjectuivARB"), object.bytes.data()));
    // The printed block's name, whatever the object last finished.
    auto* finish = dynamic_cast<glFinishFenceAPPLECmdType*>(r.ByName("glFinishFenceAPPLE"));
    ASSERT_NE(nullptr, finish);
    finish->fence = 99;
    GLRecord finishBlock = GLRecord().Put(4u);
    EXPECT_EQ("glFinishFenceAPPLE(4)\n", GLPrintQueued(*finish, finishBlock.bytes.data()));
}

// Commands whose arguments are plain values parse, even with a printed result after them; those
// with an array, or with the string pointer that glGetString returns, are refused. An empty text
// is enough for glFinish, which takes nothing.
TEST(GLQueryCommands, ParseText) {
    GLExpectParses(GLCommandRegistry::Global(), {
                                                    {"glIsEnabled", "(2929)=>1", true},
                                                    {"glGetIntegerv", "(3414, {24, 0, 0, 0})", false},
                                                    {"glGetString", "(7937)=>llvmpipe", false},
                                                    {"glGetError", "()=>0", true},
                                                    {"glDeleteBuffers", "(1, {...})", false},
                                                    {"glGenQueriesARB", "(2, {1, 2})", false},
                                                    {"glFinish", "", true},
                                                    {"glBeginQueryARB", "(35092, 3)", true},
                                                    {"glTestFenceAPPLE", "(3)=>1", true},
                                                    {"glTestObjectAPPLE", "(35339, 3)=>1", true},
                                                    {"glGetQueryivARB", "(35092, 34917, {0})", false},
                                                });
}

// Names that RecordGenerate gives out, in order; a test must put in at least as many as the call
// asks for.
std::vector<unsigned int> gHandOut;
void RecordGenerate(void*, int n, unsigned int* names) {
    GLCalls().push_back("gen " + std::to_string(n));
    for (int i = 0; i < n; ++i) names[i] = gHandOut[static_cast<size_t>(i)];
}
void RecordDelete(void*, int n, unsigned int const* names) {
    std::string line = "delete " + std::to_string(n);
    if (!names) line += " null";
    for (int i = 0; names && i < n; ++i) line += " " + std::to_string(names[i]);
    GLCalls().push_back(line);
}
// One write is enough to show whose memory the call was given.
void RecordGetIntegerv(void*, unsigned int pname, int* values) {
    GLCalls().push_back("integer " + std::to_string(pname));
    values[0] = 24;
}

// Lays out a count, then the array with its byte length: three names give 4 + 8 + 4 + 12 = 28
// bytes.
GLRecord NameList(std::initializer_list<unsigned int> names) {
    std::vector<unsigned int> v(names);
    GLRecord r;
    r.Put(static_cast<int>(v.size()));
    return r.Array(v.data(), static_cast<uint32_t>(4 * v.size()), true);
}

TEST(GLQueryCommands, ReplayedGenerationAndDeletionKeepTheNamePairs) {
    GLRecordingContext context;
    context.Set("glGenFencesAPPLE", &RecordGenerate);
    context.Set("glDeleteFencesAPPLE", &RecordDelete);
    GLTestBench bench;
    bench.MakeCurrent(&context);
    GLCalls().clear();
    std::map<uint32_t, uint32_t>& table = GLReplayNameTable(eGLOFence);
    table.clear();

    GLBaseCommand& gen = bench["glGenFencesAPPLE"];
    GLRecord generated = NameList({1, 2, 3});
    gHandOut = {7, 8, 9};
    uint8_t* cursor = generated.bytes.data();
    gen.Replay(cursor);
    EXPECT_EQ(generated.size(), cursor - generated.bytes.data());
    EXPECT_EQ((std::map<uint32_t, uint32_t>{{1, 7}, {2, 8}, {3, 9}}), table);
    // A second replay of the same generation gets other names, which must replace the first pairs.
    gHandOut = {17, 18, 19};
    GLRecord again = NameList({1, 2, 3});
    cursor = again.bytes.data();
    gen.Replay(cursor);
    EXPECT_EQ((std::map<uint32_t, uint32_t>{{1, 17}, {2, 18}, {3, 19}}), table);

    GLBaseCommand& del = bench["glDeleteFencesAPPLE"];
    // 40 was never generated: GL is still called, and the three pairs stay.
    GLRecord unpaired = NameList({40});
    cursor = unpaired.bytes.data();
    del.Replay(cursor);
    EXPECT_EQ(3u, table.size());
    // 2 was paired, so its entry goes while 1 and 3 stay.
    GLRecord paired = NameList({2});
    cursor = paired.bytes.data();
    del.Replay(cursor);
    EXPECT_EQ((std::map<uint32_t, uint32_t>{{1, 17}, {3, 19}}), table);
    // Queued with a null array: GL is handed null.
    bench.Issue("glDeleteFencesAPPLE", GLRecord().Put(2).Put<void*>(nullptr).Put(0u));
    bench.Finish();
    std::vector<std::string> const expected = {"gen 3", "gen 3", "delete 1 40", "delete 1 2",
                                               "delete 2 null"};
    EXPECT_EQ(expected, GLCalls());
    // Each object type has its own table; fence pairs must not show up among the queries.
    EXPECT_TRUE(GLReplayNameTable(eGLOQuery).empty());
    table.clear();
}

TEST(GLQueryCommands, ReplayOfAGetterRefusesAParameterWiderThanItsSpace) {
    GLRecordingContext context;
    context.Set("glGetIntegerv", &RecordGetIntegerv);
    GLTestBench bench;
    bench.MakeCurrent(&context);
    GLCalls().clear();
    GLBaseCommand& get = bench["glGetIntegerv"];
    // Two records of 28 bytes, back to back: parameter, pointer slot and room for four ints.
    GLRecord stream;
    stream.Put(0x0BA6u).Put<void*>(nullptr).Zeros(16);  // a 16-value matrix
    stream.Put(0x0D56u).Put<void*>(nullptr).Zeros(16);
    uint8_t* cursor = stream.bytes.data();
    get.Replay(cursor);
    // Refused, since 16 values do not fit in four, yet the cursor has moved on to the second
    // record.
    EXPECT_EQ(28, cursor - stream.bytes.data());
    get.Replay(cursor);
    EXPECT_EQ(56, cursor - stream.bytes.data());
    EXPECT_EQ(std::vector<std::string>{"integer 3414"}, GLCalls());
    // 28 skips the first record and 12 the second one's parameter and pointer.
    EXPECT_EQ(24, GLLoad<int>(stream.bytes.data() + 28 + 12)) << "into the stream's own space";
}

unsigned char RecordTestObject(void*, unsigned int, unsigned int) {
    GLCalls().push_back("test object");
    return 1;
}
void RecordFlushRender(void*) {
    GLCalls().push_back("flush render");
}

// Nothing pads a block: two 4-byte arguments and a 1-byte result make 9, so code that reads the
// next record can't count on its alignment.
TEST(GLQueryCommands, ATestObjectBlockLeavesTheNextRecordAtAnOddOffset) {
    GLRecordingContext context;
    context.Set("glTestObjectAPPLE", &RecordTestObject);
    context.Set("glFlushRenderAPPLE", &RecordFlushRender);
    GLTestBench bench;
    bench.MakeCurrent(&context);
    GLCalls().clear();
    uint8_t* test = bench.Issue("glTestObjectAPPLE", GLRecord().Put(0u).Put(0u).Put<unsigned char>(0));
    uint8_t* flush = bench.Issue("glFlushRenderAPPLE", {});
    uint8_t* next = bench.Issue("glFlushRenderAPPLE", {});
    // Issue returns the address of a block, which follows a 4-byte command index; taking off 4
    // gives the start of that record.
    EXPECT_EQ(9, flush - 4 - test);
    EXPECT_EQ(4, next - flush) << "a drain is its command index alone";
    // The chunk's one synchronous record is waited for; the drains after it run by idle.
    bench.worker.FlushAndWait();
    bench.worker.WaitUntilIdle();
    EXPECT_EQ((std::vector<std::string>{"test object", "flush render", "flush render"}), GLCalls());
}

// Guards gFinished while waits are running; once the threads are joined the test reads it without
// the lock.
std::mutex gFinishedLock;
std::vector<unsigned int> gFinished;
void RecordFinishFence(void*, unsigned int name) {
    std::lock_guard<std::mutex> hold(gFinishedLock);
    gFinished.push_back(name);
}

// Four threads wait for 50 fences each, numbered 1000 to 1049, 2000 to 2049 and so on, so that all
// 200 names differ. If one thread's name replaced another's, it would appear twice and the lost
// one not at all.
TEST(GLQueryCommands, FenceWaitsFromSeveralThreadsEachFinishTheirOwnFence) {
    GLRecordingContext context;
    context.Set("glFinishFenceAPPLE", &RecordFinishFence);
    GLTestBench bench;
    bench.MakeCurrent(&context);
    auto& finish = bench.As<glFinishFenceAPPLECmdType>("glFinishFenceAPPLE");
    gFinished.clear();
    std::vector<std::thread> waiters;
    for (unsigned int t = 0; t < 4; ++t)
        waiters.emplace_back([&, t] {
            for (unsigned int i = 0; i < 50; ++i) finish.Wait(bench.worker, 1000 * (t + 1) + i);
        });
    for (std::thread& w : waiters) w.join();
    // Threads interleave in no fixed order; sorting makes the list comparable with the ascending
    // one built below.
    std::sort(gFinished.begin(), gFinished.end());
    std::vector<unsigned int> expected;
    for (unsigned int t = 0; t < 4; ++t)
        for (unsigned int i = 0; i < 50; ++i) expected.push_back(1000 * (t + 1) + i);
    EXPECT_EQ(expected, gFinished) << "every fence finished once, none overwritten by another thread";
}

// On Mesa through the queue.
struct GLQueryOnMesa : GLMesaTest {};

TEST_F(GLQueryOnMesa, StringsErrorAndIntegers) {
    uint8_t* block = bench.Call("glGetString", GLRecord().Put(7937u).Put<void*>(nullptr));
    char const* renderer = GLLoad<char const*>(block + 4);
    ASSERT_NE(nullptr, renderer);
    EXPECT_NE(nullptr, std::strstr(renderer, "llvmpipe")) << renderer;
    EXPECT_EQ("glGetError()=>0\n",
              GLPrintQueued(bench["glGetError"], bench.Call("glGetError", GLRecord().Put(7u))));
    // Filled with -5 to show that GL writes just the first value and leaves the other three.
    int values[4] = {-5, -5, -5, -5};
    block = bench.Call("glGetIntegerv", GLRecord().Put(0x0D56u).Put<void*>(values));  // depth bits
    EXPECT_EQ("glGetIntegerv(3414, {" + std::to_string(values[0]) + ", -5, -5, -5})\n",
              GLPrintQueued(bench["glGetIntegerv"], block));
    // The result byte starts as 9, so the 0 found there must have been written by the call.
    uint8_t* enabled =
        bench.Call("glIsEnabled", GLRecord().Put(0x0B71u).Put<unsigned char>(9));  // depth test
    EXPECT_EQ(0, enabled[4]);
}

TEST_F(GLQueryOnMesa, FencesPassAndAreFinished) {
    unsigned int name = 0;
    GLRecord gen = GLRecord().Put(1).Array(&name, 4, true);
    uint8_t* block = bench.Call("glGenFencesAPPLE", gen);
    // The new name is read from the array inside the block, not from the local variable: count 4,
    // pointer 8 and length 4 put it at offset 16.
    name = GLLoad<unsigned int>(block + 16);
    ASSERT_NE(0u, name);
    // A name never set has passed.
    block = bench.Call("glTestFenceAPPLE", GLRecord().Put(name).Put<unsigned char>(7));
    EXPECT_EQ(1, block[4]);
    bench.Issue("glClearColor", GLRecord().Put(0.0f).Put(0.0f).Put(1.0f).Put(1.0f));
    bench.Issue("glSetFenceAPPLE", GLRecord().Put(name));
    // Sends off the queued set before the wait, which is handed to the worker directly rather than
    // queued.
    bench.worker.Flush();
    bench.As<glFinishFenceAPPLECmdType>("glFinishFenceAPPLE").Wait(bench.worker, name);
    block = bench.Call("glTestObjectAPPLE", GLRecord().Put(0x8A0Bu).Put(name).Put<unsigned char>(7));
    EXPECT_EQ(1, block[8]);
    bench.Issue("glDeleteFencesAPPLE", GLRecord().Put(1).Array(&name, 4, true));
    bench.Call("glFlush", {});
    // GL keeps an error until it is read, so one check at the end covers the whole sequence.
    block = bench.Call("glGetError", GLRecord().Put(7u));
    EXPECT_EQ(0u, GLLoad<unsigned int>(block));
}

}  // namespace
