// One Ogg resource with a Vorbis audio stream, a Theora video stream or both. Audio is decoded to
// 16-bit PCM and played through a double-buffered output on a thread of its own (two halves of one
// second each, refilled as each half ends); video frames are decoded into 32-bit pixels (bytes R,
// G, B, 255) in step with the audio, or with the clock when there is no audio. Outside input: a
// file that holds neither usable stream gives no stream, and damaged packets are skipped.
#pragma once

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include <QFile>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Launcher/Sound/Sound.h"
#include "System/Thread/Thread.h"

class OGGMediaStream;

// The stream's audio output: states 3 playing, 1 draining, 2 finished, 0 stopped.
class OGGAudioOutput : public Sound::ChannelOwner {
public:
    enum State { kStopped = 0, kDraining = 1, kFinished = 2, kPlaying = 3 };

    explicit OGGAudioOutput(OGGMediaStream* stream);
    ~OGGAudioOutput() override;

    bool Init();
    bool Start();
    // Stops playing at once and lets the thread end (the channel is silenced, so no routine comes).
    void Stop();
    // Waits for the thread to end.
    void Join();
    void SetVolume(int percent) { volume_ = percent; }
    void ApplyVolume();
    int State() const { return state_.load(); }
    uint64_t DecodedBytes() const { return decodedBytes_.load(); }

private:
    static intptr_t ThreadMain(void* self);
    static void Refill(Sound::Channel* channel, void* owner);
    // What a completion does (under the mutex): queue the next half, or true when playing is done.
    bool Advance(bool* refill);
    void Run();
    void QueueHalf(uint32_t offset, uint32_t bytes);
    // Copies up to half a buffer from the stream's queue into the half at offset; gives the real bytes.
    uint32_t CopyHalf(uint32_t offset);

    OGGMediaStream* stream_;
    Vexmoor::Platform::Carbon::SoundHeader header_;
    std::vector<uint8_t> buffer_;
    uint32_t bufferSize_ = 0;
    uint32_t nextOffset_ = 0;
    bool pendingHalfHasData_ = false;  // the half at nextOffset_ holds data not yet queued
    bool starved_ = false;             // a completion came before that half was ready
    std::atomic<int> state_{kStopped};
    std::atomic<int> volume_{100};
    std::atomic<uint64_t> decodedBytes_{0};
    Vexmoor::Thread::ThreadRecord* thread_ = nullptr;
    Vexmoor::Thread::Event refill_;
    Vexmoor::Thread::Event done_;
    std::mutex mutex_;
};

class OGGMediaStream {
public:
    // Opens the resource (a Qt file name, ":name" for a resource); null when it has no stream.
    static OGGMediaStream* Create(const std::string& name);
    // Opens bytes in memory (the fuzz target and tests).
    static OGGMediaStream* CreateFromData(const std::vector<uint8_t>& data);
    ~OGGMediaStream();
    void Destroy() { delete this; }

    bool HasAudio() const { return hasAudio_; }
    bool HasVideo() const { return hasVideo_; }
    int Channels() const { return vorbisInfo_.channels; }
    long SampleRate() const { return vorbisInfo_.rate; }

    // Drives playback: creates and starts the output, applies volume changes, restarts a finished
    // loop; video only: advances frames with the clock. False when a video-only stream had no frame due.
    bool Update();
    bool IsFinished();
    void Stop();
    void Restart();
    bool SetVolume(int percent);
    void Mute();
    void Unmute();
    std::atomic<bool> loop{false};

    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    int GetBitsPerPixel() const { return 32; }
    const uint32_t* GetFrameBuffer() const { return frame_.data(); }
    bool TakeFrame();
    void ClearFrameTaken() { frameTaken_ = false; }

    // Used by the output and by tests.
    // Decodes until the PCM queue holds count bytes (padding with silence at the end of the data);
    // gives the queue's size before padding.
    size_t DecodePcm(size_t count);
    // DecodePcm, then video frames up to the audio time; true when the decode gave any bytes.
    bool DecodeAudio(size_t count, uint64_t decodedBytes);
    void PumpVideo();
    size_t LastDecode() const { return lastDecode_; }
    // Takes up to count bytes from the front of the PCM queue.
    size_t TakePcm(uint8_t* destination, size_t count);
    int64_t VideoGranule() const { return videoGranule_; }
    // Seconds of the last decoded video frame (-1 before the first).
    double VideoTime();
    OGGAudioOutput* Output() const { return output_.get(); }

private:
    struct StreamRecord {
        int serial = 0;
        ogg_stream_state state{};
        int type = 0;  // 0 unknown, 1 Theora, 2 Vorbis
        bool active = false;
    };

    OGGMediaStream() = default;
    bool Open(bool rewind);
    bool ReadPage(ogg_page* page);
    bool NextPacket(StreamRecord* record, ogg_packet* packet);
    bool DecodeVideoPacket();
    void ConvertFrame(const th_ycbcr_buffer& image);
    bool NextVideoFrame();
    void Close(bool closeFile);
    void ClearStates();

    std::unique_ptr<QIODevice> file_;
    bool opened_ = false;
    bool hasAudio_ = false, hasVideo_ = false;

    std::map<int, std::unique_ptr<StreamRecord>> streams_;
    StreamRecord* audio_ = nullptr;
    StreamRecord* video_ = nullptr;

    ogg_sync_state sync_{};
    bool syncInit_ = false;
    vorbis_info vorbisInfo_{};
    vorbis_comment vorbisComment_{};
    vorbis_dsp_state vorbisDsp_{};
    vorbis_block vorbisBlock_{};
    bool vorbisInit_ = false, vorbisDecoding_ = false;

    th_info theoraInfo_{};
    th_comment theoraComment_{};
    th_setup_info* theoraSetup_ = nullptr;
    th_dec_ctx* theoraDecoder_ = nullptr;
    bool theoraInit_ = false;

    std::vector<uint8_t> pcm_;
    size_t lastDecode_ = 0;

    std::vector<uint32_t> frame_;
    int width_ = 0, height_ = 0;
    std::atomic<bool> frameTaken_{false};
    int64_t videoGranule_ = -1;

    std::atomic<bool> ended_{false};
    uint64_t clockBase_ = 0;
    bool clockStarted_ = false;
    uint32_t framesPerSecond_ = 0;
    uint32_t frameCounter_ = 0;
    uint32_t millisecondsPerFrame_ = 0;
    uint64_t lastVideoFrame_ = 0;  // 0: none yet

    std::recursive_mutex decodeMutex_;
    // Guards the output's creation and deletion against the player's and the UI's calls.
    std::recursive_mutex controlMutex_;
    std::unique_ptr<OGGAudioOutput> output_;

    std::atomic<int> storedVolume_{100};
    std::atomic<int> effectiveVolume_{100};
    std::atomic<bool> volumeChanged_{true};
    std::atomic<int> stopState_{0};  // 0 none, 1 stopped, 2 running
};
