// Enumerators over the names of an archive (in the name list's order or in
// block order) or over a folder on disk for a directory archive. One name a
// call, with its kind, into the caller's buffer.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Packages/Pakvane/ArchiveRecord.h"

namespace Vexmoor::Pakvane {

// 32-bit FNV-1a over the name's bytes.
struct NameHash {
    size_t operator()(const std::string& s) const {
        uint32_t h = 2166136261u;
        for (unsigned char c : s) h = (h ^ c) * 16777619u;
        return h;
    }
};

class Enumerator {
public:
    Enumerator(ArchiveRecord* archive, uint32_t flags, const char* subPath);
    virtual ~Enumerator();
    Enumerator(const Enumerator&) = delete;
    Enumerator& operator=(const Enumerator&) = delete;

    virtual bool Init() = 0;
    virtual int Next(char* buffer, uint32_t size) = 0;
    // Restarting is not supported by every enumerator.
    virtual bool Reset(const char* subPath);
    // Stores the filter: '/' as '\', a trailing '\' when not empty.
    void SetSubPath(const char* subPath);

protected:
    ArchiveRecord* archive_;  // one slot reference held
    uint32_t flags_;
    std::string subPath_;
};

class PKVEnumerator : public Enumerator {
public:
    PKVEnumerator(ArchiveRecord* archive, uint32_t flags, const char* subPath);
    ~PKVEnumerator() override;
    bool Init() override;
    int Next(char* buffer, uint32_t size) override;
    bool Reset(const char* subPath) override;

protected:
    // The entry the cursor is on, or false at the end.
    virtual bool Current(NameListEntry* out) const;
    virtual void Advance();
    virtual void ToEnd();
    virtual void Rewind();
    virtual uint32_t LookupFlags() const { return 0x10; }
    void SeedDirectories(const std::string& subPath);

    bool complete_ = false;
    bool acquired_ = false;
    size_t cursor_ = 0;
    std::unordered_set<std::string, NameHash> reported_;
};

class PKVEnumeratorBlockOrder : public PKVEnumerator {
public:
    using PKVEnumerator::PKVEnumerator;
    bool Init() override;

protected:
    bool Current(NameListEntry* out) const override;
    void Advance() override { ++blockCursor_; }
    void ToEnd() override { blockCursor_ = byBlock_.size(); }
    void Rewind() override { blockCursor_ = 0; }
    uint32_t LookupFlags() const override { return 0; }

private:
    std::vector<std::pair<int32_t, const char*>> byBlock_;
    size_t blockCursor_ = 0;
};

class OnDiskEnumerator : public Enumerator {
public:
    OnDiskEnumerator(ArchiveRecord* archive, uint32_t flags, const char* path);
    bool Init() override;
    int Next(char* buffer, uint32_t size) override;
    // Lists a folder into the queues; true when folders were added.
    bool AddDirectory(const std::string& path);

private:
    bool Copy(const std::string& full, char* buffer, uint32_t size);
    std::string root_;  // the folder being enumerated, with '/' separators and a trailing '/'
    std::deque<std::string> files_;
    std::deque<std::string> directories_;
    bool listed_ = false;
};

}  // namespace Vexmoor::Pakvane
