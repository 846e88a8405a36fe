/*
 * Plays Ogg files or memory buffers with Vorbis sound, Theora pictures or both. Open reads the
 * headers and sets up the decoders; the first Update starts an output thread that decodes PCM into
 * a buffer of two halves, which the sound channel's routine queues in turn. With audio that thread
 * also paces the video; without it Update does, by the clock. controlMutex_ covers control calls
 * and the output's lifetime, decodeMutex_ the demuxer and decoders, and the output's mutex_ the
 * handover of halves. Update has to be called repeatedly, since it also applies volume changes and
 * restarts a looping stream.
 */
#include "Launcher/Sound/MediaStream.h"

#include <QBuffer>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "System/Time/Time.h"

namespace Carbon = Vexmoor::Platform::Carbon;

namespace {

constexpr int kReadChunk = 262144;
// The output's sample rate travels as 16.16 fixed point.
constexpr long kHighestRate = 65535;
// Frames larger than this are refused: the frame buffer is sized from the file.
constexpr uint64_t kLargestFramePixels = 4096ull * 4096ull;

// The colour conversion overshoots at both ends: neutral luma 255 gives 278 and luma 0 gives -19,
// which become 255 and 0.
uint8_t Clamp(int value) {
    return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
}

}  // namespace

// ---- the output ----

OGGAudioOutput::OGGAudioOutput(OGGMediaStream* stream) : stream_(stream) {}

// The order matters: Stop wakes the thread, Join waits until it has left Run, and only then are
// the channels released, because Run obtains and uses one itself.
OGGAudioOutput::~OGGAudioOutput() {
    Stop();
    Join();
    Sound::ReleaseChannelsOf(this);
}

// Sizes the buffer for two seconds of 16-bit sound, one second per half. At 44100 Hz stereo that
// is 44100 * 2 * 4 = 352800 bytes, with halves of 176400, so a half always ends on a whole frame.
// Returns false when the size is zero, and Run then finishes without playing.
bool OGGAudioOutput::Init() {
    const uint32_t channels = uint32_t(stream_->Channels());
    bufferSize_ = uint32_t(stream_->SampleRate()) * channels * 4;
    buffer_.assign(bufferSize_, 0);
    nextOffset_ = 0;
    return bufferSize_ > 0;
}

bool OGGAudioOutput::Start() {
    // Set before the thread exists: Run loops only while it reads kPlaying, and a later store
    // could overwrite a state that the thread has already set.
    state_ = kPlaying;
    if (!Vexmoor::Thread::Create(ThreadMain, this, &thread_, nullptr, 0, 0)) {
        state_ = kFinished;
        return false;
    }
    return true;
}

void OGGAudioOutput::Stop() {
    {
        // Advance runs under the same mutex, so once this block ends it sees kStopped and queues
        // no further half. The lock is given up before the channel is touched, as Refill takes it
        // too.
        std::lock_guard lock(mutex_);
        // Also a finished output: a stopped loop must not start again at the next update.
        state_ = kStopped;
    }
    if (Sound::Channel* channel = this->channel.load()) Sound::SilenceChannel(channel);
    // A silenced channel calls no routine: the thread must not wait for one.
    done_.Set();
}

// Does nothing when no thread was started or it was joined before; clearing thread_ makes a second
// call harmless.
void OGGAudioOutput::Join() {
    if (!thread_) return;
    Vexmoor::Thread::Join(thread_);
    Vexmoor::Thread::ReleaseThread(thread_);
    thread_ = nullptr;
}

void OGGAudioOutput::ApplyVolume() {
    if (Sound::Channel* channel = this->channel.load()) Sound::SetChannelVolume(channel, volume_, volume_);
}

intptr_t OGGAudioOutput::ThreadMain(void* self) {
    static_cast<OGGAudioOutput*>(self)->Run();
    return 0;
}

// Moves one decoded half into the buffer and returns how many of its bytes are real sound. If the
// stream ends 50000 bytes into a half of 176400, DecodePcm has padded the rest with zeros: the
// whole half is copied, but 50000 is returned, which tells Run to drain. With no real bytes the
// half stays as it was. The detour through a local vector avoids holding decodeMutex_ and mutex_
// together.
uint32_t OGGAudioOutput::CopyHalf(uint32_t offset) {
    const uint32_t half = bufferSize_ / 2;
    const size_t real = std::min<size_t>(stream_->LastDecode(), half);
    std::vector<uint8_t> bytes(half, 0);
    stream_->TakePcm(bytes.data(), half);
    std::lock_guard lock(mutex_);
    if (real > 0) std::memcpy(buffer_.data() + offset, bytes.data(), half);
    return uint32_t(real);
}

// The thread's life: fill both halves, queue the first, then refill each half after the other one
// has been queued, until the data runs out or Stop is called. While draining it just keeps the
// video going until the last half has played.
void OGGAudioOutput::Run() {
    Sound::Channel* channel = Sound::GetChannel(this, Refill);
    const uint32_t half = bufferSize_ / 2;
    if (!channel || half == 0) {
        state_ = kFinished;
        return;
    }
    uint64_t decoded = stream_->LastDecode();
    stream_->DecodeAudio(bufferSize_, decoded);
    const size_t real = std::min<size_t>(stream_->LastDecode(), bufferSize_);
    decoded += real;
    decodedBytes_ = decoded;
    stream_->TakePcm(buffer_.data(), bufferSize_);
    {
        std::lock_guard lock(mutex_);
        nextOffset_ = half;
        // The second half is pending only if real data reaches into it. With halves of 176400,
        // 200000 real bytes leave it pending and start draining; 150000 leave nothing pending, and
        // the first callback ends playback.
        pendingHalfHasData_ = real > half;
        if (real < bufferSize_ && state_ == kPlaying) state_ = kDraining;
        if (state_ == kPlaying || state_ == kDraining) QueueHalf(0, half);
    }
    // Update stored the volume before this thread had asked for a channel, so it is applied here.
    ApplyVolume();
    // Offset of the half refilled last; both were filled above. When the routine queues the second
    // half, nextOffset_ becomes 0, differs from this, and the first half, now played, is due.
    uint32_t handled = half;
    while (state_ == kPlaying) {
        // The 20 ms timeout keeps pictures moving between refills, which are about a second apart.
        const bool woken = refill_.WaitTimeout(20) != nullptr;
        stream_->PumpVideo();
        if (!woken || state_ != kPlaying) continue;
        uint32_t offset;
        {
            std::lock_guard lock(mutex_);
            offset = nextOffset_;
        }
        // A wake without a newly queued half: refilling now would overwrite data that has not been
        // queued yet.
        if (offset == handled) continue;
        handled = offset;
        stream_->DecodeAudio(half, decoded);
        const uint32_t copied = CopyHalf(offset);
        decoded += copied;
        decodedBytes_ = decoded;
        bool refill = false, done = false;
        {
            std::lock_guard lock(mutex_);
            pendingHalfHasData_ = copied > 0;
            if (copied < half && state_ == kPlaying) state_ = kDraining;
            // The routine found no data and queued nothing, so no further callback will come. The
            // thread has to take that step itself now that the half is filled, or playback would
            // stay silent.
            if (starved_) {
                starved_ = false;
                done = Advance(&refill);
            }
        }
        if (refill) refill_.Set();
        if (done) done_.Set();
    }
    while (!done_.WaitTimeout(20)) stream_->PumpVideo();
    std::lock_guard lock(mutex_);
    // A stop during the wait above has to remain visible, because Update restarts a looping stream
    // on kFinished.
    if (state_ != kStopped) state_ = kFinished;
}

void OGGAudioOutput::QueueHalf(uint32_t offset, uint32_t bytes) {
    Sound::Channel* channel = this->channel.load();
    if (!channel) return;
    header_ = Carbon::SoundHeader();
    header_.samplePtr = buffer_.data() + offset;
    header_.numChannels = uint32_t(stream_->Channels());
    // 44100 << 16 is 2890137600, which fits in 32 bits; rates above kHighestRate would lose their
    // top bits, and Open plays no audio for them.
    header_.sampleRate = uint32_t(stream_->SampleRate()) << 16;
    header_.encoding = Carbon::kCmpSH;
    // Two bytes per sample: 176400 bytes of stereo are 44100 frames. The sowt format is
    // little-endian, matching the low byte first order that DecodePcm writes.
    header_.numFrames = bytes / (2 * header_.numChannels);
    header_.format = Carbon::kSowtFormat;
    header_.sampleSize = 16;
    Sound::QueueBuffer(channel, header_, true);
}

// Takes the step due when a queued half has played, and must be called with mutex_ held. Returns
// true when nothing more will play; sets refill when a half was queued and the thread should fill
// the other. The events are set by the callers after unlocking, so a woken thread does not run
// straight into the mutex.
bool OGGAudioOutput::Advance(bool* refill) {
    const uint32_t half = bufferSize_ / 2;
    switch (state_.load()) {
        case kPlaying:
            if (!pendingHalfHasData_) {
                // The output played faster than the thread refilled: the thread queues it when done.
                starved_ = true;
                return false;
            }
            QueueHalf(nextOffset_, half);
            nextOffset_ = nextOffset_ == 0 ? half : 0;
            pendingHalfHasData_ = false;
            *refill = true;
            return false;
        case kDraining:
            // The last half with real data (padded with silence) plays once; a half that got no
            // new data holds what played before and is not queued again.
            if (!pendingHalfHasData_) return true;
            QueueHalf(nextOffset_, half);
            nextOffset_ = nextOffset_ == 0 ? half : 0;
            pendingHalfHasData_ = false;
            return false;
        default:
            return true;
    }
}

void OGGAudioOutput::Refill(Sound::Channel*, void* owner) {
    // The void pointer holds the ChannelOwner part of the object, so it has to be cast back to
    // that base first; a direct cast could give a wrong address.
    auto* self = static_cast<OGGAudioOutput*>(static_cast<Sound::ChannelOwner*>(owner));
    bool refill = false, done = false;
    {
        std::lock_guard lock(self->mutex_);
        done = self->Advance(&refill);
    }
    if (refill) self->refill_.Set();
    if (done) self->done_.Set();
}

// ---- the stream ----

OGGMediaStream* OGGMediaStream::Create(const std::string& name) {
    // Until release() the smart pointer owns the stream, so a failed Open also frees whatever it
    // had set up. The caller owns the result, or gets null.
    std::unique_ptr<OGGMediaStream> stream(new OGGMediaStream);
    stream->file_ = std::make_unique<QFile>(QString::fromStdString(name));
    if (!stream->Open(false)) return nullptr;
    return stream.release();
}

OGGMediaStream* OGGMediaStream::CreateFromData(const std::vector<uint8_t>& data) {
    std::unique_ptr<OGGMediaStream> stream(new OGGMediaStream);
    auto buffer = std::make_unique<QBuffer>();
    // setData copies the bytes, so the caller's vector need not outlive this call.
    buffer->setData(reinterpret_cast<const char*>(data.data()), int(data.size()));
    stream->file_ = std::move(buffer);
    if (!stream->Open(false)) return nullptr;
    return stream.release();
}

OGGMediaStream::~OGGMediaStream() {
    std::lock_guard control(controlMutex_);
    Close(true);
    ClearStates();
}

// Feeds the file to the demuxer in chunks until a whole page comes out. End of file and a read
// error both return false. The page points into memory of sync_, so it must be handed to its
// stream before the next read.
bool OGGMediaStream::ReadPage(ogg_page* page) {
    while (ogg_sync_pageout(&sync_, page) != 1) {
        char* buffer = ogg_sync_buffer(&sync_, kReadChunk);
        if (!buffer) return false;
        const qint64 n = file_->read(buffer, kReadChunk);
        if (n <= 0) return false;
        ogg_sync_wrote(&sync_, long(n));
    }
    return true;
}

// Opens the device, or with rewind seeks the one already open back to its start, then reads
// headers until both codecs have their three or the first data packet appears. A false return may
// leave states half built; the init flags tell ClearStates what to release.
bool OGGMediaStream::Open(bool rewind) {
    if (!file_) return false;
    if (!rewind) {
        if (!file_->open(QIODevice::ReadOnly)) {
            file_.reset();
            return false;
        }
    } else if (!file_->seek(0)) {
        file_.reset();
        return false;
    }
    ogg_sync_init(&sync_);
    syncInit_ = true;
    th_comment_init(&theoraComment_);
    th_info_init(&theoraInfo_);
    vorbis_info_init(&vorbisInfo_);
    vorbis_comment_init(&vorbisComment_);
    theoraInit_ = vorbisInit_ = true;
    int theoraHeaders = 0, vorbisHeaders = 0;

    bool done = false;
    ogg_page page;
    while (!done && ReadPage(&page)) {
        const int serial = ogg_page_serialno(&page);
        if (ogg_page_bos(&page) && !streams_.count(serial)) {
            auto record = std::make_unique<StreamRecord>();
            record->serial = serial;
            ogg_stream_init(&record->state, serial);
            streams_[serial] = std::move(record);
        }
        auto it = streams_.find(serial);
        // Pages of a stream whose beginning was not seen cannot be decoded and are skipped.
        if (it == streams_.end()) continue;
        StreamRecord* record = it->second.get();
        if (ogg_stream_pagein(&record->state, &page) != 0) continue;
        ogg_packet packet;
        // Packets are peeked at and removed only once they prove not to be data: the first data
        // packet ends the loop and must stay queued for the decoder. Record type 0 is still
        // unknown, 1 is Theora and 2 is Vorbis, so a new stream's first packet is offered to both.
        while (!done && ogg_stream_packetpeek(&record->state, &packet) == 1) {
            bool typed = false;
            if (record->type == 0 || record->type == 1) {
                const int r = th_decode_headerin(&theoraInfo_, &theoraComment_, &theoraSetup_, &packet);
                if (r > 0) {
                    record->type = 1;
                    record->active = true;
                    video_ = record;
                    ++theoraHeaders;
                    typed = true;
                } else if (r != TH_ENOTFORMAT && record->type == 1) {
                    done = true;  // the first video data packet (or a damaged header)
                    break;
                }
            }
            if (!typed && (record->type == 0 || record->type == 2)) {
                const int r = vorbis_synthesis_headerin(&vorbisInfo_, &vorbisComment_, &packet);
                if (r == 0) {
                    record->type = 2;
                    record->active = true;
                    audio_ = record;
                    ++vorbisHeaders;
                } else if (r == OV_ENOTVORBIS && record->type == 2) {
                    done = true;  // the first audio data packet
                    break;
                }
            }
            if (theoraHeaders >= 3 && vorbisHeaders >= 3) {
                // The break skips the removal at the end of the loop, so the last header is taken
                // out here; otherwise the decoder would receive it as data.
                ogg_stream_packetout(&record->state, &packet);
                done = true;
                break;
            }
            ogg_stream_packetout(&record->state, &packet);
        }
    }

    // Incomplete headers are no stream; rates the output cannot carry and more than two channels
    // are not played.
    hasAudio_ = audio_ && vorbisHeaders >= 3 && Sound::IsOutputAvailable() && vorbisInfo_.channels >= 1 &&
                vorbisInfo_.channels <= 2 && vorbisInfo_.rate >= 1 && vorbisInfo_.rate <= kHighestRate;
    hasVideo_ = video_ && theoraHeaders >= 3 && theoraSetup_;
    if (hasVideo_) {
        // A frame rate below one frame per second has no frame time: the video is left out.
        const uint32_t numerator = theoraInfo_.fps_numerator, denominator = theoraInfo_.fps_denominator;
        // Widened before multiplying, so that large dimensions from the file cannot wrap past the
        // size limit.
        const uint64_t pixels = uint64_t(theoraInfo_.frame_width) * theoraInfo_.frame_height;
        if (denominator == 0 || numerator < denominator || pixels == 0 || pixels > kLargestFramePixels)
            hasVideo_ = false;
    }
    if (hasAudio_) {
        if (vorbis_synthesis_init(&vorbisDsp_, &vorbisInfo_) != 0) return false;
        vorbisDecoding_ = true;
        if (vorbis_block_init(&vorbisDsp_, &vorbisBlock_) != 0) return false;
    }
    if (!hasAudio_ && !hasVideo_) return false;
    opened_ = true;
    if (!hasVideo_) return true;
    theoraDecoder_ = th_decode_alloc(&theoraInfo_, theoraSetup_);
    if (!theoraDecoder_) {
        hasVideo_ = false;
        return hasAudio_;
    }
    width_ = int(theoraInfo_.frame_width);
    height_ = int(theoraInfo_.frame_height);
    frame_.assign(size_t(width_) * size_t(height_), 0xFF000000u);
    // Integer division: 30000/1001 becomes 29 frames per second and 1000/29 becomes 34 ms. The
    // check above keeps the rate at 1 or more, so there is no division by zero, and rates over
    // 1000 still get 1 ms.
    framesPerSecond_ = theoraInfo_.fps_numerator / theoraInfo_.fps_denominator;
    frameCounter_ = 0;
    millisecondsPerFrame_ = std::max<uint32_t>(1, 1000 / framesPerSecond_);
    // Decodes a first picture now, so that one can be there before any clock runs.
    DecodeVideoPacket();
    return true;
}

// Yields the record's next packet, reading pages as needed and giving each to the active stream it
// belongs to. Looking for audio therefore queues video packets on the way, and the reverse,
// without losing either. Called with decodeMutex_ held; false means that the file has no more
// pages.
bool OGGMediaStream::NextPacket(StreamRecord* record, ogg_packet* packet) {
    if (!record) return false;
    for (;;) {
        const int r = ogg_stream_packetout(&record->state, packet);
        if (r == 1) return true;
        if (r == -1) continue;  // a gap: the next packet follows
        ogg_page page;
        if (!ReadPage(&page)) return false;
        auto it = streams_.find(ogg_page_serialno(&page));
        if (it != streams_.end() && it->second->active) ogg_stream_pagein(&it->second->state, &page);
    }
}

// Returns true when one frame time has been used up, by a new picture or a repeated one. A packet
// that cannot be decoded is passed over: without audio the loop tries the next, with audio the
// call gives up for now.
bool OGGMediaStream::DecodeVideoPacket() {
    std::lock_guard lock(decodeMutex_);
    if (!theoraDecoder_) return false;
    ogg_packet packet;
    for (;;) {
        if (!NextPacket(video_, &packet)) return false;
        const int result = th_decode_packetin(theoraDecoder_, &packet, &videoGranule_);
        if (result == TH_DUPFRAME) {
            // The same picture again: it takes its frame time all the same.
            ++frameCounter_;
            return true;
        }
        if (result == 0) {
            th_ycbcr_buffer image;
            if (th_decode_ycbcr_out(theoraDecoder_, image) != 0) return false;
            ConvertFrame(image);
            ++frameCounter_;
            return true;
        }
        if (hasAudio_) {
            // With audio the pages go on to their streams one at a time.
            ogg_page page;
            if (ReadPage(&page)) {
                auto it = streams_.find(ogg_page_serialno(&page));
                if (it != streams_.end() && it->second->active) ogg_stream_pagein(&it->second->state, &page);
            }
            return false;
        }
    }
}

void OGGMediaStream::ConvertFrame(const th_ycbcr_buffer& image) {
    const int rows = std::min(height_, image[0].height);
    const int columns = std::min(width_, image[0].width);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            const int y = image[0].data[i * image[0].stride + j];
            // One chroma sample serves a block of two by two pixels: row 5, column 7 reads chroma
            // row 2, column 3.
            const int chroma = (i / 2) * image[1].stride + j / 2;
            const int u = image[1].data[chroma];
            const int v = image[2].data[chroma];
            // Video range YCbCr to RGB in fixed point with 8 fraction bits: 298/256 stretches luma
            // 16..235 to the full range, and the 128 rounds.
            const int c = 298 * (y - 16) + 128;
            const uint8_t r = Clamp((c + 409 * (v - 128)) >> 8);
            const uint8_t g = Clamp((c - 100 * (u - 128) - 208 * (v - 128)) >> 8);
            const uint8_t b = Clamp((c + 516 * (u - 128)) >> 8);
            // Alpha is in the top byte, then blue, green and red in the lowest.
            frame_[size_t(i) * width_ + j] = 0xFF000000u | uint32_t(b) << 16 | uint32_t(g) << 8 | r;
        }
    }
    // Cleared after the pixels are written; a repeated frame does not get here and so is not
    // offered again.
    frameTaken_ = false;
}

bool OGGMediaStream::NextVideoFrame() {
    if (!file_) return false;
    if (DecodeVideoPacket()) return true;
    // With audio the audio decides when the stream ends or loops.
    if (hasAudio_) return false;
    if (loop) {
        Restart();
        return true;
    }
    ended_ = true;
    return false;
}

// Fills pcm_ up to at least count bytes and returns how many are real. At the end of the stream it
// pads with zeros but returns the size before padding: asked for 176400 with 50000 left, it
// returns 50000. Once that has been taken, the next call returns 0.
size_t OGGMediaStream::DecodePcm(size_t count) {
    std::lock_guard lock(decodeMutex_);
    if (pcm_.size() >= count) return pcm_.size();
    const int channels = vorbisInfo_.channels;
    while (pcm_.size() < count) {
        ogg_packet packet;
        if (!hasAudio_ || !NextPacket(audio_, &packet)) {
            const size_t before = pcm_.size();
            pcm_.resize(count, 0);
            return before;
        }
        if (vorbis_synthesis(&vorbisBlock_, &packet) == 0)
            vorbis_synthesis_blockin(&vorbisDsp_, &vorbisBlock_);
        float** pcm = nullptr;
        int n;
        // A block is appended whole and may pass count; the surplus stays in pcm_ for the next
        // call.
        while (pcm_.size() < count && (n = vorbis_synthesis_pcmout(&vorbisDsp_, &pcm)) > 0) {
            const size_t at = pcm_.size();
            pcm_.resize(at + size_t(n) * channels * 2);
            uint8_t* out = pcm_.data() + at;
            for (int i = 0; i < n; ++i) {
                for (int c = 0; c < channels; ++c) {
                    // 1.0 becomes 32767 and -1.0 becomes -32767. Decoded peaks may exceed full
                    // scale: 1.2 gives 39320 and is clamped rather than wrapping to a negative
                    // sample.
                    int value = int(std::floor(pcm[c][i] * 32767.f + .5f));
                    value = std::clamp(value, -32768, 32767);
                    *out++ = uint8_t(value & 0xFF);
                    *out++ = uint8_t((value >> 8) & 0xFF);
                }
            }
            // Tells the decoder that these samples are used; without it the next pcmout would
            // return them again.
            vorbis_synthesis_read(&vorbisDsp_, n);
        }
    }
    return pcm_.size();
}

// Copies at most what is there and leaves the rest of the destination untouched, so callers pass
// zeroed buffers.
size_t OGGMediaStream::TakePcm(uint8_t* destination, size_t count) {
    std::lock_guard lock(decodeMutex_);
    const size_t n = std::min(count, pcm_.size());
    std::memcpy(destination, pcm_.data(), n);
    pcm_.erase(pcm_.begin(), pcm_.begin() + long(n));
    return n;
}

bool OGGMediaStream::DecodeAudio(size_t count, uint64_t decodedBytes) {
    lastDecode_ = DecodePcm(count);
    if (hasVideo_) {
        std::lock_guard lock(decodeMutex_);
        // Position in seconds, at two bytes per sample: 352800 bytes at 44100 Hz stereo are 2.0 s.
        // Video behind that point is decoded until it catches up.
        const double audioTime = double(decodedBytes) / double(vorbisInfo_.rate) / vorbisInfo_.channels * 0.5;
        double videoTime = th_granule_time(theoraDecoder_, videoGranule_);
        while (videoTime != -1 && videoTime < audioTime) {
            if (!NextVideoFrame()) break;
            lastVideoFrame_ = Vexmoor::Time::GetMilliseconds64();
            const double next = th_granule_time(theoraDecoder_, videoGranule_);
            // A time that does not advance would keep this loop running, so it ends here.
            if (next <= videoTime) break;
            videoTime = next;
        }
    }
    return lastDecode_ > 0;
}

// Shows the frames due by the clock, called by the output thread about every 20 ms. The first call
// just starts the clock.
void OGGMediaStream::PumpVideo() {
    if (!hasVideo_) return;
    std::lock_guard lock(decodeMutex_);
    const uint64_t now = Vexmoor::Time::GetMilliseconds64();
    if (lastVideoFrame_ == 0) {
        lastVideoFrame_ = now;
        return;
    }
    if (lastVideoFrame_ + millisecondsPerFrame_ >= now) return;
    do {
        NextVideoFrame();
        // Stepping by the frame time instead of jumping to now keeps lateness from adding up. With
        // 40 ms frames, a last frame at 1000 and now at 1200, three frames are decoded and the
        // clock stands at 1120.
        lastVideoFrame_ += millisecondsPerFrame_;
    } while (lastVideoFrame_ + 2 * millisecondsPerFrame_ < now);
}

bool OGGMediaStream::Update() {
    std::lock_guard control(controlMutex_);
    if (hasAudio_) {
        // After Stop, stopState_ is 1 and no new output is made, even if none existed; Restart
        // sets it back to 2.
        if (output_ || stopState_ == 1) {
            if (volumeChanged_.exchange(false) && output_) {
                output_->SetVolume(Sound::IsMuted() ? 0 : effectiveVolume_.load());
                output_->ApplyVolume();
            }
            if (loop && output_ && output_->State() == OGGAudioOutput::kFinished) Restart();
        } else {
            output_ = std::make_unique<OGGAudioOutput>(this);
            output_->Init();
            if (volumeChanged_.exchange(false))
                output_->SetVolume(Sound::IsMuted() ? 0 : effectiveVolume_.load());
            output_->Start();
            stopState_ = 2;
        }
        return true;
    }
    if (hasVideo_) {
        const uint64_t now = Vexmoor::Time::GetMilliseconds64();
        if (!clockStarted_) {
            clockStarted_ = true;
            // Makes the first frame due at once: base plus frame time is now - 1.
            clockBase_ = now - millisecondsPerFrame_ - 1;
        }
        if (clockBase_ + millisecondsPerFrame_ >= now) return false;
        while (clockBase_ + millisecondsPerFrame_ < now) {
            NextVideoFrame();
            // A failed restart leaves clockBase_ at 0, and the loop would then step frame by frame
            // from 0 up to now.
            if (!opened_) break;
            clockBase_ += millisecondsPerFrame_;
        }
    }
    return true;
}

bool OGGMediaStream::IsFinished() {
    std::lock_guard control(controlMutex_);
    if (ended_) return true;
    if (!hasAudio_) return !hasVideo_;
    if (!output_) return false;
    const int state = output_->State();
    // While looping, kFinished is a passing state that the next Update turns into a restart, so
    // just a stop counts as the end.
    if (loop || state != OGGAudioOutput::kFinished) return state == OGGAudioOutput::kStopped;
    return true;
}

void OGGMediaStream::Stop() {
    std::lock_guard control(controlMutex_);
    stopState_ = 1;
    // The output is kept, not destroyed: IsFinished reads kStopped from it.
    if (output_) output_->Stop();
}

// Plays again from the start on the same open device. Close joins the output thread before
// ClearStates frees the decoders it uses. Update may be the caller and is called again at the end,
// so controlMutex_ is locked more than once by one thread and has to be recursive. volumeChanged_
// makes the new output take over the current volume.
void OGGMediaStream::Restart() {
    std::lock_guard control(controlMutex_);
    if (!file_) return;
    Close(false);
    ClearStates();
    if (!Open(true)) return;
    stopState_ = 2;
    volumeChanged_ = true;
    Update();
}

// While muted the value is only stored, and Unmute brings it into effect. Otherwise the next
// Update passes it to the output.
bool OGGMediaStream::SetVolume(int percent) {
    storedVolume_ = percent;
    if (!Sound::IsMuted()) {
        effectiveVolume_ = percent;
        volumeChanged_ = true;
    }
    return true;
}

void OGGMediaStream::Mute() {
    std::lock_guard control(controlMutex_);
    effectiveVolume_ = 0;
    if (output_) {
        output_->SetVolume(0);
        output_->ApplyVolume();
    }
    volumeChanged_ = true;
}

void OGGMediaStream::Unmute() {
    std::lock_guard control(controlMutex_);
    effectiveVolume_ = storedVolume_.load();
    if (output_) {
        output_->SetVolume(effectiveVolume_);
        output_->ApplyVolume();
    }
    volumeChanged_ = true;
}

double OGGMediaStream::VideoTime() {
    std::lock_guard lock(decodeMutex_);
    return theoraDecoder_ ? th_granule_time(theoraDecoder_, videoGranule_) : -1;
}

bool OGGMediaStream::TakeFrame() {
    bool expected = false;
    // The exchange lets exactly one caller have each new picture, even if several ask at once.
    return frameTaken_.compare_exchange_strong(expected, true);
}

void OGGMediaStream::Close(bool closeFile) {
    // The thread reads file_ and the decoders, so it has to be gone before either is released.
    output_.reset();  // stops and joins its thread first
    if (closeFile && file_) {
        file_->close();
        file_.reset();
    }
    opened_ = false;
}

// Releases what the init flags and pointers say exists, so it also works after a partial Open or
// when called twice. The output thread must already have been joined.
void OGGMediaStream::ClearStates() {
    std::lock_guard lock(decodeMutex_);
    for (auto& [serial, record] : streams_) ogg_stream_clear(&record->state);
    streams_.clear();
    // Both pointed at records that streams_ owned and has just deleted.
    audio_ = video_ = nullptr;
    if (theoraDecoder_) th_decode_free(theoraDecoder_);
    theoraDecoder_ = nullptr;
    if (theoraSetup_) th_setup_free(theoraSetup_);
    theoraSetup_ = nullptr;
    if (theoraInit_) {
        th_comment_clear(&theoraComment_);
        th_info_clear(&theoraInfo_);
        theoraInit_ = false;
    }
    if (vorbisDecoding_) {
        // Block and synthesis state go before the info they were built from, which is cleared
        // last.
        vorbis_block_clear(&vorbisBlock_);
        vorbis_dsp_clear(&vorbisDsp_);
        vorbisDecoding_ = false;
    }
    if (vorbisInit_) {
        vorbis_comment_clear(&vorbisComment_);
        vorbis_info_clear(&vorbisInfo_);
        vorbisInit_ = false;
    }
    if (syncInit_) {
        ogg_sync_clear(&sync_);
        syncInit_ = false;
    }
    pcm_.clear();
    lastDecode_ = 0;
    frame_.clear();
    width_ = height_ = 0;
    // A granule of -1 has no time, so DecodeAudio does not chase the audio until a video packet
    // has been decoded.
    videoGranule_ = -1;
    ended_ = false;
    clockStarted_ = false;
    clockBase_ = 0;
    frameCounter_ = 0;
    lastVideoFrame_ = 0;
    hasAudio_ = hasVideo_ = false;
}
