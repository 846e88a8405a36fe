// Module registry: start-up accounting and ordered shutdown of the core modules.
//
// A module is known by its name; the registry keeps its use count, the modules
// it uses and its shutdown function. Static `GlobalUse` handles declare modules
// before main and release them at exit; a module shuts down when its last use
// goes, and only after every module that uses it has shut down and let go.
//
// All storage is fixed inside the registry object, so the process-wide registry
// is constant-initialised and usable from any static initialiser or destructor,
// before the allocator or the thread layer exist. Further `Registry` instances
// behave the same and are what tests use.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>

namespace Vexmoor::Using {

using ShutdownFunction = void (*)();

inline constexpr int kMaxModules = 32;
inline constexpr int kIndexSlots = 64;
inline constexpr int kNamePoolBytes = 1024;
inline constexpr int kMaxEdges = 128;

// The function every new record starts with; it does nothing.
void EmptyShutdown();

// 32-bit FNV-style hash: h = 16777619, then h = (h ^ byte) * 16777619 for each
// byte; a result of 0 becomes 1 (0 marks a free index slot). Null hashes as "".
uint32_t HashModuleName(const char* text);

struct Module {
    const char* name = nullptr;  // copy in the registry's name pool, maybe cut short
    int16_t ownIndex = -1;
    int16_t useCount = 0;                 // handles, explicit uses and incoming edges
    ShutdownFunction shutdown = nullptr;  // null once the module has shut down
    int16_t usesCount = 0;                // outgoing edges
    int16_t firstEdge = -1;               // index into the edge pool, -1 when none
};

struct DependencyEdge {
    int16_t usedIndex = -1;  // record index of the used module
    int16_t next = -1;       // next edge of the same user, -1 at the end
};

// 64 slots of {hash, record index} searched by linear probing from (hash & 63).
// Only hashes are compared: two names with one hash are one module.
class ModuleIndex {
public:
    struct Entry {
        uint32_t hash = 0;  // 0 = free
        int16_t recordIndex = -1;
    };

    constexpr ModuleIndex() = default;

    // From slot `position` on, finds the next occupied slot: stores its record
    // index and moves `position` past it. False when no occupied slot is left.
    bool Next(int& position, int16_t& recordIndex) const;
    // Record index stored for the name's hash; false when absent.
    bool Find(const char* name, int16_t& recordIndex) const;
    // False when the hash is present or the index is full; else takes the
    // first free slot of the probe sequence.
    bool Insert(const char* name, int16_t recordIndex);
    // Slot position holding the name's hash; false when absent.
    bool FindSlot(const char* name, int& position) const;

    bool FindHash(uint32_t hash, int16_t& recordIndex) const;
    bool InsertHash(uint32_t hash, int16_t recordIndex);
    bool FindSlotHash(uint32_t hash, int& position) const;

    int Count() const { return count_; }
    const Entry& Slot(int position) const { return slots_[position]; }

private:
    Entry slots_[kIndexSlots]{};
    int count_ = 0;
};

class Registry {
public:
    constexpr Registry() = default;
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // Finds the module by name hash or creates it (no uses, no edges, the
    // empty shutdown function). Never fails; overrunning the fixed record,
    // index or edge capacity is a programming error and aborts.
    Module& GetModule(const char* name);
    // One more use.
    Module& AddModuleUse(const char* name);
    // One use less, then the shutdown sweep.
    void ReleaseModule(const char* name);
    // `user` uses `used`: one more use of `used`; a repeated edge counts once.
    void AddDependency(const char* user, const char* used);
    // One more use and the given shutdown function (null means the empty one).
    Module& DeclareModule(const char* name, ShutdownFunction shutdown);
    // Replaces the shutdown function only.
    Module& SetModuleCallback(const char* name, ShutdownFunction shutdown);
    // Runs, pass after pass in index-slot order until nothing changes, the
    // shutdown function of every module whose uses are gone, then gives back
    // its edges. Shutdown functions run without the registry's lock held, so
    // they may release modules themselves (a nested sweep).
    void ShutdownUnused();

    // Inspection.
    int RecordCount() const { return recordCount_; }
    const Module& Record(int16_t index) const { return records_[index]; }
    const DependencyEdge& Edge(int16_t index) const { return edges_[index]; }
    const ModuleIndex& Index() const { return index_; }
    // True when an edge from `user` to `used` is recorded.
    bool Uses(const char* user, const char* used) const;

private:
    class Guard;
    Module& GetModuleLocked(const char* name);
    const char* CopyName(const char* name);

    Module records_[kMaxModules]{};
    DependencyEdge edges_[kMaxEdges]{};
    ModuleIndex index_{};
    char namePool_[kNamePoolBytes]{};
    int namePoolUsed_ = 0;
    int16_t recordCount_ = 0;
    int16_t edgeCount_ = 0;
    // Spin lock: the registry may be used before any lock can be initialised.
    mutable std::atomic_flag busy_{};
};

// The process-wide registry that the free functions below and `GlobalUse` use.
Registry& ProcessRegistry();

Module& GetModule(const char* name);
Module& AddModuleUse(const char* name);
void ReleaseModule(const char* name);
void AddDependency(const char* user, const char* used);
Module& SetModuleCallback(const char* name, ShutdownFunction shutdown);
void ShutdownUnused();

// Static handle: holds one use of a module for its lifetime; the destructor
// releases it (and so may shut modules down). The name must outlive the handle.
class GlobalUse {
public:
    // One use; the module's shutdown function stays as it is.
    explicit GlobalUse(const char* name);
    // Declares the module: one use, its shutdown function and the modules it uses.
    GlobalUse(const char* name, ShutdownFunction shutdown, std::initializer_list<const char*> uses = {});
    GlobalUse(Registry& registry, const char* name, ShutdownFunction shutdown,
              std::initializer_list<const char*> uses = {});
    ~GlobalUse();
    GlobalUse(const GlobalUse&) = delete;
    GlobalUse& operator=(const GlobalUse&) = delete;

    const char* Name() const { return name_; }

private:
    Registry* registry_;
    const char* name_;
};

// The module-use handle as the installer's process-wide objects hold it.
using ScopedUse = GlobalUse;

}  // namespace Vexmoor::Using
