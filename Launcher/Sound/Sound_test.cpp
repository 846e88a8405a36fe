/*
 * Checks the sound player from name and WAV parsing up to threads, fades, muting and shutdown. The
 * plain TESTs call helpers that need no device, while the SoundPlayerTest cases play encoded tones
 * from a packed Qt resource file into a MemoryDevice and read back its log of buffers, volume
 * changes and completions. Player state is process-wide, so SetUp installs a fresh device, and
 * TearDown unmutes, shuts the player down and only then takes the device away. Playback runs on
 * other threads, so tests wait with Eventually before they compare.
 */
#include "Launcher/Sound/Sound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Launcher/Sound/WavData.h"
#include "Launcher/Sound/testdata/SoundTestSupport.h"
#include "Launcher/Sound/testdata/WavFixture.h"
#include "System/Time/Clock.h"
#include "System/Time/Time.h"

namespace {

using namespace SoundTest;
using Vexmoor::Platform::Carbon::MemoryDevice;
namespace Carbon = Vexmoor::Platform::Carbon;

TEST(SoundKind, TheExtensionDecidesIgnoringCase) {
    // Kind 0 is Ogg, 1 is WAV and 2 is everything else. The last extension decides, so
    // ":a.ogg.wav" is WAV; the dot in ":dir.ogg/name" belongs to the folder, which leaves that
    // name without an extension.
    const std::vector<std::pair<std::string, int>> cases = {
        {":a.ogg", 0},       {":a.OGA", 0}, {":Hover.WAV", 1},    {":x.wav", 1},     {":a.mp3", 2},
        {":noextension", 2}, {"", 2},       {":dir.ogg/name", 2}, {":a.ogg.wav", 1},
    };
    for (const auto& [name, kind] : cases) EXPECT_EQ(Sound::GetKind(name), kind) << name;
}

TEST(SoundVolume, LevelsArePercentOf256OfAnEightBitValue) {
    // Fractions are cut off: 99 * 256 / 100 is 253.44 and gives 253. 356 is 256 + 100, so as an
    // eight-bit value it is 100 again and gives full level.
    const std::vector<std::pair<int, uint32_t>> cases = {
        {0, 0}, {50, 128}, {99, 253}, {100, 256}, {356, 256}};
    for (const auto& [percent, level] : cases) EXPECT_EQ(Sound::VolumeLevel(percent), level) << percent;
}

TEST(SoundWav, ChunkWalkFindsFormatThenData) {
    const std::vector<uint8_t> samples16(400, 7), samples8(300, 128);
    Carbon::SoundHeader header;
    // The LIST and junk chunks make the walk step over strangers both before the format and
    // between format and data.
    auto wav16 =
        Riff({{"LIST", {1, 2, 3, 4}}, {"fmt ", Fmt(2, 22050, 16)}, {"junk", {9, 9}}, {"data", samples16}});
    ASSERT_TRUE(Sound::ParseWav(wav16.data(), wav16.size(), &header));
    EXPECT_EQ(header.numChannels, 2u);
    EXPECT_EQ(header.sampleRate, 22050u << 16);
    // 400 bytes / 2 channels / 2 bytes a sample = 100 frames.
    EXPECT_EQ(header.numFrames, 100u);
    EXPECT_EQ(header.encoding, Carbon::kCmpSH);
    EXPECT_EQ(header.format, Carbon::kSowtFormat);
    EXPECT_EQ(header.sampleSize, 16);
    EXPECT_EQ(header.samplePtr[0], 7);
    // The data chunk is the last one, so its samples begin exactly their own length before the
    // end. This also proves that the header points into the image and not at a copy.
    EXPECT_EQ(header.samplePtr, wav16.data() + wav16.size() - samples16.size());

    // 8-bit samples take the extended form.
    auto wav8 = Riff({{"fmt ", Fmt(1, 11025, 8, 18)}, {"data", samples8}});
    ASSERT_TRUE(Sound::ParseWav(wav8.data(), wav8.size(), &header));
    EXPECT_EQ(header.encoding, Carbon::kExtSH);
    EXPECT_EQ(header.sampleSize, 8);
    EXPECT_EQ(header.numFrames, 300u);
    // The same header object held the 'sowt' format a moment ago, so a zero here shows that
    // ParseWav resets the fields it does not fill.
    EXPECT_EQ(header.format, 0u);
}

TEST(SoundWav, DamagedImagesGiveNothing) {
    const std::vector<uint8_t> samples(64, 1);
    const auto good = Riff({{"fmt ", Fmt(1, 8000, 16)}, {"data", samples}});
    // Each case breaks one rule. 11 bytes are one short of the RIFF/WAVE preamble, a claimed 65 is
    // one more than the 64 data bytes present, and 96000 does not fit the 16 integer bits of the
    // rate. 0xFFFFFFF8 plus the 8-byte chunk header would be 0 in 32 bits, so a bounds check done
    // by 32-bit addition would let it through.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        {"short", std::vector<uint8_t>(good.begin(), good.begin() + 11)},
        {"no fmt", Riff({{"data", samples}})},
        {"fmt too small", Riff({{"fmt ", Fmt(1, 8000, 16, 14)}, {"data", samples}})},
        {"data before fmt", Riff({{"data", samples}, {"fmt ", Fmt(1, 8000, 16)}})},
        {"data longer than the image", Riff({{"fmt ", Fmt(1, 8000, 16)}, {"data", samples}}, 65)},
        {"no channels", Riff({{"fmt ", Fmt(0, 8000, 16)}, {"data", samples}})},
        {"four-bit samples", Riff({{"fmt ", Fmt(1, 8000, 4)}, {"data", samples}})},
        {"rate beyond 16.16", Riff({{"fmt ", Fmt(1, 96000, 16)}, {"data", samples}})},
        {"chunk size wraps", Riff({{"fmt ", Fmt(1, 8000, 16)}, {"data", samples}}, 0xFFFFFFF8u)},
    };
    std::vector<uint8_t> notRiff = good;
    notRiff[0] = 'X';
    cases.push_back({"not RIFF", notRiff});
    Carbon::SoundHeader header;
    for (const auto& [what, bytes] : cases)
        EXPECT_FALSE(Sound::ParseWav(bytes.data(), bytes.size(), &header)) << what;
}

class SoundPlayerTest : public ::testing::Test {
protected:
    // Encodes the tones and packs them once for the whole suite; the tests only read them. An
    // alias doubles as the path below the temporary folder, so "slideshow/InstallLoop.ogg" is
    // played as ":slideshow/InstallLoop.ogg".
    static void SetUpTestSuite() {
        folder_ = new fs::path(MakeTempFolder("player"));
        std::vector<std::pair<std::string, fs::path>> files;
        auto add = [&](const std::string& alias, const std::vector<uint8_t>& bytes) {
            const fs::path path = *folder_ / alias;
            WriteFile(path, bytes);
            files.push_back({alias, path});
        };
        add("Hover.ogg", OggTest::EncodeTone(2, 22050, 6000));
        add("Startup.ogg", OggTest::EncodeTone(2, 44100, 44100));
        add("slideshow/InstallLoop.ogg", OggTest::EncodeTone(1, 8000, 12000));
        add("Short.ogg", OggTest::EncodeTone(1, 8000, 2000));
        // Seventeen tones are one more than the player has slots for, which the test of the
        // refused name needs.
        for (int i = 0; i < 17; ++i)
            add("Tone" + std::to_string(i) + ".ogg", OggTest::EncodeTone(1, 8000, 400 + i, i + 1));
        // The one sound stored as a real WAV; the other .wav names used by the tests have just an
        // Ogg resource behind them.
        add("Real.wav", Riff({{"fmt ", Fmt(1, 8000, 16)}, {"data", std::vector<uint8_t>(800, 0x11)}}));
        resources_ = new Resources;
        ASSERT_TRUE(resources_->Pack(*folder_, files));
    }
    static void TearDownTestSuite() {
        // The destructor unregisters the resource file, which lies in the folder, so this must
        // come before the folder is removed.
        delete resources_;
        fs::remove_all(*folder_);
        delete folder_;
    }
    void SetUp() override {
        device_ = std::make_shared<MemoryDevice>();
        Carbon::SetOutputDevicesForTesting({device_});
    }
    void TearDown() override {
        // Muting outlives a test's body, so it is undone here or the next test would start silent.
        Sound::Unmute();
        Sound::Shutdown();
        // Shutdown has to end the player threads before it returns, hence a direct check without
        // waiting.
        EXPECT_EQ(Sound::RunningPlayerThreads(), 0);
        Carbon::ClearOutputDevicesForTesting();
    }
    // The last volume level sent to the output that played the last buffer.
    uint32_t LastLevelOfLastBuffer() const {
        const auto events = device_->Events();
        uint32_t sink = 0;
        for (const MemoryEvent& e : events)
            if (e.kind == MemoryEvent::Kind::Buffer) sink = e.sink;
        uint32_t level = 9999;
        for (const MemoryEvent& e : events)
            if (e.kind == MemoryEvent::Kind::Volume && e.sink == sink) level = e.left;
        return level;
    }
    // Counts the buffers of all outputs since SetUp, as every test gets a new device with an empty
    // log.
    size_t BufferCount() const { return Buffers(device_->Events()).size(); }

    static fs::path* folder_;
    static Resources* resources_;
    std::shared_ptr<MemoryDevice> device_;
};

fs::path* SoundPlayerTest::folder_ = nullptr;
Resources* SoundPlayerTest::resources_ = nullptr;

TEST_F(SoundPlayerTest, AWavNameIsServedFromItsOggResourceDecodedOnce) {
    // The counter is not reset between tests, so it is compared with its value at the start.
    const int conversions = Sound::OggConversions();
    ASSERT_TRUE(Sound::PlayOnce(":Hover.wav", 100));
    ASSERT_TRUE(Eventually([&] { return BufferCount() == 1; }));
    EXPECT_EQ(Sound::OggConversions(), conversions + 1);
    // What oggdec makes of the same file.
    const fs::path reference = *folder_ / "Hover-oggdec.wav";
    ASSERT_EQ(SoundTest::Run(std::string(OGGDEC_PROGRAM) + " -Q -o '" + reference.string() + "' '" +
                             (*folder_ / "Hover.ogg").string() + "'"),
              0);
    const auto wav = ReadFile(reference);
    ASSERT_GT(wav.size(), 44u);
    const auto buffer = Buffers(device_->Events())[0];
    // 44 bytes are the RIFF preamble (12), a 16-byte format chunk with its header (24) and the
    // data chunk's header (8); the samples follow.
    EXPECT_EQ(buffer.bytes, std::vector<uint8_t>(wav.begin() + 44, wav.end()));
    EXPECT_EQ(buffer.channels, 2u);
    EXPECT_EQ(buffer.sampleRate, 22050u << 16);
    EXPECT_EQ(buffer.frames, 6000u);
    // Immediate start at 100: full level.
    EXPECT_EQ(LastLevelOfLastBuffer(), 256u);

    // Cache keys are upper-cased, so this spelling finds the entry made by the first one and
    // nothing is decoded again.
    ASSERT_TRUE(Sound::PlayOnce(":HOVER.wav", 100));
    ASSERT_TRUE(Eventually([&] { return BufferCount() == 2; }));
    EXPECT_EQ(Sound::OggConversions(), conversions + 1);
}

TEST_F(SoundPlayerTest, AWavResourceIsPlayedAsItStands) {
    const int conversions = Sound::OggConversions();
    ASSERT_TRUE(Sound::PlayOnce(":Real.wav", 50));
    ASSERT_TRUE(Eventually([&] { return BufferCount() == 1; }));
    // The bytes reach the output untouched: the volume of 50 travels as a level beside the buffer
    // and is not mixed into the samples.
    EXPECT_EQ(Buffers(device_->Events())[0].bytes, std::vector<uint8_t>(800, 0x11));
    EXPECT_EQ(Sound::OggConversions(), conversions);
}

TEST_F(SoundPlayerTest, AMissingNameFailsAndLaterStartsFailAtOnce) {
    const int conversions = Sound::OggConversions();
    EXPECT_FALSE(Sound::PlayOnce(":Nothing.wav", 100));
    EXPECT_FALSE(Sound::PlayOnce(":Nothing.wav", 100));
    EXPECT_FALSE(Sound::Play(":Nothing.wav", true, 0, 0, 0, 0, 100, 100, 100));
    // A conversion is counted only once Ogg bytes have been read, so a name with no resource
    // leaves the count alone.
    EXPECT_EQ(Sound::OggConversions(), conversions);
    EXPECT_FALSE(Sound::PlayOnce(":Nothing.ogg", 100));
    EXPECT_FALSE(Sound::PlayOnce(":Hover.mp3", 100));
    EXPECT_FALSE(Sound::Stop(":Nothing.ogg"));
    // Stop does not mirror PlayOnce: it gives true for the very .mp3 name that PlayOnce has just
    // refused.
    EXPECT_TRUE(Sound::Stop(":Hover.mp3"));
}

TEST_F(SoundPlayerTest, TheInstallLoopLoopsUntilStoppedThenFadesOutOverASecond) {
    Vexmoor::Time::FakeClock clock;
    Vexmoor::Time::ScopedClockSource scoped(clock);
    ASSERT_TRUE(Sound::Play(":slideshow/InstallLoop.ogg", true, 0, 0, 0, 1000, 50, 50, 0));
    // 1.5 s of audio is two halves a round: a fifth buffer means it started again.
    ASSERT_TRUE(Eventually([&] { return BufferCount() >= 5; }));
    // Playing again changes nothing.
    EXPECT_TRUE(Sound::Play(":slideshow/InstallLoop.ogg", true, 0, 0, 0, 1000, 50, 50, 0));
    EXPECT_EQ(Sound::RunningPlayerThreads(), 1);
    // Marks where the fade begins in the log, so that levels from the start of the loop are left
    // out below.
    const size_t levelsBefore = VolumeLevels(device_->Events()).size();
    const uint64_t before = Vexmoor::Time::GetMilliseconds64();
    ASSERT_TRUE(Sound::Stop(":slideshow/InstallLoop.ogg"));
    ASSERT_TRUE(Eventually([&] { return Sound::RunningPlayerThreads() == 0; }));
    const uint64_t elapsed = Vexmoor::Time::GetMilliseconds64() - before;
    // Stop gives a loop half a second to end by itself, then the fade takes a second. (The
    // threads' own waits run on the test clock too, so there is no upper bound to check.)
    EXPECT_GE(elapsed, 1500u);
    // The output applies the latest level at each of its rounds, so how many steps it shows
    // depends on the machine; that it falls to silence does not.
    ASSERT_TRUE(Eventually(
        [&] {
            const auto levels = VolumeLevels(device_->Events());
            return levels.size() > levelsBefore && levels.back() == 0;
        },
        10));
    const auto levels = VolumeLevels(device_->Events());
    std::vector<uint32_t> fade(levels.begin() + long(levelsBefore), levels.end());
    // The loop played at 50, level 128; the first step down is 49, level 125, or lower if the
    // output skipped some steps.
    EXPECT_LE(fade.front(), Sound::VolumeLevel(49));
    // Sorted when read backwards means that the level never rises during the fade.
    EXPECT_TRUE(std::is_sorted(fade.rbegin(), fade.rend()));
}

TEST_F(SoundPlayerTest, AHundredIsNinetyNineOnAThreadedStartAndAHundredOnAnImmediateOne) {
    ASSERT_TRUE(Sound::Play(":Tone1.wav", false, 0, 1, 0, 0, 100, 100, 100));
    // 253 is the level of 99 percent. Buffer and level are separate events, so both are awaited
    // together.
    ASSERT_TRUE(Eventually([&] { return BufferCount() == 1 && LastLevelOfLastBuffer() == 253u; }));
    ASSERT_TRUE(Eventually([&] { return Sound::RunningPlayerThreads() == 0; }));
    ASSERT_TRUE(Sound::PlayOnce(":Tone2.wav", 100));
    ASSERT_TRUE(Eventually([&] { return BufferCount() == 2 && LastLevelOfLastBuffer() == 256u; }));
}

TEST_F(SoundPlayerTest, AnImmediateStartReturnsOnTheCallersThreadAndAFadeInRunsOnAPlayer) {
    // With playback frozen, a thread count of 0 after PlayOnce cannot come from a player that has
    // already finished, and the threaded Tone4 is sure to be running still when it is started
    // again.
    device_->SetSpeed(0);  // nothing finishes playing
    ASSERT_TRUE(Sound::PlayOnce(":Tone3.wav", 80));
    EXPECT_EQ(Sound::RunningPlayerThreads(), 0);
    ASSERT_TRUE(Eventually([&] { return BufferCount() == 1; }));
    ASSERT_TRUE(Sound::Play(":Tone4.wav", false, 0, 1, 0, 0, 80, 80, 80));
    EXPECT_EQ(Sound::RunningPlayerThreads(), 1);
    ASSERT_TRUE(Eventually([&] { return BufferCount() == 2; }));
    // While it plays, the same threaded start is refused.
    EXPECT_FALSE(Sound::Play(":Tone4.wav", false, 0, 1, 0, 0, 80, 80, 80));
    // Lets the frozen sounds run out, so that the player thread ends by itself and not through
    // Shutdown.
    device_->SetSpeed(1e9);
    ASSERT_TRUE(Eventually([&] { return Sound::RunningPlayerThreads() == 0; }));
}

TEST_F(SoundPlayerTest, MutedSoundsStartSilentAndUnmuteRestoresEachVolume) {
    // The sound must stay on its output for the whole test, since one buffer has to show every
    // change of level.
    device_->SetSpeed(0);
    Sound::Mute();
    EXPECT_TRUE(Sound::IsMuted());
    ASSERT_TRUE(Sound::PlayOnce(":Tone5.wav", 80));
    ASSERT_TRUE(Eventually([&] { return BufferCount() == 1; }));
    EXPECT_EQ(LastLevelOfLastBuffer(), 0u);
    Sound::ToggleMute();
    EXPECT_FALSE(Sound::IsMuted());
    // The volume asked for while muted was remembered: 80 percent is level 204.
    ASSERT_TRUE(Eventually([&] { return LastLevelOfLastBuffer() == Sound::VolumeLevel(80); }));
    Sound::Mute();
    ASSERT_TRUE(Eventually([&] { return LastLevelOfLastBuffer() == 0u; }));
    Sound::Unmute();
    ASSERT_TRUE(Eventually([&] { return LastLevelOfLastBuffer() == Sound::VolumeLevel(80); }));
}

// A silenced channel is idle at once, however many buffers were still queued behind the one
// that played.
TEST_F(SoundPlayerTest, ASilencedChannelStartsNothingThatWasQueued) {
    device_->SetSpeed(0);  // the first buffer plays for good; the others wait behind it
    Sound::ChannelOwner owner;
    Sound::Channel* channel = Sound::GetChannel(&owner, nullptr);
    ASSERT_NE(channel, nullptr);
    // The header only points at these bytes, so they have to live until the channels are released.
    const std::vector<uint8_t> bytes(4000, 3);
    Carbon::SoundHeader header;
    header.samplePtr = bytes.data();
    header.numChannels = 1;
    header.sampleRate = 8000u << 16;
    header.sampleSize = 16;
    header.numFrames = uint32_t(bytes.size() / 2);
    header.encoding = Carbon::kCmpSH;
    header.format = Carbon::kSowtFormat;
    // The channels' thread kept awake by another channel's callbacks, so that it takes up the
    // queue at any moment, between the two commands of the silencing too.
    Sound::ChannelOwner otherOwner;
    Sound::Channel* other = Sound::GetChannel(&otherOwner, nullptr);
    ASSERT_NE(other, nullptr);
    std::atomic<bool> done{false};
    std::thread waker([&] {
        Carbon::SndCommand callback;
        callback.cmd = Carbon::kCallBackCmd;
        while (!done) Carbon::DoCommand(other, callback, true);
    });
    // The race depends on timing, so the silencing is repeated many times; the loop ends at the
    // first failure.
    for (int round = 0; round < 200 && !HasFailure(); ++round) {
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(Sound::QueueBuffer(channel, header, false));
        Sound::SilenceChannel(channel);
        // Preset to true, so that a status call which leaves it unwritten fails the test.
        bool busy = true;
        ASSERT_EQ(Carbon::ChannelStatus(channel, &busy), Carbon::kNoErr);
        EXPECT_FALSE(busy) << "round " << round;
    }
    // The waker still sends to the other channel, so it has to be joined before that channel is
    // released.
    done = true;
    waker.join();
    Sound::ReleaseChannelsOf(&owner);
    Sound::ReleaseChannelsOf(&otherOwner);
}

TEST_F(SoundPlayerTest, TheSeventeenthDistinctNameIsRefused) {
    // Counting to sixteen works only from an empty table, which relies on the Shutdown in TearDown
    // of the test before.
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(Sound::PlayOnce(":Tone" + std::to_string(i) + ".wav", 50)) << i;
    EXPECT_FALSE(Sound::PlayOnce(":Tone16.wav", 50));
    // The sixteen still play.
    EXPECT_TRUE(Sound::PlayOnce(":Tone3.wav", 50));
}

TEST_F(SoundPlayerTest, ReplayingAnOggSoundKeepsItsSlot) {
    // Twenty replays are more than the sixteen slots, so a slot taken on each start would run out
    // here. The wait keeps a start from meeting the previous one still playing.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(Sound::PlayOnce(":Short.ogg", 50)) << i;
        ASSERT_TRUE(Eventually([&] { return Sound::RunningPlayerThreads() == 0; })) << i;
    }
    // Fifteen other names still find a slot.
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(Sound::PlayOnce(":Tone" + std::to_string(i) + ".wav", 50)) << i;
}

TEST_F(SoundPlayerTest, AHoverPlayedOftenReusesItsChannel) {
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(Sound::PlayOnce(":Hover.wav", 60));
        ASSERT_TRUE(Eventually([&] { return BufferCount() == size_t(i + 1); }));
        // Let it play out, as a user moving between buttons does.
        ASSERT_TRUE(device_->WaitFor(
            [&](const std::vector<MemoryEvent>& events) {
                return std::count_if(events.begin(), events.end(), [](const MemoryEvent& e) {
                           return e.kind == MemoryEvent::Kind::Completion;
                       }) >= i + 1;
            },
            60000));
    }
    // Without reuse, thirty plays would have opened thirty channels and outputs.
    EXPECT_LE(Sound::PooledChannelCount(), 2u);
    EXPECT_LE(device_->SinksOpened(), 2u);
}

TEST_F(SoundPlayerTest, ShutdownWithTheLoopPlayingReturnsAndLeavesNoThread) {
    ASSERT_TRUE(Sound::Play(":slideshow/InstallLoop.ogg", true, 0, 0, 0, 0, 50, 50, 0));
    ASSERT_TRUE(Sound::PlayOnce(":Hover.wav", 50));
    ASSERT_TRUE(Sound::Play(":Tone6.wav", true, 0, 0, 0, 0, 50, 50, 0));
    ASSERT_TRUE(Eventually([&] { return BufferCount() >= 4; }));
    // Called with two loops and a one-shot started, so it has to end loops that would not finish
    // by themselves.
    Sound::Shutdown();
    EXPECT_EQ(Sound::RunningPlayerThreads(), 0);
    EXPECT_EQ(Sound::PooledChannelCount(), 0u);
    EXPECT_FALSE(Carbon::SoundLayerRunning());
    // And the player works again afterwards.
    ASSERT_TRUE(Sound::PlayOnce(":Hover.wav", 50));
}

// Results of the calls are ignored on purpose, since a start may rightly be refused while the same
// name plays. What counts is that the threads finish and that TearDown finds no player left. Short
// and Tone0 to Tone7 are nine names, so the slots do not run out.
TEST_F(SoundPlayerTest, StartsAndStopsFromManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 25; ++i) {
                Sound::PlayOnce(":Short.ogg", 50);
                Sound::PlayOnce(":Tone" + std::to_string((t + i) % 8) + ".wav", 50);
                if (i % 5 == 0) Sound::Stop(":Short.ogg");
                if (i % 7 == 0) Sound::ToggleMute();
            }
        });
    }
    for (auto& thread : threads) thread.join();
}

}  // namespace
