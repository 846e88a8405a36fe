// The Agent's blocking HTTP helpers: small documents into texts or memory,
// single files to disk, short posts to services. Each runs one transfer
// through a server list (or one URL), waits for it, logs failures to
// "Logs/AgentDownload.log" and standard output, and the synchronising forms
// check an expected MD5 digest and try again up to "url_retry" times.
// A digest of 16 zero bytes means "no digest expected".
// The room Download/ reads its settings and feeds its speeds through what the settings store and
// the download engine install.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

#include "Packages/URL/ServerList.h"
#include "System/Util/ByteArray.h"

namespace Agent {

class DownloadException : public std::exception {
public:
    explicit DownloadException(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

using CancelFlag = std::atomic<bool>;

// Where the speeds of the larger transfers go: the download engine, which stands above the
// helpers, installs its sink when it is linked; until then they go nowhere.
using SpeedSampleSink = void (*)(uint64_t bytesPerSecond);
void SetSpeedSampleSink(SpeedSampleSink sink);

// The most a download into a text takes. Texts are documents (configurations, instructions,
// version records) of a few MiB at most; a server that announces or sends more fails the
// transfer instead of taking the Agent's memory.
inline constexpr uint64_t kTextDownloadLimit = uint64_t(64) << 20;

// One transfer to the URL (no server list) with the post text as its body;
// an empty text sends a "GET". True when the reply arrived (result 0, or 9 when cancelled).
bool PostTo(const char* url, const std::string& postData, const char* contentType, std::string* reply,
            const CancelFlag* cancel);

// Downloads into the text through the list. True for result 0, and for 9
// (cancelled: whatever arrived is kept). length: characters received.
bool DownloadTo(std::string* text, Vexmoor::URL::ServerList* list, const char* path, int64_t* length,
                const CancelFlag* cancel);
// Downloads the path into a file (made and truncated here). length: bytes written.
bool DownloadToFile(Vexmoor::URL::ServerList* list, const char* path, const char* filePath, int64_t* length,
                    const CancelFlag* cancel);
// DownloadToFile of a whole URL, split into its server and path.
bool DownloadUrlToFile(const char* url, const char* filePath, int64_t* length, const CancelFlag* cancel);

// Downloads into the buffer until the buffer's MD5 matches (or once without a digest).
bool SyncToMemory(Vexmoor::Util::ByteArray* buffer, const uint8_t (&expected)[16],
                  Vexmoor::URL::ServerList* list, const char* path, const CancelFlag* cancel);
// As SyncToMemory into a text; a text that already has the digest is kept without a transfer.
bool SyncToString(std::string* text, const uint8_t (&expected)[16], Vexmoor::URL::ServerList* list,
                  const char* path, const CancelFlag* cancel);
// As SyncToString into a file. A cancelled download removes the partial file and answers false.
bool SyncToFile(const char* filePath, const uint8_t (&expected)[16], Vexmoor::URL::ServerList* list,
                const char* path, const CancelFlag* cancel);
// SyncToString of a whole URL; a URL that holds 32 hexadecimal digits is checked against them.
bool SyncUrlToString(const char* url, std::string* text, const CancelFlag* cancel);

// 16 bytes as 32 upper-case hexadecimal digits.
std::string DigestText(const uint8_t (&digest)[16]);

}  // namespace Agent
