/*
 * Asks a patch service which versions a product has and turns the replies into URLs, digests,
 * server lists and build numbers. FetchOnce formats the query, posts it, parses the reply and
 * stamps the fetch time when these succeed. In the versioner classes, Prepare lays out the records
 * in a fixed order and OnReplyParsed reads the replies by the same indexes, so the two must change
 * together. The blob reply is decoded in RemoteInstructions, which the versioners share. A mutex
 * per versioner guards its fetch time, and a separate global one guards the replaceable post
 * function.
 */
#include "Agent/Products/RemoteVersioner.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Agent/Download/HttpDownload.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Util/Regex.h"
#include "System/Time/Time.h"

namespace Agent {
namespace {

// Built on first use, so no other static object has to exist before it. It returns a reference, so
// callers hold PostOverrideLock while they read or assign it.
RemoteVersioner::PostFunction& PostOverride() {
    static RemoteVersioner::PostFunction post;
    return post;
}

std::mutex& PostOverrideLock() {
    static std::mutex lock;
    return lock;
}

// The file-name part of a URL: after the last '/' or '\'.
std::string FileNamePart(const std::string& url) {
    // "base/x\a.zip" gives "a.zip"; a text without either slash comes back whole, and one that
    // ends in a slash gives an empty name.
    const size_t slash = url.find_last_of("/\\");
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

// 32 hexadecimal digits as 16 bytes; a shorter or damaged text gives zero bytes, so nothing past
// the text is read.
void DigitsToBytes(uint8_t (&out)[16], const std::string& digits) {
    // Zeroed before the checks, so both early returns leave a defined value instead of old bytes.
    std::memset(out, 0, sizeof out);
    if (digits.size() < 32) return;
    for (size_t i = 0; i < 32; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(digits[i]))) return;
    Util::HexToBytes(out, digits.c_str());
}

// At least 32 hexadecimal digits lead the text.
bool IsDigest(const std::string& text) {
    if (text.size() < 32) return false;
    for (size_t i = 0; i < 32; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// Empty parts are kept: "a;;b" gives "a", "" and "b". An empty text gives one empty part, so the
// result has at least one element.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// Field 2 is skipped and keeps what the record held; the Prepare methods pass records they have
// just reset.
void SetRecord(Versioning::VersionRecord* record, const std::string& program, const std::string& component,
               const std::string& version) {
    record->Set(0, program);
    record->Set(1, component);
    record->Set(3, version);
}

}  // namespace

const char* GetPlatformTag() {
    return "Mac";
}
const char* GetPlatformName() {
    return "OSX";
}
const char* GetCpuName() {
    return "PPC";
}
const char* GetAppExtension() {
    return "app";
}

// ---- RemoteVersioner ----------------------------------------------------------------------------

RemoteVersioner::RemoteVersioner(std::string patchUrl, std::string program, std::string request)
    : patchUrl_(std::move(patchUrl)), program_(std::move(program)), request_(std::move(request)) {}

void RemoteVersioner::SetPostForTesting(PostFunction post) {
    std::lock_guard<std::mutex> guard(PostOverrideLock());
    PostOverride() = std::move(post);
}

bool RemoteVersioner::FetchOnce() {
    std::string body;
    Format(request_, &body);
    PostFunction post;
    {
        // The function is copied under the lock and called after its release, so a slow post
        // blocks nobody and a post function may itself call SetPostForTesting without deadlock.
        std::lock_guard<std::mutex> guard(PostOverrideLock());
        post = PostOverride();
    }
    std::string reply;
    const bool posted =
        post ? post(patchUrl_, body, &reply) : PostTo(patchUrl_.c_str(), body, "text/html", &reply, nullptr);
    // A failure leaves the earlier fetch time alone, so IsFresh goes on judging by the last
    // success.
    if (!posted || !Parse(reply)) return false;
    MarkFetched();
    return true;
}

bool RemoteVersioner::Fetch() {
    return FetchOnce();
}

bool RemoteVersioner::IsEquivalent(const RemoteVersioner& other) const {
    return patchUrl_ == other.patchUrl_ && program_ == other.program_ && request_ == other.request_;
}

// Looser than IsEquivalent: the program is not compared. A null `other` gives false.
bool RemoteVersioner::SameQuery(const RemoteVersioner* other) const {
    return other && patchUrl_ == other->patchUrl_ && request_ == other->request_;
}

bool RemoteVersioner::IsFresh() const {
    std::lock_guard<std::mutex> guard(lock_);
    if (fetchTime_ == 0) return false;
    // Fetched at 100 s, it is fresh at 159 s (59 s old) and stale at 160 s, because the limit
    // itself no longer counts.
    return int64_t(Vexmoor::Time::GetNanoseconds()) - fetchTime_ < kFreshNanoseconds;
}

void RemoteVersioner::ClearFetchTime() {
    std::lock_guard<std::mutex> guard(lock_);
    fetchTime_ = 0;
}

void RemoteVersioner::MarkFetched() {
    const int64_t now = int64_t(Vexmoor::Time::GetNanoseconds());
    std::lock_guard<std::mutex> guard(lock_);
    // Zero is reserved for "never fetched", so a clock reading of 0 is stored as 1.
    fetchTime_ = now == 0 ? 1 : now;
}

// ---- Shared parts -------------------------------------------------------------------------------

bool RemoteInstructions::Parse(const std::string& text) {
    if (text.empty()) return true;
    const std::vector<std::string> parts = SplitAt(text, ';');
    // Parts after the third are ignored.
    if (parts.size() < 3) return false;
    // A digest must be whole: a short one would name a blob no check can confirm.
    if (!IsDigest(parts[1]) || !IsDigest(parts[2])) return false;
    // Assignments start once the checks have passed, which is what keeps a rejected text from
    // changing anything. The base comes first because MakeBlobUrl reads it.
    blobBase = parts[0];
    DigitsToBytes(installMd5, parts[1]);
    installBlobUrl = MakeBlobUrl("install", parts[1]);
    DigitsToBytes(gameMd5, parts[2]);
    gameBlobUrl = MakeBlobUrl("game", parts[2]);
    return true;
}

// With base "base/x", program "Abc", kind "game" and digits D the result is
// "base/x/abc_game_D.blob". Lower case applies to the prefix alone; base and digits keep theirs.
// The file name is capped at 511 characters and the URL at 1023.
std::string RemoteInstructions::MakeBlobUrl(const char* kind, const std::string& digits) const {
    char prefix[512];
    std::snprintf(prefix, sizeof prefix, "%s_%s_", program.c_str(), kind);
    std::string name = prefix;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    name += digits + ".blob";
    if (name.size() > 511) name.resize(511);
    std::string url = blobBase;
    // An empty base adds no slash, so the URL is then just the file name; a base that already ends
    // in either slash does not get a second one.
    if (!url.empty() && url.back() != '/' && url.back() != '\\') url += '/';
    url += name;
    if (url.size() > 1023) url.resize(1023);
    for (char& c : url)
        if (c == '\\') c = '/';
    return url;
}

void RemoteInstructions::FillBlobRecord(Versioning::VersionRecord* record) const {
    SetRecord(record, program, "blob", "1");
}

void RemoteCdnList::FillCdnRecord(Versioning::VersionRecord* record) {
    SetRecord(record, "Viza", "cdn", "1");
}

std::vector<std::string> SplitBarList(const std::string& text) {
    // SplitAt would return one empty part here, and OnDemandVersioner would then add a server with
    // no host.
    if (text.empty()) return {};
    return SplitAt(text, '|');
}

// The first occurrence of the key counts, wherever it stands, so pass the key with its '='. In
// "product=ab;region=eu;productvariant=3" the key "product=" is found at 0, the value runs from 8
// to the ';' at 10, and the result is "ab"; "productvariant=" does not match it.
std::string GetQueryValue(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    if (at == std::string::npos) return {};
    const size_t start = at + key.size();
    const size_t end = text.find(';', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// ---- SimpleRemoteVersioner ----------------------------------------------------------------------

SimpleRemoteVersioner::SimpleRemoteVersioner(const std::string& patchUrl, const std::string& productCode,
                                             BuildSource source)
    : RemoteVersioner(patchUrl, productCode, std::string()),
      RemoteInstructions(productCode),
      buildSource_(std::move(source)) {}

// An empty function becomes an empty BuildSource rather than a lambda around it, which would throw
// when called. The `buildSource_` tests elsewhere rely on this.
SimpleRemoteVersioner::SimpleRemoteVersioner(const std::string& patchUrl, const std::string& productCode,
                                             std::function<int32_t()> installed)
    : SimpleRemoteVersioner(
          patchUrl, productCode,
          installed ? BuildSource([installed](bool) { return installed(); }) : BuildSource()) {}

// Prepare hands the flag to the build source, so it must be set before the second FetchOnce. A
// failed post and a rejected reply both lead to the second attempt. The flag is cleared at the end
// so that later queries start with the normal build.
bool SimpleRemoteVersioner::Fetch() {
    fallback = false;
    if (FetchOnce()) return true;
    fallback = true;
    const bool fetched = FetchOnce();
    fallback = false;
    return fetched;
}

// Compares the build the other versioner last asked for with the one this source would give now,
// because this object may not have prepared a query yet. If the other asked for 100 and the source
// now says 120, the answer is false. A null or different kind of versioner fails the cast and
// gives false.
bool SimpleRemoteVersioner::SameQuery(const RemoteVersioner* other) const {
    const auto* simple = dynamic_cast<const SimpleRemoteVersioner*>(other);
    if (!simple || !buildSource_) return false;
    return simple->askedBuild == buildSource_(simple->fallback);
}

void SimpleRemoteVersioner::Prepare(const std::string&) {
    if (buildSource_) askedBuild = buildSource_(fallback);
    // Starting from new records drops the replies of an earlier attempt.
    records.assign(5, {});
    SetRecord(&records[0], "Orvl", GetPlatformTag(), "1");
    SetRecord(&records[1], "Viza", "cdn", "1");
    SetRecord(&records[2], "Viza", "cfg", "1");
    SetRecord(&records[3], GetProgram(), GetPlatformTag(), std::to_string(askedBuild));
    FillBlobRecord(&records[4]);
}

bool SimpleRemoteVersioner::OnReplyParsed() {
    if (records.size() < 5) {
        LogOut(kAgentErrorsLog,
               "Insufficient patch information available - Please update the patch service server.");
        return false;
    }
    serverList = records[1].reply;
    configUrl = records[2].reply;
    if (!RemoteInstructions::Parse(records[4].reply)) return false;
    const std::string& line = records[3].reply;
    // No patch line still counts as success; the URLs and builds keep their values, -1 for the
    // builds if no line was ever read.
    if (line.empty()) return true;
    size_t start = 0;
    // Takes the next field and tells whether a ';' followed it. After the last field `start` lies
    // past the end, where another substr would throw, so `more` is tested between calls.
    // "x/a.zip;x/b.zip;120;100;90" gives the files a.zip and b.zip, latest 120, incremental base
    // 100 and minimum 90. The first four fields need their ';', the fifth does not.
    auto field = [&](std::string* out) {
        const size_t end = line.find(';', start);
        *out = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? line.size() + 1 : end + 1;
        return end != std::string::npos;
    };
    std::string text;
    bool more = field(&incrementalUrl);
    if (!incrementalUrl.empty()) incrementalFile = FileNamePart(incrementalUrl);
    if (!more) return false;
    more = field(&fullUrl);
    if (!fullUrl.empty()) fullFile = FileNamePart(fullUrl);
    if (!more) return false;
    more = field(&text);
    // An empty or non-numeric field gives 0, which differs from the initial -1.
    latestBuild = std::atoi(text.c_str());
    if (!more) return false;
    more = field(&text);
    incrementalBaseBuild = std::atoi(text.c_str());
    if (!more) return false;
    field(&text);
    minimumBuild = std::atoi(text.c_str());
    return true;
}

// ---- InstructionsVersioner ----------------------------------------------------------------------

InstructionsVersioner::InstructionsVersioner(const std::string& patchUrl, const std::string& program)
    : RemoteVersioner(patchUrl, program, std::string()), RemoteInstructions(program) {}

void InstructionsVersioner::Prepare(const std::string&) {
    records.assign(3, {});
    SetRecord(&records[0], "Orvl", GetPlatformTag(), "1");
    FillCdnRecord(&records[1]);
    FillBlobRecord(&records[2]);
}

bool InstructionsVersioner::OnReplyParsed() {
    if (records.size() < 3) return false;
    cdnList = records[1].reply;
    // The result is not used: a malformed blob text leaves the blob fields as they were, and the
    // reply still counts as read.
    RemoteInstructions::Parse(records[2].reply);
    return true;
}

// ---- OnDemandVersioner --------------------------------------------------------------------------

OnDemandVersioner::OnDemandVersioner(const std::string& patchUrl, const std::string& productCode,
                                     const std::string& request)
    : RemoteVersioner(patchUrl, productCode, request), RemoteInstructions(productCode) {}

void OnDemandVersioner::Prepare(const std::string& request) {
    records.assign(4, {});
    SetRecord(&records[0], "Orvl", GetPlatformTag(), "1");
    FillCdnRecord(&records[1]);
    // The request "product=ab;region=eu;productvariant=3" becomes a record with the fields "ab",
    // "eu" and "3".
    SetRecord(&records[2], GetQueryValue(request, "product="), GetQueryValue(request, "region="),
              GetQueryValue(request, "productvariant="));
    FillBlobRecord(&records[3]);
}

bool OnDemandVersioner::OnReplyParsed() {
    if (records.size() < 4) return false;
    cdnList = records[1].reply;
    // Servers are added before the later checks, so they stay in the list even if this method then
    // returns false. An empty list adds none.
    for (const std::string& host : SplitBarList(cdnList))
        remoteConfig.serverList->AddServer(("http://" + host).c_str());
    if (!RemoteInstructions::Parse(records[3].reply)) return false;
    // Must follow Parse, which fills both digests; an empty blob reply passes and copies the
    // values already held.
    std::memcpy(remoteConfig.digests[ProductConfig::kThirdText], installMd5, 16);
    std::memcpy(remoteConfig.digests[ProductConfig::kGameData], gameMd5, 16);

    const std::string& line = records[2].reply;
    // Unlike in SimpleRemoteVersioner, a missing line is a failure here.
    if (line.empty()) return false;
    size_t end = line.find(';');
    remoteConfig.configUrl = line.substr(0, end);
    if (end == std::string::npos) return false;
    // The two digests: each field ends at a ';' at position 32 or later of the rest.
    size_t start = end + 1;
    for (int digest : {ProductConfig::kTorrent, ProductConfig::kManifest}) {
        end = line.find(';', start);
        // Both digests must be closed by a ';', so a line that stops after the second one without
        // it is refused. For "cfg;D1;D2;77", with 32 digits in D1 and D2, the loop leaves `start`
        // at "77".
        if (end == std::string::npos || end - start < 32) return false;
        DigitsToBytes(remoteConfig.digests[digest], line.substr(start, 32));
        start = end + 1;
    }
    // The build may end the line or be followed by further fields, which are ignored; an empty one
    // gives 0.
    end = line.find(';', start);
    remoteConfig.build =
        std::atoi(line.substr(start, end == std::string::npos ? std::string::npos : end - start).c_str());
    // The document's digest has no field of its own in the line; it is taken from the
    // configuration URL, which must therefore be set by now.
    Util::ExtractMD5(remoteConfig.configUrl.c_str(), remoteConfig.digests[ProductConfig::kDocument]);
    return true;
}

}  // namespace Agent
