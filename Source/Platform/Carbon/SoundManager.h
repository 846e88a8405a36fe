// Sound output: devices, channels and the command queue of each channel. A channel plays the
// buffers queued on it in order and calls its completion routine for each callback command once
// every buffer before that command has been handed to the output. Every channel is served by one
// thread of this layer that runs its own Qt event loop, so completion routines run there.
// The sound output's channels run their command queues over Qt's audio output; an in-memory device
// stands in for it in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vexmoor::Platform::Carbon {

// Command numbers of the channel queue.
enum CommandNumber : uint16_t {
    kQuietCmd = 3,      // stop the sound playing now
    kFlushCmd = 4,      // drop every queued command
    kCallBackCmd = 13,  // call the completion routine once everything before it has played
    kVolumeCmd = 46,    // param2: left level in the low 16 bits, right in the high (256 = full)
    kBufferCmd = 81,    // play the sound header `buffer` points at
};

// Header encodings.
inline constexpr uint8_t kStdSH = 0x00;
inline constexpr uint8_t kExtSH = 0xFF;
inline constexpr uint8_t kCmpSH = 0xFE;
// 16-bit little-endian signed samples.
inline constexpr uint32_t kSowtFormat = 0x736F7774;  // 'sowt'

// What a buffer command plays. Samples are interleaved; 16-bit samples are signed little-endian,
// 8-bit ones unsigned. The bytes are copied when the command is queued.
struct SoundHeader {
    const uint8_t* samplePtr = nullptr;
    uint32_t numChannels = 0;
    uint32_t sampleRate = 0;  // 16.16 fixed point
    uint8_t encoding = kStdSH;
    uint32_t numFrames = 0;
    uint32_t format = 0;
    uint16_t sampleSize = 8;  // bits per sample
};

struct SndCommand {
    uint16_t cmd = 0;
    int16_t param1 = 0;
    uint32_t param2 = 0;
    const SoundHeader* buffer = nullptr;  // kBufferCmd only
};

// Result codes.
inline constexpr int kNoErr = 0;
inline constexpr int kBadChannel = -205;
inline constexpr int kQueueFull = -203;
inline constexpr int kBadFormat = -206;
inline constexpr int kNoDevice = -227;

struct SndChannel;
// Runs on the layer's thread; userData is the value the channel was made with.
using CompletionRoutine = void (*)(SndChannel* channel, void* userData);

// The layer's side of one open output: created, used and destroyed on the layer's thread only.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    // (Re)opens for this format; false when the output refuses it.
    virtual bool Configure(uint32_t rate, uint32_t channels, uint32_t bitsPerSample) = 0;
    // Bytes the output accepts now.
    virtual size_t Free() = 0;
    // Hands bytes to the output (at most Free()).
    virtual void Write(const uint8_t* data, size_t size) = 0;
    // Bytes handed over that have not played yet.
    virtual size_t Pending() = 0;
    // Levels 0..256 per side, for the bytes written from now on.
    virtual void SetVolume(uint32_t left, uint32_t right) = 0;
    // Discards whatever has not played.
    virtual void Drop() = 0;
    // Hooks for recording devices: a buffer starts playing, a callback command is reached.
    virtual void NoteBuffer(const SoundHeader& header, const uint8_t* data, size_t size) {
        (void)header, (void)data, (void)size;
    }
    virtual void NoteCompletion() {}
};

// One sound output device.
class OutputDevice {
public:
    virtual ~OutputDevice() = default;
    virtual std::string Name() const = 0;
    // Opens an output on the layer's thread; null when the device cannot give one.
    virtual std::unique_ptr<AudioSink> OpenSink() = 0;
};

// The sound output devices: the audio outputs Qt lists, the default output last (callers that
// try the last device first get it first). Devices installed for tests replace that list.
std::vector<std::shared_ptr<OutputDevice>> ListOutputDevices();
// Installs devices in place of Qt's (tests); an empty list means "no device".
void SetOutputDevicesForTesting(std::vector<std::shared_ptr<OutputDevice>> devices);
// Goes back to Qt's devices.
void ClearOutputDevicesForTesting();

// Makes a channel on the device. The output opens on the layer's thread; a device that gives no
// output makes the first buffer command fail there silently (the channel stays idle).
int NewChannel(const std::shared_ptr<OutputDevice>& device, CompletionRoutine routine, void* userData,
               SndChannel** outChannel);
// Queues a command. Buffer, callback and volume commands wait their turn; quiet and flush act at
// once. A queue of 128 commands is full: noWait gives kQueueFull, else the call waits for room.
int DoCommand(SndChannel* channel, const SndCommand& command, bool noWait);
// Runs a command now, ahead of the queue (volume, quiet, flush).
int DoImmediate(SndChannel* channel, const SndCommand& command);
// busy: a buffer is queued or playing.
int ChannelStatus(SndChannel* channel, bool* busy);
// Removes the channel; with quietNow what is playing stops, else the queue plays out first. The
// routine is not called again once this returns.
int DisposeChannel(SndChannel* channel, bool quietNow);
// The channel's user data.
void* ChannelUserData(SndChannel* channel);
// Sets the channel's user data and routine (a pooled channel handed to a new owner).
void SetChannelOwner(SndChannel* channel, CompletionRoutine routine, void* userData);

// Ends the layer's thread once every channel is disposed; the next channel starts it again.
void ShutdownSoundLayer();
// Whether the layer's thread runs (tests).
bool SoundLayerRunning();

}  // namespace Vexmoor::Platform::Carbon
