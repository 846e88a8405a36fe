/*
 * Fetches articles and posts forms over HTTP into a string, a file or a byte buffer, blocking the
 * caller until the transfer ends. Each public call builds a writer for its target and hands it to
 * Fetch or PostTo, which wraps it in a callback for the URL library and waits on the callback's
 * event. The callback feeds arriving bytes to the writer and turns its exceptions into a refused
 * transfer. The Sync forms add a loop around this that repeats the transfer until it is whole and
 * its MD5 matches. Timeouts and the attempt count are read from the settings at each use; the
 * speed sink is shared by all transfers.
 */
#include "Agent/Download/HttpDownload.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Agent/Download/DownloadSettings.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Util/Regex.h"
#include "Packages/URL/DownloadURL.h"
#include "System/File/File.h"
#include "System/Hash/MD5.h"
#include "System/Thread/Thread.h"
#include "System/Time/Time.h"

namespace Agent {

using Vexmoor::URL::DownloadResult;
using Vexmoor::URL::ServerList;

namespace {

// In bytes. A transfer must exceed this to give a speed sample: 10000 bytes give none, 10001 do.
constexpr uint64_t kSpeedSampleMinimum = 10000;

std::atomic<SpeedSampleSink> g_speedSampleSink{nullptr};

int32_t UrlTimeout() {
    return DownloadSettings::GetInt("url_timeout", 60000);
}
int32_t UrlConnectionTimeout() {
    return DownloadSettings::GetInt("url_connection_timeout", 1000);
}
// Counts all attempts, not the extra ones: 10 means at most ten transfers, and zero or less means
// none. The loops call this before each attempt, so a changed setting acts on a loop already
// running.
int32_t UrlRetry() {
    return DownloadSettings::GetInt("url_retry", 10);
}

// Sixteen zero bytes stand for "no digest known", and the Sync forms then accept any whole
// transfer unchecked.
bool IsNoDigest(const uint8_t (&digest)[16]) {
    for (uint8_t b : digest)
        if (b != 0) return false;
    return true;
}

// A cancelled transfer counts as completed here. Callers that need the entire body must use
// Outcome::Whole or test for Cancelled themselves.
bool Completed(DownloadResult result) {
    return result == Vexmoor::URL::Success || result == Vexmoor::URL::Cancelled;
}

// Appends to a caller's text, up to the limit of a text download.
class TextWriter {
public:
    explicit TextWriter(std::string* text) : text_(text) {}
    // The announced length is the server's word: more than the limit is never reserved.
    void Reserve(int64_t length) {
        if (length > 0 && uint64_t(length) <= kTextDownloadLimit) text_->reserve(size_t(length));
    }
    void Write(const uint8_t* bytes, size_t length) {
        // The limit covers the whole text, including what the caller's string held before. With 10
        // bytes of room left, a block of 10 fits and one of 11 throws before anything is appended.
        // The min keeps the subtraction from wrapping when the string is already past the limit:
        // the room is then 0.
        if (length > kTextDownloadLimit - std::min<uint64_t>(text_->size(), kTextDownloadLimit))
            throw DownloadException("text longer than the limit of a text download");
        text_->append(reinterpret_cast<const char*>(bytes), length);
    }
    uint64_t Size() const { return text_->size(); }

private:
    std::string* text_;
};

// One downloaded file: made (with its folders) and truncated on construction.
class FileWriter {
public:
    explicit FileWriter(const char* path) : path_(path != nullptr ? path : "") {
        if (!Vexmoor::File::EnsureParentDirectory(path_.c_str()) ||
            !Vexmoor::File::Open(path_.c_str(), Vexmoor::File::ModeWriteCreate, &handle_)) {
            // The destructor does not run when a constructor throws, so there is no handle to
            // close on this path.
            handle_ = nullptr;
            throw DownloadException("failed to open file for write");
        }
    }
    ~FileWriter() { Close(); }
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    void Reserve(int64_t) {}
    void Write(const uint8_t* bytes, size_t length) {
        // A write after Close throws too. The cast loses nothing for transfers, since OnData gets
        // its length as a positive int32_t.
        if (handle_ == nullptr || !Vexmoor::File::WriteBytes(handle_, bytes, uint32_t(length))) {
            throw DownloadException("failed to write data to file");
        }
        written_ += length;
    }
    uint64_t Size() const { return written_; }
    // May be called repeatedly: the handle is cleared, so the destructor does nothing after an
    // explicit Close. Size stays valid afterwards.
    void Close() {
        if (handle_ != nullptr) Vexmoor::File::Close(handle_);
        handle_ = nullptr;
    }

private:
    std::string path_;
    Vexmoor::File::Handle* handle_ = nullptr;
    uint64_t written_ = 0;
};

// Copies into a caller's buffer, grown only to an announced length; never past its end.
class BufferWriter {
public:
    explicit BufferWriter(Vexmoor::Util::ByteArray* buffer) : buffer_(buffer) {}
    void Reserve(int64_t length) {
        // Never shrinks: with a count of 100, an announced 250 resizes to 250, while 80 leaves it
        // at 100. With no announced length the buffer keeps its size, and Write throws once the
        // data passes it.
        if (length > buffer_->count && length <= INT32_MAX) buffer_->Resize(int32_t(length));
    }
    void Write(const uint8_t* bytes, size_t length) {
        if (written_ + length > uint64_t(buffer_->count))
            throw DownloadException("buffer too small for the data");
        std::memcpy(buffer_->bytes + written_, bytes, length);
        written_ += length;
    }
    uint64_t Size() const { return written_; }

private:
    Vexmoor::Util::ByteArray* buffer_;
    uint64_t written_ = 0;
};

// Links one transfer to one writer. It keeps only references to the writer, cancel flag and
// content type, so these must outlive the transfer; the post data is its own copy.
template <typename Writer>
class HttpDownloadCallback : public Vexmoor::URL::DownloadCallback {
public:
    HttpDownloadCallback(Writer& writer, std::string postData, const CancelFlag* cancel, const char* extra)
        : writer_(writer),
          postData_(std::move(postData)),
          cancel_(cancel),
          extra_(extra),
          startTime_(Vexmoor::Time::GetNanoseconds()) {}

    void OnContentLength(int64_t length) override { writer_.Reserve(length); }
    uint32_t GetTimeoutMs() override { return uint32_t(UrlTimeout()); }
    // Whole files of any size: the time-out is the longest the mirror may stay silent.
    bool IsTimeoutIdle() override { return true; }
    // Looked up whenever the library asks, so another thread can set the flag during a transfer. A
    // null flag means the transfer cannot be cancelled this way.
    bool IsCancelled() override { return cancel_ != nullptr && cancel_->load(std::memory_order_acquire); }
    const char* GetPostData() override { return postData_.empty() ? nullptr : postData_.c_str(); }
    // The caller's content type goes on the wire (null keeps the default).
    const char* GetContentType() override { return extra_; }
    bool OnData(const uint8_t* bytes, int32_t length) override {
        try {
            if (length > 0) writer_.Write(bytes, size_t(length));
            return true;
        } catch (const DownloadException& e) {
            // The exception stops here instead of passing through the URL library. The writer's
            // failure reaches the caller only through the transfer's result, with the reason in
            // the log.
            LogOut(kAgentDownloadLog, "Download failed to write: %s\n", e.what());
            return false;
        }
    }
    void OnComplete(DownloadResult result) override {
        result_ = result;
        const uint64_t bytes = writer_.Size();
        if (bytes > kSpeedSampleMinimum) {
            uint64_t elapsed = Vexmoor::Time::GetNanoseconds() - startTime_;
            if (elapsed == 0) elapsed = 1;
            // Bytes per second, timed from the callback's construction, so connecting counts too:
            // 20000 bytes in 500000000 ns give 40000. The elapsed time was raised from 0 to 1 to
            // avoid dividing by zero.
            const auto speed = uint64_t(double(bytes) * 1e9 / double(elapsed));
            if (const SpeedSampleSink sink = g_speedSampleSink.load()) sink(speed);
        }
        // Must stay last. Once the event is set, the waiting thread may read the result and
        // destroy this callback, which lives on its stack.
        done_.Set();
    }
    virtual const char* Extra() { return extra_; }

    void Wait() { done_.Wait(); }
    DownloadResult Result() const { return result_; }

private:
    Writer& writer_;
    std::string postData_;
    const CancelFlag* cancel_;
    const char* extra_;
    DownloadResult result_ = Vexmoor::URL::Success;
    uint64_t startTime_;
    Vexmoor::Thread::Event done_;
};

// The result alone proves nothing: it is Success by default, even for a transfer that never
// started. Both methods therefore test started first.
struct Outcome {
    bool started = false;
    DownloadResult result = Vexmoor::URL::Success;
    bool Completed() const { return started && Agent::Completed(result); }
    bool Whole() const { return started && result == Vexmoor::URL::Success; }
};

template <typename Writer>
Outcome Fetch(Writer& writer, ServerList* list, const char* path, const CancelFlag* cancel) {
    HttpDownloadCallback<Writer> callback(writer, std::string(), cancel, nullptr);
    Outcome outcome;
    outcome.started =
        Vexmoor::URL::DownloadFromServerList(list, path, &callback, uint32_t(UrlConnectionTimeout()));
    if (outcome.started) {
        // The callback is a local that the transfer uses, so this function must not return before
        // completion. A transfer that did not start is not waited for.
        callback.Wait();
    } else {
        const std::string servers = list != nullptr ? list->DescribeServers() : std::string();
        LogOut(kAgentDownloadLog, "DownloadTo failed error: %d of article: %s from:\n%s",
               int(callback.Result()), path != nullptr ? path : "", servers.c_str());
    }
    outcome.result = callback.Result();
    return outcome;
}

// The logged hash is the one computed from the received data, not the expected one.
void LogValidation(const char* label, const char* path, const uint8_t (&digest)[16], ServerList* list) {
    const std::string servers = list != nullptr ? list->DescribeServers() : std::string();
    LogOut(kAgentDownloadLog, "%s Validation failed for article: %s\nBad hash: %s\nServers:\n%s", label,
           path != nullptr ? path : "", DigestText(digest).c_str(), servers.c_str());
}

}  // namespace

void SetSpeedSampleSink(SpeedSampleSink sink) {
    g_speedSampleSink.store(sink);
}

// Two uppercase digits for each byte, high half first: the byte 0x3F becomes "3F", and the text
// has 32 characters.
std::string DigestText(const uint8_t (&digest)[16]) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : digest) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

// Makes a single attempt and appends the response to whatever reply already holds. Data received
// before a failure stays there. A null reply still has the response collected, for the log. True
// also covers a cancelled post.
bool PostTo(const char* url, const std::string& postData, const char* contentType, std::string* reply,
            const CancelFlag* cancel) {
    std::string local;
    if (reply == nullptr) reply = &local;
    TextWriter writer(reply);
    HttpDownloadCallback<TextWriter> callback(writer, postData, cancel, contentType);
    const bool started = Vexmoor::URL::DownloadURL(url, &callback);
    if (started) callback.Wait();
    const bool ok = started && Completed(callback.Result());
    LogOut(kAgentDownloadLog, "PostTo %s status: %d for url: %s\nPost Data:\n%s\n",
           ok ? "succeeded" : "failed", int(callback.Result()), url != nullptr ? url : "", postData.c_str());
    LogOut(kAgentDownloadLog, "Post Response:\n%s\n", reply->c_str());
    return ok;
}

// One attempt, appended to the text without clearing it first, so the reported length includes
// earlier content. True may also mean cancelled.
bool DownloadTo(std::string* text, ServerList* list, const char* path, int64_t* length,
                const CancelFlag* cancel) {
    TextWriter writer(text);
    const Outcome outcome = Fetch(writer, list, path, cancel);
    if (length != nullptr) *length = int64_t(text->size());
    return outcome.Completed();
}

namespace {
// DownloadToFile's work, with the outcome for the synchronising caller.
Outcome FetchToFile(ServerList* list, const char* path, const char* filePath, int64_t* length,
                    const CancelFlag* cancel) {
    FileWriter writer(filePath);
    const Outcome outcome = Fetch(writer, list, path, cancel);
    // Closed before returning so that SyncToFile can hash or delete the file with no handle of
    // ours still open on it.
    writer.Close();
    if (length != nullptr) *length = int64_t(writer.Size());
    return outcome;
}
}  // namespace

// Turns a failure to open the target into false; length is then left untouched.
bool DownloadToFile(ServerList* list, const char* path, const char* filePath, int64_t* length,
                    const CancelFlag* cancel) {
    try {
        return FetchToFile(list, path, filePath, length, cancel).Completed();
    } catch (const DownloadException& e) {
        LogOut(kAgentDownloadLog, "Exception in DownloadToFile: %s\n", e.what());
        return false;
    }
}

bool DownloadUrlToFile(const char* url, const char* filePath, int64_t* length, const CancelFlag* cancel) {
    // The split URL stays in scope for the whole blocking call, which uses the server list taken
    // from it.
    Vexmoor::URL::ServerURL split(url);
    return DownloadToFile(split.List(), split.Path().c_str(), filePath, length, cancel);
}

// The synchronising forms never take a cancelled transfer for a complete one.
bool SyncToMemory(Vexmoor::Util::ByteArray* buffer, const uint8_t (&expected)[16], ServerList* list,
                  const char* path, const CancelFlag* cancel) {
    const bool check = !IsNoDigest(expected);
    for (int32_t attempt = 0; attempt < UrlRetry(); ++attempt) {
        // A new writer starts again at offset 0, so each attempt overwrites the data of the one
        // before.
        BufferWriter writer(buffer);
        const Outcome outcome = Fetch(writer, list, path, cancel);
        if (outcome.started && outcome.result == Vexmoor::URL::Cancelled) return false;
        if (!outcome.Whole()) continue;
        if (!check) return true;
        uint8_t digest[16];
        MD5Digest(buffer->bytes, size_t(buffer->count), digest);
        if (std::memcmp(digest, expected, 16) == 0) return true;
        LogValidation("SyncToMemory", path, digest, list);
    }
    return false;
}

bool SyncToString(std::string* text, const uint8_t (&expected)[16], ServerList* list, const char* path,
                  const CancelFlag* cancel) {
    const bool check = !IsNoDigest(expected);
    uint8_t digest[16];
    // Text that already matches is kept and costs no transfer. An empty string always goes on to
    // the download.
    if (check && !text->empty()) {
        MD5Digest(text->data(), text->size(), digest);
        if (std::memcmp(digest, expected, 16) == 0) return true;
    }
    for (int32_t attempt = 0; attempt < UrlRetry(); ++attempt) {
        // The writer appends, so without this a retry would add its data to the remains of the
        // failed attempt and the digest could not match.
        text->clear();
        TextWriter writer(text);
        const Outcome outcome = Fetch(writer, list, path, cancel);
        if (outcome.started && outcome.result == Vexmoor::URL::Cancelled) {
            text->clear();
            return false;
        }
        if (!outcome.Whole()) continue;
        if (!check) return true;
        MD5Digest(text->data(), text->size(), digest);
        if (std::memcmp(digest, expected, 16) == 0) return true;
        LogValidation("SyncToString", path, digest, list);
    }
    return false;
}

bool SyncToFile(const char* filePath, const uint8_t (&expected)[16], ServerList* list, const char* path,
                const CancelFlag* cancel) {
    const bool check = !IsNoDigest(expected);
    uint8_t digest[16] = {};
    // A file already on disk with the expected digest is kept. Otherwise the first attempt
    // truncates it.
    if (check && Util::FileHasMD5(expected, digest, filePath)) return true;
    for (int32_t attempt = 0; attempt < UrlRetry(); ++attempt) {
        Outcome outcome;
        try {
            outcome = FetchToFile(list, path, filePath, nullptr, cancel);
        } catch (const DownloadException& e) {
            LogOut(kAgentDownloadLog, "Exception in DownloadToFile: %s\n", e.what());
            // A target that cannot be opened ends the loop at once, without further attempts.
            // Failed writes do not arrive here, because OnData catches them.
            return false;
        }
        if (outcome.started && outcome.result == Vexmoor::URL::Cancelled) {
            Vexmoor::File::Delete(filePath);  // a cut-off file must not pass for a downloaded one
            return false;
        }
        if (!outcome.Whole()) continue;
        if (!check) return true;
        // Clears the digest of an earlier attempt, so that the log below cannot show it as this
        // one's.
        std::memset(digest, 0, sizeof digest);
        if (Util::FileHasMD5(expected, digest, filePath)) return true;
        LogValidation("SyncToFile", path, digest, list);
    }
    return false;
}

bool SyncUrlToString(const char* url, std::string* text, const CancelFlag* cancel) {
    Vexmoor::URL::ServerURL split(url);
    uint8_t digest[16];
    // A digest found in the URL selects the checked form with its retries. Without one, a single
    // unchecked attempt is made, which appends to the text.
    if (url != nullptr && Util::ExtractMD5(url, digest)) {
        return SyncToString(text, digest, split.List(), split.Path().c_str(), cancel);
    }
    return DownloadTo(text, split.List(), split.Path().c_str(), nullptr, cancel);
}

}  // namespace Agent
