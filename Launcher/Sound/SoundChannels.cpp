// The channel pool: every channel made, each with the owner it was last handed to. A channel whose
// owner no longer plays on it (or is gone) is handed out again, with the routine of its new use,
// so a hover sound played a thousand times keeps using the same few outputs.
#include <mutex>
#include <vector>

#include "Launcher/Sound/Sound.h"

namespace Carbon = Vexmoor::Platform::Carbon;

namespace Sound {

namespace {

struct PoolEntry {
    Channel* channel;
    ChannelOwner* owner;  // null: free
};

std::mutex g_poolMutex;
std::vector<PoolEntry> g_pool;

}  // namespace

ChannelOwner::~ChannelOwner() {
    ReleaseChannelsOf(this);
}

bool IsOutputAvailable() {
    return true;
}

uint32_t VolumeLevel(int percent) {
    return uint32_t(uint8_t(percent)) * 256 / 100;
}

Channel* GetChannel(ChannelOwner* owner, Routine routine) {
    std::lock_guard lock(g_poolMutex);
    for (PoolEntry& entry : g_pool) {
        if (entry.owner && entry.owner->channelInUse.load()) continue;
        // An owner's flag covers all its channels: one still playing is not free.
        bool busy = true;
        if (Carbon::ChannelStatus(entry.channel, &busy) != Carbon::kNoErr || busy) continue;
        if (entry.owner) {
            Channel* expected = entry.channel;
            entry.owner->channel.compare_exchange_strong(expected, nullptr);
        }
        Carbon::SetChannelOwner(entry.channel, routine, owner);
        entry.owner = owner;
        owner->channelInUse = true;
        owner->channel = entry.channel;
        return entry.channel;
    }
    const auto devices = Carbon::ListOutputDevices();
    for (auto it = devices.rbegin(); it != devices.rend(); ++it) {
        Channel* channel = nullptr;
        if (Carbon::NewChannel(*it, routine, owner, &channel) != Carbon::kNoErr || !channel) continue;
        g_pool.push_back({channel, owner});
        owner->channelInUse = true;
        owner->channel = channel;
        return channel;
    }
    return nullptr;
}

void ReleaseChannelsOf(ChannelOwner* owner) {
    std::lock_guard lock(g_poolMutex);
    for (PoolEntry& entry : g_pool) {
        if (entry.owner != owner) continue;
        SilenceChannel(entry.channel);
        Carbon::SetChannelOwner(entry.channel, nullptr, nullptr);
        entry.owner = nullptr;
    }
    owner->channel = nullptr;
    owner->channelInUse = false;
}

void SetChannelVolume(Channel* channel, int leftPercent, int rightPercent) {
    if (!channel) return;
    Carbon::SndCommand command;
    command.cmd = Carbon::kVolumeCmd;
    command.param2 = VolumeLevel(leftPercent) | VolumeLevel(rightPercent) << 16;
    Carbon::DoImmediate(channel, command);
}

bool QueueBuffer(Channel* channel, const Carbon::SoundHeader& header, bool withCallback) {
    if (!channel) return false;
    Carbon::SndCommand command;
    command.cmd = Carbon::kBufferCmd;
    command.buffer = &header;
    if (Carbon::DoCommand(channel, command, true) != Carbon::kNoErr) return false;
    if (!withCallback) return true;
    Carbon::SndCommand callback;
    callback.cmd = Carbon::kCallBackCmd;
    return Carbon::DoCommand(channel, callback, false) == Carbon::kNoErr;
}

void SilenceChannel(Channel* channel) {
    if (!channel) return;
    // The queue goes first: between a quiet and the flush after it the channel would start the
    // next queued buffer, and play it on.
    Carbon::SndCommand command;
    command.cmd = Carbon::kFlushCmd;
    if (Carbon::DoImmediate(channel, command) != Carbon::kNoErr) return;
    command.cmd = Carbon::kQuietCmd;
    Carbon::DoImmediate(channel, command);
}

size_t PooledChannelCount() {
    std::lock_guard lock(g_poolMutex);
    return g_pool.size();
}

// Disposes every pooled channel, last first (shutdown).
void DisposeChannelPool() {
    std::vector<PoolEntry> pool;
    {
        std::lock_guard lock(g_poolMutex);
        pool.swap(g_pool);
    }
    for (auto it = pool.rbegin(); it != pool.rend(); ++it) {
        if (it->owner) it->owner->channel = nullptr;
        Carbon::DisposeChannel(it->channel, true);
    }
    Carbon::ShutdownSoundLayer();
}

}  // namespace Sound
