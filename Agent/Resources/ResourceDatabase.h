// The index through which requests find their resources: URI keys to counted nodes. Every entry
// holds one reference, and the node's own registration (UriNode::AddKey) another.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "Agent/Resources/Resource.h"

namespace Agent {

class ResourceDatabase {
public:
    static ResourceDatabase& Instance();

    // Registers the node under a key that is not registered yet; false (nothing changed) when it is.
    bool Insert(const UriKey& key, UriNode* node);
    bool Remove(const UriKey& key);
    // Registers the node under the key, replacing (and unregistering) what was there.
    bool Swap(const UriKey& key, UriNode* node);
    // Registers the node of `existing` under `added` as well; false when `existing` is absent or
    // `added` is taken.
    bool Link(const UriKey& existing, const UriKey& added);
    NodeRef Find(const UriKey& key);
    // Every entry in hash order, each with a reference taken under the lock.
    std::vector<std::pair<UriKey, NodeRef>> Snapshot();
    // Unregisters every node (shutdown and tests).
    void Clear();

private:
    std::mutex mutex_;
    // While everything is unregistered, nodes losing a key do not move to another one.
    std::atomic<bool> closing_{false};
    std::map<UriKey, NodeRef> entries_;
};

// Adds a step to the building of the resource tree, run after / and /agent exist; the parts
// above register theirs when they are linked, and the process runs them in the order added.
void AddResourceTreeBuilder(void (*builder)());
void RunResourceTreeBuilders();

}  // namespace Agent
