/*
 * Stands in for a sound output: it writes what a channel does into a shared event log and uses up
 * sample bytes at a chosen speed without making a sound. The layer's thread drives a sink through
 * Free, Write and the Note calls, and the sink passes its events to the device's Record, which
 * wakes a thread in WaitFor. One mutex guards the log, the speed, the refusal flag and the sink
 * count.
 */
#include "Platform/Carbon/MemoryDevice.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace Vexmoor::Platform::Carbon {

namespace {

class MemorySink : public AudioSink {
public:
    // The channel that owns this output keeps the device alive.
    MemorySink(MemoryDevice* device, uint32_t number) : device_(device), number_(number) {}

    bool Configure(uint32_t rate, uint32_t channels, uint32_t bits) override {
        // 22050 Hz, two channels and 16 bits give 22050 * 2 * 2 = 88200 bytes per second.
        bytesPerSecond_ = double(rate) * channels * (bits / 8);
        last_ = std::chrono::steady_clock::now();
        credit_ = 0;
        return true;
    }
    // Turns the time since the last call into bytes the sink may take. At 88200 bytes per second
    // and speed 1, 10 ms earn 882 bytes, and the credit stops growing at 8820 + 4096 = 12916.
    size_t Free() override {
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - last_).count();
        last_ = now;
        const double perSecond = bytesPerSecond_ * device_->Speed();
        // last_ has already moved on, so time spent at speed 0 earns nothing once the speed is
        // raised again.
        if (perSecond <= 0) return 0;
        // A long pause earns no more than a tenth of a second (and a little) of burst.
        credit_ = std::min(credit_ + seconds * perSecond, perSecond / 10 + 4096);
        // At the default speed the credit runs far beyond 32 bits, so it is capped before it
        // becomes a size.
        const double cap = double(std::numeric_limits<uint32_t>::max());
        return size_t(std::min(credit_, cap));
    }
    void Write(const uint8_t*, size_t size) override { credit_ = std::max(0.0, credit_ - double(size)); }
    // Bytes count as played once written, so a change of format does not wait here.
    size_t Pending() override { return 0; }
    void SetVolume(uint32_t left, uint32_t right) override {
        MemoryEvent event;
        event.kind = MemoryEvent::Kind::Volume;
        event.sink = number_;
        event.left = left;
        event.right = right;
        device_->Record(std::move(event));
    }
    void Drop() override {
        MemoryEvent event;
        event.kind = MemoryEvent::Kind::Drop;
        event.sink = number_;
        device_->Record(std::move(event));
    }
    // Called before the buffer's first Write, so the event holds the whole buffer even if a quiet
    // cuts it short.
    void NoteBuffer(const SoundHeader& header, const uint8_t* data, size_t size) override {
        MemoryEvent event;
        event.kind = MemoryEvent::Kind::Buffer;
        event.sink = number_;
        event.channels = header.numChannels;
        event.sampleRate = header.sampleRate;
        event.encoding = header.encoding;
        event.format = header.format;
        event.sampleSize = header.sampleSize;
        event.frames = header.numFrames;
        event.bytes.assign(data, data + size);
        device_->Record(std::move(event));
    }
    void NoteCompletion() override {
        MemoryEvent event;
        event.kind = MemoryEvent::Kind::Completion;
        event.sink = number_;
        device_->Record(std::move(event));
    }

private:
    MemoryDevice* device_;
    uint32_t number_;
    double bytesPerSecond_ = 0;
    double credit_ = 0;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace

std::unique_ptr<AudioSink> MemoryDevice::OpenSink() {
    {
        // The lock ends with this block because NextSinkNumber takes the same mutex, which is not
        // recursive.
        std::lock_guard lock(mutex_);
        if (refuse_) return nullptr;
    }
    return std::make_unique<MemorySink>(this, NextSinkNumber());
}

void MemoryDevice::SetSpeed(double factor) {
    std::lock_guard lock(mutex_);
    speed_ = factor;
}

double MemoryDevice::Speed() const {
    std::lock_guard lock(mutex_);
    return speed_;
}

void MemoryDevice::RefuseSinks(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_ = refuse;
}

std::vector<MemoryEvent> MemoryDevice::Events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

size_t MemoryDevice::SinksOpened() const {
    std::lock_guard lock(mutex_);
    return sinks_;
}

bool MemoryDevice::WaitFor(const std::function<bool(const std::vector<MemoryEvent>&)>& predicate,
                           uint32_t timeoutMilliseconds) const {
    std::unique_lock lock(mutex_);
    // The predicate runs with the mutex held, so it must not call this device's locking methods.
    // Nor may it call channel functions: the layer records events while holding a channel's lock.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds),
                             [&] { return predicate(events_); });
}

void MemoryDevice::Record(MemoryEvent event) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    changed_.notify_all();
}

uint32_t MemoryDevice::NextSinkNumber() {
    std::lock_guard lock(mutex_);
    return ++sinks_;
}

}  // namespace Vexmoor::Platform::Carbon
