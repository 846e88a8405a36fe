// An output device that keeps what it plays: every buffer, volume change and completion of its
// channels in order, played at a speed the test sets. For tests of code that plays sound.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Carbon/SoundManager.h"

namespace Vexmoor::Platform::Carbon {

struct MemoryEvent {
    enum class Kind { Buffer, Volume, Completion, Drop };
    Kind kind = Kind::Buffer;
    uint32_t sink = 0;  // which output (one per channel), numbered from 1 in opening order
    // Buffer: the header's figures and its sample bytes.
    uint32_t channels = 0;
    uint32_t sampleRate = 0;  // 16.16
    uint8_t encoding = 0;
    uint32_t format = 0;
    uint16_t sampleSize = 0;
    uint32_t frames = 0;
    std::vector<uint8_t> bytes;
    // Volume: the levels.
    uint32_t left = 0;
    uint32_t right = 0;
};

class MemoryDevice : public OutputDevice {
public:
    explicit MemoryDevice(std::string name = "memory") : name_(std::move(name)) {}

    std::string Name() const override { return name_; }
    std::unique_ptr<AudioSink> OpenSink() override;

    // Playback speed as a multiple of real time; 0 holds everything (nothing plays), and the
    // default plays at once.
    void SetSpeed(double factor);
    double Speed() const;
    // Makes OpenSink fail from now on.
    void RefuseSinks(bool refuse);

    std::vector<MemoryEvent> Events() const;
    size_t SinksOpened() const;
    // Waits until the predicate holds over the events (checked at every new event) or the time-out
    // passes (real milliseconds); gives the predicate's last answer.
    bool WaitFor(const std::function<bool(const std::vector<MemoryEvent>&)>& predicate,
                 uint32_t timeoutMilliseconds) const;

    // Sink side.
    void Record(MemoryEvent event);
    uint32_t NextSinkNumber();

private:
    std::string name_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<MemoryEvent> events_;
    double speed_ = 1e12;
    bool refuse_ = false;
    uint32_t sinks_ = 0;
};

}  // namespace Vexmoor::Platform::Carbon
