// Sound instances and their players. One lock guards the slots and the Ogg cache, which the UI
// thread and the player threads both change; the busy flag and the stop event hand an instance
// over between the UI thread and its player thread.
#include <QString>
#include <array>
#include <atomic>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>

#include "Launcher/Sound/MediaStream.h"
#include "Launcher/Sound/Sound.h"
#include "Launcher/Sound/WavData.h"
#include "System/Thread/Thread.h"

namespace Carbon = Vexmoor::Platform::Carbon;

namespace Sound {

void DisposeChannelPool();

namespace {

constexpr int kSlotCount = 16;

struct SoundInstanceData : ChannelOwner {
    std::atomic<bool> busy{false};
    std::atomic<bool> bound{false};
    std::atomic<bool> loop{false};
    int64_t startDelay = 0, stopDelay = 0, fadeIn = 0, fadeOut = 0;
    int startVolume = 0, volume = 0, endVolume = 0;
    int kind = 2;

    std::mutex eventMutex;
    std::unique_ptr<Vexmoor::Thread::Event> stopEvent;
    // Set with the stop event: a stop that comes before the player opened its event, or while it
    // closes it, is not lost.
    std::atomic<bool> stopRequested{false};

    virtual void SetVolume(int percent) = 0;

    void Store(bool loops, int64_t startDelayMs, int64_t fadeInMs, int64_t stopDelayMs, int64_t fadeOutMs,
               int start, int main, int end) {
        loop = loops;
        startDelay = startDelayMs, fadeIn = fadeInMs, stopDelay = stopDelayMs, fadeOut = fadeOutMs;
        startVolume = start > 0 ? start - 1 : start;
        volume = main > 0 ? main - 1 : main;
        endVolume = end > 0 ? end - 1 : end;
    }
    Vexmoor::Thread::Event* OpenStopEvent() {
        std::lock_guard lock(eventMutex);
        stopEvent = std::make_unique<Vexmoor::Thread::Event>();
        return stopEvent.get();
    }
    void CloseStopEvent() {
        std::lock_guard lock(eventMutex);
        stopEvent.reset();
    }
    bool HasStopEvent() {
        std::lock_guard lock(eventMutex);
        return stopEvent != nullptr;
    }
    bool SetStopEvent() {
        std::lock_guard lock(eventMutex);
        stopRequested = true;
        if (!stopEvent) return false;
        stopEvent->Set();
        return true;
    }
};

std::atomic<bool> g_muted{false};
std::atomic<int> g_playerThreads{0};

struct WAVInstanceData : SoundInstanceData {
    const Carbon::SoundHeader* header = nullptr;
    std::atomic<uint8_t> left{0}, right{0};

    WAVInstanceData() { kind = 1; }
    void SetVolume(int percent) override {
        left = uint8_t(percent);
        right = uint8_t(percent);
        SetChannelVolume(channel.load(), g_muted ? 0 : left.load(), g_muted ? 0 : right.load());
    }
};

struct OGGInstanceData : SoundInstanceData {
    OGGMediaStream* stream = nullptr;
    std::string name;

    OGGInstanceData() { kind = 0; }
    ~OGGInstanceData() override {
        if (stream) stream->Destroy();
    }
    void SetVolume(int percent) override {
        stream->SetVolume(percent);
        if (g_muted) stream->Mute();
    }
};

std::string Key(const std::string& name) {
    std::string key = name;
    for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

std::recursive_mutex g_lock;  // the slots and the Ogg cache
std::array<std::unique_ptr<SoundInstanceData>, kSlotCount> g_slots;
std::map<std::string, OGGMediaStream*> g_oggCache;  // null: could not be opened

// Empties a slot. Its channels are taken back before the instance is destroyed: the sound thread
// may be calling the instance's routine now, and the hand-back waits for that call to end, while
// a destructor that began first would have that call meet an instance half gone.
void EmptySlot(std::unique_ptr<SoundInstanceData>& slot) {
    if (!slot) return;
    ReleaseChannelsOf(slot.get());
    slot.reset();
}

// A free slot: an empty one, or one whose instance holds no sound (deleted first). -1: none.
int FindSlot() {
    for (int i = 0; i < kSlotCount; ++i)
        if (!g_slots[i]) return i;
    for (int i = 0; i < kSlotCount; ++i) {
        if (!g_slots[i]->bound && !g_slots[i]->busy) {
            EmptySlot(g_slots[i]);
            return i;
        }
    }
    return -1;
}

void ClearInUse(Channel*, void* owner) {
    if (owner) static_cast<ChannelOwner*>(owner)->channelInUse = false;
}

void LoopAgain(Channel* channel, void* owner) {
    auto* instance = static_cast<WAVInstanceData*>(static_cast<ChannelOwner*>(owner));
    if (instance && instance->loop && instance->busy) QueueBuffer(channel, *instance->header, true);
}

bool ChannelBusy(Channel* channel) {
    bool busy = true;
    return !channel || Carbon::ChannelStatus(channel, &busy) != Carbon::kNoErr || busy;
}

void WavFade(WAVInstanceData& instance, int64_t time, int from, int to) {
    const float step = float(to - from) / 100.f;
    if (step == 0) return;
    int last = -1;
    for (int d = 0; d <= 100 && instance.busy; ++d) {
        Vexmoor::Thread::Sleep(uint32_t(time / 100));
        const int value = int(float(d) * step + float(from));
        if (value != last) {
            instance.SetVolume(value);
            last = value;
        }
    }
}

intptr_t WavPlayer(void* parameter) {
    auto& instance = *static_cast<WAVInstanceData*>(parameter);
    Vexmoor::Thread::Event* stop = instance.OpenStopEvent();
    if (instance.startDelay > 0) Vexmoor::Thread::Sleep(uint32_t(instance.startDelay));
    instance.SetVolume(instance.startVolume);
    QueueBuffer(instance.channel.load(), *instance.header, instance.loop);
    if (instance.fadeIn > 0) WavFade(instance, instance.fadeIn, instance.startVolume, instance.volume);
    if (instance.loop) {
        while (!instance.stopRequested && !stop->WaitTimeout(50)) {
        }
    } else {
        while (instance.busy && ChannelBusy(instance.channel.load())) Vexmoor::Thread::Sleep(10);
    }
    if (instance.stopDelay > 0) Vexmoor::Thread::Sleep(uint32_t(instance.stopDelay));
    if (instance.fadeOut > 0) WavFade(instance, instance.fadeOut, instance.volume, instance.endVolume);
    SilenceChannel(instance.channel.load());
    instance.channelInUse = false;
    instance.CloseStopEvent();
    instance.busy = false;
    --g_playerThreads;
    return 0;
}

// Waits up to ten times 50 ms for the condition.
template <typename Condition>
void WaitBriefly(Condition condition) {
    for (int i = 0; i < 10 && !condition(); ++i) Vexmoor::Thread::Sleep(50);
}

bool StartPlayer(Vexmoor::Thread::EntryFunction entry, SoundInstanceData* instance) {
    instance->stopRequested = false;
    ++g_playerThreads;
    if (Vexmoor::Thread::CreateDetached(entry, instance, nullptr)) return true;
    --g_playerThreads;
    instance->busy = false;
    return false;
}

bool PlayWav(const std::string& name, bool loop, int64_t startDelay, int64_t fadeIn, int64_t stopDelay,
             int64_t fadeOut, int startVolume, int volume, int endVolume) {
    const Carbon::SoundHeader* header = LoadWav(name);
    if (!header) return false;
    const bool threaded = loop || startDelay != 0 || stopDelay != 0 || fadeIn != 0 || fadeOut != 0;
    std::lock_guard lock(g_lock);
    WAVInstanceData* instance = nullptr;
    for (auto& slot : g_slots) {
        if (slot && slot->kind == 1 && static_cast<WAVInstanceData*>(slot.get())->header == header) {
            instance = static_cast<WAVInstanceData*>(slot.get());
            break;
        }
    }
    if (instance) {
        if (!instance->busy) {
            for (int i = 0; i < 10 && ChannelBusy(instance->channel.load()); ++i) Vexmoor::Thread::Sleep(10);
        }
        if (threaded) {
            if (instance->busy) return false;  // it is playing
            // Its channel may have gone to another sound meanwhile.
            if (!GetChannel(instance, LoopAgain)) return false;
        }
    } else {
        const int slot = FindSlot();
        if (slot < 0) return false;
        auto created = std::make_unique<WAVInstanceData>();
        created->header = header;
        created->busy = true;
        if (!GetChannel(created.get(), threaded ? LoopAgain : ClearInUse)) return false;
        created->bound = true;
        created->busy = false;
        instance = created.get();
        g_slots[slot] = std::move(created);
        if (!threaded) {
            instance->busy = true;
            instance->left = uint8_t(volume);
            instance->right = uint8_t(volume);
            Channel* channel = instance->channel.load();
            SetChannelVolume(channel, g_muted ? 0 : volume, g_muted ? 0 : volume);
            // The callback clears the in-use flag once the sound has played, so that its channel
            // can serve the next start.
            QueueBuffer(channel, *header, true);
            instance->busy = false;
            return true;
        }
    }
    if (threaded) {
        instance->busy = true;
        instance->Store(loop, startDelay, fadeIn, stopDelay, fadeOut, startVolume, volume, endVolume);
        return StartPlayer(WavPlayer, instance);
    }
    Channel* channel = GetChannel(instance, ClearInUse);
    if (!channel) return false;
    instance->busy = true;
    instance->left = uint8_t(volume);
    instance->right = uint8_t(volume);
    SetChannelVolume(channel, g_muted ? 0 : volume, g_muted ? 0 : volume);
    QueueBuffer(channel, *header, true);
    instance->busy = false;
    return true;
}

void OggFade(OGGInstanceData& instance, int64_t time, int from, int to) {
    instance.SetVolume(from);
    const int64_t steps = time / 10;
    if (steps == 0) return;
    const float step = float(to - from) / float(steps);
    if (step == 0) return;
    int last = from;
    for (int64_t d = 0; instance.busy && d <= steps; ++d) {
        instance.stream->Update();
        Vexmoor::Thread::Sleep(10);
        const int value = int(float(d) * step + float(from));
        if (value != last) {
            instance.SetVolume(value);
            last = value;
        }
    }
    // The stream applies a volume at its next update: the last step must be heard too.
    instance.stream->Update();
}

intptr_t OggPlayer(void* parameter) {
    auto& instance = *static_cast<OGGInstanceData*>(parameter);
    Vexmoor::Thread::Event* stop = instance.OpenStopEvent();
    if (instance.startDelay > 0) Vexmoor::Thread::Sleep(uint32_t(instance.startDelay));
    if (instance.fadeIn <= 0)
        instance.SetVolume(instance.startVolume);
    else
        OggFade(instance, instance.fadeIn, instance.startVolume, instance.volume);
    bool stopped = false;
    for (;;) {
        if (instance.stopRequested || stop->WaitTimeout(10)) {
            stopped = true;
            break;
        }
        if (!instance.stream || instance.stream->IsFinished()) break;
        instance.stream->Update();
    }
    if (instance.stopDelay > 0) Vexmoor::Thread::Sleep(uint32_t(instance.stopDelay));
    if (instance.fadeOut > 0) OggFade(instance, instance.fadeOut, instance.volume, instance.endVolume);
    // A stopped sound ends here rather than playing on unheard.
    if (stopped && instance.stream) instance.stream->Stop();
    instance.channelInUse = false;
    instance.CloseStopEvent();
    {
        std::lock_guard lock(g_lock);
        g_oggCache.erase(Key(instance.name));
    }
    instance.busy = false;
    --g_playerThreads;
    return 0;
}

bool PlayOgg(const std::string& name, bool loop, int64_t startDelay, int64_t fadeIn, int64_t stopDelay,
             int64_t fadeOut, int startVolume, int volume, int endVolume) {
    std::unique_lock lock(g_lock);
    const std::string key = Key(name);
    // An instance is found again by its name: a replay reuses its slot and restarts its stream.
    OGGInstanceData* instance = nullptr;
    for (auto& slot : g_slots) {
        if (slot && slot->kind == 0 && Key(static_cast<OGGInstanceData*>(slot.get())->name) == key) {
            instance = static_cast<OGGInstanceData*>(slot.get());
            break;
        }
    }
    if (instance && instance->stream) {
        if (!instance->stream->IsFinished() && instance->loop) return true;  // it keeps playing
        if (instance->busy && instance->stopRequested) {
            // A stopped sound still fading: start afresh once its player is done.
            lock.unlock();
            WaitBriefly([&] { return !instance->busy; });
            lock.lock();
        }
        if (instance->busy) {
            // A single play still running starts again from the beginning on its own player.
            instance->stream->Restart();
            instance->SetVolume(volume > 0 ? volume - 1 : volume);
            return true;
        }
        if (instance->stream->IsFinished()) instance->stream->Restart();
    } else {
        OGGMediaStream* stream = nullptr;
        auto cached = g_oggCache.find(key);
        if (cached != g_oggCache.end()) {
            stream = cached->second;
        } else {
            stream = OGGMediaStream::Create(name);
            g_oggCache[key] = stream;
        }
        if (!stream) return false;
        const int slot = FindSlot();
        if (slot < 0) {
            // The stream is owned by no instance yet.
            g_oggCache.erase(key);
            stream->Destroy();
            return false;
        }
        auto created = std::make_unique<OGGInstanceData>();
        created->stream = stream;
        instance = created.get();
        g_slots[slot] = std::move(created);
    }
    instance->busy = true;
    instance->name = name;
    instance->stream->loop = loop;
    instance->bound = true;
    instance->Store(loop, startDelay, fadeIn, stopDelay, fadeOut, startVolume, volume, endVolume);
    return StartPlayer(OggPlayer, instance);
}

SoundInstanceData* FindByName(const std::string& name, int kind) {
    if (kind == 1) {
        const Carbon::SoundHeader* header = LoadWav(name);
        if (!header) return nullptr;
        for (auto& slot : g_slots)
            if (slot && slot->kind == 1 && static_cast<WAVInstanceData*>(slot.get())->header == header)
                return slot.get();
        return nullptr;
    }
    const std::string key = Key(name);
    for (auto& slot : g_slots)
        if (slot && slot->kind == 0 && Key(static_cast<OGGInstanceData*>(slot.get())->name) == key)
            return slot.get();
    return nullptr;
}

bool StopWav(const std::string& name) {
    std::unique_lock lock(g_lock);
    auto* instance = static_cast<WAVInstanceData*>(FindByName(name, 1));
    if (!instance) return false;
    if (!instance->loop) {
        SilenceChannel(instance->channel.load());
        return true;
    }
    instance->SetStopEvent();
    return true;
}

bool StopOgg(const std::string& name) {
    std::unique_lock lock(g_lock);
    auto* instance = static_cast<OGGInstanceData*>(FindByName(name, 0));
    if (!instance) return false;
    // A single play about to end is let end by itself. The player takes the lock as it ends, so
    // the wait is made without it (instances stay in their slots until shutdown).
    lock.unlock();
    WaitBriefly([&] { return !instance->busy; });
    lock.lock();
    if (instance->busy) instance->SetStopEvent();
    return true;
}

}  // namespace

int GetKind(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return 2;
    const std::string extension = Key(name.substr(dot + 1));
    if (extension == "OGG" || extension == "OGA") return 0;
    if (extension == "WAV") return 1;
    return 2;
}

bool Play(const std::string& name, bool loop, int64_t startDelay, int64_t fadeIn, int64_t stopDelay,
          int64_t fadeOut, int startVolume, int volume, int endVolume) {
    switch (GetKind(name)) {
        case 0:
            return PlayOgg(name, loop, startDelay, fadeIn, stopDelay, fadeOut, startVolume, volume,
                           endVolume);
        case 1:
            return PlayWav(name, loop, startDelay, fadeIn, stopDelay, fadeOut, startVolume, volume,
                           endVolume);
        default:
            return false;
    }
}

bool PlayOnce(const std::string& name, int volume) {
    return Play(name, false, 0, 0, 0, 0, volume, volume, volume);
}

bool Stop(const std::string& name) {
    switch (GetKind(name)) {
        case 0:
            return StopOgg(name);
        case 1:
            return StopWav(name);
        default:
            return true;
    }
}

void Mute() {
    std::lock_guard lock(g_lock);
    if (g_muted) return;
    for (auto& slot : g_slots) {
        if (!slot) continue;
        if (slot->kind == 1)
            SetChannelVolume(slot->channel.load(), 0, 0);
        else if (auto* ogg = static_cast<OGGInstanceData*>(slot.get()); ogg->stream)
            ogg->stream->Mute();
    }
    g_muted = true;
}

void Unmute() {
    std::lock_guard lock(g_lock);
    if (!g_muted) return;
    g_muted = false;
    for (auto& slot : g_slots) {
        if (!slot) continue;
        if (slot->kind == 1) {
            auto* wav = static_cast<WAVInstanceData*>(slot.get());
            SetChannelVolume(wav->channel.load(), wav->left, wav->right);
        } else if (auto* ogg = static_cast<OGGInstanceData*>(slot.get()); ogg->stream) {
            ogg->stream->Unmute();
        }
    }
}

void ToggleMute() {
    if (IsMuted())
        Unmute();
    else
        Mute();
}

bool IsMuted() {
    return g_muted;
}

void Initialize() {}

namespace {

// Ends every sound, waits for each instance to let go and empties both caches; the channel pool
// stays.
void StopAll() {
    {
        std::lock_guard lock(g_lock);
        for (auto& slot : g_slots) {
            if (!slot) continue;
            if (slot->kind == 0) {
                auto* ogg = static_cast<OGGInstanceData*>(slot.get());
                if (ogg->stream) {
                    ogg->stream->loop = false;
                    if (!ogg->stream->IsFinished()) ogg->stream->Stop();
                }
                ogg->loop = false;
                ogg->SetStopEvent();
            } else if (!slot->loop) {
                SilenceChannel(slot->channel.load());
            } else {
                slot->SetStopEvent();
            }
        }
    }
    // The players take the lock as they end: wait without it.
    for (int i = 0; i < kSlotCount; ++i) {
        SoundInstanceData* instance = nullptr;
        {
            std::lock_guard lock(g_lock);
            instance = g_slots[i].get();
        }
        if (!instance) continue;
        while (instance->busy) {
            // A loop whose player had not opened its stop event yet gets told again.
            instance->SetStopEvent();
            Vexmoor::Thread::Sleep(10);
        }
        std::lock_guard lock(g_lock);
        EmptySlot(g_slots[i]);
    }
    {
        std::lock_guard lock(g_lock);
        // Streams still in the cache belong to no instance only when their start failed for want
        // of a slot; the others went with their instances.
        g_oggCache.clear();
    }
    ClearWavCache();
}

}  // namespace

void Shutdown() {
    StopAll();
    DisposeChannelPool();
    // Players decrement their count as their last step.
    while (g_playerThreads.load() > 0) Vexmoor::Thread::Sleep(1);
}

int RunningPlayerThreads() {
    return g_playerThreads.load();
}

}  // namespace Sound
