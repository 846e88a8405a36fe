// The versioners: how a product (and the Agent itself) asks the patch service for its remote
// version. A fetch POSTs the version query (Agent/Versioning/LdapXml.h) to the patch URL and reads
// the reply texts per record; it is fresh for 60 s after it succeeded. A product makes one for its
// update method and keeps the previous one when the new one asks the same question, so that the
// last answer and its fetch time survive a reload of the game data.
//
//   SimpleRemoteVersioner  "simple update", "client update", the Agent's own update: server list,
//                          settings URL, the patch line of the installed build, instruction blobs.
//   InstructionsVersioner  the CDN list and the instruction blobs of a product.
//   OnDemandVersioner      "patch on demand": the product's configuration record.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Agent/Products/ProductConfig.h"
#include "Agent/Versioning/LdapXml.h"
#include "System/Lock/RefCounted.h"

namespace Agent {

// Constants of the platform in queries and data-set names.
const char* GetPlatformTag();   // "Mac"
const char* GetPlatformName();  // "OSX"
const char* GetCpuName();       // "PPC"
const char* GetAppExtension();  // "app"

class RemoteVersioner : public Vexmoor::Lock::RefCounted, public Versioning::LdapXml {
public:
    // A fetch is fresh for this long after it succeeded.
    static constexpr int64_t kFreshNanoseconds = 60000000000;

    RemoteVersioner(std::string patchUrl, std::string program, std::string request);
    ~RemoteVersioner() override = default;

    // Formats the query, posts it to the patch URL and reads the reply; true when both worked,
    // which records the fetch time.
    virtual bool Fetch();
    // Another versioner with the same URL, program and request asks the same question.
    bool IsEquivalent(const RemoteVersioner& other) const;
    virtual bool SameQuery(const RemoteVersioner* other) const;
    // Less than 60 s since the last successful fetch (a clock gone back counts as fresh).
    bool IsFresh() const;
    // Makes the next freshness test fail, so the next refresh fetches.
    void ClearFetchTime();
    // Records a successful fetch now.
    void MarkFetched();

    std::string GetProgram() const override { return program_; }
    const std::string& GetPatchUrl() const { return patchUrl_; }
    const std::string& GetRequest() const { return request_; }

    // How the query is posted: Agent::PostTo unless a test put another in place (null restores).
    using PostFunction =
        std::function<bool(const std::string& url, const std::string& body, std::string* reply)>;
    static void SetPostForTesting(PostFunction post);

protected:
    bool FetchOnce();

private:
    const std::string patchUrl_;
    const std::string program_;
    const std::string request_;
    mutable std::mutex lock_;
    int64_t fetchTime_ = 0;  // 0: never fetched
};

// The versioner with its query document and program code, as the updaters name it.
using BaseRemoteVersioner = RemoteVersioner;

// The instruction blobs named by the reply of a (program, "blob") record:
// "base;install MD5;game MD5".
class RemoteInstructions {
public:
    explicit RemoteInstructions(std::string program) : program(std::move(program)) {}
    // An empty text changes nothing (true); fewer than three parts, or a digest part without 32
    // hexadecimal digits: false, and nothing changes.
    bool Parse(const std::string& text);
    // base joined with "<program>_<kind>_" (lower case) + digits + ".blob", forward slashes only.
    std::string MakeBlobUrl(const char* kind, const std::string& digits) const;
    void FillBlobRecord(Versioning::VersionRecord* record) const;

    std::string blobBase;
    uint8_t installMd5[16] = {};
    uint8_t gameMd5[16] = {};
    std::string installBlobUrl;
    std::string gameBlobUrl;
    std::string program;
};

// The "cdn" reply: '|'-separated alternative server bases.
class RemoteCdnList {
public:
    static void FillCdnRecord(Versioning::VersionRecord* record);
    std::string cdnList;
};

// The parts between '|' characters; nothing for an empty text.
std::vector<std::string> SplitBarList(const std::string& text);

class SimpleRemoteVersioner : public RemoteVersioner, public RemoteInstructions {
public:
    // Gives the build to ask for; `fallback` is set during the second attempt of a fetch.
    using BuildSource = std::function<int32_t(bool fallback)>;
    SimpleRemoteVersioner(const std::string& patchUrl, const std::string& productCode, BuildSource source);
    // A build source that ignores the attempt.
    SimpleRemoteVersioner(const std::string& patchUrl, const std::string& productCode,
                          std::function<int32_t()> installed);

    // A fetch, and when it fails a second one asking with the fallback build.
    bool Fetch() override;
    bool SameQuery(const RemoteVersioner* other) const override;
    void Prepare(const std::string& request) override;
    bool OnReplyParsed() override;

    int32_t GetInstalledBuild() const { return buildSource_ ? buildSource_(false) : 0; }

    std::string serverList;
    std::string configUrl;
    std::string incrementalUrl;
    std::string incrementalFile;
    std::string fullUrl;
    std::string fullFile;
    int32_t latestBuild = -1;
    int32_t incrementalBaseBuild = -1;
    int32_t minimumBuild = -1;
    int32_t askedBuild = 0;
    bool fallback = false;

private:
    BuildSource buildSource_;
};

class InstructionsVersioner : public RemoteVersioner, public RemoteCdnList, public RemoteInstructions {
public:
    InstructionsVersioner(const std::string& patchUrl, const std::string& program);
    void Prepare(const std::string& request) override;
    bool OnReplyParsed() override;
};

class OnDemandVersioner : public RemoteVersioner, public RemoteCdnList, public RemoteInstructions {
public:
    // `request`: "product=%s;region=%s;productvariant=%d" (the product's tag).
    OnDemandVersioner(const std::string& patchUrl, const std::string& productCode,
                      const std::string& request);
    void Prepare(const std::string& request) override;
    bool OnReplyParsed() override;

    // The configuration gathered from the last reply.
    ProductConfig remoteConfig;
};

// The value after `key` in the text, up to the next ';' or the end; empty when the key is absent.
std::string GetQueryValue(const std::string& text, const std::string& key);

}  // namespace Agent
