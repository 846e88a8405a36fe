/*
 * Checks the object commands through the global registry (printed line, block size, text parsing),
 * through the worker's queue, and once against real GL on Mesa. The queue tests issue records on a
 * GLTestBench, call Finish so that the worker has run them, and then read the tables or state
 * structs. For fences and queries, fake GL entries log their calls to GLCalls, while gTests and
 * gAvailable decide what they answer. The tables, the log and the timestamp base are shared by the
 * whole process, so a test must clear or reset what it relies on.
 */
#include "GameStub/GLCommands/GLObjectCommands.h"

#include <gtest/gtest.h>

#include <string>

#include "GameStub/GLCommands/GLTestBench.h"

namespace {

TEST(GLObjectCommands, TraceLinesAndBlockSizes) {
    GLCommandRegistry& r = GLCommandRegistry::Global();
    // The last number in a row is the block size without padding. For glSetObjectName that is 4
    // for the type, 8 for the object and 8 + 9 + 1 for the text, 30 in all. Types outside the
    // enum, such as -1, still print as numbers, and 0x8D41 prints in decimal as 36161.
    GLTraceCase cases[] = {
        {"glSetObjectName", GLRecord().Put(9).Put<void*>(reinterpret_cast<void*>(3)).Text("GLL Fence"),
         "glSetObjectName(9, 0x3, GLL Fence)\n", 30},
        {"glSetObjectTarget", GLRecord().Put(7).Put(2u).Put(0x8D41u), "glSetObjectTarget(7, 2, 36161)\n", 12},
        {"glSetObjectSize", GLRecord().Put(6).Put<void*>(reinterpret_cast<void*>(0x10)).Put(64u),
         "glSetObjectSize(6, 0x10, 64)\n", 16},
        {"glDeleteObjectName", GLRecord().Put(-1).Put<void*>(nullptr), "glDeleteObjectName(-1, 0x0)\n", 12},
        {"glComment", GLRecord().Text(""), "glComment()\n", 9},
        {"glComment", GLRecord().Text("a), b, (c"), "glComment(a), b, (c)\n", 18},
        {"glStackCrawl", GLRecord().Put(5u).Put<void*>(reinterpret_cast<void*>(0x1234)).Put(0u),
         "glStackCrawl(5, {...})\n", 16},
        {"glBeginRecording", GLRecord().Put(-3), "glBeginRecording(-3)\n", 4},
        {"glEndRecording", GLRecord(), "glEndRecording()\n", 0},
        {"glFrameTimestamp", GLRecord().Put<unsigned long long>(12345), "glFrameTimestamp({12345})\n", 8},
        {"glSetFence", GLRecord().Put<void*>(nullptr), "glSetFence(0x0)\n", 8},
    };
    for (GLTraceCase& k : cases) {
        GLBaseCommand* command = nullptr;
        // Searches the full list rather than using ByName, which does not find some of these
        // commands, as the last check of this test shows for glBeginRecording.
        for (GLBaseCommand* c : r.commands)
            if (std::strcmp(c->name, k.name) == 0) command = c;
        ASSERT_NE(nullptr, command) << k.name;
        // The registry must hold the real command here, not a placeholder under the same name.
        EXPECT_EQ(nullptr, dynamic_cast<GLPlaceholderCommand*>(command)) << k.name;
        EXPECT_FALSE(command->synchronous) << k.name;
        GLExpectTrace(*command, k);
    }
    // A stack crawl without addresses hands null; with two, their eight-byte addresses follow.
    GLRecord none = GLRecord().Put(5u).Put<void*>(reinterpret_cast<void*>(0x1234)).Put(0u);
    GLPrintQueued(*r.ByName("glStackCrawl"), none.bytes.data());
    // Offset 4 is the pointer slot behind the 4-byte first argument. It was filled with 0x1234,
    // and with length 0 the fix-up replaces that by null.
    EXPECT_EQ(nullptr, GLLoad<void*>(none.bytes.data() + 4));
    void const* addresses[2] = {&none, &r};
    GLRecord two = GLRecord().Put(0u).Array(addresses, sizeof addresses, true);
    // 4 for the number, 12 for pointer and length, and 2 * 8 for the addresses make 32.
    EXPECT_EQ(32u, r.ByName("glStackCrawl")->QueuedSize(two.bytes.data()));
    EXPECT_EQ(nullptr, r.ByName("glBeginRecording")) << "unlisted";
}

TEST(GLObjectCommands, ParseText) {
    GLCommandRegistry& r = GLCommandRegistry::Global();
    // The cases cover a type given by name or number, joined flags, and text with or without
    // quotes. A fixed array needs both braces, and a variable array such as {...} cannot be parsed
    // at all.
    struct Case {
        char const* name;
        char const* text;
        bool parses;
        long moved;  // where the cursor ends, or -1 when it does not matter
    } const cases[] = {
        {"glSetObjectTarget", "(eGLOBuffer, 3, 34962)", true, -1},
        {"glSetObjectTarget", "(4, 3, 1|2)", true, -1},
        {"glSetObjectName", "(9, 0x3, \"GLL Fence\")", true, -1},
        {"glFrameTimestamp", "(12)", false, -1},
        {"glFrameTimestamp", "({12)", false, -1},
        {"glFrameTimestamp", "({12}) rest", true, 5},
        {"glStackCrawl", "(5, {...})", false, -1},
        {"glComment", "(a, b)", true, -1},
        {"glDeleteObjectName", "(eGLOTexture, 0x5)", true, -1},
    };
    for (Case const& k : cases) {
        // The parser takes a cursor to mutable characters, so each case works on its own copy of
        // the literal.
        std::string text = k.text;
        char* cursor = text.data();
        EXPECT_EQ(k.parses, r.ByName(k.name)->ParseText(cursor)) << k.name << k.text;
        // In "({12}) rest" the cursor must stop at index 5, on the closing parenthesis, with the
        // text after it unread.
        if (k.moved >= 0) {
            EXPECT_EQ(k.moved, cursor - text.data()) << k.name << k.text;
        }
    }
    for (GLBaseCommand* c : r.commands) {
        if (std::strcmp(c->name, "glEndRecording") != 0) continue;
        // A command without arguments reads nothing: it succeeds and leaves the cursor on the
        // opening parenthesis, even though a number follows.
        char text[] = "(1)";
        char* cursor = text;
        EXPECT_TRUE(c->ParseText(cursor));
        EXPECT_EQ(text, cursor);
        EXPECT_FALSE(c->replayable);
    }
    int type = 0;
    char text[] = "eGLOBuffer";
    char* cursor = text;
    // The object type's kind parses through ParseValue for int, so that function has to know the
    // enumerator names as well as digits.
    ASSERT_TRUE(ParseValue(cursor, type));
    EXPECT_EQ(4, type);
}

// Metadata through the queue; its commands need no GL.
struct Metadata : testing::Test {
    // The derived fixture calls this after filling its GL entries, so the context is complete when
    // it becomes current.
    void SetUp() override { bench.MakeCurrent(&context); }
    void Issue(char const* name, GLRecord const& record) { bench.Issue(name, record); }
    // Declared before the bench and so destroyed after it: the bench never outlives the context it
    // was given.
    GLRecordingContext context;
    GLTestBench bench;
};

// Gives the value the type void*, so that Put writes an 8-byte slot. A plain integer would write 4
// bytes and shift every argument behind it.
void* Object(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

TEST_F(Metadata, NamesTargetsSizesAndTheirDeletion) {
    GLObjectMetadata& tables = GLMetadataTables();
    Issue("glSetObjectName", GLRecord().Put(eGLOTexture).Put(Object(5)).Text("first"));
    // Naming the same texture again must replace the first name, while buffer 5 below keeps its
    // own entry because names are split by type.
    Issue("glSetObjectName", GLRecord().Put(eGLOTexture).Put(Object(5)).Text("second"));
    Issue("glSetObjectName", GLRecord().Put(eGLOBuffer).Put(Object(5)).Text("buffer"));
    Issue("glSetObjectSize", GLRecord().Put(eGLOTexture).Put(Object(5)).Put(256u));
    Issue("glSetObjectSize", GLRecord().Put(eGLOClientStorageBuffer).Put(Object(6)).Put(512u));
    Issue("glSetObjectTarget", GLRecord().Put(eGLORenderbuffer).Put(7u).Put(0x8D41u));
    Issue("glSetObjectTarget", GLRecord().Put(eGLOTexture).Put(5u).Put(0x0DE1u));
    Issue("glSetObjectFormat", GLRecord().Put(eGLOTexture).Put(5u).Put(0x8058u));
    // A type past the thirteen tables changes nothing.
    Issue("glSetObjectName", GLRecord().Put(13).Put(Object(8)).Text("past"));
    // Together with 13 above and 99 below, -1 covers both ends of the type check.
    Issue("glSetObjectTarget", GLRecord().Put(-1).Put(8u).Put(1u));
    Issue("glDeleteObjectName", GLRecord().Put(99).Put(Object(5)));
    // The worker writes the tables, so they are read here only after Finish.
    bench.Finish();
    EXPECT_EQ("second", tables.names[eGLOTexture][5]);
    EXPECT_EQ("buffer", tables.names[eGLOBuffer][5]);
    // Every table is searched for object 8, since a type that slipped through could have written
    // to any of them.
    for (auto const& names : tables.names) EXPECT_EQ(0u, names.count(8));
    for (auto const& targets : tables.targets) EXPECT_EQ(0u, targets.count(8));

    Issue("glDeleteObjectName", GLRecord().Put(eGLOTexture).Put(Object(5)));
    Issue("glDeleteObjectName", GLRecord().Put(eGLOClientStorageBuffer).Put(Object(6)));
    Issue("glDeleteObjectName", GLRecord().Put(eGLORenderbuffer).Put(Object(7)));
    // Framebuffer 40 was never named, so this deletion has nothing to erase and must pass quietly.
    Issue("glDeleteObjectName", GLRecord().Put(eGLOFramebuffer).Put(Object(40)));
    bench.Finish();
    EXPECT_EQ(0u, tables.names[eGLOTexture].count(5));
    // Deleting texture 5 must not touch the buffer of the same value.
    EXPECT_EQ("buffer", tables.names[eGLOBuffer][5]);
    EXPECT_EQ(256u, tables.sizes[5]) << "a texture's size stays";
    EXPECT_EQ(0u, tables.sizes.count(6)) << "a client-storage buffer's goes";
    // Deletion clears targets for buffers, programs and textures, so the renderbuffer's is still
    // there.
    EXPECT_EQ(0x8D41u, tables.targets[eGLORenderbuffer][7]);
    EXPECT_EQ(0u, tables.targets[eGLOTexture].count(5));
    EXPECT_EQ(0u, tables.formats.count(5));
}

TEST_F(Metadata, TheFirstTimestampIsZeroAndLaterOnesTheTimeSince) {
    // An earlier test may already have run a timestamp in this process, which would make the first
    // one here greater than zero.
    GLResetFrameTimestampsForTesting();
    // Issue returns the address of the record's bytes, and the command writes its time there. The
    // 777 must be gone afterwards, which shows that the issued number is not used.
    uint8_t* first = bench.Issue("glFrameTimestamp", GLRecord().Put<unsigned long long>(777));
    bench.Finish();
    // Read before the next record: once handed over, a record's memory may be taken again.
    const unsigned long long firstTime = GLLoad<unsigned long long>(first);
    uint8_t* second = bench.Issue("glFrameTimestamp", GLRecord().Put<unsigned long long>(0));
    bench.Finish();
    EXPECT_EQ(0u, firstTime);
    // The clock counts nanoseconds: two hand-overs apart is at least one.
    EXPECT_GT(GLLoad<unsigned long long>(second), 0u);
}

// Fences and queries on recording cells.
std::vector<unsigned char> gTests;
// The answer QueryObject gives when asked whether a result is available: 0 keeps an ended query at
// state 3, 1 lets it reach 4.
unsigned int gAvailable = 0;
// Serves both fences and queries. It fills in one name, the fixed 21, which is enough because the
// commands ask for one at a time.
void GenNames(void*, int n, unsigned int* names) {
    GLCalls().push_back("gen " + std::to_string(n));
    names[0] = 21;
}
void SetFence(void*, unsigned int name) {
    GLCalls().push_back("set " + std::to_string(name));
}
unsigned char TestFence(void*, unsigned int name) {
    GLCalls().push_back("test " + std::to_string(name));
    // Answers are used up from the front, so a test must fill gTests with one for each expected
    // call; reading the front of an empty vector is undefined.
    unsigned char const passed = gTests.front();
    gTests.erase(gTests.begin());
    return passed;
}
void BeginQuery(void*, unsigned int target, unsigned int name) {
    GLCalls().push_back("begin " + std::to_string(target) + " " + std::to_string(name));
}
void EndQuery(void*, unsigned int target) {
    GLCalls().push_back("end " + std::to_string(target));
}
// Any question other than 0x8867, the availability, is answered with a sample count of 300.
void QueryObject(void*, unsigned int name, unsigned int pname, unsigned int* value) {
    GLCalls().push_back("object " + std::to_string(name) + " " + std::to_string(pname));
    *value = pname == 0x8867 ? gAvailable : 300;
}

struct Fences : Metadata {
    void SetUp() override {
        context.Set("glGenFencesAPPLE", &GenNames);
        context.Set("glGenQueriesARB", &GenNames);
        context.Set("glSetFenceAPPLE", &SetFence);
        context.Set("glTestFenceAPPLE", &TestFence);
        context.Set("glBeginQueryARB", &BeginQuery);
        context.Set("glEndQueryARB", &EndQuery);
        context.Set("glGetQueryObjectuivARB", &QueryObject);
        Metadata::SetUp();
        // Cleared last, so that the log starts empty for the test body whatever earlier tests left
        // in it.
        GLCalls().clear();
    }
};

TEST_F(Fences, SetOnAFreshFenceNamesSetsAndTestsIt) {
    GLFenceWorkerState fence;
    // The 0 goes to the test glSetFence makes itself, which leaves the fence at state 3. The 1
    // goes to glTestFence, which moves it to 4.
    gTests = {0, 1};
    // The record carries the fence's address, so the local variable has to live until Finish has
    // returned.
    Issue("glSetFence", GLRecord().Put(&fence));
    bench.Finish();
    EXPECT_EQ(21u, fence.name);
    EXPECT_EQ(3, fence.state) << "set, not yet passed";
    EXPECT_EQ("GLL Fence", GLMetadataTables().names[eGLOFence][21]);
    Issue("glTestFence", GLRecord().Put(&fence));
    bench.Finish();
    EXPECT_EQ(4, fence.state);
    GLFenceWorkerState passed;
    // A fence that already has a name gets no new one, so the log shows "set 4" with no "gen 1"
    // before it. The single answer 1 lets it pass within glSetFence.
    passed.name = 4;
    gTests = {1};
    Issue("glSetFence", GLRecord().Put(&passed));
    bench.Finish();
    EXPECT_EQ(4, passed.state);
    EXPECT_EQ((std::vector<std::string>{"gen 1", "set 21", "test 21", "test 21", "set 4", "test 4"}),
              GLCalls());
}

TEST_F(Fences, AClientOnlyFenceIsSetWithoutGL) {
    GLFenceWorkerState fence;
    fence.flags = GLFenceWorkerState::kClientOnly;
    // Blocks on another thread until the fence reaches state 3, which shows that marking it set
    // wakes a waiter.
    std::thread waiter([&] { GLFenceWaitFor(fence, 3); });
    Issue("glSetFence", GLRecord().Put(&fence));
    // Hands the record over so that the worker can run it. Without that the join below could wait
    // for ever.
    bench.worker.Flush();
    waiter.join();
    bench.Finish();
    EXPECT_EQ(3, fence.state);
    // No name was generated, and the empty log confirms that GL was not called at all.
    EXPECT_EQ(0u, fence.name);
    EXPECT_TRUE(GLCalls().empty());
}

TEST_F(Fences, QueryStatesAndTheirGLCalls) {
    GLOcclusionQuery ready, late;
    // With the result available at once, glEndQuery reads it in the same command and the query
    // goes straight to state 4.
    gAvailable = 1;
    Issue("glBeginQuery", GLRecord().Put(&ready));
    Issue("glEndQuery", GLRecord().Put(&ready));
    bench.Finish();
    EXPECT_EQ(4, ready.state);
    EXPECT_EQ(300u, ready.samples);
    EXPECT_EQ("GLL Query", GLMetadataTables().names[eGLOQuery][21]);
    // In decimal, 35092 is the samples-passed target 0x8914, 34919 asks for availability (0x8867)
    // and 34918 for the result (0x8866). The availability question must come first.
    std::vector<std::string> const once = {"gen 1", "begin 35092 21", "end 35092", "object 21 34919",
                                           "object 21 34918"};
    EXPECT_EQ(once, GLCalls());
    GLCalls().clear();
    Issue("glGetQueryResultAvailable", GLRecord().Put(&ready));
    bench.Finish();
    EXPECT_TRUE(GLCalls().empty()) << "a result read is not asked for again";

    // A name set beforehand stands for a query used earlier, so none is generated.
    late.name = 9;
    // Now the result is late: glEndQuery asks once, gets 0 and leaves state 3. After gAvailable
    // becomes 1, the separate command completes the query.
    gAvailable = 0;
    Issue("glBeginQuery", GLRecord().Put(&late));
    Issue("glEndQuery", GLRecord().Put(&late));
    bench.Finish();
    EXPECT_EQ(3, late.state);
    gAvailable = 1;
    Issue("glGetQueryResultAvailable", GLRecord().Put(&late));
    bench.Finish();
    EXPECT_EQ(4, late.state);
    EXPECT_EQ(300u, late.samples);
}

// On Mesa: an occlusion query around a triangle drawn into a renderbuffer.
struct GLObjectOnMesa : GLMesaTest {};

TEST_F(GLObjectOnMesa, AVisibleTriangleCountsSamples) {
    Viewed(16);
    // Static because GL keeps the address and reads the vertices when glDrawArrays runs on the
    // worker, not when the pointer is set.
    static float const triangle[6] = {-1, -1, 1, -1, 0, 1};
    // Two floats per vertex with a stride of 8 bytes, so the six numbers make three vertices.
    bench.Issue("glVertexPointer", GLRecord().Put(2).Put(0x1406u).Put(8).Put<void const*>(triangle));
    bench.Issue("glEnableClientState", GLRecord().Put(0x8074u));
    GLOcclusionQuery query;
    bench.Issue("glBeginQuery", GLRecord().Put(&query));
    // Mode 4 is triangles, drawn from vertex 0 with 3 vertices. It must lie between begin and end,
    // or its samples are not counted.
    bench.Issue("glDrawArrays", GLRecord().Put(4u).Put(0).Put(3));
    bench.Issue("glEndQuery", GLRecord().Put(&query));
    bench.Call("glFinish", {});
    // The result is GL's to deliver; ask until it has, as the layer does.
    for (int i = 0; i < 1000 && query.state != 4; ++i) {
        // Does nothing more once the state is 4. The loop's limit of 1000 turns a result that
        // never comes into a failed check instead of a hang.
        bench.Issue("glGetQueryResultAvailable", GLRecord().Put(&query));
        bench.Call("glFinish", {});
    }
    EXPECT_EQ(4, query.state);
    EXPECT_GT(query.samples, 0u);
    EXPECT_EQ(0u, Error());
    // Releases the name glBeginQuery generated, since none of the object commands delete query
    // names. The array is one 4-byte name, copied into the record.
    bench.Issue("glDeleteQueriesARB", GLRecord().Put(1).Array(&query.name, 4, true));
    bench.Finish();
}

}  // namespace
