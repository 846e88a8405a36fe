/*
 * Checks the vertex commands in three ways: the byte layout of their argument blocks, the text
 * they print and parse, and their effect on a real GL context. The first test installs recorder
 * functions under GL names, issues packed records through the bench and compares what gAttrib and
 * GLCalls() hold. The replay test drives one command object by hand, while the VertexOnMesa tests
 * upload floats from a storage block, draw and read pixels back. The order and types of the Put
 * calls must match the command's block, since Put appends raw bytes without padding.
 */
#include "GameStub/GLCommands/GLVertexCommands.h"

#include <gtest/gtest.h>

#include <string>

#include "GameStub/GLCommands/GLTestBench.h"

namespace {

std::string gAttrib;
void RecordAttribPointer(void*, unsigned int index, int size, unsigned int type, unsigned char normalized,
                         int stride, void const* pointer) {
    gAttrib = std::to_string(index) + " " + std::to_string(size) + " " + std::to_string(type) + " " +
              std::to_string(normalized) + " " + std::to_string(stride) + " " +
              std::to_string(reinterpret_cast<uintptr_t>(pointer));
}
void RecordDraw(void*, unsigned int mode, int first, int count) {
    GLCalls().push_back("draw " + std::to_string(mode) + " " + std::to_string(first) + " " +
                        std::to_string(count));
}
void RecordVertexPointer(void*, int size, unsigned int type, int stride, void const* pointer) {
    GLCalls().push_back("vertex " + std::to_string(size) + " " + std::to_string(type) + " " +
                        std::to_string(stride) + " " + (pointer ? "set" : "null"));
}

TEST(GLVertexCommands, AttribPointerBlockIsPackedAndReadUnaligned) {
    GLRecordingContext context;
    GLTestBench bench;
    context.Set("glVertexAttribPointerARB", &RecordAttribPointer);
    context.Set("glDrawArrays", &RecordDraw);
    context.Set("glVertexPointer", &RecordVertexPointer);
    bench.MakeCurrent(&context);
    GLCalls().clear();
    GLRecord rec;
    // Each Put adds exactly the size of its type: 4 + 4 + 4 + 1 + 4 + 8 = 25 bytes. The single
    // byte at offset 12 puts the stride at 13 and the pointer at 17, both unaligned, which is why
    // they are read with GLLoad.
    rec.Put(1u).Put(4).Put(0x1406u).Put<unsigned char>(1).Put(32).Put<void const*>(
        reinterpret_cast<void*>(16));
    ASSERT_EQ(25u, rec.size());
    EXPECT_EQ(0x01, rec.bytes[12]);
    EXPECT_EQ(32, GLLoad<int>(rec.bytes.data() + 13));
    EXPECT_EQ(16u, reinterpret_cast<uintptr_t>(GLLoad<void const*>(rec.bytes.data() + 17)));
    EXPECT_EQ(25u, bench["glVertexAttribPointerARB"].QueuedSize(rec.bytes.data()));
    bench.Issue("glVertexAttribPointerARB", rec);
    // A pointer of 0 is an offset like any other, and the record after reads right.
    bench.Issue("glVertexPointer", GLRecord().Put(3).Put(0x1406u).Put(12).Put<void const*>(nullptr));
    bench.Issue("glDrawArrays", GLRecord().Put(4u).Put(0).Put(3));
    bench.Finish();
    EXPECT_EQ("1 4 5126 1 32 16", gAttrib);
    std::vector<std::string> const expected = {"vertex 3 5126 12 null", "draw 4 0 3"};
    EXPECT_EQ(expected, GLCalls());
}

TEST(GLVertexCommands, TraceLines) {
    GLCommandRegistry& r = GLCommandRegistry::Global();
    GLRecord draw;
    draw.Put(4u).Put(0).Put(3);
    // The second newline is the blank line asked for by blankLineAfter; glVertexPointer below ends
    // after one.
    EXPECT_EQ("glDrawArrays(4, 0, 3)\n\n", GLPrintQueued(*r.ByName("glDrawArrays"), draw.bytes.data()));
    GLRecord vertex;
    vertex.Put(3).Put(0x1406u).Put(12).Put<void const*>(nullptr);
    EXPECT_EQ("glVertexPointer(3, 5126, 12, 0x0)\n",
              GLPrintQueued(*r.ByName("glVertexPointer"), vertex.bytes.data()));
    char text[] = "(GL_TRIANGLES, 0, 3)";
    char* cursor = text;
    EXPECT_TRUE(r.ByName("glDrawArrays")->ParseText(cursor));
    char query[] = "(1, 0x8622, {0})";
    cursor = query;
    EXPECT_FALSE(r.ByName("glGetVertexAttribiv")->ParseText(cursor)) << "outputs have no text form";
    for (char const* name :
         {"glDrawArrays", "glDrawArraysInstancedARB", "glDrawElementsInstancedARB", "glDrawRangeElements"})
        EXPECT_TRUE(r.ByName(name)->blankLineAfter) << name;
    EXPECT_FALSE(r.ByName("glVertexPointer")->blankLineAfter);
    // An index is the position at which a command registered, so this check depends on the
    // registration order.
    EXPECT_FALSE(r.ByIndex(215)->replayable);
    EXPECT_TRUE(r.ByName("glGetVertexAttribiv")->synchronous);
}

void AnswerAttrib(void*, unsigned int, unsigned int, int* value) {
    *value = 0x1234;
}

TEST(GLVertexCommands, ReplayedQueryLeavesTheValueInTheBlock) {
    // A registry of its own keeps this second glGetVertexAttribiv from taking over the name in the
    // global one.
    GLCommandRegistry r;
    glGetVertexAttribivCmdType query(r, "glGetVertexAttribiv");
    void* cell = reinterpret_cast<void*>(&AnswerAttrib);
    // The command holds the address of the cell, not the function itself, so cell has to live
    // until Replay has called through it.
    query.implementation = &cell;
    GLRecord rec;
    // The queued form takes 4 + 4 + 8 = 16 bytes, and the recorded form adds 4 for the answer, 20
    // in all. With a null output pointer, the answer can only land in the block itself, at offset
    // 16.
    rec.Put(1u).Put(0x8622u).Put<int*>(nullptr).Zeros(4);
    EXPECT_EQ(16u, query.QueuedSize(rec.bytes.data()));
    EXPECT_EQ(20u, query.RecordedSize(rec.bytes.data()));
    uint8_t* cursor = rec.bytes.data();
    query.Replay(cursor);
    EXPECT_EQ(20, cursor - rec.bytes.data());
    EXPECT_EQ(0x1234, GLLoad<int>(rec.bytes.data() + 16));
    EXPECT_EQ("glGetVertexAttribiv(1, 34338, {4660})\n", GLPrintRecorded(query, rec.bytes.data()));
}

// On Mesa, into a framebuffer object.
constexpr int kSize = 32;

struct VertexOnMesa : GLMesaTest {
    void SetUp() override {
        GLMesaTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the calls below would still run. The block then stays null, which TearDown allows for.
        if (HasFatalFailure()) return;
        Viewed(kSize);
        Clear(0.0f, 0.0f, 0.0f);
        buffer = Name("glGenBuffers");
    }
    void TearDown() override {
        if (block) block->Release();
        GLMesaTest::TearDown();
    }
    // Sends floats into the buffer bound to GL_ARRAY_BUFFER through the tracked bind and an update.
    void Vertices(std::vector<float> const& floats) {
        auto const bytes = static_cast<uint32_t>(floats.size() * sizeof(float));
        // Each call overwrites the one block field, and TearDown releases only what it holds then,
        // so a test calls this once.
        block = GLStoragePool::First(bytes);
        std::memcpy(block->memory, floats.data(), bytes);
        bench.Issue("glBindBuffer_", GLRecord().Put(0x8892u).Put(buffer));
        Update(block, bytes, 0x8892u, 0x88E4u, 0, bytes, false);
    }
    std::vector<uint8_t> Pixels() { return Read(0, 0, kSize, kSize); }
    static uint8_t Red(std::vector<uint8_t> const& p, int x, int y) { return p[(y * kSize + x) * 4]; }

    unsigned int buffer = 0;
    GLStorageBlock* block = nullptr;
};

TEST_F(VertexOnMesa, FixedFunctionTriangleFromABoundBuffer) {
    // The corners (-1, -1), (3, -1) and (-1, 3) give a triangle whose long edge passes through (1,
    // 1), so it covers the whole clip square. No colour is set: GL starts with white, hence red
    // 255.
    Vertices({-1, -1, 3, -1, -1, 3});
    bench.Issue("glVertexPointer", GLRecord().Put(2).Put(0x1406u).Put(0).Put<void const*>(nullptr));
    bench.Issue("glEnableClientState", GLRecord().Put(0x8074u));
    bench.Issue("glDrawArrays", GLRecord().Put(4u).Put(0).Put(3));
    EXPECT_EQ(255, Red(Pixels(), kSize / 2, kSize / 2));
    EXPECT_EQ(0u, Error());
}

TEST_F(VertexOnMesa, TwoInstancesThroughADivisor) {
    unsigned int const vertex = Shader(0x8B31,
                                       "#version 120\nattribute vec2 position;\nattribute vec2 offset;\n"
                                       "void main() { gl_Position = vec4(position + offset, 0.0, 1.0); }\n");
    unsigned int const fragment =
        Shader(0x8B30, "#version 120\nvoid main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n");
    void* const none = nullptr;
    void* const program = GLLoad<void*>(bench.Call("glCreateProgramObjectARB", GLRecord().Put(none)));
    bench.Issue("glAttachObjectARB", GLRecord().Put(program).Put(GLTestHandle(vertex)));
    bench.Issue("glAttachObjectARB", GLRecord().Put(program).Put(GLTestHandle(fragment)));
    // Attribute locations take effect at link time, so both are bound before glLinkProgramARB. The
    // calls below rely on position being 0 and offset being 1.
    bench.Issue("glBindAttribLocationARB", GLRecord().Put(program).Put(0u).Text("position"));
    bench.Issue("glBindAttribLocationARB", GLRecord().Put(program).Put(1u).Text("offset"));
    bench.Issue("glLinkProgramARB", GLRecord().Put(program));
    bench.Issue("glUseProgram", GLRecord().Put(program));
    // A small triangle around the origin, then one offset per instance.
    Vertices({-0.1f, -0.1f, 0.1f, -0.1f, 0.0f, 0.1f, -0.5f, 0.0f, 0.5f, 0.0f});
    bench.Issue(
        "glVertexAttribPointerARB",
        GLRecord().Put(0u).Put(2).Put(0x1406u).Put<unsigned char>(0).Put(0).Put<void const*>(nullptr));
    // The triangle's six floats come first, so the offsets begin at byte 6 * 4 = 24 of the bound
    // buffer.
    bench.Issue("glVertexAttribPointerARB",
                GLRecord().Put(1u).Put(2).Put(0x1406u).Put<unsigned char>(0).Put(0).Put<void const*>(
                    reinterpret_cast<void*>(6 * sizeof(float))));
    // With divisor 1, attribute 1 advances once per instance, giving (-0.5, 0) and then (0.5, 0).
    // Attribute 0 keeps divisor 0 and advances per vertex.
    bench.Issue("glVertexAttribDivisorARB", GLRecord().Put(1u).Put(1u));
    bench.Issue("glEnableVertexAttribArrayARB", GLRecord().Put(0u));
    bench.Issue("glEnableVertexAttribArrayARB", GLRecord().Put(1u));
    bench.Issue("glDrawArraysInstancedARB", GLRecord().Put(4u).Put(0).Put(3).Put(2));
    std::vector<uint8_t> const pixels = Pixels();
    // Clip x -0.5 maps to column (-0.5 + 1) / 2 * 32 = 8, and +0.5 to 24. A triangle is 0.2 wide,
    // about 3 pixels, so column 16 stays black.
    EXPECT_EQ(255, Red(pixels, kSize / 4, kSize / 2)) << "instance 0 at x = -0.5";
    EXPECT_EQ(255, Red(pixels, kSize * 3 / 4, kSize / 2)) << "instance 1 at x = +0.5";
    EXPECT_EQ(0, Red(pixels, kSize / 2, kSize / 2)) << "nothing in between";
    EXPECT_EQ(0u, Error());
}

// Name 5 is bound without a generate call before it; leaving for 0 and binding 5 again must raise
// no error either.
TEST_F(VertexOnMesa, AppleVertexArrayNeedsNoGeneratedName) {
    bench.Issue("glBindVertexArrayAPPLE", GLRecord().Put(5u));
    bench.Issue("glEnableClientState", GLRecord().Put(0x8074u));
    bench.Issue("glBindVertexArrayAPPLE", GLRecord().Put(0u));
    bench.Issue("glBindVertexArrayAPPLE", GLRecord().Put(5u));
    EXPECT_EQ(0u, Error());
}

}  // namespace
