/*
 * Plays queued sound commands for channels on one background thread and calls their completion
 * routines from it. Callers put commands in a channel's queue under its lock and wake the thread,
 * which in each round pumps every channel: it feeds samples to the sink, applies volumes and
 * collects the callbacks that are due, then runs those with the channel unlocked. Sinks are
 * opened, used and destroyed on that thread alone. Disposing marks a channel, and the thread frees
 * it in a later round.
 */
#include "Platform/Carbon/SoundManager.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace Vexmoor::Platform::Carbon {

namespace {

// Counts waiting commands; the buffer being played has already left the queue.
constexpr size_t kQueueCapacity = 128;
// How long the layer's thread sleeps between rounds when nothing wakes it.
constexpr auto kPumpInterval = std::chrono::milliseconds(5);

// Holds its own copy of the samples, so the caller's buffer may go away once DoCommand returns.
struct QueuedCommand {
    uint16_t cmd = 0;
    uint32_t param2 = 0;
    SoundHeader header;
    std::vector<uint8_t> data;
};

}  // namespace

// Made by NewChannel and deleted by the layer's thread after disposed is set. When both locks are
// needed, callMutex is taken before mutex.
struct SndChannel {
    std::shared_ptr<OutputDevice> device;

    std::mutex mutex;  // everything below, except sink (layer's thread only)
    // Signalled when the pump takes commands, on a flush and on dispose, for callers waiting at a
    // full queue.
    std::condition_variable room;
    CompletionRoutine routine = nullptr;
    void* userData = nullptr;
    std::deque<QueuedCommand> queue;
    bool playing = false;
    // The buffer being played; the bytes before offset have been given to the sink.
    std::vector<uint8_t> current;
    size_t offset = 0;
    // 256 is full level.
    uint32_t left = 256;
    uint32_t right = 256;
    // Starts true so that a newly opened sink is told the channel's levels.
    bool volumeDirty = true;
    bool dropRequested = false;
    // The sink's unplayed bytes as of the last pump, kept here so that ChannelStatus need not
    // touch the sink from another thread.
    size_t pending = 0;
    bool disposed = false;
    // Set once when the device gives no sink; the open is not tried again for this channel.
    bool sinkFailed = false;
    // The format the sink was last configured for. Zeros match no accepted buffer, so the first
    // one configures the sink.
    uint32_t rate = 0, channels = 0, bits = 0;

    // Held while the routine runs, so that a dispose from another thread waits for it.
    std::mutex callMutex;

    std::unique_ptr<AudioSink> sink;
};

namespace {

bool HasBufferQueued(const SndChannel& channel) {
    return std::any_of(channel.queue.begin(), channel.queue.end(),
                       [](const QueuedCommand& c) { return c.cmd == kBufferCmd; });
}

// The locks nest in the order g_layerMutex, mutex_, then a channel's mutex. Taking them in another
// order can deadlock.
class Layer : public QThread {
public:
    void Add(SndChannel* channel) {
        std::lock_guard lock(mutex_);
        channels_.push_back(channel);
        woken_ = true;
        wake_.notify_one();
    }
    void Wake() {
        std::lock_guard lock(mutex_);
        // The flag keeps a wake that arrives while the thread is busy, so its next wait returns at
        // once.
        woken_ = true;
        wake_.notify_one();
    }
    // True when the thread was told to end (no channel was left).
    bool RequestStop() {
        std::lock_guard lock(mutex_);
        for (SndChannel* channel : channels_) {
            std::lock_guard channelLock(channel->mutex);
            if (!channel->disposed) return false;
        }
        stop_ = true;
        wake_.notify_one();
        return true;
    }

protected:
    void run() override {
        std::vector<SndChannel*> round;
        std::vector<SndChannel*> calls;
        for (;;) {
            // Qt's outputs post their state changes to this thread.
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            {
                // Works on a copy so that Add and Wake are not held up by pumping. The pointers
                // stay valid because this thread is the one that deletes channels.
                std::lock_guard lock(mutex_);
                round = channels_;
            }
            std::vector<SndChannel*> gone;
            for (SndChannel* channel : round) {
                std::unique_lock lock(channel->mutex);
                if (channel->disposed) {
                    gone.push_back(channel);
                    continue;
                }
                // Callbacks are only collected here: a routine may send commands to its own
                // channel, which needs the lock held now. A channel is listed once for each
                // callback command it reached.
                Pump(*channel, [&] { calls.push_back(channel); });
            }
            for (SndChannel* channel : calls) {
                // The routine and owner are read now: an owner change waits for a routine that runs.
                std::lock_guard callLock(channel->callMutex);
                CompletionRoutine routine;
                void* userData;
                {
                    std::lock_guard lock(channel->mutex);
                    // A routine run earlier in this round, or another thread, may have disposed
                    // the channel since it was pumped.
                    if (channel->disposed) continue;
                    routine = channel->routine;
                    userData = channel->userData;
                }
                if (routine) routine(channel, userData);
            }
            calls.clear();
            for (SndChannel* channel : gone) {
                {
                    // Taken off the list before it is freed, so neither the next round nor
                    // RequestStop can meet it.
                    std::lock_guard lock(mutex_);
                    channels_.erase(std::find(channels_.begin(), channels_.end(), channel));
                }
                std::lock_guard callLock(channel->callMutex);
                channel->sink.reset();
                delete channel;
            }
            std::unique_lock lock(mutex_);
            // Even when told to stop, the thread stays until the disposed channels have been
            // freed.
            if (stop_ && channels_.empty()) return;
            wake_.wait_for(lock, kPumpInterval, [&] { return woken_ || stop_; });
            woken_ = false;
        }
    }

private:
    // Runs with the channel's lock held and works through the queue until the sink is full, the
    // queue is empty or a new format has to wait.
    template <typename OnCallback>
    static void Pump(SndChannel& c, OnCallback&& onCallback) {
        if (!c.sink && !c.sinkFailed) {
            c.sink = c.device->OpenSink();
            if (!c.sink) c.sinkFailed = true;
        }
        AudioSink* sink = c.sink.get();
        // Done before any writing, so a quiet discards the old output and not the samples written
        // below.
        if (c.dropRequested) {
            if (sink) sink->Drop();
            c.dropRequested = false;
        }
        if (c.volumeDirty && sink) {
            sink->SetVolume(c.left, c.right);
            c.volumeDirty = false;
        }
        bool took = false;
        for (;;) {
            if (c.playing) {
                // A full sink gives 0, which leaves the rest of the buffer for a later round. A
                // buffer of no frames ends at once, since offset and size are both 0.
                const size_t free = sink ? sink->Free() : 0;
                const size_t n = std::min(free, c.current.size() - c.offset);
                if (n > 0) {
                    sink->Write(c.current.data() + c.offset, n);
                    c.offset += n;
                }
                if (c.offset < c.current.size()) break;
                c.playing = false;
                c.current.clear();
                continue;
            }
            if (c.queue.empty()) break;
            QueuedCommand& front = c.queue.front();
            if (front.cmd == kBufferCmd) {
                // The rate is 16.16 fixed point: 0x56220000 gives 22050, and any fraction is
                // dropped.
                const uint32_t rate = front.header.sampleRate >> 16;
                const uint32_t channels = front.header.numChannels;
                const uint32_t bits = front.header.sampleSize;
                // Without a sink buffers are discarded, but callbacks still run, so an owner that
                // waits for completion goes on.
                if (!sink) {
                    c.queue.pop_front();
                    took = true;
                    continue;
                }
                if (rate != c.rate || channels != c.channels || bits != c.bits) {
                    // A new format reopens the output: let what plays end first.
                    if (sink->Pending() > 0) break;
                    c.rate = rate, c.channels = channels, c.bits = bits;
                    if (!sink->Configure(rate, channels, bits)) {
                        // Forgetting the format makes the next buffer try to configure again; the
                        // one that failed is skipped.
                        c.rate = c.channels = c.bits = 0;
                        c.queue.pop_front();
                        took = true;
                        continue;
                    }
                    sink->SetVolume(c.left, c.right);
                }
                c.current = std::move(front.data);
                c.offset = 0;
                c.playing = true;
                // The header is still read from the queue's front, so the pop has to come after
                // this.
                sink->NoteBuffer(front.header, c.current.data(), c.current.size());
                c.queue.pop_front();
                took = true;
            } else if (front.cmd == kCallBackCmd) {
                if (sink) sink->NoteCompletion();
                onCallback();
                c.queue.pop_front();
                took = true;
            } else if (front.cmd == kVolumeCmd) {
                // The low half is left and the high half right: 0x00800100 sets left to 256 and
                // right to 128.
                c.left = front.param2 & 0xFFFF;
                c.right = front.param2 >> 16;
                if (sink) sink->SetVolume(c.left, c.right);
                c.queue.pop_front();
                took = true;
            } else {
                c.queue.pop_front();
            }
        }
        // Refreshed in every round, so a channel stops being busy once its output has drained.
        c.pending = sink ? sink->Pending() : 0;
        if (took) c.room.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<SndChannel*> channels_;
    bool woken_ = false;
    bool stop_ = false;
};

std::mutex g_layerMutex;
Layer* g_layer = nullptr;  // left to the end of the process unless shut down: a running QThread
                           // must not be destroyed

Layer* EnsureLayer() {
    std::lock_guard lock(g_layerMutex);
    if (!g_layer) {
        g_layer = new Layer();
        g_layer->start();
    }
    return g_layer;
}

// Lets calls made from a completion routine avoid waiting for the thread they run on. It takes
// g_layerMutex, so call it before locking a channel.
bool OnLayerThread() {
    std::lock_guard lock(g_layerMutex);
    return g_layer && QThread::currentThread() == g_layer;
}

void WakeLayer() {
    std::lock_guard lock(g_layerMutex);
    if (g_layer) g_layer->Wake();
}

// Qt's outputs. Samples are scaled here, so that left and right levels differ and a volume
// change reaches the next bytes written rather than the whole output buffer.
class QtSink : public AudioSink {
public:
    explicit QtSink(QAudioDeviceInfo info) : info_(std::move(info)) {}

    bool Configure(uint32_t rate, uint32_t channels, uint32_t bits) override {
        // The old output goes first, so after an unsupported format Free returns 0 and Write does
        // nothing.
        output_.reset();
        io_ = nullptr;
        if (bits != 8 && bits != 16) return false;
        QAudioFormat format;
        format.setSampleRate(int(rate));
        format.setChannelCount(int(channels));
        format.setSampleSize(int(bits));
        format.setCodec("audio/pcm");
        format.setByteOrder(QAudioFormat::LittleEndian);
        format.setSampleType(bits == 8 ? QAudioFormat::UnSignedInt : QAudioFormat::SignedInt);
        if (!info_.isFormatSupported(format)) return false;
        output_ = std::make_unique<QAudioOutput>(info_, format);
        // A quarter of a second keeps a volume change close to what is heard.
        output_->setBufferSize(int(rate * channels * (bits / 8) / 4));
        io_ = output_->start();
        bits_ = bits;
        return io_ != nullptr && output_->error() == QAudio::NoError;
    }
    size_t Free() override {
        if (!output_ || !io_ || output_->state() == QAudio::StoppedState) return 0;
        const int free = output_->bytesFree();
        return free > 0 ? size_t(free) : 0;
    }
    void Write(const uint8_t* data, size_t size) override {
        if (!io_) return;
        scratch_.assign(data, data + size);
        Scale(scratch_);
        io_->write(reinterpret_cast<const char*>(scratch_.data()), qint64(scratch_.size()));
    }
    size_t Pending() override {
        // Only an active output counts as holding sound; an idle or stopped one reports 0, so a
        // change of format need not wait for it.
        if (!output_ || output_->state() != QAudio::ActiveState) return 0;
        const int pending = output_->bufferSize() - output_->bytesFree();
        return pending > 0 ? size_t(pending) : 0;
    }
    void SetVolume(uint32_t left, uint32_t right) override {
        left_ = std::min<uint32_t>(left, 256);
        right_ = std::min<uint32_t>(right, 256);
    }
    void Drop() override {
        if (!output_) return;
        // Reset discards the buffered sound and also stops the output, so it is started again and
        // its new io device kept.
        output_->reset();
        io_ = output_->start();
    }

private:
    // Samples are interleaved: in stereo the odd ones are right. Any other channel count uses the
    // left level throughout.
    void Scale(std::vector<uint8_t>& bytes) const {
        if (left_ == 256 && right_ == 256) return;
        const bool stereo = output_ && output_->format().channelCount() == 2;
        if (bits_ == 16) {
            for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
                const uint32_t level = (stereo && (i / 2) % 2 == 1) ? right_ : left_;
                // The two bytes are joined low byte first and then read as signed: 0x00 0x80 is
                // -32768, which level 128 halves to -16384, stored as 0x00 0xC0.
                int32_t s = int16_t(uint16_t(bytes[i] | bytes[i + 1] << 8));
                s = s * int32_t(level) / 256;
                bytes[i] = uint8_t(s & 0xFF);
                bytes[i + 1] = uint8_t((s >> 8) & 0xFF);
            }
        } else {
            for (size_t i = 0; i < bytes.size(); ++i) {
                const uint32_t level = (stereo && i % 2 == 1) ? right_ : left_;
                // Unsigned 8-bit sound is silent at 128, so scaling works around that point: 200
                // at level 128 gives 72 * 128 / 256 = 36, stored as 164.
                const int32_t s = (int32_t(bytes[i]) - 128) * int32_t(level) / 256;
                bytes[i] = uint8_t(s + 128);
            }
        }
    }

    QAudioDeviceInfo info_;
    std::unique_ptr<QAudioOutput> output_;
    QIODevice* io_ = nullptr;
    uint32_t bits_ = 16;
    uint32_t left_ = 256, right_ = 256;
    std::vector<uint8_t> scratch_;
};

class QtDevice : public OutputDevice {
public:
    explicit QtDevice(QAudioDeviceInfo info) : info_(std::move(info)) {}
    std::string Name() const override { return info_.deviceName().toStdString(); }
    std::unique_ptr<AudioSink> OpenSink() override { return std::make_unique<QtSink>(info_); }

private:
    QAudioDeviceInfo info_;
};

std::mutex g_devicesMutex;
// An empty list set here means no devices at all, while no value means the real ones are listed.
std::optional<std::vector<std::shared_ptr<OutputDevice>>> g_testDevices;

}  // namespace

std::vector<std::shared_ptr<OutputDevice>> ListOutputDevices() {
    {
        std::lock_guard lock(g_devicesMutex);
        if (g_testDevices) return *g_testDevices;
    }
    std::vector<std::shared_ptr<OutputDevice>> devices;
    const QAudioDeviceInfo preferred = QAudioDeviceInfo::defaultOutputDevice();
    for (const QAudioDeviceInfo& info : QAudioDeviceInfo::availableDevices(QAudio::AudioOutput)) {
        // The default device is held back here and added after the loop, so it comes last in the
        // list.
        if (!preferred.isNull() && info == preferred) continue;
        devices.push_back(std::make_shared<QtDevice>(info));
    }
    if (!preferred.isNull()) devices.push_back(std::make_shared<QtDevice>(preferred));
    return devices;
}

void SetOutputDevicesForTesting(std::vector<std::shared_ptr<OutputDevice>> devices) {
    std::lock_guard lock(g_devicesMutex);
    g_testDevices = std::move(devices);
}

void ClearOutputDevicesForTesting() {
    std::lock_guard lock(g_devicesMutex);
    g_testDevices.reset();
}

int NewChannel(const std::shared_ptr<OutputDevice>& device, CompletionRoutine routine, void* userData,
               SndChannel** outChannel) {
    if (!outChannel) return kBadChannel;
    *outChannel = nullptr;
    if (!device) return kNoDevice;
    auto* channel = new SndChannel;
    channel->device = device;
    channel->routine = routine;
    channel->userData = userData;
    // The sink is opened later on the layer's thread, so a device that refuses one still gives a
    // channel and kNoErr.
    EnsureLayer()->Add(channel);
    *outChannel = channel;
    return kNoErr;
}

namespace {

// Quiet and flush act at once wherever they come from.
bool RunNow(SndChannel& c, const SndCommand& command) {
    switch (command.cmd) {
        case kQuietCmd:
            c.playing = false;
            c.current.clear();
            c.offset = 0;
            // Cleared at once so that the status does not stay busy until the layer drops the
            // output.
            c.pending = 0;
            c.dropRequested = true;
            return true;
        case kFlushCmd:
            c.queue.clear();
            c.room.notify_all();
            return true;
        default:
            return false;
    }
}

}  // namespace

int DoCommand(SndChannel* channel, const SndCommand& command, bool noWait) {
    if (!channel) return kBadChannel;
    QueuedCommand queued;
    queued.cmd = command.cmd;
    queued.param2 = command.param2;
    if (command.cmd == kBufferCmd) {
        const SoundHeader* header = command.buffer;
        if (!header || !header->samplePtr || header->numChannels == 0 || header->numChannels > 2 ||
            (header->sampleSize != 8 && header->sampleSize != 16) || (header->sampleRate >> 16) == 0)
            return kBadFormat;
        queued.header = *header;
        // 1000 stereo frames of 16 bits are 1000 * 2 * 2 = 4000 bytes, and the caller must have
        // that many readable at samplePtr.
        const size_t bytes = size_t(header->numFrames) * header->numChannels * (header->sampleSize / 8);
        queued.data.assign(header->samplePtr, header->samplePtr + bytes);
        queued.header.samplePtr = nullptr;
    } else if (command.cmd != kCallBackCmd && command.cmd != kVolumeCmd && command.cmd != kQuietCmd &&
               command.cmd != kFlushCmd) {
        return kBadFormat;
    }
    // Asked before the channel is locked, to keep the order of the locks.
    const bool layerThread = OnLayerThread();
    {
        std::unique_lock lock(channel->mutex);
        if (channel->disposed) return kBadChannel;
        if (RunNow(*channel, command)) {
            // Unlocked first, because WakeLayer takes locks that come before the channel's.
            lock.unlock();
            WakeLayer();
            return kNoErr;
        }
        if (channel->queue.size() >= kQueueCapacity) {
            // The layer's thread empties the queue: it must never wait for itself.
            if (noWait || layerThread) return kQueueFull;
            // Dispose also ends this wait, so the flag is checked again before anything is queued.
            channel->room.wait(lock,
                               [&] { return channel->disposed || channel->queue.size() < kQueueCapacity; });
            if (channel->disposed) return kBadChannel;
        }
        channel->queue.push_back(std::move(queued));
    }
    WakeLayer();
    return kNoErr;
}

// Passes by the queue and accepts only quiet, flush and volume. A volume command still waiting in
// the queue replaces this level when its turn comes.
int DoImmediate(SndChannel* channel, const SndCommand& command) {
    if (!channel) return kBadChannel;
    {
        std::lock_guard lock(channel->mutex);
        if (channel->disposed) return kBadChannel;
        if (!RunNow(*channel, command)) {
            if (command.cmd != kVolumeCmd) return kBadFormat;
            channel->left = command.param2 & 0xFFFF;
            channel->right = command.param2 >> 16;
            channel->volumeDirty = true;
        }
    }
    WakeLayer();
    return kNoErr;
}

// Busy covers a buffer being written, sound left in the sink and buffers still queued. Waiting
// callback or volume commands alone do not count.
int ChannelStatus(SndChannel* channel, bool* busy) {
    if (!channel || !busy) return kBadChannel;
    std::lock_guard lock(channel->mutex);
    if (channel->disposed) return kBadChannel;
    *busy = channel->playing || channel->pending > 0 || HasBufferQueued(*channel);
    return kNoErr;
}

int DisposeChannel(SndChannel* channel, bool quietNow) {
    if (!channel) return kBadChannel;
    if (!quietNow) {
        // Let the queue play out first.
        for (;;) {
            bool busy = false;
            // The status also fails when another thread has disposed the channel, which ends the
            // wait; the check below then returns kBadChannel.
            if (ChannelStatus(channel, &busy) != kNoErr || !busy) break;
            QThread::msleep(5);
        }
    }
    {
        std::lock_guard lock(channel->mutex);
        if (channel->disposed) return kBadChannel;
        channel->disposed = true;
        // Commands still waiting are dropped, callbacks included, so their routine is not called
        // for them.
        channel->queue.clear();
        channel->room.notify_all();
    }
    // A routine running now on the layer's thread ends before this returns.
    if (!OnLayerThread()) std::lock_guard callLock(channel->callMutex);
    WakeLayer();
    return kNoErr;
}

void* ChannelUserData(SndChannel* channel) {
    if (!channel) return nullptr;
    std::lock_guard lock(channel->mutex);
    return channel->userData;
}

void SetChannelOwner(SndChannel* channel, CompletionRoutine routine, void* userData) {
    if (!channel) return;
    // Once this returns the old owner's routine does not run: the old owner may be going away.
    std::unique_lock<std::mutex> callLock;
    // A routine that changes its own channel's owner already runs under callMutex, and locking it
    // again on the same thread would deadlock.
    if (!OnLayerThread()) callLock = std::unique_lock(channel->callMutex);
    std::lock_guard lock(channel->mutex);
    channel->routine = routine;
    channel->userData = userData;
}

void ShutdownSoundLayer() {
    Layer* layer = nullptr;
    {
        std::lock_guard lock(g_layerMutex);
        // Does nothing while a channel is still undisposed; the layer then keeps running.
        if (!g_layer || !g_layer->RequestStop()) return;
        layer = g_layer;
        g_layer = nullptr;
    }
    // Waits without g_layerMutex, which a routine still running on that thread may need. The
    // thread object is deleted only after run has returned.
    layer->wait();
    delete layer;
}

bool SoundLayerRunning() {
    std::lock_guard lock(g_layerMutex);
    return g_layer != nullptr;
}

}  // namespace Vexmoor::Platform::Carbon
