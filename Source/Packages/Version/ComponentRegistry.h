// The component registry: the blueprints of one product, filled from that product's table,
// finding installed components for its callers. One per process (Get); its lock is recursive
// and held while it reads the blueprints. Get and Destroy are not synchronised: create the
// registry from one thread before others use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Packages/Version/ComponentBlueprint.h"
#include "Packages/Version/VersionPost.h"
#include "System/Lock/Mutex.h"

namespace Version {

class ComponentRegistry {
public:
    // Status 0, then Refill from the product's table.
    explicit ComponentRegistry(int32_t productIndex = 0);
    ComponentRegistry(const ComponentRegistry&) = delete;
    ComponentRegistry& operator=(const ComponentRegistry&) = delete;

    // The process-wide registry, created with the index on the first call; later calls return
    // it whatever index they pass.
    static ComponentRegistry* Get(int32_t productIndex);
    // Deletes the process-wide registry, so that the next Get creates one for another product.
    static void Destroy();

    // Rebuilds the blueprints from the product table.
    void Refill();
    // The blueprint's FindComponent under the lock; the output is null unless found.
    bool FindComponent(const ComponentBlueprint& blueprint, std::unique_ptr<ComponentRecord>* record);
    // The first registered blueprint of these codes (texts: their first four characters) that
    // finds a record of them. False at once for a null output.
    bool Find(const char* program, const char* component, std::unique_ptr<ComponentRecord>* record);
    bool IsInstalled(const char* program, const char* component);
    // The record found for each blueprint, in blueprint order; true when at least one was found.
    bool CollectComponents(std::vector<ComponentRecord>* records);

    // Posts the records' versions to the patch service URL in up to ten attempts on the calling
    // thread (the registry lock is not taken). True when an attempt succeeded: the transfer
    // ended with result 0 and its reply was empty or well-formed; the reply map is replaced only
    // when a reply was parsed. The bootstrapper's build reports the outcome through `log` and
    // keeps the last attempt's result (GetLastPostStatus); the Agent's build waits 100 ms between
    // attempts and doubles its time-out (60 s at first, at most 240 s) after each time-out.
    bool PostVersions(const char* url, const std::vector<ComponentRecord>& records, ReplyMap* replies,
                      const PostLogFunction& log);

    // The program code text of the registry's product.
    std::string GetProgramCode() const;
    // The transfer result of the last attempt of the last version post; 0 before any post.
    int32_t GetLastPostStatus() const { return lastPostStatus_.load(); }

    int32_t productIndex() const { return productIndex_; }
    // A copy of the blueprints, taken under the lock.
    std::vector<ComponentBlueprint> Blueprints();

private:
    Vexmoor::Lock::RecursiveMutex lock_;
    const int32_t productIndex_;
    std::atomic<int32_t> lastPostStatus_{0};
    std::vector<ComponentBlueprint> blueprints_;
};

// The registry's version post as the product rules call it; false without a registry.
inline bool PostVersionQueryWithRetries(ComponentRegistry* registry, const char* address,
                                        const std::vector<ComponentRecord>& records, ReplyMap* replies) {
    return registry && registry->PostVersions(address, records, replies, PostLogFunction());
}

}  // namespace Version
