/*
 * Drives the channel layer from the test's thread and checks what an in-memory device records. The
 * fixture installs a MemoryDevice, opens channels on it and disposes them at the end. Commands
 * take effect on the layer's own thread, so a test queues them, waits on the device's events or
 * polls an atomic count, and only then asserts. Setting the device's speed to 0 holds a buffer in
 * place, which makes busy, full and disposed states observable.
 */
#include "Platform/Carbon/SoundManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Platform/Carbon/MemoryDevice.h"

namespace Vexmoor::Platform::Carbon {
namespace {

using Kind = MemoryEvent::Kind;

// Atomic because the completion routine counts on the layer's thread while the test polls from its
// own.
struct Completions {
    std::atomic<int> count{0};
};

// userData must point to a Completions that outlives the channel.
void CountCompletion(SndChannel*, void* userData) {
    static_cast<Completions*>(userData)->count++;
}

class SoundManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = std::make_shared<MemoryDevice>();
        SetOutputDevicesForTesting({device_});
    }
    // Quiets each channel, since one held at speed 0 would otherwise have to play its queue out
    // first. A test that disposes a channel itself must clear channels_, or it would be disposed
    // again here.
    void TearDown() override {
        for (SndChannel* channel : channels_) DisposeChannel(channel, true);
        ClearOutputDevicesForTesting();
    }
    // A null userData selects the fixture's counter, so a channel with null user data cannot be
    // made through this helper.
    SndChannel* Open(CompletionRoutine routine = CountCompletion, void* userData = nullptr) {
        SndChannel* channel = nullptr;
        EXPECT_EQ(NewChannel(device_, routine, userData ? userData : &completions_, &channel), kNoErr);
        channels_.push_back(channel);
        return channel;
    }
    // The header borrows the bytes, which must stay alive until the command is queued. Channels
    // must be nonzero and bits at least 8, because both divide. 400 mono bytes at 16 bits give 400
    // / 1 / 2 = 200 frames, and 800 stereo bytes give 800 / 2 / 2 = 200.
    static SoundHeader Header(const std::vector<uint8_t>& bytes, uint32_t channels, uint16_t bits = 16) {
        SoundHeader header;
        header.samplePtr = bytes.data();
        header.numChannels = channels;
        header.sampleRate = 22050u << 16;
        header.sampleSize = bits;
        header.numFrames = uint32_t(bytes.size() / channels / (bits / 8));
        header.encoding = bits == 16 ? kCmpSH : kExtSH;
        header.format = bits == 16 ? kSowtFormat : 0;
        return header;
    }
    // Keeps the header's address, so the header has to be alive when DoCommand reads it.
    static SndCommand Buffer(const SoundHeader& header) {
        SndCommand command;
        command.cmd = kBufferCmd;
        command.buffer = &header;
        return command;
    }
    static SndCommand Simple(uint16_t cmd, uint32_t param2 = 0) {
        SndCommand command;
        command.cmd = cmd;
        command.param2 = param2;
        return command;
    }
    // Filters the events recorded so far, in their order; call it after waiting for the last event
    // of interest.
    std::vector<MemoryEvent> Only(Kind kind) const {
        std::vector<MemoryEvent> out;
        for (const MemoryEvent& e : device_->Events())
            if (e.kind == kind) out.push_back(e);
        return out;
    }

    std::shared_ptr<MemoryDevice> device_;
    std::vector<SndChannel*> channels_;
    // Channels hold a raw pointer to this counter; TearDown disposes them before the fixture's
    // members are destroyed.
    Completions completions_;
};

TEST_F(SoundManagerTest, BuffersPlayInOrderAndTheCallbackFollowsThem) {
    SndChannel* channel = Open();
    std::vector<uint8_t> first(400, 1), second(800, 2);
    const SoundHeader a = Header(first, 1), b = Header(second, 2);
    ASSERT_EQ(DoCommand(channel, Buffer(a), true), kNoErr);
    ASSERT_EQ(DoCommand(channel, Buffer(b), true), kNoErr);
    // The caller may reuse its bytes at once: the queue holds a copy.
    std::fill(first.begin(), first.end(), 9);
    ASSERT_EQ(DoCommand(channel, Simple(kCallBackCmd), false), kNoErr);
    // The callback is queued last, so a completion at the end of the events means both buffers
    // were recorded before it.
    ASSERT_TRUE(device_->WaitFor(
        [](const std::vector<MemoryEvent>& events) {
            return !events.empty() && events.back().kind == Kind::Completion;
        },
        10000));
    // The routine runs on another thread, so its count is polled for up to 2000 × 5 ms = 10
    // seconds.
    for (int i = 0; i < 2000 && completions_.count.load() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(completions_.count.load(), 1);
    const auto buffers = Only(Kind::Buffer);
    ASSERT_EQ(buffers.size(), 2u);
    // Still ones although the caller's vector now holds nines, which shows that the queue played
    // its own copy.
    EXPECT_EQ(buffers[0].bytes, std::vector<uint8_t>(400, 1));
    EXPECT_EQ(buffers[0].frames, 200u);
    EXPECT_EQ(buffers[1].channels, 2u);
    EXPECT_EQ(buffers[1].frames, 200u);
    EXPECT_EQ(buffers[1].bytes, second);
}

TEST_F(SoundManagerTest, BusyWhileHeldAndIdleOnceQuietedAndFlushed) {
    device_->SetSpeed(0);  // nothing plays
    SndChannel* channel = Open();
    std::vector<uint8_t> bytes(4000, 3);
    const SoundHeader header = Header(bytes, 1);
    ASSERT_EQ(DoCommand(channel, Buffer(header), true), kNoErr);
    ASSERT_EQ(DoCommand(channel, Buffer(header), true), kNoErr);
    // Waits behind two buffers that cannot finish at speed 0, so the flush finds it still queued.
    ASSERT_EQ(DoCommand(channel, Simple(kCallBackCmd), true), kNoErr);
    bool busy = false;
    ASSERT_EQ(ChannelStatus(channel, &busy), kNoErr);
    EXPECT_TRUE(busy);
    // Flushed first: a quiet alone lets the next queued buffer start.
    EXPECT_EQ(DoImmediate(channel, Simple(kFlushCmd)), kNoErr);
    // The queue is already empty, so stopping the current buffer leaves nothing to start in its
    // place.
    EXPECT_EQ(DoImmediate(channel, Simple(kQuietCmd)), kNoErr);
    ASSERT_EQ(ChannelStatus(channel, &busy), kNoErr);
    EXPECT_FALSE(busy);
    device_->SetSpeed(1e9);
    // A later buffer still plays, and the flushed callback never comes.
    ASSERT_EQ(DoCommand(channel, Buffer(header), true), kNoErr);
    ASSERT_EQ(DoCommand(channel, Simple(kCallBackCmd), true), kNoErr);
    ASSERT_TRUE(device_->WaitFor(
        [](const std::vector<MemoryEvent>& events) {
            return !events.empty() && events.back().kind == Kind::Completion;
        },
        10000));
    for (int i = 0; i < 2000 && completions_.count.load() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Two callbacks were queued in all; a count of 2 would mean that the flushed one had survived.
    EXPECT_EQ(completions_.count.load(), 1);
}

TEST_F(SoundManagerTest, VolumeLevelsArriveInOrderWithLeftLowRightHigh) {
    SndChannel* channel = Open();
    std::vector<uint8_t> bytes(40, 0);
    const SoundHeader header = Header(bytes, 2);
    // Packs left 10 and right 20 as 0x0014000A.
    ASSERT_EQ(DoCommand(channel, Simple(kVolumeCmd, 10 | (20u << 16)), true), kNoErr);
    ASSERT_EQ(DoCommand(channel, Buffer(header), true), kNoErr);
    // Packs as 0x00800100: full level on the left, half on the right. Queued after the buffer, it
    // must not overtake the first pair.
    ASSERT_EQ(DoCommand(channel, Simple(kVolumeCmd, 256 | (128u << 16)), true), kNoErr);
    ASSERT_EQ(DoCommand(channel, Simple(kCallBackCmd), true), kNoErr);
    ASSERT_TRUE(device_->WaitFor(
        [](const auto& events) { return !events.empty() && events.back().kind == Kind::Completion; }, 10000));
    std::vector<std::pair<uint32_t, uint32_t>> levels;
    for (const MemoryEvent& e : Only(Kind::Volume)) levels.push_back({e.left, e.right});
    // Only the last two levels are compared, so a level recorded earlier, such as an initial one,
    // does not matter.
    ASSERT_GE(levels.size(), 2u);
    EXPECT_EQ(levels[levels.size() - 2], std::make_pair(10u, 20u));
    EXPECT_EQ(levels.back(), std::make_pair(256u, 128u));
}

TEST_F(SoundManagerTest, MalformedCommandsAreRefused) {
    SndChannel* channel = Open();
    std::vector<uint8_t> bytes(40, 0);
    // Three channels are refused by DoCommand's own result, before anything reaches the device.
    SoundHeader header = Header(bytes, 3);
    EXPECT_EQ(DoCommand(channel, Buffer(header), true), kBadFormat);
    // 12 / 8 is 1 in integer division, so the frame count is still computed and the sample size is
    // what gets refused.
    header = Header(bytes, 1, 12);
    EXPECT_EQ(DoCommand(channel, Buffer(header), true), kBadFormat);
    EXPECT_EQ(DoCommand(channel, Simple(999), true), kBadFormat);
    EXPECT_EQ(DoCommand(nullptr, Simple(kCallBackCmd), true), kBadChannel);
    SndChannel* none = nullptr;
    EXPECT_EQ(NewChannel(nullptr, nullptr, nullptr, &none), kNoDevice);
}

TEST_F(SoundManagerTest, AFullQueueRefusesWithoutWaiting) {
    device_->SetSpeed(0);
    SndChannel* channel = Open();
    std::vector<uint8_t> bytes(4000, 3);
    const SoundHeader header = Header(bytes, 1);
    ASSERT_EQ(DoCommand(channel, Buffer(header), true), kNoErr);  // held: everything waits behind it
    int result = kNoErr;
    // The bound of 1000 ends the loop if the queue never fills; result then stays kNoErr and the
    // check below fails. Passing noWait is essential, because with playback held no room would
    // ever come.
    int queued = 0;
    while ((result = DoCommand(channel, Simple(kCallBackCmd), true)) == kNoErr && queued < 1000) ++queued;
    EXPECT_EQ(result, kQueueFull);
    // The limit is 128 commands; the looser bound keeps the test independent of whether the held
    // buffer still takes a place.
    EXPECT_GE(queued, 100);
}

// A routine that queues on its own channel (as a looping sound does) must not stall the layer.
void Requeue(SndChannel* channel, void* userData) {
    auto* completions = static_cast<Completions*>(userData);
    // Calls one to four queue another callback and the fifth does not, so one initial command
    // gives exactly five calls.
    if (++completions->count < 5) {
        SndCommand command;
        command.cmd = kCallBackCmd;
        // Must not wait for room: this runs on the thread that empties the queue, so waiting here
        // would block it.
        DoCommand(channel, command, true);
    }
}

TEST_F(SoundManagerTest, ARoutineMayQueueOnItsOwnChannelAndDisposeStopsIt) {
    // A local counter dies before TearDown runs, so the channel has to be disposed inside this
    // test.
    Completions own;
    SndChannel* channel = Open(Requeue, &own);
    ASSERT_EQ(DoCommand(channel, Simple(kCallBackCmd), true), kNoErr);
    ASSERT_TRUE(device_->WaitFor(
        [](const auto& events) {
            return std::count_if(events.begin(), events.end(),
                                 [](const MemoryEvent& e) { return e.kind == Kind::Completion; }) >= 5;
        },
        10000));
    // The device notes a completion just before its routine runs.
    for (int i = 0; i < 2000 && own.count.load() < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(own.count.load(), 5);
    // After dispose the routine is never called, whatever is still queued.
    device_->SetSpeed(0);
    std::vector<uint8_t> bytes(4000, 3);
    const SoundHeader header = Header(bytes, 1);
    DoCommand(channel, Buffer(header), true);
    // Were this callback to run, Requeue would raise the count to 6 before its comparison.
    DoCommand(channel, Simple(kCallBackCmd), true);
    EXPECT_EQ(DisposeChannel(channel, true), kNoErr);
    // The channel is gone; TearDown must not dispose it a second time.
    channels_.clear();
    // Lets anything that survived the dispose play, so the unchanged count means something.
    device_->SetSpeed(1e9);
    EXPECT_EQ(own.count.load(), 5);
}

TEST_F(SoundManagerTest, ADeviceThatGivesNoOutputLeavesTheChannelIdle) {
    // Set before the channel opens its output. NewChannel and the buffer command still return
    // kNoErr, since the failure happens later on the layer's thread.
    device_->RefuseSinks(true);
    SndChannel* channel = Open();
    std::vector<uint8_t> bytes(40, 0);
    const SoundHeader header = Header(bytes, 1);
    ASSERT_EQ(DoCommand(channel, Buffer(header), true), kNoErr);
    // Without a sink there is nothing to note a completion, so the wait below polls the routine's
    // counter instead of the device's events.
    ASSERT_EQ(DoCommand(channel, Simple(kCallBackCmd), true), kNoErr);
    // The callback still comes (its buffer was dropped), so a waiting owner is released.
    for (int i = 0; i < 2000 && completions_.count.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(completions_.count.load(), 1);
    // Starts true so that the check passes only if ChannelStatus writes false.
    bool busy = true;
    ASSERT_EQ(ChannelStatus(channel, &busy), kNoErr);
    EXPECT_FALSE(busy);
}

// The thread is shared by all channels, so this relies on earlier tests having disposed theirs.
TEST_F(SoundManagerTest, TheLayerThreadEndsOnceEveryChannelIsGone) {
    SndChannel* channel = Open();
    EXPECT_TRUE(SoundLayerRunning());
    ShutdownSoundLayer();  // a channel is still open: keeps running
    EXPECT_TRUE(SoundLayerRunning());
    DisposeChannel(channel, true);
    channels_.clear();
    ShutdownSoundLayer();
    EXPECT_FALSE(SoundLayerRunning());
    // And starts again for the next channel.
    Open();
    EXPECT_TRUE(SoundLayerRunning());
}

TEST(SoundDevices, TestDevicesReplaceQtsAndAnEmptyListMeansNone) {
    auto device = std::make_shared<MemoryDevice>("only");
    SetOutputDevicesForTesting({device});
    auto devices = ListOutputDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]->Name(), "only");
    // An installed empty list differs from a cleared one: it hides Qt's devices instead of
    // bringing them back.
    SetOutputDevicesForTesting({});
    EXPECT_TRUE(ListOutputDevices().empty());
    // The list outlives the test, and without the fixture nothing else restores it.
    ClearOutputDevicesForTesting();
}

}  // namespace
}  // namespace Vexmoor::Platform::Carbon
