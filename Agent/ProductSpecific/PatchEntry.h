// The patch map: one entry per (target path, language) saying which patch data
// applies to which installed file and in which archive that file is found.
// Keys are ordered by extension, then by the whole path, both without regard
// to case; entries with equal keys keep the order they were added in.
#pragma once

#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <memory_resource>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

// A text of the patch map, read and compared as a std::string is. A map's texts lie in the map's
// arena and are never given back one by one (the arena goes as a whole with its map): copying a
// text of an arena into the same arena shares its bytes, and a shared text is copied before it is
// written. Half a million entries hold six texts each: a text is 24 bytes where a string with an
// allocator was 40, and an entry's key, source and original source are most often one text.
// A text without an arena owns its bytes on the heap, as a string does. A text moved or copied
// out of a map is copied onto the heap: a text kept after its map would point at freed memory.
class PatchText {
public:
    using allocator_type = std::pmr::polymorphic_allocator<char>;
    using value_type = char;
    using size_type = size_t;
    using const_iterator = const char*;
    using iterator = const char*;
    static constexpr size_t npos = std::string_view::npos;

    PatchText() noexcept = default;
    explicit PatchText(const allocator_type& arena) noexcept : arena_(ArenaOf(arena)) {}
    PatchText(std::string_view text, const allocator_type& arena) : arena_(ArenaOf(arena)) { assign(text); }
    PatchText(const char* text, const allocator_type& arena) : PatchText(std::string_view(text), arena) {}
    PatchText(const std::string& text, const allocator_type& arena)
        : PatchText(std::string_view(text), arena) {}
    explicit PatchText(std::string_view text) { assign(text); }
    PatchText(const char* text) { assign(std::string_view(text)); }
    PatchText(const std::string& text) { assign(std::string_view(text)); }
    PatchText(const char* text, size_t size) { assign(std::string_view(text, size)); }
    PatchText(size_t count, char c) { assign(count, c); }
    PatchText(const PatchText& other) { assign(other.view()); }
    PatchText(const PatchText& other, const allocator_type& arena) : arena_(ArenaOf(arena)) { *this = other; }
    // Copies the bytes of a text of an arena onto the heap, which can fail.
    PatchText(PatchText&& other) : PatchText() { TakeOrCopy(other); }
    PatchText(PatchText&& other, const allocator_type& arena) : arena_(ArenaOf(arena)) { TakeOrCopy(other); }
    // Bytes that lie in an arena and stay there as long as it, with a zero byte after them: read
    // from the arena where they already are (a list loaded into a map's arena), never written.
    struct InArena {
        std::string_view bytes;
    };
    // A text of `arena` sharing bytes of that same arena; a copy of them without an arena.
    PatchText(InArena kept, const allocator_type& arena) : arena_(ArenaOf(arena)) {
        if (arena_ == nullptr || kept.bytes.empty()) {
            assign(kept.bytes);
            return;
        }
        if (kept.bytes.size() >= UINT32_MAX) throw std::length_error("PatchText: text too long");
        data_ = kept.bytes.data();
        size_ = uint32_t(kept.bytes.size());
    }
    ~PatchText() { Release(); }

    PatchText& operator=(const PatchText& other);
    PatchText& operator=(PatchText&& other) {
        if (this != &other) TakeOrCopy(other);
        return *this;
    }
    PatchText& operator=(std::string_view text) { return assign(text); }
    PatchText& operator=(const std::string& text) { return assign(std::string_view(text)); }
    PatchText& operator=(const char* text) { return assign(std::string_view(text)); }
    PatchText& operator=(char c) { return assign(1, c); }

    PatchText& assign(std::string_view text);
    PatchText& assign(const char* text, size_t size) { return assign(std::string_view(text, size)); }
    PatchText& assign(size_t count, char c);
    PatchText& append(std::string_view text);
    PatchText& append(const char* text, size_t size) { return append(std::string_view(text, size)); }
    PatchText& append(size_t count, char c);
    PatchText& operator+=(std::string_view text) { return append(text); }
    PatchText& operator+=(const std::string& text) { return append(std::string_view(text)); }
    PatchText& operator+=(const char* text) { return append(std::string_view(text)); }
    PatchText& operator+=(char c) { return append(1, c); }
    void push_back(char c) { append(1, c); }
    void reserve(size_t capacity);
    void resize(size_t size, char c = 0);
    void clear() { resize(0); }

    const char* data() const noexcept { return data_; }
    const char* c_str() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }
    size_t length() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const char* begin() const noexcept { return data_; }
    const char* end() const noexcept { return data_ + size_; }
    const char& operator[](size_t i) const noexcept { return data_[i]; }
    const char& front() const noexcept { return data_[0]; }
    const char& back() const noexcept { return data_[size_ - 1]; }
    std::string_view view() const noexcept { return {data_, size_}; }
    operator std::string_view() const noexcept { return view(); }
    operator std::string() const { return std::string(data_, size_); }
    std::string substr(size_t from = 0, size_t count = npos) const {
        return std::string(view().substr(from, count));
    }
    size_t find(std::string_view text, size_t from = 0) const noexcept { return view().find(text, from); }
    size_t find(char c, size_t from = 0) const noexcept { return view().find(c, from); }
    size_t rfind(std::string_view text, size_t from = npos) const noexcept {
        return view().rfind(text, from);
    }
    size_t rfind(char c, size_t from = npos) const noexcept { return view().rfind(c, from); }
    size_t find_last_of(std::string_view set, size_t from = npos) const noexcept {
        return view().find_last_of(set, from);
    }
    size_t find_first_of(std::string_view set, size_t from = 0) const noexcept {
        return view().find_first_of(set, from);
    }
    int compare(std::string_view text) const noexcept { return view().compare(text); }
    int compare(size_t from, size_t count, std::string_view text) const {
        return view().compare(from, count, text);
    }
    bool starts_with(std::string_view text) const noexcept { return view().starts_with(text); }
    bool ends_with(std::string_view text) const noexcept { return view().ends_with(text); }

    // Found only for a text itself, so that they take no part in comparing other strings.
    friend bool operator==(const PatchText& a, const PatchText& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const PatchText& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const PatchText& a, const std::string& b) noexcept {
        return a.view() == std::string_view(b);
    }
    friend bool operator==(const PatchText& a, const char* b) noexcept {
        return a.view() == std::string_view(b);
    }
    friend auto operator<=>(const PatchText& a, const PatchText& b) noexcept { return a.view() <=> b.view(); }
    friend auto operator<=>(const PatchText& a, std::string_view b) noexcept { return a.view() <=> b; }
    friend auto operator<=>(const PatchText& a, const std::string& b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    friend auto operator<=>(const PatchText& a, const char* b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    friend std::string operator+(const std::string& a, const PatchText& b) {
        return std::string(a).append(b.view());
    }
    friend std::string operator+(std::string&& a, const PatchText& b) {
        return std::move(a.append(b.view()));
    }
    friend std::string operator+(const PatchText& a, const std::string& b) {
        return std::string(a.view()).append(b);
    }
    friend std::string operator+(const PatchText& a, const PatchText& b) {
        return std::string(a.view()).append(b.view());
    }
    friend std::string operator+(const char* a, const PatchText& b) {
        return std::string(a).append(b.view());
    }
    friend std::string operator+(const PatchText& a, const char* b) {
        return std::string(a.view()).append(b);
    }
    friend std::string operator+(char a, const PatchText& b) { return std::string(1, a).append(b.view()); }
    friend std::string operator+(const PatchText& a, char b) { return std::string(a.view()).append(1, b); }
    friend std::ostream& operator<<(std::ostream& out, const PatchText& text);

private:
    // The default resource is the heap: a text made with it owns its bytes as one without.
    static std::pmr::memory_resource* ArenaOf(const allocator_type& arena) noexcept {
        return arena.resource() == std::pmr::get_default_resource() ? nullptr : arena.resource();
    }
    // Room for `size` bytes and the ending zero that this text alone may write, keeping the first
    // `keep` bytes.
    char* Writable(size_t size, size_t keep);
    // Whether `text` lies in this text's bytes (making room may let go of them).
    bool Holds(std::string_view text) const noexcept {
        return std::less_equal<const char*>()(data_, text.data()) &&
               std::less_equal<const char*>()(text.data(), data_ + size_);
    }
    void TakeOrCopy(PatchText& other);
    void Release() noexcept;

    static constexpr char kEmpty[1] = {0};
    const char* data_ = kEmpty;
    uint32_t size_ = 0;
    // Bytes this text alone may write, past which the ending zero goes; 0 when it may write none
    // (empty, or sharing its arena bytes). On the heap, a text with room owns it.
    mutable uint32_t room_ = 0;
    std::pmr::memory_resource* arena_ = nullptr;  // null: the heap
};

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

// Each byte from 'A' to 'Z' of the eight-byte word in lower case, bytes at 0x80 and above left
// alone: the keys' comparison and the batch's sort fold case a word at a time.
constexpr uint64_t PatchKeyLowerCaseWord(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    const uint64_t low = word & ~kHigh;  // no sum below carries into the next byte
    const uint64_t fromA = low + kOnes * (0x80 - 'A');
    const uint64_t pastZ = low + kOnes * (0x80 - 'Z' - 1);
    return word | ((fromA & ~pastZ & ~word & kHigh) >> 2);
}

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
