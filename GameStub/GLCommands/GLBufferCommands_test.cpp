/*
 * Checks buffer commands in three ways. The first group runs them on a worker against functions
 * that write each call down as text, so the order and the arguments can be compared exactly. The
 * second calls Replay directly on hand-made records, without a worker. The last runs against Mesa
 * and compares the bytes or pixels the GL gives back. Updates go through a helper that takes a
 * reference and widens the pending range before it queues the record, and results are read after
 * the worker has been waited for.
 */
#include "GameStub/GLCommands/GLBufferCommands.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "GameStub/GLCommands/GLShaderCommands.h"
#include "GameStub/GLCommands/GLTestBench.h"

namespace {

constexpr unsigned int kArrayBuffer = 0x8892;
constexpr unsigned int kPixelPack = 0x88EB;
constexpr unsigned int kStaticDraw = 0x88E4;

std::string S(unsigned long v) {
    return std::to_string(v);
}

// Recording cells for the buffer path.
uint8_t* gMemory = nullptr;
// Plays the memory a map returns. It is as large as the fixture's block, so an offset into the
// block is also a valid offset here.
uint8_t gMapped[256];
bool gMapFails = false;
// Names the data pointer by what it is instead of printing its address, so the expected lines are
// the same in every run.
void RecordBufferData(void*, unsigned int target, long size, void const* data, unsigned int usage) {
    GLCalls().push_back("data " + S(target) + " " + S(static_cast<unsigned long>(size)) + " " +
                        (data == gMemory ? "memory"
                         : data          ? "other"
                                         : "null") +
                        " " + S(usage));
}
void RecordParameter(void*, unsigned int target, unsigned int pname, int value) {
    GLCalls().push_back("parameter " + S(target) + " " + S(pname) + " " + std::to_string(value));
}
void* RecordMapRange(void*, unsigned int target, long offset, long length, unsigned int access) {
    GLCalls().push_back("maprange " + S(target) + " " + S(static_cast<unsigned long>(offset)) + " " +
                        S(static_cast<unsigned long>(length)) + " " + S(access));
    // The offset is added as a real ranged map would do, so copied bytes land at the same place
    // here as in the block.
    return gMapFails ? nullptr : gMapped + offset;
}
void RecordFlushRange(void*, unsigned int target, long offset, long length) {
    GLCalls().push_back("flush " + S(target) + " " + S(static_cast<unsigned long>(offset)) + " " +
                        S(static_cast<unsigned long>(length)));
}
unsigned char RecordUnmap(void*, unsigned int target) {
    GLCalls().push_back("unmap " + S(target));
    return 1;
}
void RecordBind(void*, unsigned int target, unsigned int buffer) {
    GLCalls().push_back("bind " + S(target) + " " + S(buffer));
}
void* RecordMap(void*, unsigned int target, unsigned int access) {
    GLCalls().push_back("map " + S(target) + " " + S(access));
    return gMapped;
}

// A running worker whose buffer functions are the recorders above, with a 256-byte storage block
// to update. The fixture holds one reference to the block, and each queued update holds another
// until it has run.
struct BufferCells : ::testing::Test {
    void SetUp() override {
        context.Set("glBufferData", &RecordBufferData);
        context.Set("glBufferParameteriAPPLE", &RecordParameter);
        context.Set("glMapBufferRange", &RecordMapRange);
        context.Set("glFlushMappedBufferRange", &RecordFlushRange);
        context.Set("glUnmapBuffer", &RecordUnmap);
        context.Set("glBindBuffer", &RecordBind);
        context.Set("glMapBuffer", &RecordMap);
        bench.MakeCurrent(&context);
        GLCalls().clear();
        gMapFails = false;
        block = GLStoragePool::First(256);
        // Lets RecordBufferData recognise the block's memory.
        gMemory = block->memory;
        // Each byte equals its own offset, so bytes copied from or to the wrong place show up in a
        // comparison.
        for (int i = 0; i < 256; ++i) block->memory[i] = static_cast<uint8_t>(i);
    }
    void TearDown() override { block->Release(); }

    // Queues an update of [start, end) of the block, as the layer's flush does.
    void Update(unsigned int target, uint32_t start, uint32_t end, unsigned int mode, bool initialised) {
        // The cast to a reference throws if index 211 is another command, so a changed
        // registration order cannot go unnoticed.
        auto& update = dynamic_cast<glUpdateBufferCmdType&>(*bench.registry.ByIndex(211));
        // The reference and the range come before the record is queued, because the worker may run
        // it at once and would then release the block or take its range.
        update.AddDataReference(block);
        update.WidenPendingRange(block, start, end);
        GLRecord rec;
        rec.Put(256u).Put(target).Put(kStaticDraw).Put(block).Put(start).Put(end).Put(mode).Put(initialised);
        // Three 4-byte integers, the 8-byte block pointer, three more integers and one byte for
        // the flag: 12 + 8 + 12 + 1 = 33. The block's Replay skips the same number.
        EXPECT_EQ(33u, update.QueuedSize(rec.bytes.data()));
        bench.Issue(update, rec);
    }

    GLRecordingContext context;  // outlives the bench, which lets it go last
    GLTestBench bench;
    GLStorageBlock* block = nullptr;
};

TEST_F(BufferCells, FirstUpdateSendsTheWholeBlockAndTurnsTheAppleParametersOff) {
    // The mode is any value other than 3, which asks for a discard. All 256 bytes are sent
    // although only [16, 32) is pending, since the buffer has no contents yet.
    Update(kArrayBuffer, 16, 32, 0xFFFFFFFF, false);
    bench.Finish();
    std::vector<std::string> const expected = {
        "data 34962 256 memory 35044",
        "parameter 34962 35346 0",
        "parameter 34962 35347 0",
    };
    EXPECT_EQ(expected, GLCalls());
    // The reference left is the fixture's own.
    EXPECT_EQ(1, block->references.load()) << "the update dropped its reference";
}

TEST_F(BufferCells, LaterUpdatesSendTheRangeAndADiscardRespecifiesFirst) {
    Update(kArrayBuffer, 16, 32, 0xFFFFFFFF, true);
    // Waiting here keeps the two ranges apart. Otherwise the second widening could reach the block
    // before the first update ran, and one upload would cover both.
    bench.Finish();
    // Widening (32, 32) by [40, 48) gives [32, 48), hence 16 bytes from 32. The access value 18 is
    // 0x02 | 0x10, write with explicit flush.
    Update(kArrayBuffer, 40, 48, 3, true);
    bench.Finish();
    // A taken range is left as (end, end), so the next one reaches back to 32.
    std::vector<std::string> const expected = {
        "maprange 34962 16 16 18", "flush 34962 0 16", "unmap 34962", "data 34962 256 null 35044",
        "maprange 34962 32 16 18", "flush 34962 0 16", "unmap 34962",
    };
    EXPECT_EQ(expected, GLCalls());
    // The two uploads, [16, 32) and [32, 48), lie side by side, so one comparison of 32 bytes
    // covers both.
    EXPECT_EQ(0, std::memcmp(gMapped + 16, gMemory + 16, 32));
}

TEST_F(BufferCells, UpdatesQueuedBackToBackSendTheirUnionOnce) {
    Update(kArrayBuffer, 16, 32, 0xFFFFFFFF, true);
    Update(kArrayBuffer, 8, 20, 0xFFFFFFFF, true);
    Update(kArrayBuffer, 30, 64, 0xFFFFFFFF, true);
    // None is handed over before this: the first takes [8, 64), the others find it taken.
    bench.Finish();
    // The union of the three ranges is [8, 64), which is 56 bytes from offset 8.
    std::vector<std::string> const expected = {"maprange 34962 8 56 18", "flush 34962 0 56", "unmap 34962"};
    EXPECT_EQ(expected, GLCalls());
    // The taken range stays behind as an empty one at its end.
    EXPECT_EQ(GLRange(64, 64), block->pending.load());
}

TEST_F(BufferCells, AFailedMapSendsNothingAndKeepsTheRangePending) {
    gMapFails = true;
    Update(kArrayBuffer, 16, 32, 0xFFFFFFFF, true);
    bench.Finish();
    std::vector<std::string> const expected = {"maprange 34962 16 16 18"};
    EXPECT_EQ(expected, GLCalls());
    // Taking the range left (32, 32), and the failed upload widened it back to [16, 32).
    uint64_t const pending = block->pending.load();
    EXPECT_EQ(16u, GLRangeFirst(pending));
    EXPECT_EQ(32u, GLRangeEnd(pending));
    gMapFails = false;
    GLCalls().clear();
    Update(kArrayBuffer, 40, 48, 0xFFFFFFFF, true);
    bench.Finish();
    ASSERT_FALSE(GLCalls().empty());
    // Widening [16, 32) by [40, 48) gives [16, 48), so the upload starts at 16 and is 32 bytes
    // long, including the gap between the two.
    EXPECT_EQ("maprange 34962 16 32 18", GLCalls()[0])
        << "the next update sends what the failed one could not";
}

TEST_F(BufferCells, DirectMapBindsOnlyABufferTheTableDoesNotHold) {
    auto& map = bench.As<glMapBufferCmdType>("glMapBuffer");
    auto& unmap = bench.As<glUnmapBufferCmdType>("glUnmapBuffer");
    // The tracked bind leaves 5 on the pixel-pack slot; nothing on the array slot.
    bench.Issue("glBindBuffer_", GLRecord().Put(kPixelPack).Put(5u));
    // The table is shared by the whole process, so an earlier test may have left a buffer in the
    // array slot.
    GLBoundBuffer(0).store(0);
    // A direct command does not wait for queued records. Without this, the map could read the
    // table before the tracked bind has stored 5.
    bench.Finish();
    struct Case {
        unsigned int target, buffer;
        std::vector<std::string> calls;
    } const cases[] = {
        {kPixelPack, 5, {"map 35051 35000"}},
        {kPixelPack, 9, {"bind 35051 9", "map 35051 35000", "bind 35051 5"}},
        {kArrayBuffer, 9, {"bind 34962 9", "map 34962 35000", "bind 34962 0"}},
    };
    // The first case finds its buffer already bound and makes no bind. The second borrows the
    // target from 5 and gives it back. In the third nothing was bound, so giving back means
    // binding 0.
    for (Case const& k : cases) {
        GLCalls().clear();
        map.target = k.target;
        // GL_READ_ONLY, printed as 35000 in the expected calls.
        map.access = 0x88B8;
        map.buffer = k.buffer;
        map.result = nullptr;
        // The arguments and the result are members of the command, so they must be set before this
        // call, and the result is read from the object after it.
        bench.worker.RunImmediate(map);
        EXPECT_EQ(k.calls, GLCalls()) << k.target << " " << k.buffer;
        EXPECT_EQ(gMapped, map.result);
    }
    EXPECT_EQ(5u, GLBoundBuffer(2).load()) << "the table is left as the queue made it";
    EXPECT_EQ(0u, GLBoundBuffer(0).load());

    GLCalls().clear();
    unmap.target = kPixelPack;
    unmap.buffer = 5;
    bench.worker.RunImmediate(unmap);
    EXPECT_EQ(1, unmap.result);
    std::vector<std::string> const unmapped = {"unmap 35051"};
    EXPECT_EQ(unmapped, GLCalls());
    // Its trace line ends in the raw result byte.
    uint8_t rec[5] = {};
    GLStore<uint32_t>(rec, kPixelPack);
    rec[4] = 1;
    std::ostringstream out;
    GLSetTraceStream(&out);
    EXPECT_EQ(5u, unmap.PrintQueued(rec));
    // The stream is a local variable, so the trace must let go of it before the test returns.
    GLSetTraceStream(nullptr);
    EXPECT_EQ(std::string("glUnmapBuffer(35051)=>\x01\n"), out.str());
}

// `Replay` of the template members and of client storage, without a worker.
std::string gReplayed;
// Prints the first three bytes as text, so data that is not null must be at least three bytes
// long.
void ReplayBufferData(void*, unsigned int target, long size, void const* data, unsigned int usage) {
    gReplayed = S(target) + " " + S(static_cast<unsigned long>(size)) + " " +
                (data ? std::string(static_cast<char const*>(data), 3) : "null") + " " + S(usage);
}
void AllocNothing(void*, void*, unsigned int) {}

// Replays a record whose array bytes follow the array's pointer and length. The fixed part is 4 +
// 4 + 8 + 4 + 4 = 24 bytes, and usage comes after the n data bytes, so a replay that did not skip
// them would read the usage from the wrong place.
TEST(GLBufferReplay, BufferDataReadsUsageBehindTheBytes) {
    GLCommandRegistry r;
    glBufferDataCmdType bufferData(r, "glBufferData");
    void* cell = reinterpret_cast<void*>(&ReplayBufferData);
    // The command keeps the address of this local variable, which must live for as long as the
    // command is run.
    bufferData.implementation = &cell;
    struct Case {
        char const* bytes;
        uint32_t n;
        std::string seen;
    } const cases[] = {{"", 0, "34962 3 null 35044"}, {"abc", 3, "34962 3 abc 35044"}};
    // An array of length 0 reaches the GL as a null pointer while the size argument stays 3. With
    // three bytes the cursor moves 27.
    for (Case const& k : cases) {
        GLRecord rec;
        rec.Put(kArrayBuffer).Put<int32_t>(3).Array(k.bytes, k.n, true).Put(kStaticDraw);
        ASSERT_EQ(24u, bufferData.QueuedSize(rec.bytes.data())) << "queued data is never inline";
        uint8_t* cursor = rec.bytes.data();
        bufferData.Replay(cursor);
        EXPECT_EQ(24 + k.n, static_cast<uint32_t>(cursor - rec.bytes.data()));
        EXPECT_EQ(k.seen, gReplayed);
    }
}

TEST(GLBufferReplay, ClientStorageAllocKeepsOneBlockPerPointerAndDeleteFreesIt) {
    GLCommandRegistry r;
    GLClientStorageBufferAllocCmdType alloc(r, "glClientStorageBufferAllocMemory");
    GLClientStorageBufferDeleteCmdType release(r, "glClientStorageBufferDeleteMemory");
    void* cell = reinterpret_cast<void*>(&AllocNothing);
    alloc.implementation = &cell;
    // An invented address, used as a key. Reading or freeing through it would most likely crash
    // the test.
    void* const recorded = reinterpret_cast<void*>(uintptr_t{0x5000});
    auto& table = GLClientStorageTable();
    // The table belongs to the process, so the test compares against its size beforehand instead
    // of expecting it empty.
    size_t const before = table.size();
    // The second alloc of the same pointer replaces the first block, which leaves one entry of 128
    // bytes.
    for (uint32_t size : {64u, 128u}) {
        GLRecord rec;
        rec.Put(recorded).Put(size);
        uint8_t* cursor = rec.bytes.data();
        alloc.Replay(cursor);
        EXPECT_EQ(12, cursor - rec.bytes.data());
    }
    ASSERT_EQ(before + 1, table.size());
    EXPECT_EQ(128u, table[0x5000].size);
    ASSERT_NE(nullptr, table[0x5000].block);

    GLRecord del;
    // A length of 4 with four bytes behind it, which the replay must skip as well: 8 + 4 + 4 = 16.
    del.Put(recorded).Put<uint32_t>(4).Zeros(4);
    uint8_t* cursor = del.bytes.data();
    release.Replay(cursor);  // frees the replay block, never the recorded pointer
    EXPECT_EQ(16, cursor - del.bytes.data());
    EXPECT_EQ(before, table.size());
}

// Client storage on the worker: the delete runs after every record queued before it.
struct glcTestRead {};
using TestReadCmd = GLCommand1<glcTestRead, void const*, void, GLCommandModeAsynchronous>;
// Added to on the worker without a lock, so the test reads it only after Finish.
int gSum = 0;
void SumMemory(void*, void const* memory) {
    auto const* p = static_cast<uint8_t const*>(memory);
    for (int i = 0; i < 64; ++i) gSum += p[i];
}

// Queues an announcement, a read and a delete of the same memory in each round. A delete that ran
// too early could let the memory be reused before the read, and the sum would no longer be sure to
// come out.
TEST(GLClientStorage, DeleteFreesOnlyAfterTheRecordsBeforeIt) {
    GLRecordingContext context;  // outlives the bench, which lets it go last
    GLTestBench bench;
    // Added to the registry before the context is made current, so that it is given a cell like
    // the other commands.
    TestReadCmd read(bench.registry, "testRead");
    context.Set("testRead", &SumMemory);
    bench.MakeCurrent(&context);
    gSum = 0;
    for (int round = 0; round < 50; ++round) {
        auto* memory = new uint8_t[64];
        std::memset(memory, 1, 64);
        bench.Issue("glClientStorageBufferAllocMemory", GLRecord().Put<void*>(memory).Put(64u));
        bench.Issue("testRead", GLRecord().Put<void const*>(memory));
        // The memory now belongs to the queue, and the worker frees it, so the test must not touch
        // it again. The length 0 means no bytes follow.
        bench.Issue("glClientStorageBufferDeleteMemory", GLRecord().Put<void*>(memory).Put(0u));
        // Handing the records over in each round lets the worker run them while this thread fills
        // the next.
        bench.worker.Flush();
    }
    bench.Finish();
    // Each round adds 64 bytes of value 1, so 50 rounds make 3200.
    EXPECT_EQ(50 * 64, gSum);
}

// On Mesa.
struct glcTestGetBufferSubData {};
using GetBufferSubDataCmd =
    GLCommand4<glcTestGetBufferSubData, unsigned int, long, long, void*, void, GLCommandModeSynchronous>;

// Adds a buffer name, a readback command and a shorter Update to the Mesa fixture. The readback
// command is a member, so it joins the registry before SetUp runs.
struct BuffersOnMesa : GLMesaTest {
    void SetUp() override {
        GLMesaTest::SetUp();
        // A failed ASSERT in the base only returns from the base's SetUp, so it has to be checked
        // here before the worker is asked for a name.
        if (HasFatalFailure()) return;
        name = Name("glGenBuffers");
        ASSERT_NE(0u, name);
    }
    void Update(GLStorageBlock* block, unsigned int target, uint32_t start, uint32_t end, bool initialised) {
        // The size passed is the block's full size, because a first update sends the whole block.
        GLMesaTest::Update(block, block->pool->BlockSize(), target, kStaticDraw, start, end, initialised);
    }

    GetBufferSubDataCmd getBufferSubData{bench.registry, "glGetBufferSubData"};
    unsigned int name = 0;
};

TEST_F(BuffersOnMesa, DirectMapOfAPixelPackBufferReadsWhatTheUpdatesSent) {
    GLStorageBlock* block = GLStoragePool::First(1024);
    // Since 7 is odd, the pattern takes all 256 byte values before it repeats, so a shifted copy
    // does not match.
    for (int i = 0; i < 1024; ++i) block->memory[i] = static_cast<uint8_t>(i * 7);
    bench.Issue("glBindBuffer_", GLRecord().Put(kPixelPack).Put(name));
    Update(block, kPixelPack, 0, 1024, false);
    for (int i = 100; i < 200; ++i) block->memory[i] = 0xAB;
    // The first update may or may not have run by now. If it has taken its range, this one sends
    // the new bytes. If not, the first finds them in the same memory and this one has nothing left
    // to do.
    Update(block, kPixelPack, 100, 200, true);
    bench.Finish();  // a direct map overtakes queued records: wait for them first
    EXPECT_EQ(0, CGLStandInBufferParameter(context.get(), kPixelPack, 0x8A12));

    auto& map = bench.As<glMapBufferCmdType>("glMapBuffer");
    map.target = kPixelPack;
    map.access = 0x88B8;
    map.buffer = name;
    bench.worker.RunImmediate(map);
    ASSERT_NE(nullptr, map.result);
    // The pointer is valid only until the unmap below, so the comparison comes first.
    EXPECT_EQ(0, std::memcmp(map.result, block->memory, 1024));
    auto& unmap = bench.As<glUnmapBufferCmdType>("glUnmapBuffer");
    unmap.target = kPixelPack;
    unmap.buffer = name;
    bench.worker.RunImmediate(unmap);
    EXPECT_EQ(1, unmap.result);
    block->Release();
}

// One thread writes and widens while the worker takes ranges and uploads from the same block. At
// the end the GL's copy must equal the block byte for byte, which fails if any range was taken but
// not sent.
TEST_F(BuffersOnMesa, WideningWhileTheWorkerUploadsLosesNothing) {
    constexpr uint32_t kSize = 4096;
    GLStorageBlock* block = GLStoragePool::First(kSize);
    std::memset(block->memory, 0, kSize);
    bench.Issue("glBindBuffer_", GLRecord().Put(kArrayBuffer).Put(name));
    Update(block, kArrayBuffer, 0, kSize, false);
    // A fixed seed gives the same ranges in each run, though the timing between the threads still
    // varies.
    std::mt19937 random(7);
    for (int round = 0; round < 100000; ++round) {
        uint32_t const start = random() % kSize;
        uint32_t const length = 1 + random() % 64;
        // Cut at the end of the block: a start of 4090 with a length of 10 ends at 4096, not 4100.
        uint32_t const end = start + length > kSize ? kSize : start + length;
        // The issuer writes its copy, then widens: the worker may be sending an earlier range.
        for (uint32_t i = start; i < end; ++i)
            reinterpret_cast<std::atomic<uint8_t>*>(block->memory + i)
                ->store(static_cast<uint8_t>(round), std::memory_order_relaxed);
        // Widening after the writes is what keeps bytes from being lost. If the worker took the
        // range just before, the new range is still pending for this update.
        Update(block, kArrayBuffer, start, end, true);
        // Handing over every 64 rounds mixes updates that find several ranges joined with uploads
        // that run while this thread writes.
        if (round % 64 == 0) bench.worker.Flush();
    }
    std::vector<uint8_t> gl(kSize);
    // A synchronous command queued behind the updates, so `gl` holds the final contents when it
    // returns. The two longs travel as 4 bytes each.
    bench.Call("glGetBufferSubData",
               GLRecord().Put(kArrayBuffer).Put<int32_t>(0).Put<int32_t>(kSize).Put(gl.data()));
    EXPECT_EQ(0, std::memcmp(gl.data(), block->memory, kSize));
    block->Release();
}

// End to end: a GLSL program linked through the queue, its colour from glUniform4fv, a triangle
// from glUpdateBuffer, drawn into a framebuffer object and read back.
struct DrawOnMesa : BuffersOnMesa {};

TEST_F(DrawOnMesa, TriangleInTheUniformColour) {
    constexpr int kSize = 32;
    Viewed(kSize);
    // Blue is the one channel the triangle leaves at 0, so a pixel that was never drawn is easy to
    // tell.
    Clear(0.0f, 0.0f, 1.0f);

    unsigned int const vertex = Shader(0x8B31,
                                       "#version 120\nattribute vec2 position;\n"
                                       "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n");
    unsigned int const fragment = Shader(0x8B30,
                                         "#version 120\nuniform vec4 colour;\n"
                                         "void main() { gl_FragColor = colour; }\n");
    void* none = nullptr;
    // The answer comes back in the pointer-sized slot of the record and is narrowed to the integer
    // name that GLTestHandle takes.
    unsigned int const program = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(
        GLLoad<void*>(bench.Call("glCreateProgramObjectARB", GLRecord().Put(none)))));
    bench.Issue("glAttachObjectARB", GLRecord().Put(GLTestHandle(program)).Put(GLTestHandle(vertex)));
    bench.Issue("glAttachObjectARB", GLRecord().Put(GLTestHandle(program)).Put(GLTestHandle(fragment)));
    // A binding of an attribute name takes effect at the next link, so this comes before
    // glLinkProgramARB. It puts `position` at 0, the index used for the vertex array below.
    bench.Issue("glBindAttribLocationARB", GLRecord().Put(GLTestHandle(program)).Put(0u).Text("position"));
    bench.Issue("glLinkProgramARB", GLRecord().Put(GLTestHandle(program)));
    // glUniform4fv writes to the program in use, so the program is made current first.
    bench.Issue("glUseProgram", GLRecord().Put(GLTestHandle(program)));
    uint8_t* located =
        bench.Call("glGetUniformLocationARB", GLRecord().Put(GLTestHandle(program)).Text("colour").Zeros(4));
    // The answer lies behind the text, so its offset depends on the name: 17 plus the six letters
    // of "colour" is 23.
    int const location = GLLoad<int>(located + 17 + 6);
    ASSERT_NE(-1, location);
    float const colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    bench.Issue("glUniform4fv", GLRecord().Put(location).Put(1).Array(colour, sizeof colour, true));

    GLStorageBlock* vertices = GLStoragePool::First(6 * sizeof(float));
    float const triangle[6] = {-1.0f, -1.0f, 3.0f, -1.0f, -1.0f, 3.0f};  // covers the whole target
    std::memcpy(vertices->memory, triangle, sizeof triangle);
    // The attribute pointer below refers to whatever array buffer is bound when it runs, so the
    // bind comes first. The null pointer there is then offset 0 in this buffer.
    bench.Issue("glBindBuffer_", GLRecord().Put(kArrayBuffer).Put(name));
    Update(vertices, kArrayBuffer, 0, sizeof triangle, false);
    bench.Issue(
        "glVertexAttribPointerARB",
        GLRecord().Put(0u).Put(2).Put(0x1406u).Put<unsigned char>(0).Put(0).Put<void const*>(nullptr));
    bench.Issue("glEnableVertexAttribArrayARB", GLRecord().Put(0u));
    // Mode 4 is GL_TRIANGLES, drawn from vertex 0 with 3 vertices.
    bench.Issue("glDrawArrays", GLRecord().Put(4u).Put(0).Put(3));

    std::vector<uint8_t> const pixels = Read(0, 0, kSize, kSize);
    // Row 16, column 16 of a 32-pixel-wide image with 4 bytes per pixel: (16 * 32 + 16) * 4 =
    // 2112.
    size_t const centre = (kSize / 2 * kSize + kSize / 2) * 4;
    EXPECT_EQ(255, pixels[centre + 0]);
    // 0.5 * 255 is 127.5, which may be stored as 127 or 128.
    EXPECT_NEAR(128, pixels[centre + 1], 1);
    EXPECT_EQ(0, pixels[centre + 2]);
    EXPECT_EQ(255, pixels[centre + 3]);
    vertices->Release();
}

}  // namespace
