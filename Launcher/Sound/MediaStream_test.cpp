/*
 * Plays small Ogg streams through an in-memory output device and checks what reaches it. The
 * fixture installs that device before a test creates a stream, so the buffers and volume levels a
 * stream sends can be read back as events. Tests encode a tone or a short video, open it, drive it
 * by repeated Update calls or decode it directly, then compare bytes, levels or pixels. Playback
 * runs on the output's own thread, so tests poll with Eventually for results that thread produces.
 */
#include "Launcher/Sound/MediaStream.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "Launcher/Sound/testdata/SoundTestSupport.h"

namespace {

using namespace SoundTest;
using Vexmoor::Platform::Carbon::MemoryDevice;
namespace Carbon = Vexmoor::Platform::Carbon;

class MediaStreamTest : public ::testing::Test {
protected:
    // Each test gets a new device, so its event list starts empty. The device has to be installed
    // before a stream starts its output.
    void SetUp() override {
        device_ = std::make_shared<MemoryDevice>();
        Carbon::SetOutputDevicesForTesting({device_});
        folder_ = MakeTempFolder("stream");
    }
    // Sound is shut down while the memory device is still installed; only then is the device list
    // cleared.
    void TearDown() override {
        Sound::Shutdown();
        Carbon::ClearOutputDevicesForTesting();
        // Runs last, once playback has been shut down.
        fs::remove_all(folder_);
    }
    // Drives the stream as the player does until it finishes.
    static bool PlayToEnd(OGGMediaStream& stream) {
        return Eventually([&] {
            if (stream.IsFinished()) return true;
            stream.Update();
            return false;
        });
    }
    // The whole PCM of a stream, decoded on its own.
    static std::vector<uint8_t> AllPcm(const std::vector<uint8_t>& ogg) {
        std::unique_ptr<OGGMediaStream> stream(OGGMediaStream::CreateFromData(ogg));
        if (!stream) return {};
        // Asks for 64 MiB, far more than these tones hold, so decoding runs to the end of the
        // data. DecodePcm pads the queue with silence up to that count but returns the size before
        // padding, so taking only that many bytes leaves the padding out.
        const size_t real = stream->DecodePcm(size_t(1) << 26);
        std::vector<uint8_t> pcm(real);
        stream->TakePcm(pcm.data(), real);
        return pcm;
    }

    std::shared_ptr<MemoryDevice> device_;
    fs::path folder_;
};

TEST_F(MediaStreamTest, AnAudioOnlyFileDecodesFromItsFirstDataPacket) {
    const auto ogg = OggTest::EncodeTone(2, 22050, 22050);
    std::unique_ptr<OGGMediaStream> stream(OGGMediaStream::CreateFromData(ogg));
    ASSERT_TRUE(stream);
    EXPECT_TRUE(stream->HasAudio());
    EXPECT_FALSE(stream->HasVideo());
    EXPECT_EQ(stream->Channels(), 2);
    EXPECT_EQ(stream->SampleRate(), 22050);
    // vorbisfile's samples, trimmed at the end of the stream, line up with ours from the first
    // sample: a skipped first packet would shift everything by a block.
    const auto reference = OggTest::PlainLoopSamples(ogg);
    const auto pcm = AllPcm(ogg);
    // Must stop the test on failure, since the loop below indexes pcm by positions in reference.
    ASSERT_GE(pcm.size(), reference.size());
    size_t off = 0;
    for (size_t i = 0; i + 1 < reference.size(); i += 2) {
        // Read as signed 16-bit, 0xFFFF is -1 and lies 1 away from 0 instead of 65535. Differences
        // up to 2 are accepted as rounding between the two decoders.
        const int a = int16_t(OggTest::Le16(&reference[i])), b = int16_t(OggTest::Le16(&pcm[i]));
        if (std::abs(a - b) > 2) ++off;
    }
    EXPECT_EQ(off, 0u);
}

struct HalfCase {
    int channels;
    long frames;  // at 8000 Hz
};

class MediaStreamHalves : public MediaStreamTest, public ::testing::WithParamInterface<HalfCase> {};

// Every half queued is one second of 16-bit audio (frames = bytes / 2 per channel), the rate in
// 16.16; the data plays once in order, the last part padded with silence, and nothing stale
// follows it, however the data ends against a half.
TEST_P(MediaStreamHalves, PlayEverySampleOnceThenFinish) {
    const HalfCase c = GetParam();
    const auto ogg = OggTest::EncodeTone(c.channels, 8000, c.frames);
    const auto pcm = AllPcm(ogg);
    std::unique_ptr<OGGMediaStream> stream(OGGMediaStream::CreateFromData(ogg));
    ASSERT_TRUE(stream);
    ASSERT_TRUE(PlayToEnd(*stream));
    const auto buffers = Buffers(device_->Events());
    // Bytes in one second: 8000 * 1 * 2 = 16000 for mono, 32000 for stereo.
    const size_t half = size_t(8000) * c.channels * 2;
    // Rounds up, so a partly filled half counts as one buffer: 20000 mono frames are 40000 bytes,
    // and (40000 + 15999) / 16000 gives 3. The last buffer then holds 8000 bytes of data and 8000
    // of silence.
    ASSERT_EQ(buffers.size(), (pcm.size() + half - 1) / half) << "decoded bytes " << pcm.size();
    std::vector<uint8_t> played;
    for (const MemoryEvent& b : buffers) {
        EXPECT_EQ(b.sampleRate, 8000u << 16);
        EXPECT_EQ(b.channels, uint32_t(c.channels));
        EXPECT_EQ(b.bytes.size(), half);
        EXPECT_EQ(b.frames, b.bytes.size() / (2 * c.channels));
        EXPECT_EQ(b.format, Carbon::kSowtFormat);
        played.insert(played.end(), b.bytes.begin(), b.bytes.end());
    }
    // std::equal below reads pcm.size() bytes from played, so played must be at least that long.
    ASSERT_GE(played.size(), pcm.size());
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), played.begin()));
    EXPECT_TRUE(
        std::all_of(played.begin() + long(pcm.size()), played.end(), [](uint8_t v) { return v == 0; }));
}

// In order, the cases need 1, 3, 3, 5 and 1 halves. The 40000-frame case fills its fifth half
// exactly; the others end inside a half.
INSTANTIATE_TEST_SUITE_P(Lengths, MediaStreamHalves,
                         ::testing::Values(HalfCase{1, 3000}, HalfCase{1, 20000}, HalfCase{2, 20000},
                                           HalfCase{1, 40000}, HalfCase{2, 7000}));

// Data that ends exactly at a half (the decoder gives exactly the frames encoded): the halves
// with data play, and no half that got no new data is queued again.
TEST_F(MediaStreamTest, DataEndingExactlyAtAHalfReplaysNothing) {
    for (long frames : {8000L, 16000L, 24000L}) {
        const auto ogg = OggTest::EncodeTone(1, 8000, frames);
        const auto pcm = AllPcm(ogg);
        ASSERT_EQ(pcm.size(), size_t(frames) * 2);
        std::unique_ptr<OGGMediaStream> stream(OGGMediaStream::CreateFromData(ogg));
        ASSERT_TRUE(stream);
        // The device keeps its events across the rounds of this loop, so only buffers added after
        // this point belong to the current stream.
        const size_t before = Buffers(device_->Events()).size();
        ASSERT_TRUE(PlayToEnd(*stream));
        // One buffer for each full second: 16000 frames give 2, and a third would mean a half was
        // queued without new data.
        EXPECT_EQ(Buffers(device_->Events()).size() - before, size_t(frames) / 8000) << frames;
    }
}

TEST_F(MediaStreamTest, ALoopRestartsFromItsFirstPageWithANewOutput) {
    // 12000 mono frames are 24000 bytes: one full half of 16000, then 8000 bytes padded to a half.
    const auto ogg = OggTest::EncodeTone(1, 8000, 12000);
    std::unique_ptr<OGGMediaStream> stream(OGGMediaStream::CreateFromData(ogg));
    ASSERT_TRUE(stream);
    stream->loop = true;
    OGGAudioOutput* first = nullptr;
    ASSERT_TRUE(Eventually([&] {
        stream->Update();
        if (!first) first = stream->Output();
        // At two buffers a round, the fifth shows that two rounds were queued in full and a third
        // has begun.
        return Buffers(device_->Events()).size() >= 5;
    }));
    EXPECT_FALSE(stream->IsFinished());
    stream->Stop();
    EXPECT_TRUE(stream->IsFinished());
    const auto buffers = Buffers(device_->Events());
    // Two halves a round: the third buffer is the first again.
    EXPECT_EQ(buffers[2].bytes, buffers[0].bytes);
    EXPECT_EQ(buffers[3].bytes, buffers[1].bytes);
    EXPECT_NE(stream->Output(), nullptr);
}

TEST_F(MediaStreamTest, MuteUnmuteAndAVolumeSetWhileMuted) {
    device_->SetSpeed(0);  // keep the output playing
    const auto ogg = OggTest::EncodeTone(1, 8000, 40000);
    std::unique_ptr<OGGMediaStream> stream(OGGMediaStream::CreateFromData(ogg));
    ASSERT_TRUE(stream);
    // Set before the first Update, when no output exists yet, so the stream has to store the
    // volume and apply it once the output is created.
    stream->SetVolume(50);
    stream->Update();
    ASSERT_TRUE(Eventually([&] {
        stream->Update();
        const auto levels = VolumeLevels(device_->Events());
        // back() on an empty vector is undefined, hence the check. Once this wait succeeds a level
        // has been recorded, so the later waits can call back() directly.
        return !levels.empty() && levels.back() == Sound::VolumeLevel(50);
    }));
    Sound::Mute();
    stream->Mute();
    stream->SetVolume(70);  // remembered, not heard
    stream->Update();
    ASSERT_TRUE(Eventually([&] { return VolumeLevels(device_->Events()).back() == 0; }));
    Sound::Unmute();
    stream->Unmute();
    ASSERT_TRUE(Eventually([&] { return VolumeLevels(device_->Events()).back() == Sound::VolumeLevel(70); }));
    // The waits compare against VolumeLevel itself, so this literal pins the scale.
    EXPECT_EQ(Sound::VolumeLevel(70), 179u);
    stream->Stop();
}

TEST_F(MediaStreamTest, ARedTheoraFrameConvertsToRedPixels) {
    const fs::path file = folder_ / "red.ogv";
    ASSERT_TRUE(MakeTheora(file, "color=red:size=64x48:rate=10", 1));
    std::unique_ptr<OGGMediaStream> stream(OGGMediaStream::Create(file.string()));
    ASSERT_TRUE(stream);
    EXPECT_FALSE(stream->HasAudio());
    ASSERT_TRUE(stream->HasVideo());
    ASSERT_EQ(stream->GetWidth(), 64);
    ASSERT_EQ(stream->GetHeight(), 48);
    EXPECT_EQ(stream->GetBitsPerPixel(), 32);
    // No Update has run yet, so the first frame must already be decoded when Create returns.
    const uint32_t* pixels = stream->GetFrameBuffer();
    for (int i = 0; i < 64 * 48; ++i) {
        const uint32_t p = pixels[i];
        // Red is the lowest byte, blue is bits 16 to 23 and the constant 255 is the top byte. The
        // margins allow for lossy Theora coding and the YCbCr conversion; the top byte has to be
        // exact.
        ASSERT_GE(p & 0xFF, 250u) << i;
        ASSERT_LE((p >> 16) & 0xFF, 5u) << i;
        ASSERT_EQ(p >> 24, 0xFFu);
    }
    // A decoded frame is handed out once; the second call returns false until another frame
    // arrives.
    EXPECT_TRUE(stream->TakeFrame());
    EXPECT_FALSE(stream->TakeFrame());
    // Without audio the clock runs the frames to the end.
    ASSERT_TRUE(PlayToEnd(*stream));
}

TEST_F(MediaStreamTest, WithAudioAndVideoTheVideoFollowsTheAudio) {
    const fs::path file = folder_ / "both.ogv";
    ASSERT_TRUE(MakeTheora(file, "color=blue:size=32x32:rate=10", 4, 4));
    std::unique_ptr<OGGMediaStream> stream(OGGMediaStream::Create(file.string()));
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->HasAudio());
    ASSERT_TRUE(stream->HasVideo());
    // Audio time is given in bytes: rate * channels * 2 bytes a sample * 2 seconds. At 44100 Hz
    // stereo that would be 352800.
    const uint64_t twoSeconds = uint64_t(stream->SampleRate()) * stream->Channels() * 2 * 2;
    stream->DecodeAudio(1024, twoSeconds);
    // Frames are 0.1 seconds apart, so the video may stop one frame short of the two seconds or
    // run up to three past them.
    EXPECT_GE(stream->VideoTime(), 1.9);
    EXPECT_LE(stream->VideoTime(), 2.3);
}

TEST_F(MediaStreamTest, AFrameRateBelowOneDropsTheVideoAndKeepsTheAudio) {
    const fs::path both = folder_ / "slow.ogv", video = folder_ / "slow-video.ogv";
    // A rate of 1/2 is one frame every two seconds. This file also carries audio, so it still
    // opens; the one below has only the rejected video, so Create returns null.
    ASSERT_TRUE(MakeTheora(both, "color=green:size=32x32:rate=1/2", 4, 2));
    ASSERT_TRUE(MakeTheora(video, "color=green:size=32x32:rate=1/2", 4));
    std::unique_ptr<OGGMediaStream> stream(OGGMediaStream::Create(both.string()));
    ASSERT_TRUE(stream);
    EXPECT_TRUE(stream->HasAudio());
    EXPECT_FALSE(stream->HasVideo());
    EXPECT_EQ(OGGMediaStream::Create(video.string()), nullptr);
}

TEST_F(MediaStreamTest, NoUsableStreamGivesNoStream) {
    const auto tone = OggTest::EncodeTone(1, 8000, 8000);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"not ogg", std::vector<uint8_t>(5000, 0x41)},
        {"headers cut short", std::vector<uint8_t>(tone.begin(), tone.begin() + 60)},
        {"six channels", OggTest::EncodeTone(6, 8000, 8000)},
    };
    for (const auto& [what, bytes] : cases) EXPECT_EQ(OGGMediaStream::CreateFromData(bytes), nullptr) << what;
    EXPECT_EQ(OGGMediaStream::Create((folder_ / "missing.ogg").string()), nullptr);
}

}  // namespace
