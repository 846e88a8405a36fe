// The version post: the installed component versions written as XML, posted to the patch
// service, and its reply read into one answer text per posted record. The post itself is
// ComponentRegistry::PostVersions (ComponentRegistry.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Packages/URL/DownloadCallback.h"
#include "Packages/Version/FileVersion.h"
#include "System/Thread/Thread.h"

namespace Version {

// The answers of the patch service, keyed by the posted records (program, then component).
using ReplyMap = std::map<ComponentRecord, std::string>;
// Receives the post's report lines.
using PostLogFunction = std::function<void(const char* line)>;

// Largest reply the post accepts; a longer one ends the attempt (result 5, refused).
inline constexpr size_t kMaxVersionReplySize = 1u << 20;
// Attempts of one post.
inline constexpr int kVersionPostAttempts = 10;
// Time-outs of one attempt: the bootstrapper's fixed one; the Agent's first one, doubled after
// every attempt that timed out, up to the cap.
inline constexpr uint32_t kPostTimeoutMs = 15000;
inline constexpr uint32_t kAgentPostTimeoutMs = 60000;
inline constexpr uint32_t kAgentPostTimeoutCapMs = 240000;
// The Agent's pause between two attempts.
inline constexpr uint32_t kAgentPostPauseMs = 100;

// "<version program="P"><record program=".." component=".." version=".." />...</version>",
// with every attribute value escaped for XML.
std::string MakeVersionXml(const std::string& programCode, const std::vector<ComponentRecord>& records);
inline std::string BuildVersionQuery(const std::string& programCode,
                                     const std::vector<ComponentRecord>& records) {
    return MakeVersionXml(programCode, records);
}

// The synchronous post of one body; one object serves every attempt of a post.
class HttpPostCallback : public Vexmoor::URL::DownloadCallback {
public:
    HttpPostCallback(std::string postData, size_t replyReserve);

    bool WantsBody() override { return true; }
    uint32_t GetTimeoutMs() override { return timeoutMs_; }
    bool IsSynchronous() override { return true; }
    // Waits for OnComplete's event without a time limit.
    void WaitForCompletion() override { completion_.Wait(); }
    const char* GetPostData() override { return postData_.c_str(); }
    // Appends the bytes; false (the attempt is refused) past kMaxVersionReplySize.
    bool OnData(const uint8_t* bytes, int32_t length) override;
    // Stores the result, then sets the event.
    void OnComplete(Vexmoor::URL::DownloadResult result) override;
    void SetTimeoutMs(uint32_t milliseconds) { timeoutMs_ = milliseconds; }
    const char* GetDefaultContentType() const { return "text/html"; }

    const std::string& reply() const { return reply_; }
    int32_t bytesReceived() const { return bytesReceived_; }
    Vexmoor::URL::DownloadResult result() const { return result_; }

private:
    friend void ResetPostCallback(HttpPostCallback* callback);

    std::string postData_;
    std::string reply_;
    int32_t bytesReceived_ = 0;
    Vexmoor::URL::DownloadResult result_ = Vexmoor::URL::Success;
    uint32_t timeoutMs_;
    Vexmoor::Thread::Event completion_;
};

// Empties the reply and the byte count before the next attempt (the result is overwritten by
// the next OnComplete).
void ResetPostCallback(HttpPostCallback* callback);

// What the reply parser works with.
struct VersionReplyState {
    std::string program;         // program text of the open "record"
    ReplyMap::iterator current;  // the entry being filled; valid while `filling`
    bool filling = false;
    std::string text;                         // the open record's text, joined
    std::vector<ComponentRecord> candidates;  // posted records not yet answered, in order
    ReplyMap map;
};

// Reads the reply: each "record" element whose "program" and then "component" attributes
// answer a posted candidate stores its text (surrounding blanks removed) for that record; the
// first answer of a record wins. True when the reply is well-formed XML without entity
// declarations and no larger than kMaxVersionReplySize.
bool ParseVersionReply(VersionReplyState* state, std::string_view reply);

// How each attempt is made: Vexmoor::URL::DownloadURL unless a test put another in place.
using PostTransfer = bool (*)(const char* url, HttpPostCallback* callback);
void SetPostTransferForTesting(PostTransfer transfer);

}  // namespace Version
