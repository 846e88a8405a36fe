#include "GameStub/GLCommands/GLFramebufferCommands.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "GameStub/GLCommands/GLBufferCommands.h"
#include "GameStub/GLCommands/GLTestBench.h"

namespace {

// The functions below are called through plain pointers, so they report through globals.
std::string gSeen;
uint8_t* gBlock = nullptr;
// Tells where the pixel pointer leads. The block is six 4-byte numbers, an 8-byte pointer and a
// 4-byte size, so data that follows it begins at 36.
void SeeReadPixels(void*, int, int, int, int, unsigned int, unsigned int, void* p) {
    gSeen = p == nullptr ? "null" : p == gBlock + 36 ? "after the block" : "elsewhere";
}
// Reads the fourth entry whatever n is, which is valid because the block holds four.
void SeeDrawBuffers(void*, int n, unsigned int const* buffers) {
    gSeen = std::to_string(n) + " " + std::to_string(buffers[0]) + " " + std::to_string(buffers[3]);
}

TEST(GLFramebufferCommands, ReplayAndTraceOfTheReadBackAndDrawBuffers) {
    // A registry of its own lets the test point these commands at its functions without disturbing
    // the global ones.
    GLCommandRegistry r;
    glReadPixelsCmdType read(r, "glReadPixels");
    glDrawBuffersCmdType draw(r, "glDrawBuffers");
    // The commands keep the address of the cell, not its value, so these locals must outlive the
    // calls.
    void* readCell = reinterpret_cast<void*>(&SeeReadPixels);
    void* drawCell = reinterpret_cast<void*>(&SeeDrawBuffers);
    read.implementation = &readCell;
    draw.implementation = &drawCell;
    struct Case {
        uint32_t n;
        char const* seen;
    } const cases[] = {{4096, "after the block"}, {0, "null"}};
    for (Case const& k : cases) {
        GLRecord rec;
        // The recorded pointer is stale on purpose. Replay must put the address behind the block
        // in its place, or null when the size is 0.
        rec.Zeros(24).Put<void*>(reinterpret_cast<void*>(uintptr_t{0xDEAD0000})).Put(k.n).Zeros(k.n);
        gBlock = rec.bytes.data();
        // In the queue the pixels stay in the caller's memory, so the record is 36 bytes. In a
        // replayed stream they follow it, and the cursor moves 36 + 4096 = 4132 bytes.
        EXPECT_EQ(36u, read.QueuedSize(gBlock));
        uint8_t* cursor = gBlock;
        read.Replay(cursor);
        EXPECT_EQ(36 + k.n, static_cast<uint32_t>(cursor - gBlock));
        EXPECT_EQ(k.seen, gSeen) << k.n;
    }
    char text[] = "(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, {...})";
    char* cursor = text;
    // The text {...} does not say where the pixels should go, so it cannot become a command.
    EXPECT_FALSE(read.ParseText(cursor));

    GLRecord one;
    one.Put(1).Put(0x8CE0u).Put(0u).Put(0u).Put(0u);
    EXPECT_EQ(20u, draw.QueuedSize(one.bytes.data()));
    // The trace shows the four stored values even though n is 1; 0x8CE0 prints as 36064.
    EXPECT_EQ("glDrawBuffers(1, {36064, 0, 0, 0})\n", GLPrintQueued(draw, one.bytes.data()));
    GLRecord six;
    // Claims six buffers while the block has room for four.
    six.Put(6).Put(0x8CE0u).Put(0x8CE1u).Put(0x8CE2u).Put(0x8CE3u);
    uint8_t* at = six.bytes.data();
    draw.Replay(at);
    EXPECT_EQ("4 36064 36067", gSeen) << "GL gets at most the four enumerants the block holds";

    GLCommandRegistry& global = GLCommandRegistry::Global();
    EXPECT_TRUE(global.ByName("glBlitFramebufferEXT")->blankLineAfter);
    EXPECT_FALSE(global.ByName("glReadPixelsPBO")->synchronous) << "the issuer does not wait";
    uint8_t pbo[32] = {};
    // Six 4-byte numbers and an 8-byte pointer; unlike glReadPixels, there is no size field.
    EXPECT_EQ(32u, global.ByName("glReadPixelsPBO")->QueuedSize(pbo));
    uint8_t blit[40] = {};
    std::string const line = GLPrintQueued(*global.ByName("glBlitFramebufferEXT"), blit);
    EXPECT_EQ("\n\n", line.substr(line.size() - 2));
}

// On Mesa: framebuffer objects through the real commands, names from test types.
struct FramebuffersOnMesa : GLMesaTest {
    // The result follows the 4-byte target, hence the offset of 4.
    unsigned int Status() {
        return GLLoad<unsigned int>(
            bench.Call("glCheckFramebufferStatusEXT", GLRecord().Put(kFramebuffer).Zeros(4)) + 4);
    }
};

TEST_F(FramebuffersOnMesa, StatusCompleteOrIncompleteAttachment) {
    // The codes are GL's: 36053 is complete and 36054 an incomplete attachment, which a target of
    // size 0 gives.
    Target(8);
    EXPECT_EQ(36053u, Status());
    Target(0);
    EXPECT_EQ(36054u, Status());
}

TEST_F(FramebuffersOnMesa, BlitCopiesARectangleBetweenFramebuffers) {
    // Target leaves its new framebuffer bound, so each Clear below fills the one made just before
    // it.
    unsigned int const source = Target(16);
    bench.Issue("glViewport", GLRecord().Put(0).Put(0).Put(16).Put(16));
    Clear(0, 1, 0);
    unsigned int const destination = Target(16);
    Clear(0, 0, 1);
    bench.Issue("glBindFramebufferEXT", GLRecord().Put(0x8CA8u).Put(source));       // read
    bench.Issue("glBindFramebufferEXT", GLRecord().Put(0x8CA9u).Put(destination));  // draw
    // Copies the lower left 8×8 corner of a 16×16 target, so (2, 2) lies inside the copy and (12,
    // 12) outside.
    bench.Issue("glBlitFramebufferEXT",
                GLRecord().Put(0).Put(0).Put(8).Put(8).Put(0).Put(0).Put(8).Put(8).Put(0x4000u).Put(0x2600u));
    // Binds the destination for reading again, as the read binding still names the source.
    bench.Issue("glBindFramebufferEXT", GLRecord().Put(kFramebuffer).Put(destination));
    std::vector<uint8_t> const inside = Read(2, 2, 1, 1), outside = Read(12, 12, 1, 1);
    EXPECT_EQ(255, inside[1]) << "green copied in";
    EXPECT_EQ(0, inside[2]);
    EXPECT_EQ(255, outside[2]) << "blue left outside the rectangle";
}

TEST_F(FramebuffersOnMesa, ReadIntoAPixelPackBufferThenMapIt) {
    Target(4);
    bench.Issue("glViewport", GLRecord().Put(0).Put(0).Put(4).Put(4));
    Clear(1, 0, 1);
    unsigned int const buffer = Name("glGenBuffers");
    GLStorageBlock* block = GLStoragePool::First(64);
    // Zeroed so that the 255s found later can only come from the read; 64 bytes are 4 × 4 pixels
    // of 4 bytes.
    std::memset(block->memory, 0, 64);
    bench.Issue("glBindBuffer_", GLRecord().Put(0x88EBu).Put(buffer));
    Update(block, 64, 0x88EB, 0x88E1, 0, 64, false);
    // With a pixel pack buffer bound, the null pointer is an offset of 0 into that buffer.
    uint8_t* queued =
        bench.Issue("glReadPixelsPBO",
                    GLRecord().Put(0).Put(0).Put(4).Put(4).Put(0x1908u).Put(0x1401u).Put<void*>(nullptr));
    uint8_t* next = bench.Issue(bench.sync, {});
    // Measured as the distance to the next record: a 4-byte command index and a 32-byte block.
    EXPECT_EQ(36, next - queued) << "the read into a buffer takes 36 bytes of queue";
    // The read must have run before the buffer is mapped.
    bench.worker.FlushAndWait();
    auto& map = bench.As<glMapBufferCmdType>("glMapBuffer");
    map.target = 0x88EB;
    map.access = 0x88B8;
    map.buffer = buffer;
    bench.worker.RunImmediate(map);
    ASSERT_NE(nullptr, map.result);
    auto const* pixels = static_cast<uint8_t const*>(map.result);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(255, pixels[i * 4 + 0]) << i;
        EXPECT_EQ(0, pixels[i * 4 + 1]) << i;
        EXPECT_EQ(255, pixels[i * 4 + 2]) << i;
    }
    auto& unmap = bench.As<glUnmapBufferCmdType>("glUnmapBuffer");
    unmap.target = 0x88EB;
    unmap.buffer = buffer;
    bench.worker.RunImmediate(unmap);
    block->Release();
}

// A frame as the layer issues it: state, a textured quad into one framebuffer, a blit to another
// and a read-back, traced from the queue before the worker runs it.
TEST_F(FramebuffersOnMesa, WholeFrameDrawsAndTracesLineForLine) {
    GLTestGenNamesCmd genTextures(bench.registry, "glGenTextures");
    bench.MakeCurrent(context.get());  // binds the generator made here
    unsigned int const texture = Name("glGenTextures");
    unsigned int const first = Target(8);
    unsigned int const second = Target(8);
    unsigned int const buffer = Name("glGenBuffers");
    // A quad as a strip: position (x, y) then texture coordinate (s, t), 16 bytes a vertex.
    float const quad[16] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1};
    GLStorageBlock* block = GLStoragePool::First(sizeof quad);
    std::memcpy(block->memory, quad, sizeof quad);
    bench.Issue("glBindBuffer_", GLRecord().Put(0x8892u).Put(buffer));
    Update(block, sizeof quad, 0x8892, 0x88E4, 0, sizeof quad, false);
    // The glTexImage2D record carries this pointer and not the bytes, so the texel must stay valid
    // until the worker has run the upload. Its delete command is issued after the wait.
    auto* texel = new uint8_t[4]{255, 0, 0, 255};
    bench.Issue("glClientStorageBufferAllocMemory", GLRecord().Put<void*>(texel).Put(4u));
    // Runs the setup now, so that the trace starts with the frame's first command.
    bench.Finish();

    std::vector<uint8_t> pixels(8 * 8 * 4);
    bench.Issue("glBindFramebufferEXT", GLRecord().Put(kFramebuffer).Put(first));
    bench.Issue("glViewport", GLRecord().Put(0).Put(0).Put(8).Put(8));
    Clear(0, 0, 0);
    bench.Issue("glActiveTexture", GLRecord().Put(0x84C0u));
    bench.Issue("glBindTexture", GLRecord().Put(0x0DE1u).Put(texture));
    bench.Issue("glTexParameteri", GLRecord().Put(0x0DE1u).Put(0x2801u).Put(0x2600));
    bench.Issue("glTexParameteri", GLRecord().Put(0x0DE1u).Put(0x2800u).Put(0x2600));
    // Client storage is switched on for this one upload and off again after it.
    bench.Issue("glPixelStorei", GLRecord().Put(0x85B2u).Put(1));
    bench.Issue("glTexImage2D", GLRecord()
                                    .Put(0x0DE1u)
                                    .Put(0)
                                    .Put(0x8058u)
                                    .Put(1)
                                    .Put(1)
                                    .Put(0)
                                    .Put(0x1908u)
                                    .Put(0x1401u)
                                    .Put<void*>(texel)
                                    .Put(4u));
    bench.Issue("glPixelStorei", GLRecord().Put(0x85B2u).Put(0));
    bench.Issue("glEnable", GLRecord().Put(0x0DE1u));
    // GL_REPLACE takes the color from the texture alone, so the current color cannot tint the
    // result.
    bench.Issue("glTexEnvi", GLRecord().Put(0x2300u).Put(0x2200u).Put(0x1E01));
    bench.Issue("glVertexPointer", GLRecord().Put(2).Put(0x1406u).Put(16).Put<void const*>(nullptr));
    bench.Issue("glClientActiveTextureARB", GLRecord().Put(0x84C0u));
    // The pointer is a byte offset into the bound vertex buffer: 8 skips the two position floats,
    // and 16 is the step from vertex to vertex.
    bench.Issue("glTexCoordPointer",
                GLRecord().Put(2).Put(0x1406u).Put(16).Put<void const*>(reinterpret_cast<void*>(8)));
    bench.Issue("glEnableClientState", GLRecord().Put(0x8074u));
    bench.Issue("glEnableClientState", GLRecord().Put(0x8078u));
    bench.Issue("glDrawArrays", GLRecord().Put(5u).Put(0).Put(4));
    bench.Issue("glBindFramebufferEXT", GLRecord().Put(0x8CA8u).Put(first));
    bench.Issue("glBindFramebufferEXT", GLRecord().Put(0x8CA9u).Put(second));
    bench.Issue("glBlitFramebufferEXT",
                GLRecord().Put(0).Put(0).Put(8).Put(8).Put(0).Put(0).Put(8).Put(8).Put(0x4000u).Put(0x2600u));
    bench.Issue("glBindFramebufferEXT", GLRecord().Put(kFramebuffer).Put(second));
    // Issued and not called, although it is synchronous, so that it too waits in the queue for the
    // trace. The record names the pixels vector, which must stay in place until the wait below.
    bench.Issue("glReadPixels", GLRecord().Put(0).Put(0).Put(8).Put(8).Put(0x1908u).Put(0x1401u).Array(
                                    pixels.data(), static_cast<uint32_t>(pixels.size()), false));

    // The trace, from the records as they wait in the queue.
    std::ostringstream trace;
    GLSetTraceStream(&trace);
    // Walks a single chunk, so the whole frame has to fit in it.
    GLWorker::Chunk* chunk = bench.worker.WriteChunk();
    for (uint32_t at = 0; at < chunk->used;) {
        GLBaseCommand* command = bench.registry.ByIndex(GLLoad<uint32_t>(chunk->base + at));
        // A record is a 4-byte index and then its block, and PrintQueued returns the block's size.
        // A wrong size would make the next index garbage.
        at += 4 + command->PrintQueued(chunk->base + at + 4);
    }
    GLSetTraceStream(nullptr);
    // Only after this may pixels be read and the texel given up.
    bench.worker.FlushAndWait();
    bench.Issue("glClientStorageBufferDeleteMemory", GLRecord().Put<void*>(texel).Put(0u));
    bench.Finish();

    // GL chooses these names, so they are put into the expected text at run time.
    std::string const f = std::to_string(first), s = std::to_string(second), t = std::to_string(texture);
    std::string const expected = "glBindFramebufferEXT(36160, " + f +
                                 ")\n"
                                 "glViewport(0, 0, 8, 8)\n"
                                 "glClearColor(0, 0, 0, 1)\n"
                                 "glClear(16384)\n"
                                 "\n"
                                 "glActiveTexture(33984)\n"
                                 "glBindTexture(3553, " +
                                 t +
                                 ")\n"
                                 "glTexParameteri(3553, 10241, 9728)\n"
                                 "glTexParameteri(3553, 10240, 9728)\n"
                                 "glPixelStorei(34226, 1)\n"
                                 "glTexImage2D(3553, 0, 32856, 1, 1, 0, 6408, 5121, {...})\n"
                                 "glPixelStorei(34226, 0)\n"
                                 "glEnable(3553)\n"
                                 "glTexEnvi(8960, 8704, 7681)\n"
                                 "glVertexPointer(2, 5126, 16, 0x0)\n"
                                 "glClientActiveTextureARB(33984)\n"
                                 "glTexCoordPointer(2, 5126, 16, 0x8)\n"
                                 "glEnableClientState(32884)\n"
                                 "glEnableClientState(32888)\n"
                                 "glDrawArrays(5, 0, 4)\n"
                                 "\n"
                                 "glBindFramebufferEXT(36008, " +
                                 f + ")\nglBindFramebufferEXT(36009, " + s +
                                 ")\n"
                                 "glBlitFramebufferEXT(0, 0, 8, 8, 0, 0, 8, 8, 16384, 9728)\n"
                                 "\n"
                                 "glBindFramebufferEXT(36160, " +
                                 s +
                                 ")\n"
                                 "glReadPixels(0, 0, 8, 8, 6408, 5121, {...})\n";
    // Compared line by line so that a failure names the line; the check after the loop catches
    // extra output.
    std::istringstream want(expected), got(trace.str());
    std::string wantLine, gotLine;
    int line = 0;
    while (std::getline(want, wantLine)) {
        ++line;
        ASSERT_TRUE(std::getline(got, gotLine)) << "trace ends before line " << line;
        EXPECT_EQ(wantLine, gotLine) << "line " << line;
    }
    EXPECT_FALSE(std::getline(got, gotLine)) << "more trace than expected: " << gotLine;
    // Red in all 64 pixels shows that the upload, the draw, the blit and the read-back each
    // worked.
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(255, pixels[i * 4 + 0]) << i;
        EXPECT_EQ(0, pixels[i * 4 + 1]) << i;
        EXPECT_EQ(0, pixels[i * 4 + 2]) << i;
    }
    block->Release();
}

}  // namespace
