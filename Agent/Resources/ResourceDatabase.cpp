#include "Agent/Resources/ResourceDatabase.h"

namespace Agent {

ResourceDatabase& ResourceDatabase::Instance() {
    static ResourceDatabase database;
    return database;
}

bool ResourceDatabase::Insert(const UriKey& key, UriNode* node) {
    if (node == nullptr) return false;
    NodeRef previous;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        NodeRef& entry = entries_[key];
        previous = entry;
        entry = NodeRef(node);
    }
    // Nodes are called with the database lock released.
    if (previous && previous.get() != node) previous->RemoveKey(key, true);
    if (previous.get() != node) node->AddKey(key);
    return true;
}

bool ResourceDatabase::Remove(const UriKey& key) {
    NodeRef previous;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = entries_.find(key);
        if (it == entries_.end()) return false;
        previous = it->second;
        entries_.erase(it);
    }
    if (previous) previous->RemoveKey(key, true);
    return true;
}

bool ResourceDatabase::Swap(const UriKey& key, UriNode* node) {
    return Insert(key, node);
}

NodeRef ResourceDatabase::Find(const UriKey& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(key);
    return it == entries_.end() ? NodeRef() : it->second;
}

std::vector<std::pair<UriKey, NodeRef>> ResourceDatabase::Snapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

void ResourceDatabase::Clear() {
    std::map<UriKey, NodeRef> entries;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries.swap(entries_);
    }
    for (auto& [key, node] : entries)
        if (node) node->RemoveKey(key, false);
}

}  // namespace Agent
