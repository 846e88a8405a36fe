// The ranged transport of streamed files: delivers one byte range of a file
// from a local "file://" copy or from the mirror servers over HTTP. Files on
// the servers are stored whole or cut into numbered pieces ("%s.%d") whose
// payload is interleaved with one MD5 digest (32 hexadecimal digits) after
// every block; the transport asks for whole blocks, checks and strips the
// digests and copies exactly the wanted bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Packages/Streaming/Manifest.h"
#include "Packages/URL/DownloadCallback.h"
#include "Packages/URL/ServerList.h"
#include "System/Thread/EventPool.h"
#include "System/Thread/Thread.h"

namespace Vexmoor::Streaming::Transport {

// One per process; every transfer callback of the transport reads it.
struct Settings {
    std::uint32_t timeoutMs = 10000;
    bool synchronous = false;
    std::string cookieName;
    std::string cookieValue;
};
Settings& GetSettings();

// Receives the body of one ranged request. A reply is taken only when it is
// a 206 whose Content-Range starts and ends where the request does, or a 200
// (the whole resource), from which the bytes before the range are skipped;
// anything else ends the transfer as a failure, so a server that ignores
// Range never puts other bytes at the requested offset.
class TransportHttpCallback : public URL::DownloadCallback {
public:
    TransportHttpCallback(std::string* destination, std::size_t expected);

    bool WantsBody() override { return true; }
    void OnStatusCode(std::int32_t code) override { status_ = code; }
    void OnResponseHeader(const char* name, const char* value) override;
    std::uint32_t GetTimeoutMs() override { return timeoutMs_; }
    // Ranges of the storage's size, which may be large: the time-out is the longest the mirror
    // may stay silent.
    bool IsTimeoutIdle() override { return true; }
    URL::ByteRange GetRange() override { return {first_, last_}; }
    bool IsCancelled() override { return overflow_.load(); }
    bool IsSynchronous() override { return GetSettings().synchronous; }
    // The reader waits for every range it asks for: handing the transfer to the download thread
    // and back cost more than the range itself on a busy machine.
    bool RunsOnCallingThread() override { return true; }
    void WaitForCompletion() override { completion_->Wait(); }
    URL::CookiePair GetCookie() override;
    bool OnData(const std::uint8_t* bytes, std::int32_t count) override;
    void OnComplete(URL::DownloadResult result) override;

    void SetRange(std::int64_t first, std::int64_t last);
    void SetCookie(const std::string& name, const std::string& value);
    void SetTimeout(std::uint32_t milliseconds) { timeoutMs_ = milliseconds; }
    // Empties the destination and clears the counters and flags for the next request.
    void Reset();

    bool Succeeded() const { return success_.load(); }
    URL::DownloadResult Result() const { return result_.load(); }
    std::int32_t LastStatus() const { return status_.load(); }
    Thread::Event& Completion() { return *completion_; }

private:
    std::string* destination_;
    std::string cookieName_, cookieValue_;
    std::int64_t received_ = 0;  // body bytes seen, including skipped ones
    std::int64_t first_ = -1, last_ = -1;
    std::uint32_t timeoutMs_;
    Thread::LentEvent completion_;  // one callback per read: borrowed, not made
    std::atomic<bool> overflow_{false};
    std::atomic<bool> badReply_{false};
    bool rangeChecked_ = false;
    std::atomic<URL::DownloadResult> result_{URL::Success};
    std::atomic<bool> success_{false};
    std::atomic<std::int32_t> status_{0};
};

// Readies one callback for another request (TransportHttpCallback::Reset).
void ResetTransportCallback(TransportHttpCallback* callback);

// What the caller fills in for one read.
struct Request {
    const Manifests::TransportItem* transport = nullptr;  // null: stored whole
    std::string url;                                      // selects the reader; used in messages
    std::string path;                                     // relative to the server base URLs
    std::int32_t attempts = 10;
    URL::ServerList* servers = nullptr;  // one reference held by the request's owner
};

// One planned request: local byte range within the piece file.
struct Piece {
    std::string path;
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int32_t contribution = 0;
};

// The pieces of a read and the payload bytes to drop from the first block;
// false when nothing can be planned (split size 0, or smaller than a block).
bool PlanPieces(const Request& request, std::uint64_t fileSize, std::uint64_t offset, std::int32_t size,
                std::vector<Piece>* pieces, std::int32_t* skip);
// Checks every block's digest and moves the payloads together at the front
// (the body is shortened to them); false on the first mismatch or an empty body.
bool VerifyAndStrip(std::string* body, std::int32_t blockSize);

// The locations the transport reads: "file://", "http://" and "https://" (letter case ignored).
bool CanRead(const char* location);

// False while fetching is switched off, for an unknown scheme or a failed read.
bool Fetch(const Request& request, void* buffer, std::uint64_t fileSize, std::uint64_t offset,
           std::int32_t size);

}  // namespace Vexmoor::Streaming::Transport
