/*
 * Keeps a fixed-size table of named modules with use counts and dependency edges, and runs a
 * module's shutdown function once its count has dropped to zero. A name is reduced to a hash, the
 * index maps the hash to a record, and the record heads a linked list in a shared edge pool. Entry
 * points that change this state run under a Guard, which is not recursive, so none of them may be
 * called while one is held. GlobalUse handles feed the same paths: construction adds uses,
 * destruction releases one and sweeps.
 */
#include "System/Module/Module.h"

#include <sched.h>
#include <unistd.h>

#include <cstdlib>

namespace Vexmoor::Using {

namespace {

constexpr uint32_t kFnvPrime = 16777619u;

// constinit turns any initialiser that would need run-time code into a build error, so static
// handles in other translation units can use the registry whatever the initialisation order.
constinit Registry gProcessRegistry;

[[noreturn]] void CapacityExceeded(const char* what) {
    // The registry runs before and after everything else: report with write(2) only.
    static const char kPrefix[] = "Vexmoor::Using: module registry full: ";
    ssize_t ignored = write(2, kPrefix, sizeof kPrefix - 1);
    size_t length = 0;
    while (what[length] != '\0') ++length;
    ignored = write(2, what, length);
    ignored = write(2, "\n", 1);
    (void)ignored;
    std::abort();
}

}  // namespace

void EmptyShutdown() {}

uint32_t HashModuleName(const char* text) {
    uint32_t h = kFnvPrime;
    if (text != nullptr) {
        // Reading through unsigned char keeps bytes from 0x80 up from being sign-extended before
        // the xor. For "a" the single step is (16777619 ^ 97) * 16777619, which wraps to
        // 2231570422.
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
            h = (h ^ *p) * kFnvPrime;
    }
    return h == 0 ? 1 : h;
}

// ---- ModuleIndex ----

bool ModuleIndex::Next(int& position, int16_t& recordIndex) const {
    // With slots 5 and 9 occupied, calls starting from position 0 leave position at 6, then 10,
    // then 64 with a false result. A negative position starts at slot 0.
    for (int slot = position < 0 ? 0 : position; slot < kIndexSlots; ++slot) {
        if (slots_[slot].hash != 0) {
            recordIndex = slots_[slot].recordIndex;
            position = slot + 1;
            return true;
        }
    }
    position = kIndexSlots;
    return false;
}

// A free slot ends the search because entries are not removed, so no probe sequence has gaps. The
// probe limit ends it when the index is full. The mask wraps slot 63 to 0 and needs a power-of-two
// slot count.
bool ModuleIndex::FindSlotHash(uint32_t hash, int& position) const {
    int slot = static_cast<int>(hash & (kIndexSlots - 1));
    for (int probes = 0; probes < kIndexSlots; ++probes, slot = (slot + 1) & (kIndexSlots - 1)) {
        if (slots_[slot].hash == 0) return false;
        if (slots_[slot].hash == hash) {
            position = slot;
            return true;
        }
    }
    return false;
}

bool ModuleIndex::FindHash(uint32_t hash, int16_t& recordIndex) const {
    int position;
    if (!FindSlotHash(hash, position)) return false;
    recordIndex = slots_[position].recordIndex;
    return true;
}

// The hash must not be 0: it would equal a free slot's marker and be refused as a duplicate.
// HashModuleName ensures this for names.
bool ModuleIndex::InsertHash(uint32_t hash, int16_t recordIndex) {
    int slot = static_cast<int>(hash & (kIndexSlots - 1));
    for (int probes = 0; probes < kIndexSlots; ++probes, slot = (slot + 1) & (kIndexSlots - 1)) {
        if (slots_[slot].hash == hash) return false;
        if (slots_[slot].hash == 0) {
            slots_[slot] = {hash, recordIndex};
            ++count_;
            return true;
        }
    }
    return false;
}

bool ModuleIndex::Find(const char* name, int16_t& recordIndex) const {
    return FindHash(HashModuleName(name), recordIndex);
}

bool ModuleIndex::Insert(const char* name, int16_t recordIndex) {
    return InsertHash(HashModuleName(name), recordIndex);
}

bool ModuleIndex::FindSlot(const char* name, int& position) const {
    return FindSlotHash(HashModuleName(name), position);
}

// ---- Registry ----

class Registry::Guard {
public:
    // busy_ is mutable, so const methods such as Uses can take the lock too.
    explicit Guard(const Registry& registry) : flag_(registry.busy_) { Lock(); }
    ~Guard() { Unlock(); }
    void Lock() {
        while (flag_.test_and_set(std::memory_order_acquire)) sched_yield();
    }
    void Unlock() { flag_.clear(std::memory_order_release); }

private:
    std::atomic_flag& flag_;
};

// The caller must hold the lock. One byte of the room is kept for the terminator: with 220 bytes
// left, at most 219 characters are copied, and a longer name leaves the pool exactly full. Later
// names then read as "".
const char* Registry::CopyName(const char* name) {
    if (name == nullptr) name = "";
    int room = kNamePoolBytes - namePoolUsed_;
    if (room <= 0) return "";  // nothing left, not even for a terminator
    char* start = namePool_ + namePoolUsed_;
    int length = 0;
    while (name[length] != '\0' && length < room - 1) {
        start[length] = name[length];
        ++length;
    }
    start[length] = '\0';
    namePoolUsed_ += length + 1;
    return start;
}

// Must run under the Guard. The returned reference stays valid for the registry's lifetime, since
// records sit in a fixed array and are neither moved nor reused.
Module& Registry::GetModuleLocked(const char* name) {
    const uint32_t hash = HashModuleName(name);
    int16_t found;
    if (index_.FindHash(hash, found)) return records_[found];
    if (recordCount_ >= kMaxModules) CapacityExceeded("more than 32 modules");
    const int16_t newIndex = recordCount_;
    if (!index_.InsertHash(hash, newIndex)) CapacityExceeded("index full");
    ++recordCount_;
    Module& record = records_[newIndex];
    record.name = CopyName(name);
    record.ownIndex = newIndex;
    record.useCount = 0;
    record.shutdown = &EmptyShutdown;
    record.usesCount = 0;
    record.firstEdge = -1;
    return record;
}

Module& Registry::GetModule(const char* name) {
    Guard guard(*this);
    return GetModuleLocked(name);
}

Module& Registry::AddModuleUse(const char* name) {
    Guard guard(*this);
    Module& record = GetModuleLocked(name);
    ++record.useCount;
    return record;
}

void Registry::ReleaseModule(const char* name) {
    {
        // The inner scope ends the Guard before the sweep takes its own; still holding it there
        // would spin forever.
        Guard guard(*this);
        --GetModuleLocked(name).useCount;
    }
    ShutdownUnused();
}

void Registry::AddDependency(const char* user, const char* used) {
    Guard guard(*this);
    Module& userRecord = GetModuleLocked(user);
    Module& usedRecord = GetModuleLocked(used);
    // link points at the field that holds the next edge index, first the record's firstEdge and
    // then each edge's next. When the loop ends it is the field holding -1, so appending needs no
    // special case for an empty list.
    int16_t* link = &userRecord.firstEdge;
    while (*link != -1) {
        if (edges_[*link].usedIndex == usedRecord.ownIndex) return;
        link = &edges_[*link].next;
    }
    if (edgeCount_ >= kMaxEdges) CapacityExceeded("more than 128 dependency edges");
    const int16_t edge = edgeCount_++;
    edges_[edge] = {usedRecord.ownIndex, -1};
    *link = edge;
    ++userRecord.usesCount;
    ++usedRecord.useCount;
}

Module& Registry::DeclareModule(const char* name, ShutdownFunction shutdown) {
    Guard guard(*this);
    // The record may already exist because another module named it as used; its count is then
    // raised, not reset. Setting the function also makes a module that has shut down eligible for
    // the sweep again.
    Module& record = GetModuleLocked(name);
    ++record.useCount;
    // A null function would leave the module never shut down and its edges held.
    record.shutdown = shutdown != nullptr ? shutdown : &EmptyShutdown;
    return record;
}

Module& Registry::SetModuleCallback(const char* name, ShutdownFunction shutdown) {
    Guard guard(*this);
    Module& record = GetModuleLocked(name);
    record.shutdown = shutdown;
    return record;
}

bool Registry::Uses(const char* user, const char* used) const {
    Guard guard(*this);
    int16_t userIndex, usedIndex;
    if (!index_.Find(user, userIndex) || !index_.Find(used, usedIndex)) return false;
    for (int16_t edge = records_[userIndex].firstEdge; edge != -1; edge = edges_[edge].next)
        if (edges_[edge].usedIndex == usedIndex) return true;
    return false;
}

void Registry::ShutdownUnused() {
    Guard guard(*this);
    bool changed;
    // A pass can bring a module in an already visited slot down to zero uses, so passes repeat
    // until one shuts nothing down.
    do {
        changed = false;
        int position = 0;
        int16_t recordIndex;
        while (index_.Next(position, recordIndex)) {
            Module& record = records_[recordIndex];
            if (record.shutdown == nullptr || record.useCount > 0) continue;
            ShutdownFunction shutdown = record.shutdown;
            record.shutdown = nullptr;  // runs once, also if it re-enters the registry
            // The reference to record survives the unlocked stretch because records do not move.
            // The edges are still held here, so the modules this one uses keep a count above zero
            // while its function runs.
            guard.Unlock();
            shutdown();
            guard.Lock();
            // Only after the function has returned do the used modules lose these uses. Clearing
            // firstEdge afterwards keeps the same edges from being given back twice.
            for (int16_t edge = record.firstEdge; edge != -1; edge = edges_[edge].next)
                --records_[edges_[edge].usedIndex].useCount;
            record.usesCount = 0;
            record.firstEdge = -1;
            changed = true;
        }
    } while (changed);
}

// ---- process-wide forms ----

Registry& ProcessRegistry() {
    return gProcessRegistry;
}

Module& GetModule(const char* name) {
    return gProcessRegistry.GetModule(name);
}
Module& AddModuleUse(const char* name) {
    return gProcessRegistry.AddModuleUse(name);
}
void ReleaseModule(const char* name) {
    gProcessRegistry.ReleaseModule(name);
}
void AddDependency(const char* user, const char* used) {
    gProcessRegistry.AddDependency(user, used);
}
Module& SetModuleCallback(const char* name, ShutdownFunction shutdown) {
    return gProcessRegistry.SetModuleCallback(name, shutdown);
}
void ShutdownUnused() {
    gProcessRegistry.ShutdownUnused();
}

// ---- GlobalUse ----

GlobalUse::GlobalUse(const char* name) : registry_(&gProcessRegistry), name_(name) {
    registry_->AddModuleUse(name);
}

GlobalUse::GlobalUse(const char* name, ShutdownFunction shutdown, std::initializer_list<const char*> uses)
    : GlobalUse(gProcessRegistry, name, shutdown, uses) {}

GlobalUse::GlobalUse(Registry& registry, const char* name, ShutdownFunction shutdown,
                     std::initializer_list<const char*> uses)
    : registry_(&registry), name_(name) {
    // The use is taken before the edges are added, so a sweep on another thread cannot find the
    // new record with a zero count in between.
    registry_->DeclareModule(name, shutdown);
    for (const char* used : uses) registry_->AddDependency(name, used);
}

GlobalUse::~GlobalUse() {
    registry_->ReleaseModule(name_);
}

}  // namespace Vexmoor::Using
