// The launcher's interface sounds, named by their resource path (":Hover.wav"). The extension
// decides the kind: WAV data plays as one buffer on a channel, Ogg data streams through a media
// stream. A ".wav" name missing from the resources is served from the Ogg resource of the same
// name, decoded once. At most 16 different sounds play in one run; one switch mutes them all.
// Starts, stops and mute changes come from the UI thread.
// The room Sound/ holds the sound player (WAV and Ogg resources by name, loops, fades, one mute
// switch) and the Ogg/Theora media stream, over the sound output stand-in of
// Source/Platform/Carbon/.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Platform/Carbon/SoundManager.h"

namespace Sound {

// 0 Ogg (".ogg", ".oga"), 1 WAV (".wav"), 2 anything else; the extension ignores case.
int GetKind(const std::string& name);

// Starts a sound: false when it cannot play (unknown kind, no data, no slot or channel).
// Volumes are percentages; times are milliseconds.
bool Play(const std::string& name, bool loop, int64_t startDelay, int64_t fadeIn, int64_t stopDelay,
          int64_t fadeOut, int startVolume, int volume, int endVolume);
// Play(name, no loop, 0, 0, 0, 0, volume, volume, volume).
bool PlayOnce(const std::string& name, int volume);
// Stops a sound (a loop ends after its stop delay and fade-out); false when it never started.
bool Stop(const std::string& name);

void Mute();
void Unmute();
void ToggleMute();
bool IsMuted();

void Initialize();
// Stops every sound, waits for their players and frees every cached sound and channel.
void Shutdown();

// What the media stream uses of the player. An owner's pooled channels go back to the pool
// when it is destroyed.
class ChannelOwner {
public:
    virtual ~ChannelOwner();
    ChannelOwner() = default;
    ChannelOwner(const ChannelOwner&) = delete;
    ChannelOwner& operator=(const ChannelOwner&) = delete;

    std::atomic<bool> channelInUse{false};
    // The channel handed to this owner last; cleared when it is handed to another.
    std::atomic<Vexmoor::Platform::Carbon::SndChannel*> channel{nullptr};
};
using Channel = Vexmoor::Platform::Carbon::SndChannel;
using Routine = Vexmoor::Platform::Carbon::CompletionRoutine;  // userData is the ChannelOwner

bool IsOutputAvailable();
// A channel for the owner with the routine: a pooled one the owner's of which no longer uses it,
// else a new one on the last output device that gives one. Sets the owner's channel-in-use flag.
Channel* GetChannel(ChannelOwner* owner, Routine routine);
void SetChannelVolume(Channel* channel, int leftPercent, int rightPercent);
// Buffer command (not waiting for room), then a callback command when asked and the buffer went in.
bool QueueBuffer(Channel* channel, const Vexmoor::Platform::Carbon::SoundHeader& header, bool withCallback);
// Flush, then quiet: nothing queued starts, and what plays stops.
void SilenceChannel(Channel* channel);
// Takes back every pooled channel of an owner that goes away (silenced, no routine).
void ReleaseChannelsOf(ChannelOwner* owner);

// A Sound Manager level for a percentage: int(v × 256 / 100), v taken as an 8-bit value.
uint32_t VolumeLevel(int percent);

// Test hooks: channels in the pool, player threads running.
size_t PooledChannelCount();
int RunningPlayerThreads();

}  // namespace Sound
