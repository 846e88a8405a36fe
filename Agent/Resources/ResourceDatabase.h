// The index through which requests find their resources: URI keys to counted nodes. Every entry
// holds one reference, and the node's own registration (UriNode::AddKey) another.
#pragma once

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "Agent/Resources/Resource.h"

namespace Agent {

class ResourceDatabase {
public:
    static ResourceDatabase& Instance();

    // Registers the node under the key (replacing what was there).
    bool Insert(const UriKey& key, UriNode* node);
    bool Remove(const UriKey& key);
    bool Swap(const UriKey& key, UriNode* node);
    NodeRef Find(const UriKey& key);
    // Every entry in hash order, each with a reference taken under the lock.
    std::vector<std::pair<UriKey, NodeRef>> Snapshot();
    // Unregisters every node (shutdown and tests).
    void Clear();

private:
    std::mutex mutex_;
    std::map<UriKey, NodeRef> entries_;
};

}  // namespace Agent
