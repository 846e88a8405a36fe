#include "Agent/Resources/ResourceDatabase.h"

#include <vector>

#include "Agent/Log/AgentLog.h"

namespace Agent {

ResourceDatabase& ResourceDatabase::Instance() {
    static ResourceDatabase database;
    return database;
}

bool ResourceDatabase::Insert(const UriKey& key, UriNode* node) {
    LogOut(kAgentLog, "Database Insert: %s\n", key.text.c_str());
    if (node == nullptr) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A registered URI keeps its resource: replacing one is Swap's job.
        if (!entries_.emplace(key, NodeRef(node)).second) return false;
    }
    // Nodes are called with the database lock released.
    node->AddKey(key);
    return true;
}

bool ResourceDatabase::Remove(const UriKey& key) {
    NodeRef previous;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = entries_.find(key);
        if (it == entries_.end()) return false;
        LogOut(kAgentLog, "Database Remove: %s\n", key.text.c_str());
        previous = it->second;
        entries_.erase(it);
    }
    if (previous) previous->RemoveKey(key, !closing_.load());
    return true;
}

bool ResourceDatabase::Swap(const UriKey& key, UriNode* node) {
    LogOut(kAgentLog, "Database Swap: %s\n", key.text.c_str());
    if (node == nullptr) return false;
    NodeRef previous;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        NodeRef& entry = entries_[key];
        previous = entry;
        entry = NodeRef(node);
    }
    if (previous.get() == node) return true;
    if (previous) previous->RemoveKey(key, true);
    node->AddKey(key);
    return true;
}

bool ResourceDatabase::Link(const UriKey& existing, const UriKey& added) {
    LogOut(kAgentLog, "Database Link Created: %s to %s\n", existing.text.c_str(), added.text.c_str());
    NodeRef node = Find(existing);
    return node && Insert(added, node.get());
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
    closing_ = true;
    std::map<UriKey, NodeRef> entries;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries.swap(entries_);
    }
    for (auto& [key, node] : entries)
        if (node) node->RemoveKey(key, false);
    closing_ = false;
}

namespace {

std::vector<void (*)()>& TreeBuilders() {
    static std::vector<void (*)()> builders;
    return builders;
}

}  // namespace

void AddResourceTreeBuilder(void (*builder)()) {
    TreeBuilders().push_back(builder);
}

void RunResourceTreeBuilders() {
    for (void (*builder)() : TreeBuilders()) builder();
}

}  // namespace Agent
