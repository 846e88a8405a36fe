/*
 * Checks the buffer's bookkeeping in two settings. The first cases use a bench that only records,
 * so they can read the written range, the block's references and the decoded upload records
 * without anything being executed. The PixelPack cases run a real worker against fake OpenGL
 * functions that log their calls, which shows the order between queued work and an immediate map.
 */
#include "GameStub/GL/GLBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/testing/GLLayerBench.h"
#include "GameStub/GLCommands/GLTestBench.h"

namespace {

constexpr uint32_t kArrayBuffer = 0x8892;
constexpr uint32_t kPixelPack = 0x88EB;
constexpr uint32_t kStreamDraw = 0x88E0;

// The fields of one glUpdateBuffer record, in the order in which GLBuffer::Flush stores them.
struct Update {
    uint32_t size, target, usage;
    GLStorageBlock* block;
    uint32_t first, end;
    int32_t mode;
    bool uploaded;
};
// The offsets mirror Flush: the block pointer at 12 takes eight bytes, so the range starts at 20,
// and the one-byte flag at 32 brings the record to 33 bytes.
Update UpdateOf(GLDecodedRecord const& r) {
    EXPECT_EQ("glUpdateBuffer", r.name);
    EXPECT_EQ(33u, r.args.size());
    return {r.At<uint32_t>(0),  r.At<uint32_t>(4),  r.At<uint32_t>(8), r.At<GLStorageBlock*>(12),
            r.At<uint32_t>(20), r.At<uint32_t>(24), r.At<int32_t>(28), r.At<bool>(32)};
}

TEST(GLBufferMap, ZeroOffsetAndLengthMapTheWholeBuffer) {
    GLRecordingBench bench;
    GLBuffer buffer(5, 256, kArrayBuffer, kStreamDraw);
    EXPECT_EQ(buffer.block->memory, buffer.Map(0, 0, GLMap_None));
    EXPECT_EQ(256u, buffer.mapLength);
    buffer.Unmap(0);
    EXPECT_EQ(0u, buffer.writtenFirst);
    EXPECT_EQ(256u, buffer.writtenEnd);
    // A read mapping after a write one: its address is offset by 16, but the written range stays
    // at 0 to 256.
    EXPECT_EQ(buffer.block->memory + 16, buffer.Map(16, 8, GLMap_ReadOnly));
    buffer.Unmap(0);
    EXPECT_EQ(256u, buffer.writtenEnd) << "a read mapping adds nothing";
    // Only Flush records an upload, so mapping and unmapping alone leave the queue empty.
    EXPECT_TRUE(bench.Take().empty());
}

// Traces the union: 100 to 150 first, then 20 to 50, which lowers the start to 20 and leaves the
// end at 150, and last 400 to 500, which moves the end to 500. The final Unmap(0) keeps the mapped
// length of 100.
TEST(GLBufferMap, WriteMappingsBeforeAFlushAddUpToTheirUnion) {
    GLRecordingBench bench;
    GLBuffer buffer(5, 1024, kArrayBuffer, kStreamDraw);
    buffer.Map(100, 50, GLMap_NoOverwrite);
    buffer.Unmap(10);  // the first mapping's length is always the mapped one
    EXPECT_EQ(100u, buffer.writtenFirst);
    EXPECT_EQ(150u, buffer.writtenEnd);
    EXPECT_EQ(GLMap_NoOverwrite, buffer.uploadMode);
    buffer.Map(20, 40, GLMap_None);
    buffer.Unmap(30);  // a later one's flushed length replaces its mapped length
    EXPECT_EQ(20u, buffer.writtenFirst);
    EXPECT_EQ(150u, buffer.writtenEnd);
    EXPECT_EQ(GLMap_NoOverwrite, buffer.uploadMode) << "the first write mapping's mode uploads";
    buffer.Map(400, 100, GLMap_None);
    buffer.Unmap(0);
    EXPECT_EQ(500u, buffer.writtenEnd);
}

// Two flushes of the same block: each record carries its own range, 64 to 96 and 0 to 8, while the
// block's pending range grows to cover both, 0 to 96.
TEST(GLBufferFlush, RecordsTheWrittenRangeWithAReferenceThenStartsAgain) {
    GLRecordingBench bench;
    GLBuffer buffer(5, 1024, kArrayBuffer, kStreamDraw);
    GLStorageBlock* const block = buffer.block;
    buffer.Map(64, 32, GLMap_None);
    buffer.Unmap(0);
    buffer.Flush();
    // One reference is the buffer's own and one is the record's.
    EXPECT_EQ(2, block->references.load()) << "the queued upload holds the block";
    EXPECT_EQ(64u, GLRangeFirst(block->pending.load()));
    EXPECT_EQ(96u, GLRangeEnd(block->pending.load()));
    buffer.Map(0, 8, GLMap_NoOverwrite);
    buffer.Unmap(0);
    buffer.Flush();
    EXPECT_EQ(0u, GLRangeFirst(block->pending.load())) << "widened, not replaced";
    EXPECT_EQ(96u, GLRangeEnd(block->pending.load()));

    std::vector<GLDecodedRecord> const records = bench.Take();
    ASSERT_EQ(2u, records.size());
    Update const first = UpdateOf(records[0]);
    Update const second = UpdateOf(records[1]);
    EXPECT_EQ(1024u, first.size);
    EXPECT_EQ(kArrayBuffer, first.target);
    EXPECT_EQ(kStreamDraw, first.usage);
    EXPECT_EQ(block, first.block);
    EXPECT_EQ(64u, first.first);
    EXPECT_EQ(96u, first.end);
    EXPECT_EQ(GLMap_None, first.mode);
    EXPECT_FALSE(first.uploaded) << "the first upload specifies the whole buffer";
    EXPECT_EQ(0u, second.first);
    EXPECT_EQ(8u, second.end);
    EXPECT_EQ(GLMap_NoOverwrite, second.mode);
    EXPECT_TRUE(second.uploaded);
    EXPECT_EQ(0, buffer.hasRange);
    EXPECT_EQ(0u, buffer.writtenEnd);
    EXPECT_EQ(-1, buffer.uploadMode);
    // The records' references go with the unrun records; give them back here.
    block->Release();
    // One release for each of the two flushes; the buffer's own reference goes in its destructor.
    block->Release();
}

// After the flush the old block has two references, the buffer's and the record's. The discard
// gives up the buffer's, so one is left and the bytes waiting for upload cannot be overwritten by
// the new mapping.
TEST(GLBufferMap, DiscardTakesAFreshBlockWhileAQueuedUploadKeepsTheOld) {
    GLRecordingBench bench;
    GLBuffer buffer(5, 512, kArrayBuffer, kStreamDraw);
    GLStorageBlock* const old = buffer.block;
    buffer.Map(0, 0, GLMap_None);
    buffer.Unmap(0);
    buffer.Flush();
    uint8_t* const fresh = buffer.Map(32, 16, GLMap_Discard);
    GLStorageBlock* const next = buffer.block;
    ASSERT_NE(old, next);
    EXPECT_EQ(next->memory + 32, fresh);
    // An empty range starts at the largest value and ends at 0, so the first widening by minimum
    // and maximum gives exactly the new range.
    EXPECT_EQ(GLStorageBlock::kEmptyRange, next->pending.load()) << "first 0xFFFFFFFF, end 0";
    EXPECT_EQ(1, old->references.load()) << "the queued upload still holds the old block";
    EXPECT_EQ(0, buffer.hasRange);
    buffer.Unmap(0);
    EXPECT_EQ(GLMap_Discard, buffer.uploadMode) << "the next upload respecifies the buffer";
    std::vector<GLDecodedRecord> const records = bench.Take();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(old, UpdateOf(records[0]).block);
    // Gives back the record's reference, since this bench does not run the upload.
    old->Release();
}

TEST(GLBufferIsBound, NeedsANameInTheCurrentArraysSlot) {
    GLRecordingBench bench;
    GLDevice device;
    GLDevice::Current() = &device;
    GLBuffer named(8, 64, kArrayBuffer, kStreamDraw);
    GLBuffer unnamed(0, 64, kArrayBuffer, kStreamDraw);
    EXPECT_FALSE(named.IsBound());
    // The bind lands in the slot of the buffer's own target, which is the one IsBound reads.
    device.BindBuffer(&named, 0);
    EXPECT_TRUE(named.IsBound());
    EXPECT_FALSE(unnamed.IsBound()) << "a buffer without a name is never bound";
    // Without a current device there is no vertex array to look in, so the answer is false even
    // for a buffer just bound.
    GLDevice::Current() = nullptr;
    EXPECT_FALSE(named.IsBound());
}

// A pixel-pack read map against a worker that runs: the mapping must see what the queue did
// before it, and a failed map answers null whatever the offset.
uint8_t gPackMemory[64];
bool gMapFails = false;
// The fake functions append here from the worker, so a case reads the list after Map or Unmap has
// returned.
std::vector<std::string>& Calls() {
    return GLCalls();
}

// Not synchronous, so issuing it does not wait. The pattern 0x5A can be in the memory at map time
// only if the read map waited for the queue.
class FillCommand : public GLTestSync {
public:
    explicit FillCommand(GLCommandRegistry& r) : GLTestSync(r) {
        name = "testFill";
        synchronous = false;
    }
    void Execute() override {
        std::memset(gPackMemory, 0x5A, sizeof gPackMemory);
        Calls().push_back("fill");
    }
};

// The fake context logs bind, map and unmap but leaves glFlush silent, so the expected lists do
// not mention the flush that precedes each read map.
struct PixelPack : testing::Test {
    void SetUp() override {
        Calls().clear();
        gMapFails = false;
        std::memset(gPackMemory, 0, sizeof gPackMemory);
        context.Set(
            "glBindBuffer", +[](void*, unsigned int target, unsigned int name) {
                Calls().push_back("bind " + std::to_string(target) + " " + std::to_string(name));
            });
        context.Set(
            "glFlush", +[](void*) {});
        context.Set(
            "glMapBuffer", +[](void*, unsigned int, unsigned int access) -> void* {
                Calls().push_back("map " + std::to_string(access));
                return gMapFails ? nullptr : gPackMemory;
            });
        context.Set(
            "glUnmapBuffer", +[](void*, unsigned int) -> unsigned char {
                Calls().push_back("unmap");
                return 1;
            });
        bench.MakeCurrent(&context);
        GLLayerUseWorker(bench.worker);
        GLDevice::Current() = device.get();
    }
    void TearDown() override {
        // The worker finishes first, while the device and the fake context still exist; only then
        // are the device dropped and the global worker put back.
        bench.Finish();
        GLDevice::Current() = nullptr;
        device.reset();
        GLLayerUseWorker(GLWorker::Global());
        // The binding record is process-wide. A name left in one of these seven slots would make a
        // later case believe its buffer is already bound.
        for (auto& slot : {0, 1, 2, 3, 4, 5, 6}) GLBoundBuffer(slot).store(0);
    }
    GLRecordingContext context;
    GLTestBench bench;
    FillCommand fill{bench.registry};
    // The device holds the buffer it binds for reading: the buffer goes last.
    GLBuffer buffer{9, 64, kPixelPack, kStreamDraw};
    // The comma expression selects the bench's worker before the device is built, so anything its
    // constructor records goes to that worker and not the global one.
    std::unique_ptr<GLDevice> device = (GLLayerUseWorker(bench.worker), std::make_unique<GLDevice>());
};

TEST_F(PixelPack, ReadMapWaitsForTheQueueBeforeItAndUnmapWaitsAgain) {
    bench.Issue(fill, {});
    uint8_t* mapped = buffer.Map(4, 16, GLMap_ReadOnly);
    ASSERT_EQ(gPackMemory + 4, mapped);
    EXPECT_EQ(0x5A, mapped[0]) << "the queued fill ran before the map";
    // 35051 is 0x88EB, the pixel-pack target, and 35000 is 0x88B8, read-only access.
    EXPECT_EQ((std::vector<std::string>{"fill", "bind 35051 9", "map 35000"}), Calls());
    Calls().clear();
    buffer.Unmap(0);
    // No second bind appears, because the device still has this buffer bound from the map.
    EXPECT_EQ(std::vector<std::string>{"unmap"}, Calls()) << "the unmap has run when it returns";
    EXPECT_EQ(GLMap_NotMapped, buffer.mapMode);
}

TEST_F(PixelPack, AFailedReadMapAnswersNull) {
    gMapFails = true;
    // The offset of 8 matters: adding it to a null result would give a non-null address, which
    // offset 0 could not reveal.
    EXPECT_EQ(nullptr, buffer.Map(8, 8, GLMap_ReadOnly));
    buffer.Unmap(0);
}

}  // namespace
