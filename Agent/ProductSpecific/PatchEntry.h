// The patch map: one entry per (target path, language) saying which patch data
// applies to which installed file and in which archive that file is found.
// Keys are ordered by extension, then by the whole path, both without regard
// to case; entries with equal keys keep the order they were added in.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <memory_resource>
#include <new>
#include <string>
#include <string_view>
#include <utility>

// A text of the patch map. Entries and their texts in a map come from the map's own arena, so
// that half a million entries cost no allocation and no free each; the type reads and compares as
// a std::string does. A text moved out of a map is copied onto the heap: the arena goes with its
// map, and a text kept after it would point at freed memory.
class PatchText : public std::pmr::string {
public:
    using std::pmr::string::basic_string;
    using std::pmr::string::operator=;

    PatchText() = default;
    PatchText(const PatchText&) = default;
    PatchText(PatchText&& other) : std::pmr::string(std::move(other), allocator_type()) {}
    PatchText(const std::string& text) : std::pmr::string(text.data(), text.size()) {}
    PatchText(const std::string& text, const allocator_type& arena)
        : std::pmr::string(text.data(), text.size(), arena) {}
    PatchText& operator=(const PatchText&) = default;
    PatchText& operator=(PatchText&&) = default;
    PatchText& operator=(const std::string& text) {
        assign(text.data(), text.size());
        return *this;
    }

    operator std::string() const { return std::string(data(), size()); }
};

inline bool operator==(const PatchText& a, const PatchText& b) {
    return std::string_view(a) == std::string_view(b);
}
inline bool operator==(const PatchText& a, const std::string& b) {
    return std::string_view(a) == std::string_view(b);
}
inline std::string operator+(const std::string& a, const PatchText& b) {
    return std::string(a).append(b);
}
inline std::string operator+(std::string&& a, const PatchText& b) {
    return std::move(a.append(b));
}
inline std::string operator+(const PatchText& a, const std::string& b) {
    return std::string(a).append(b);
}
inline std::string operator+(const PatchText& a, const PatchText& b) {
    return std::string(a).append(b);
}
inline std::string operator+(const char* a, const PatchText& b) {
    return std::string(a).append(b);
}
inline std::string operator+(const PatchText& a, const char* b) {
    return std::string(a).append(b);
}
inline std::string operator+(char a, const PatchText& b) {
    return std::string(1, a).append(b);
}
inline std::string operator+(const PatchText& a, char b) {
    return std::string(a).append(1, b);
}

// The patch archive whose list named an entry.
struct OpenedPatchArchive {
    uint64_t handle = 0;
};

struct PatchEntry {
    // An entry made with a map's arena keeps its texts there (see PatchText).
    using allocator_type = std::pmr::polymorphic_allocator<char>;

    PatchText patchFile;
    const char* container = nullptr;
    char group[5] = {};
    PatchText view;
    PatchText altSource;
    PatchText altTarget;
    PatchText source;
    bool located = false;
    bool nonFatal = false;
    bool carryOver = false;
    bool deleteMarker = false;
    bool fromBaseArchive = false;
    bool onDisk = false;
    bool noBackup = false;
    bool inBaseVersion = false;
    bool uninstallSkip = false;
    bool useSource = false;
    uint32_t size = 0;
    const OpenedPatchArchive* patchArchive = nullptr;

    PatchEntry() = default;
    PatchEntry(const PatchEntry&) = default;
    PatchEntry(PatchEntry&&) = default;
    PatchEntry& operator=(const PatchEntry&) = default;
    PatchEntry& operator=(PatchEntry&&) = default;
    explicit PatchEntry(const allocator_type& arena)
        : patchFile(arena), view(arena), altSource(arena), altTarget(arena), source(arena) {}
    // Assigning keeps the texts' arena and copies the rest: no field is listed twice.
    PatchEntry(const PatchEntry& other, const allocator_type& arena) : PatchEntry(arena) { *this = other; }
    PatchEntry(PatchEntry&& other, const allocator_type& arena) : PatchEntry(arena) {
        *this = std::move(other);
    }

    // Takes the group's first four characters; a fifth character that is a separator makes the
    // rest, with a trailing backslash, the entry's view.
    void SetGroup(std::string_view groupText);
    std::string Group() const { return std::string(group, strnlen(group, 4)); }

    static PatchEntry CarryOver(const char* container, uint32_t size, std::string_view groupText);
    static PatchEntry DeleteMarker(std::string_view groupText);
};

// Extension of the last path component first, then the whole path; neither compares case.
// Takes any text for lookups, so that finding a std::string path makes no key.
struct PatchKeyLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

// The arena a patch map's nodes and texts come from. Shared by a map and one moved from it, as
// the moved-from map's allocator still names it. Freed as a whole with the last map: erased
// entries leave their bytes in it until then.
struct PatchMapArena {
    std::shared_ptr<std::pmr::monotonic_buffer_resource> arena =
        std::make_shared<std::pmr::monotonic_buffer_resource>();
};

using PatchMapBase = std::pmr::multimap<PatchText, PatchEntry, PatchKeyLess>;

class PatchMap : private PatchMapArena, public PatchMapBase {
public:
    PatchMap() : PatchMapBase(arena.get()) {}
    PatchMap(const PatchMap& other) : PatchMapBase(other, arena.get()) {}
    PatchMap(PatchMap&& other) noexcept : PatchMapArena(other), PatchMapBase(std::move(other)) {}
    // Every node and text of the tree lies in the arena (their allocator is the arena's, and
    // assigning keeps it), so the arena frees them all at once when its last map goes: running
    // destructors that free nothing walked half a million nodes, a cache miss each. The tree is
    // handed, in constant time, to a holder that is never destroyed.
    ~PatchMap() { new (&forgotten_) PatchMapBase(std::move(static_cast<PatchMapBase&>(*this))); }
    // Both keep their own arenas: the entries are copied or moved into this map's.
    PatchMap& operator=(const PatchMap& other) {
        PatchMapBase::operator=(other);
        return *this;
    }
    PatchMap& operator=(PatchMap&& other) {
        PatchMapBase::operator=(std::move(other));
        return *this;
    }
    // Swapping the trees of two arenas would leave each map allocating in the other's.
    void swap(PatchMap& other) {
        PatchMap kept(std::move(other));
        other = std::move(*this);
        *this = std::move(kept);
    }

private:
    alignas(PatchMapBase) unsigned char forgotten_[sizeof(PatchMapBase)];
};
