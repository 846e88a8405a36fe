// The handle through which a product asks the patch service for its remote version. A product
// makes one for its update method and keeps the previous one when the new one asks the same
// question, so that the last answer and its fetch time survive a reload of the game data.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "System/Lock/RefCounted.h"

namespace Agent {

class RemoteVersioner : public Vexmoor::Lock::RefCounted {
public:
    // A fetch is fresh for this long after it succeeded.
    static constexpr int64_t kFreshNanoseconds = 60000000000;

    RemoteVersioner(std::string patchUrl, std::string request);
    ~RemoteVersioner() override = default;

    // Posts the request to the patch URL; true on success, which records the fetch time.
    virtual bool Fetch();
    // Another versioner with the same URL and request asks the same question.
    bool IsEquivalent(const RemoteVersioner& other) const;
    bool IsFresh() const;
    // Makes the next freshness test fail, so the next refresh fetches.
    void ClearFetchTime();
    // Records a successful fetch now.
    void MarkFetched();

    const std::string& GetPatchUrl() const { return patchUrl_; }
    const std::string& GetRequest() const { return request_; }

private:
    const std::string patchUrl_;
    const std::string request_;
    mutable std::mutex lock_;
    int64_t fetchTime_ = 0;  // 0: never fetched
};

// "simple update" and "client update": asks for the remote build of the product code.
class SimpleRemoteVersioner : public RemoteVersioner {
public:
    using InstalledBuild = std::function<int32_t()>;
    SimpleRemoteVersioner(const std::string& patchUrl, const std::string& productCode,
                          InstalledBuild installed);

    int32_t GetInstalledBuild() const { return installed_ ? installed_() : 0; }

private:
    InstalledBuild installed_;
};

// "patch on demand": asks for the configuration record of the product code and its tag.
class OnDemandVersioner : public RemoteVersioner {
public:
    OnDemandVersioner(const std::string& patchUrl, const std::string& productCode,
                      const std::string& productTag);
};

}  // namespace Agent
