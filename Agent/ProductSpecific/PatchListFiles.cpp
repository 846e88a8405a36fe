// The list files of a patch archive read into the patch map and its side
// lists, and the hard-disk removal section written from "delete.lst".
#include <strings.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LineWriter.h"
#include "Agent/AgentInstaller/Source/Base/PKVFile.h"
#include "Agent/ProductSpecific/PatchOptions.h"
#include "Agent/ProductSpecific/PatchPaths.h"
#include "Agent/ProductSpecific/PatcherSpecific.h"
#include "Packages/Pakvane/ArchiveRecord.h"
#include "Packages/Pakvane/SFile.h"

namespace {

using InstallerUtil::ToPosixPath;

constexpr const char kBanner[] =
    "  <!-- ======================================================================== -->";

struct ListLine {
    int number;  // the physical line, from 1
    std::string_view text;
};

// A list file's lines of two characters or more, as views of the loaded bytes, which it keeps
// (or an arena keeps): copying each line out would allocate once per line.
struct ListLines {
    std::vector<uint8_t> bytes;
    char* text = nullptr;  // the loaded bytes, in `bytes` or in an arena; a zero byte after them
    size_t size = 0;
    std::vector<ListLine> lines;

    auto begin() const { return lines.begin(); }
    auto end() const { return lines.end(); }
    size_t count() const { return lines.size(); }
};

// The archive's file `name` into `bytes`, or into `arena` when one is given (which keeps them):
// as the installer's loading of a whole file answers.
InstallerStatus LoadListBytes(const char* name, uint64_t archive, std::pmr::memory_resource* arena,
                              ListLines& list) {
    if (arena == nullptr) {
        const InstallerStatus load = LoadPKVFile(name, archive, list.bytes);
        list.bytes.push_back(0);
        list.text = reinterpret_cast<char*>(list.bytes.data());
        list.size = list.bytes.size() - 1;
        return load;
    }
    char* text = nullptr;
    uint32_t loaded = 0;
    const InstallerStatus result = LoadPKVFileInto(name, archive, [&](uint32_t size) {
        text = static_cast<char*>(arena->allocate(size_t(size) + 1, 1));
        text[size] = 0;
        loaded = size;
        return reinterpret_cast<uint8_t*>(text);
    });
    if (text != nullptr && result.Severity() <= kSeverityWarning) {
        list.text = text;
        list.size = loaded;
    }
    return result;
}

// A missing file is the open error when the list is required, else an empty list; a file with
// binary bytes is refused whole (so that no line holds a NUL byte). The bytes go into `arena`
// when one is given.
InstallerStatus LoadList(const char* name, uint64_t archive, bool required, ListLines& list,
                         std::pmr::memory_resource* arena = nullptr) {
    list = ListLines();
    const InstallerStatus load = LoadListBytes(name, archive, arena, list);
    if (load.Severity() > kSeverityNote) {
        list = ListLines();
        return required ? load : InstallerStatus::Ok();
    }
    const std::string_view text(list.text, list.size);
    if (LooksBinary(text)) {
        list = ListLines();
        return BinaryListError(name);
    }
    if (text.empty()) return InstallerStatus::Ok();
    // Lines end at CR, LF or CR LF, as the line reader ends them. The next CR and the next LF are
    // each searched for once, so that a text without one of them is not searched again per line.
    const auto next = [&](char c, size_t from) {
        const void* found = std::memchr(text.data() + from, c, text.size() - from);
        return found ? size_t(static_cast<const char*>(found) - text.data()) : text.size();
    };
    size_t nextCr = next('\r', 0);
    size_t nextLf = next('\n', 0);
    int number = 0;
    size_t position = 0;
    while (position < text.size()) {
        ++number;
        if (nextCr < position) nextCr = next('\r', position);
        if (nextLf < position) nextLf = next('\n', position);
        const size_t end = std::min(nextCr, nextLf);
        if (end - position >= 2) list.lines.push_back({number, text.substr(position, end - position)});
        position = end;
        if (position < text.size() && text[position++] == '\r' && position < text.size() &&
            text[position] == '\n')
            ++position;
    }
    return InstallerStatus::Ok();
}

// The line's first four ';'-separated fields; those it does not have are empty, at the line's end.
struct Fields {
    std::string_view at[4];

    explicit Fields(std::string_view line) {
        for (std::string_view& field : at) field = line.substr(line.size());
        size_t start = 0;
        for (std::string_view& field : at) {
            const size_t end = line.find(';', start);
            if (end == std::string_view::npos) {
                field = line.substr(start);
                break;
            }
            field = line.substr(start, end - start);
            start = end + 1;
        }
    }
};

// Field `index` of the line (from 0), as the installer's delimited fields are counted.
std::string Field(std::string_view line, int index) {
    size_t start = 0;
    for (int passed = 0; passed < index; ++passed) {
        start = line.find(';', start);
        if (start == std::string_view::npos) return {};
        ++start;
    }
    return std::string(line.substr(start, line.find(';', start) - start));
}

// The group's sub-folder (from its sixth character) in front of the path, when it has one.
std::string WithGroupFolder(std::string_view group, std::string_view path) {
    if (group.size() <= 5) return std::string(path);
    std::string joined;
    joined.reserve(group.size() - 5 + 1 + path.size());
    joined.append(group.substr(5)).append(1, '\\').append(path);
    return joined;
}

// The installer-path form of `path` ('/' read as '\\') equals `expected`, without regard to case.
bool IsInstallerPathNoCase(std::string_view path, const char* expected) {
    const size_t length = std::strlen(expected);
    if (path.size() != length) return false;
    for (size_t i = 0; i < length; ++i) {
        const char c = path[i] == '/' ? '\\' : path[i];
        if (std::tolower(static_cast<unsigned char>(c)) !=
            std::tolower(static_cast<unsigned char>(expected[i])))
            return false;
    }
    return true;
}

// The text an open archive carries in front of its names (a view's sub-folder), slash form.
std::string ArchivePrefix(uint64_t handle) {
    Vexmoor::Pakvane::ArchiveRecord* record = Vexmoor::Pakvane::GetArchivePtr(handle, true);
    if (record == nullptr) return {};
    std::string prefix = ToPosixPath(record->prefix);
    Vexmoor::Pakvane::SFileReleaseArchive(record);
    return prefix;
}

// The first bytes of a key's extension, a zero byte and the whole key, ASCII letters in lower
// case, packed so that comparing the words compares those bytes: the order of the map's
// comparison (extension first, then the path, neither with case; a shorter text first) for keys
// without zero bytes, which lines never have. Only equal prefixes need the keys themselves.
struct KeyPrefix {
    static constexpr int kWords = 4;
    uint64_t words[kWords];

    KeyPrefix() = default;
    explicit KeyPrefix(std::string_view path) {
        unsigned char bytes[kWords * 8] = {};
        size_t extension = path.size();
        for (size_t i = path.size(); i-- > 0;) {
            if (path[i] == '.') {
                extension = i + 1;
                break;
            }
            if (path[i] == '/' || path[i] == '\\') break;
        }
        size_t length = std::min(path.size() - extension, sizeof bytes);
        std::memcpy(bytes, path.data() + extension, length);
        if (length < sizeof bytes) {
            ++length;  // the zero byte
            std::memcpy(bytes + length, path.data(), std::min(path.size(), sizeof bytes - length));
        }
        Fold(bytes);
    }

    // The first bytes of the whole text, as the no-case order of the hard-disk files compares
    // texts without zero bytes (a shorter text first).
    static KeyPrefix OfText(std::string_view text) {
        unsigned char bytes[kWords * 8] = {};
        std::memcpy(bytes, text.data(), std::min(text.size(), sizeof bytes));
        KeyPrefix prefix;
        prefix.Fold(bytes);
        return prefix;
    }

private:
    // Half a million keys: the letters are put in lower case a word at a time.
    void Fold(const unsigned char (&bytes)[kWords * 8]) {
        for (int w = 0; w < kWords; ++w) {
            uint64_t word;
            std::memcpy(&word, bytes + w * 8, 8);
            words[w] = BigEndian(PatchKeyLowerCaseWord(word));
        }
    }

    // The word whose highest byte is the first in memory, so that words compare as their bytes.
    static uint64_t BigEndian(uint64_t word) {
        if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(word);
        return word;
    }
};

// A key's prefix and its place in the keys.
struct Place {
    KeyPrefix prefix;
    uint32_t index;
};

// Sorts `places`, whose prefixes agree before byte `byte`, by byte after byte of the prefixes
// (`scratch` holds as many): a comparison sort compared the long beginnings that neighbouring
// keys share again on every one of its twenty-odd comparisons a key. The bytes that all places of
// a range share are passed over in one scan; small ranges and places whose prefixes are equal are
// left to `sortRest`.
template <typename SortRest>
void SortByPrefix(Place* places, Place* scratch, size_t count, size_t byte, const SortRest& sortRest) {
    constexpr size_t kSmall = 48;
    if (count <= kSmall) return sortRest(places, count);
    // The bytes before `byte` are the same in every place: the first word in which some place
    // differs from the first one holds the first byte to sort by, in its highest differing byte.
    size_t word = byte / 8;
    uint64_t differs = 0;
    for (; word < KeyPrefix::kWords; ++word) {
        const uint64_t first = places[0].prefix.words[word];
        for (size_t i = 1; i < count; ++i) differs |= places[i].prefix.words[word] ^ first;
        if (differs != 0) break;
    }
    if (differs == 0) return sortRest(places, count);
    byte = word * 8 + size_t(__builtin_clzll(differs)) / 8;
    const int shift = 56 - 8 * int(byte % 8);
    size_t starts[257] = {};
    for (size_t i = 0; i < count; ++i) ++starts[((places[i].prefix.words[word] >> shift) & 0xff) + 1];
    for (int d = 0; d < 256; ++d) starts[d + 1] += starts[d];
    size_t next[256];
    std::copy(starts, starts + 256, next);
    for (size_t i = 0; i < count; ++i)
        scratch[next[(places[i].prefix.words[word] >> shift) & 0xff]++] = places[i];
    std::copy(scratch, scratch + count, places);
    for (int d = 0; d < 256; ++d)
        if (starts[d + 1] - starts[d] > 1)
            SortByPrefix(places + starts[d], scratch + starts[d], starts[d + 1] - starts[d], byte + 1,
                         sortRest);
}

// The places of `count` texts in the order of `compare` (a three-way comparison of two places'
// texts), equal texts in their places' order: a total order, so that any sort gives the one
// answer. `prefixOf` gives a text's prefix, whose words compare as `compare` would for texts
// without zero bytes. Sorting compact prefixes instead of the texts spares a cache miss on every
// comparison.
template <typename PrefixOf, typename HasZero, typename Compare>
std::vector<uint32_t> PrefixOrder(size_t count, const PrefixOf& prefixOf, const HasZero& hasZero,
                                  const Compare& compare) {
    std::vector<Place> places;
    places.reserve(count);
    bool prefixesOrder = true;
    for (size_t i = 0; i < count; ++i) {
        places.push_back({prefixOf(i), uint32_t(i)});
        prefixesOrder = prefixesOrder && !hasZero(i);
    }
    const auto before = [&](const Place& a, const Place& b) {
        if (prefixesOrder) {
            for (int w = 0; w < KeyPrefix::kWords; ++w)
                if (a.prefix.words[w] != b.prefix.words[w]) return a.prefix.words[w] < b.prefix.words[w];
        }
        const int order = compare(a.index, b.index);
        return order != 0 ? order < 0 : a.index < b.index;
    };
    if (prefixesOrder) {
        const auto scratch = std::make_unique_for_overwrite<Place[]>(places.size());
        SortByPrefix(places.data(), scratch.get(), places.size(), 0,
                     [&](Place* range, size_t n) { std::sort(range, range + n, before); });
    } else {
        std::sort(places.begin(), places.end(), before);
    }
    std::vector<uint32_t> order(places.size());
    for (size_t i = 0; i < places.size(); ++i) order[i] = places[i].index;
    return order;
}

// The places of `keys` in the map's order, equal keys in their order in `keys`.
std::vector<uint32_t> MapOrder(const std::vector<std::string_view>& keys) {
    const PatchKeyLess less;
    return PrefixOrder(
        keys.size(), [&](size_t i) { return KeyPrefix(keys[i]); },
        [&](size_t i) { return keys[i].find('\0') != std::string_view::npos; },
        [&](uint32_t a, uint32_t b) {
            return less(keys[a], keys[b]) ? -1 : (less(keys[b], keys[a]) ? 1 : 0);
        });
}

// The places of `paths` (each text ending in a zero byte) in the hard-disk files' order (without
// regard to case), equal paths in their order in `paths`.
std::vector<uint32_t> NoCaseOrder(const std::vector<std::pair<std::string_view, std::string_view>>& paths) {
    return PrefixOrder(
        paths.size(), [&](size_t i) { return KeyPrefix::OfText(paths[i].first); },
        [&](size_t i) { return paths[i].first.find('\0') != std::string_view::npos; },
        [&](uint32_t a, uint32_t b) { return strcasecmp(paths[a].first.data(), paths[b].first.data()); });
}

// Asks for the bytes ahead of their use.
inline void Prefetch(const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    for (size_t offset = 0; offset < size; offset += 64) __builtin_prefetch(bytes + offset);
}
constexpr size_t kAhead = 16;

// Paths listed with a language each (revert.lst's sources, hdfiles.lst's paths), found by a path
// without regard to ASCII case: the map's keys compare so, and a source that must match exactly
// checks the listed path itself. Every entry of the patch map is looked up, most of them
// missing: an open-addressed table of hashes costs one probe where a node-based hash map cost a
// chain of cache misses on every lookup. The paths are views that must outlive the table.
class ListedPaths {
public:
    // A listed path and its language, which is at most four characters (a longer one is kept as
    // one that no group has).
    class Listed {
    public:
        Listed(std::string_view path, std::string_view language)
            : path_(path.data()),
              pathSize_(uint32_t(path.size())),
              languageSize_(uint8_t(std::min<size_t>(language.size(), 5))) {
            std::memcpy(language_, language.data(), std::min<size_t>(language.size(), 4));
        }
        std::string_view Path() const { return {path_, pathSize_}; }
        // The language as a text of at most four characters and a zero byte; null when longer.
        const char* Language(char (&text)[5]) const {
            if (languageSize_ > 4) return nullptr;
            std::memcpy(text, language_, 4);
            text[languageSize_] = 0;
            return text;
        }
        bool LanguageIs(std::string_view group) const {
            return languageSize_ == group.size() && std::memcmp(language_, group.data(), group.size()) == 0;
        }

    private:
        const char* path_;
        uint32_t pathSize_;
        uint8_t languageSize_;
        char language_[4] = {};
    };

    void Reserve(size_t count) {
        listed_.reserve(count);
        next_.reserve(count);
        if (slots_.size() < SlotCount(count)) Rehash(SlotCount(count));
    }
    bool Empty() const { return listed_.empty(); }

    // The paths with their languages, in their order. Their slots lie anywhere: each is asked
    // for some paths ahead.
    void AddAll(const std::vector<std::pair<std::string_view, std::string_view>>& paths) {
        Reserve(listed_.size() + paths.size());
        std::vector<uint64_t> hashes(paths.size());
        for (size_t i = 0; i < paths.size(); ++i) hashes[i] = Hash(paths[i].first);
        for (size_t i = 0; i < paths.size(); ++i) {
            if (i + kAhead < paths.size()) PrefetchSlot(hashes[i + kAhead]);
            Add(hashes[i], paths[i].first, paths[i].second);
        }
    }

    void Add(uint64_t hash, std::string_view path, std::string_view language) {
        if (slots_.size() < SlotCount(listed_.size() + 1)) Rehash(SlotCount(listed_.size() + 1));
        listed_.emplace_back(path, language);
        next_.push_back(0);
        const uint32_t added = uint32_t(listed_.size());
        Mark(hash);
        Slot& slot = Probe(hash, path);
        // The path's listed are visited last first: the marks they set do not depend on it.
        if (slot.head == 0) {
            slot = {hash, path.data(), uint32_t(path.size()), added};
        } else {
            next_[added - 1] = slot.head;
            slot.head = added;
        }
    }

    // Equal without regard to ASCII case: equal hashes. Eight bytes at a time, as the keys' own
    // comparison folds them.
    static uint64_t Hash(std::string_view path) {
        constexpr uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;
        uint64_t hash = path.size() * kMultiplier;
        const auto mix = [&](uint64_t word) {
            hash = (hash ^ PatchKeyLowerCaseWord(word)) * kMultiplier;
            hash ^= hash >> 32;
        };
        size_t i = 0;
        for (; i + 8 <= path.size(); i += 8) {
            uint64_t word;
            std::memcpy(&word, path.data() + i, 8);
            mix(word);
        }
        if (i < path.size()) {
            uint64_t word = 0;
            std::memcpy(&word, path.data() + i, path.size() - i);
            mix(word);
        }
        hash ^= hash >> 29;
        return hash * 0xbf58476d1ce4e5b9ull;
    }
    // False when no path with this hash is listed; true for every hash listed and a few others.
    // Most paths looked up are not listed: a table of bits small enough to stay in the cache
    // answers for them, where each probe of the slots was a cache miss or two.
    bool MayList(uint64_t hash) const {
        const uint64_t bit = hash >> filterShift_;
        return (filter_[bit / 64] >> (bit % 64)) & 1;
    }
    // Asks for the slot of `hash`, then (once the slot is there) for what it lists.
    void PrefetchSlot(uint64_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }
    // False when no path with this hash is listed; else asks for the path and what it lists.
    bool PrefetchListed(uint64_t hash) const {
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.head == 0) return false;
            if (slot.hash == hash) {
                __builtin_prefetch(slot.path);
                __builtin_prefetch(&listed_[slot.head - 1]);
                return true;
            }
        }
    }

    // Visits what is listed with a path equal to `path` without regard to case; `hash` is its hash.
    template <typename Visit>
    void ForEach(uint64_t hash, std::string_view path, Visit visit) const {
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.head == 0) return;
            if (slot.hash == hash && EqualNoCase({slot.path, slot.size}, path)) {
                for (uint32_t n = slot.head; n != 0; n = next_[n - 1]) visit(listed_[n - 1]);
                return;
            }
        }
    }

private:
    struct Slot {
        uint64_t hash = 0;
        const char* path = nullptr;  // the first listed path, read without a step to what is listed
        uint32_t size = 0;
        uint32_t head = 0;  // the last listed of the path, from 1; 0: the slot is free
    };

    static bool EqualNoCase(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        size_t i = 0;
        for (; i + 8 <= a.size(); i += 8) {
            uint64_t x;
            uint64_t y;
            std::memcpy(&x, a.data() + i, 8);
            std::memcpy(&y, b.data() + i, 8);
            if (x != y && PatchKeyLowerCaseWord(x) != PatchKeyLowerCaseWord(y)) return false;
        }
        for (; i < a.size(); ++i)
            if (PatchKeyLowerCaseWord(uint8_t(a[i])) != PatchKeyLowerCaseWord(uint8_t(b[i]))) return false;
        return true;
    }

    // At most half the slots are used, so probes stay short.
    static size_t SlotCount(size_t count) {
        size_t slots = 16;
        while (slots < count * 2) slots *= 2;
        return slots;
    }

    // The path's slot, else the free slot where it would go.
    Slot& Probe(uint64_t hash, std::string_view path) {
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.head == 0 || (slot.hash == hash && EqualNoCase({slot.path, slot.size}, path)))
                return slot;
        }
    }

    void Rehash(size_t count) {
        std::vector<Slot> old(count);
        old.swap(slots_);
        // Eight bits a slot, at most one in sixteen of them set (at most half the slots are
        // used): at most one lookup in sixteen of a path that is not listed goes on to the slots.
        // The bits are the hash's highest, the slots its lowest.
        const size_t bits = std::max<size_t>(64, count * 8);
        filter_.assign(bits / 64, 0);
        filterShift_ = 64 - std::countr_zero(bits);
        for (const Slot& slot : old) {
            if (slot.head == 0) continue;
            Probe(slot.hash, {slot.path, slot.size}) = slot;
            Mark(slot.hash);
        }
    }
    void Mark(uint64_t hash) {
        const uint64_t bit = hash >> filterShift_;
        filter_[bit / 64] |= uint64_t(1) << (bit % 64);
    }

    std::vector<Listed> listed_;
    std::vector<uint32_t> next_;  // the next listed of the same path, from 1; 0: none
    std::vector<Slot> slots_ = std::vector<Slot>(16);
    std::vector<uint64_t> filter_ = std::vector<uint64_t>(2);  // a bit for each hash listed
    int filterShift_ = 64 - 7;                                  // 128 bits
};

// True when a lookup for each of `count` keys costs less than one walk of the map.
bool IsFewFor(size_t count, const PatchMap& map) {
    return count * 16 < map.size();
}

// A text of the pending entries: an offset into the loaded list or into the side arena (which
// grows while it fills). Half a million entries wait at once: their size is pages touched.
struct ArenaText {
    uint32_t offset = 0;
    uint32_t size = 0;
};

// One line's entry as read, its texts in the loaded list (the side arena for a key or source
// that is longer than the field it is made from) until the entry is made.
struct ParsedEntry {
    ArenaText key;
    ArenaText patchData;  // the patch file's name, without the archive's prefix
    ArenaText source;
    ArenaText altSource;
    ArenaText group;
    // The group's first four characters: most groups have no more, and reading the group from
    // the list when the entry is made, in the map's order, was a cache miss each.
    char groupHead[4] = {};
    uint32_t size = 0;
    bool deleteMarker = false;
    bool noBackup = false;
    bool uninstallSkip = false;
    bool keyInSide = false;
    bool sourceInSide = false;
};

// An entry's node and the hashes of its key and its source (ListedPaths::Hash), in the order of
// the lines that made them: hashed as each line is read, where its texts are at hand, they spare
// the walk that marks the map a read of each node and of its texts (cache misses all, as the map's
// order is not the lines'), but for the few entries whose hash a side list holds.
struct EntryHashes {
    PatchMap::value_type* node;
    uint64_t key;
    uint64_t source;
};

// Entries of one list, added to the map in a single ordered pass: inserting them one by one
// walked the whole tree for each (a cache miss on every level of a map of half a million
// entries), while a sorted batch goes in next to the previous one. The map ends up exactly as
// with one emplace per line: equal keys after those already there, in the order of the lines.
// The lines' texts wait where they were read, in the map's arena, and the entries' texts share
// those bytes: copying them touched as many new pages again, and reading them in the map's order
// was a cache miss each.
class PendingEntries {
public:
    // Room for `entries` entries of `map` whose texts are written over the fields of `lines` (the
    // loaded list, at most 4 GiB, in the map's arena, a zero byte after it): a field's normal
    // form is never longer than the field.
    // `hashed`, when given, receives the nodes and hashes of the map's entries when it was empty
    // and holds only these entries; else it is left empty.
    PendingEntries(PatchMap& map, char* lines, size_t entries, std::string prefix,
                   const OpenedPatchArchive& archive, std::vector<EntryHashes>* hashed)
        : map_(map), lines_(lines), prefix_(std::move(prefix)), archive_(archive), hashed_(hashed) {
        parsed_.reserve(entries);
        if (hashed_ != nullptr) {
            hashed_->clear();
            if (map_.empty()) hashed_->reserve(entries);
        }
        recording_ = hashed_ != nullptr && map_.empty();
    }

    // `text` in place of `field`, a view of the loaded list, with a zero byte after it (on the
    // field's separator or line end at most, which no view holds); false when it is longer.
    // Call once every field of the line has been read.
    bool Over(std::string_view field, std::string_view text, ArenaText& at) {
        if (text.size() > field.size()) return false;
        char* const to = const_cast<char*>(field.data());
        std::memmove(to, text.data(), text.size());
        to[text.size()] = 0;
        at = {uint32_t(field.data() - lines_), uint32_t(text.size())};
        return true;
    }
    // A field of the loaded list kept as it is.
    ArenaText As(std::string_view field) const {
        return {uint32_t(field.data() - lines_), uint32_t(field.size())};
    }
    // A text in the side arena. Call before the entry's texts in the loaded list are written:
    // an arena that would pass 4 GiB moves the entries waiting into the map first (the map ends
    // up the same), and the text is no longer than the line it comes from.
    ArenaText Keep(std::string_view text) {
        if (side_.size() + text.size() > UINT32_MAX) MoveInto();
        const ArenaText kept{uint32_t(side_.size()), uint32_t(text.size())};
        side_.append(text);
        return kept;
    }
    std::string_view View(ArenaText text, bool inSide = false) const {
        return {(inSide ? side_.data() : lines_) + text.offset, text.size};
    }
    std::string_view Key(const ParsedEntry& item) const { return View(item.key, item.keyInSide); }
    std::string_view Group(const ParsedEntry& item) const {
        return item.group.size <= sizeof item.groupHead ? std::string_view(item.groupHead, item.group.size)
                                                          : View(item.group);
    }
    // The group, read with its entry (call once the entry's texts are written).
    void SetGroup(ParsedEntry& item, std::string_view group) const {
        item.group = As(group);
        std::memcpy(item.groupHead, group.data(), std::min(group.size(), sizeof item.groupHead));
    }

    // Call once the entry's texts are written.
    void Add(const ParsedEntry& entry) {
        parsed_.push_back(entry);
        if (!recording_) return;
        // A delete marker has no source; an entry's source is its original source but for a group
        // that names a folder.
        const uint64_t key = ListedPaths::Hash(Key(entry));
        const uint64_t source = entry.deleteMarker   ? ListedPaths::Hash({})
                                : entry.sourceInSide ? ListedPaths::Hash(View(entry.source, true))
                                : entry.altSource.offset == entry.key.offset && !entry.keyInSide &&
                                        entry.altSource.size == entry.key.size
                                    ? key
                                    : ListedPaths::Hash(View(entry.altSource));
        hashed_->push_back({nullptr, key, source});
    }

    void MoveInto() {
        if (parsed_.empty()) return;
        LookUpSizes();
        PatchMap& map = map_;
        // The entries hashed are the map's only when it holds nothing else.
        const bool record = recording_ && map.empty() && hashed_->size() == parsed_.size();
        if (recording_ && !record) {
            recording_ = false;
            hashed_->clear();
        }
        if (IsFewFor(parsed_.size(), map)) {
            // After the equal keys already there, as an emplace puts it.
            for (const ParsedEntry& item : parsed_) Fill(Emplace(map.upper_bound(Key(item)), item), item);
            Clear();
            return;
        }
        const PatchKeyLess less;
        std::vector<std::string_view> keys;
        keys.reserve(parsed_.size());
        for (const ParsedEntry& item : parsed_) keys.push_back(Key(item));
        auto next = map.begin();
        const std::vector<uint32_t> order = MapOrder(keys);
        keys.clear();
        keys.shrink_to_fit();
        for (size_t k = 0; k < order.size(); ++k) {
            // The entries are met in an order unlike the lines': each would be a cache miss (and
            // its texts another) without asking for them some steps ahead.
            if (k + kAhead < order.size()) Prefetch(&parsed_[order[k + kAhead]], sizeof(ParsedEntry));
            if (k + kAhead / 2 < order.size()) {
                const ParsedEntry& ahead = parsed_[order[k + kAhead / 2]];
                Prefetch(Key(ahead).data(), 1);
                // The patch file's name is read to put the prefix before it, a group longer than
                // its first characters to make the entry's view.
                if (!prefix_.empty())
                    Prefetch(View(ahead.patchData).data(), 1);
                else if (ahead.group.size > sizeof ahead.groupHead)
                    Prefetch(View(ahead.group).data(), 1);
            }
            const ParsedEntry& item = parsed_[order[k]];
            const std::string_view key = Key(item);
            // Past every key not greater: a new entry follows the equal ones already there.
            while (next != map.end() && !less(key, next->first)) ++next;
            PatchMap::value_type& node = Emplace(next, item);
            Fill(node, item);
            if (record) (*hashed_)[order[k]].node = &node;
        }
        Clear();
    }

private:
    // The size of each entry's patch file, looked up in the open archives only: a missing patch
    // file is common and costs no message. Asking first whether it is there spares a miss the
    // opening's error report; asking for all the names at once spares listing and taking the
    // archives again for each.
    void LookUpSizes() {
        std::vector<const char*> names;  // each patch file's name ends in a zero byte
        names.reserve(parsed_.size());
        for (const ParsedEntry& item : parsed_)
            if (!item.deleteMarker) names.push_back(View(item.patchData).data());
        std::vector<int> found(names.size());
        Vexmoor::Pakvane::SFileHasFiles(names.data(), names.size(), found.data());
        size_t next = 0;
        for (ParsedEntry& item : parsed_) {
            if (item.deleteMarker || found[next++] == Vexmoor::Pakvane::kFoundNone) continue;
            Vexmoor::Pakvane::SFileHandle data = nullptr;
            if (Vexmoor::Pakvane::SFileOpenFileEx(0, names[next - 1], nullptr, 0, &data, nullptr, -1) != 0 &&
                data) {
                const int64_t bytes = Vexmoor::Pakvane::SFileGetFileSize(data);
                if (bytes >= 0 && bytes <= int64_t(UINT32_MAX)) item.size = uint32_t(bytes);
                Vexmoor::Pakvane::SFileCloseFile(data);
            }
        }
    }

    // A node for the entry just before `hint`, its key sharing the loaded list's bytes (a copy of
    // a key in the side arena, which goes with the pending entries).
    PatchMap::value_type& Emplace(PatchMap::const_iterator hint, const ParsedEntry& item) {
        if (item.keyInSide)
            return *map_.emplace_hint(hint, std::piecewise_construct, std::forward_as_tuple(Key(item)),
                                      std::forward_as_tuple());
        return *map_.emplace_hint(hint, std::piecewise_construct,
                                  std::forward_as_tuple(PatchText::InArena{View(item.key)}),
                                  std::forward_as_tuple());
    }

    // The entry is made in its node, its texts in the map's arena: an entry made outside and
    // moved in would copy each text. The texts of the loaded list are shared, not copied; the
    // key, the source and the original source are most often one text.
    void Fill(PatchMap::value_type& node, const ParsedEntry& item) const {
        PatchEntry& entry = node.second;
        if (item.deleteMarker) {
            entry = PatchEntry::DeleteMarker(Group(item));
            return;
        }
        const PatchText::allocator_type arena = map_.get_allocator();
        entry.uninstallSkip = item.uninstallSkip;
        entry.noBackup = item.noBackup;
        if (!item.keyInSide && item.key.offset == item.altSource.offset &&
            item.key.size == item.altSource.size)
            entry.altSource = node.first;
        else
            entry.altSource = PatchText(PatchText::InArena{View(item.altSource)}, arena);
        const std::string_view patchData = View(item.patchData);
        if (prefix_.empty()) {
            entry.patchFile = PatchText(PatchText::InArena{patchData}, arena);
        } else {
            entry.patchFile.reserve(prefix_.size() + patchData.size());
            entry.patchFile.append(prefix_).append(patchData);
        }
        if (item.sourceInSide)
            entry.source.assign(View(item.source, true));
        else
            entry.source = entry.altSource;
        entry.size = item.size;
        entry.patchArchive = &archive_;
        entry.SetGroup(Group(item));
    }

    void Clear() {
        parsed_.clear();
        side_.clear();
    }

    PatchMap& map_;
    char* lines_;
    std::string prefix_;
    const OpenedPatchArchive& archive_;
    std::vector<EntryHashes>* hashed_;
    bool recording_ = false;
    std::vector<ParsedEntry> parsed_;
    std::string side_;
};

// The entry's group as Group() gives it, without making a string.
std::string_view GroupOf(const PatchEntry& entry) {
    return {entry.group, strnlen(entry.group, 4)};
}

// Marks, in one walk of the map, the entries whose source `reverted` lists exactly with the
// entry's language (without regard to case): they come from the base archive; and the entries
// whose key `onDisk` lists (without regard to case) with exactly the entry's language: they are
// on the hard disk. Either table may be empty. `hashed`, when it has one item for each entry,
// holds every node with its hashes: an entry's marks depend on it alone, so the walk takes them
// in that order.
void MarkListed(PatchMap& map, const ListedPaths& reverted, const ListedPaths& onDisk,
                const std::vector<EntryHashes>& hashed) {
    const bool byKey = !onDisk.Empty();
    const bool bySource = !reverted.Empty();
    if (!byKey && !bySource) return;
    const EntryHashes* const known = hashed.size() == map.size() ? hashed.data() : nullptr;
    // What the walk reads lies anywhere, and is asked for ahead, in steps: without known hashes,
    // an entry's texts kAhead entries before the hashing; its table slots when it is hashed,
    // kSlots entries ahead; what a slot that holds its hash lists, and its node, kListed entries
    // ahead; that node's texts, which the lookup compares, kTexts entries ahead. Most entries
    // are in neither table: their slots alone are read.
    struct Hashed {
        PatchMap::value_type* node = nullptr;
        uint64_t key = 0;
        uint64_t source = 0;
        bool mayKey = false;     // the key's hash may be on the hard-disk list
        bool maySource = false;  // the source's hash may be on the revert list
        bool listed = false;     // a slot holds one of its hashes
    };
    constexpr size_t kSlots = 32;
    constexpr size_t kListed = 16;
    constexpr size_t kTexts = 8;
    Hashed ring[kSlots];
    const auto hash = [&](PatchMap::value_type& node, size_t n) {
        Hashed entry{&node};
        if (known != nullptr) {
            entry.key = known[n].key;
            entry.source = known[n].source;
        } else {
            if (byKey) entry.key = ListedPaths::Hash(node.first);
            if (bySource) {
                // The source is most often the key's own text.
                const PatchText& source = node.second.source;
                const bool sameText = source.data() == node.first.data() && source.size() == node.first.size();
                entry.source = sameText && byKey ? entry.key : ListedPaths::Hash(source);
            }
        }
        entry.mayKey = byKey && onDisk.MayList(entry.key);
        entry.maySource = bySource && reverted.MayList(entry.source);
        if (entry.mayKey) onDisk.PrefetchSlot(entry.key);
        if (entry.maySource) reverted.PrefetchSlot(entry.source);
        return entry;
    };
    const auto peek = [&](Hashed& entry) {
        if (entry.mayKey && onDisk.PrefetchListed(entry.key)) entry.listed = true;
        if (entry.maySource && reverted.PrefetchListed(entry.source)) entry.listed = true;
        if (entry.listed) Prefetch(entry.node, sizeof(PatchMap::value_type));
    };
    const auto texts = [&](const Hashed& entry) {
        if (!entry.listed) return;
        if (byKey) Prefetch(entry.node->first.data(), 1);
        if (bySource) Prefetch(entry.node->second.source.data(), 1);
    };
    const auto mark = [&](const Hashed& hashed) {
        if (!hashed.listed) return;
        PatchEntry& entry = hashed.node->second;
        if (byKey) {
            const std::string_view group = GroupOf(entry);
            onDisk.ForEach(hashed.key, hashed.node->first, [&](const ListedPaths::Listed& listed) {
                if (listed.LanguageIs(group)) entry.onDisk = true;
            });
        }
        if (bySource) {
            reverted.ForEach(hashed.source, entry.source, [&](const ListedPaths::Listed& listed) {
                if (listed.Path() != entry.source.view()) return;  // sources compare with case
                char text[5];
                const char* language = listed.Language(text);
                if (language != nullptr && strcasecmp(language, entry.Group().c_str()) == 0)
                    entry.fromBaseArchive = true;
            });
        }
    };
    // Known hashes need no texts ahead.
    auto loaded = known ? map.end() : map.begin();
    const auto load = [&] {
        Prefetch(loaded->first.data(), 1);
        Prefetch(loaded->second.source.data(), 1);
        ++loaded;
    };
    for (size_t i = 0; i < kAhead && loaded != map.end(); ++i) load();
    // The nodes one after another, from the known ones or a walk of the tree.
    auto next = map.begin();
    const auto node = [&](size_t n) -> PatchMap::value_type& { return known ? *known[n].node : *next++; };
    const size_t count = map.size();
    // Entry n + kSlots is hashed, n + kListed peeked at and n + kTexts has its texts asked for
    // while entry n is marked; the first entries go through the steps before the walk.
    for (size_t n = 0; n < kSlots && n < count; ++n) {
        ring[n] = hash(node(n), n);
        if (loaded != map.end()) load();
    }
    for (size_t n = 0; n < kSlots - kListed && n < count; ++n) peek(ring[n]);
    for (size_t n = 0; n < kSlots - kTexts && n < count; ++n) texts(ring[n]);
    for (size_t n = 0; n < count; ++n) {
        mark(ring[n % kSlots]);
        if (n + kSlots < count) {
            ring[n % kSlots] = hash(node(n + kSlots), n + kSlots);
            if (loaded != map.end()) load();
        }
        if (n + kSlots - kListed < count) peek(ring[(n + kSlots - kListed) % kSlots]);
        if (n + kSlots - kTexts < count) texts(ring[(n + kSlots - kTexts) % kSlots]);
    }
}

// Marks the entries whose key is one of the paths and whose group is that path's language, one
// lookup a path: for lists much shorter than the map.
void MarkOnDiskOneByOne(PatchMap& map,
                        const std::vector<std::pair<std::string_view, std::string_view>>& paths) {
    for (const auto& [path, language] : paths) {
        auto [it, end] = map.equal_range(path);
        for (; it != end; ++it)
            if (GroupOf(it->second) == language) it->second.onDisk = true;
    }
}

// Adds the files, each path's text ending in a zero byte, in one pass in the list's order: one
// insert per line walked the tree from its root in the order of the lines. Equal paths follow
// those already there in the order of the lines, as inserts one by one leave them.
void AddHardDiskFiles(HardDiskFileList& files,
                      const std::vector<std::pair<std::string_view, std::string_view>>& paths) {
    const auto fileOf = [](std::string_view language) {
        HardDiskFile file;
        std::memcpy(file.language, language.data(), std::min<size_t>(language.size(), 4));
        return file;
    };
    if (paths.size() * 16 < files.size()) {
        for (const auto& [path, language] : paths) files.emplace(std::string(path), fileOf(language));
        return;
    }
    auto next = files.begin();
    for (const uint32_t index : NoCaseOrder(paths)) {
        const auto& [path, language] = paths[index];
        while (next != files.end() && strcasecmp(path.data(), next->first.c_str()) >= 0) ++next;
        files.emplace_hint(next, std::string(path), fileOf(language));
    }
}

// patch.lst into the map; `hashed` as PendingEntries fills it.
InstallerStatus ReadPatchListInto(PatchMap& map, const OpenedPatchArchive& archive,
                                  std::vector<EntryHashes>* hashed) {
    static constexpr const char* kList = "patch.lst";
    // The list's bytes go into the map's arena, where the entries' texts share them.
    ListLines lines;
    InstallerStatus status = LoadList(kList, archive.handle, true, lines, map.get_allocator().resource());
    if (status.IsFailure()) return status;
    PendingEntries added(map, lines.text, lines.count(), ArchivePrefix(archive.handle), archive, hashed);
    // A refused line ends the reading with the lines before it in the map.
    const auto refused = [&](int number, std::string_view path) {
        added.MoveInto();
        return RefusedPathError(kList, number, path);
    };

    std::string patchData;
    std::string source;
    std::string target;
    for (const ListLine& line : lines) {
        const Fields fields(line.text);
        const std::string_view f0 = fields.at[0];
        if (f0.size() >= 2 && f0[1] == ':') {
            if (f0[0] != 'D') continue;
            const std::string_view group = fields.at[1];
            if (!NormaliseInstallRelativePath(WithGroupFolder(group, f0.substr(2)), target))
                return refused(line.number, f0);
            ParsedEntry marker;
            marker.deleteMarker = true;
            if (!added.Over(f0, target, marker.key)) {
                marker.key = added.Keep(target);
                marker.keyInSide = true;
            }
            added.SetGroup(marker, group);
            added.Add(marker);
            continue;
        }

        patchData.assign(fields.at[1]);
        std::replace(patchData.begin(), patchData.end(), '\\', '/');
        std::string_view group = fields.at[2];
        const std::string_view f3 = fields.at[3];
        if (!NormaliseInstallRelativePath(f0, source)) return refused(line.number, f0);
        ParsedEntry entry;
        // Without a fourth field the target is the source's own form: it is not made twice.
        if (!f3.empty()) {
            if (!NormaliseInstallRelativePath(f3, target)) return refused(line.number, f3);
        }

        entry.uninstallSkip = IsInstallerPathNoCase(source, "Cfg\\RunOnce.cfg");
        if (group.size() > 5) {
            if (group.compare(5, std::string_view::npos, "nobackup") == 0) {
                group = group.substr(0, 4);
                entry.noBackup = true;
            } else {
                std::string folded;
                if (!NormaliseInstallRelativePath(WithGroupFolder(group, source), folded))
                    return refused(line.number, group);
                entry.source = added.Keep(folded);
                entry.sourceInSide = true;
            }
        }
        // The fields are written over only now: a refused line's message quotes them as read.
        // A normal form is never longer than its field, nor the patch file's name than its own.
        added.Over(f0, source, entry.altSource);
        if (!entry.sourceInSide) entry.source = entry.altSource;
        entry.key = entry.altSource;
        if (!f3.empty()) added.Over(f3, target, entry.key);
        added.Over(fields.at[1], patchData, entry.patchData);
        added.SetGroup(entry, group);
        added.Add(entry);
    }
    // The lines are no longer read (their bytes hold the texts until the entries are made).
    std::vector<ListLine>().swap(lines.lines);
    added.MoveInto();
    return status;
}

// revert.lst's sources, normalised into `text` (which must outlive the table), with the first
// four characters of their groups. A refused line lists nothing.
InstallerStatus ReadRevertedSources(uint64_t archive, std::string& text, ListedPaths& reverted) {
    static constexpr const char* kList = "revert.lst";
    // The table keeps copies of the languages: the loaded list goes when the lines are read.
    ListLines lines;
    InstallerStatus status = LoadList(kList, archive, true, lines);
    if (status.IsFailure()) return status;
    std::vector<std::pair<size_t, std::string_view>> read;  // the end of the path in `text`, the language
    read.reserve(lines.count());
    std::string path;
    for (const ListLine& line : lines) {
        const Fields fields(line.text);
        const std::string_view f0 = fields.at[0];
        const std::string_view group = fields.at[1];
        if (!NormaliseInstallRelativePath(WithGroupFolder(group, f0), path))
            return RefusedPathError(kList, line.number, f0);
        text.append(path);
        read.emplace_back(text.size(), group.substr(0, 4));
    }
    std::vector<std::pair<std::string_view, std::string_view>> paths;
    paths.reserve(read.size());
    size_t start = 0;
    for (const auto& [end, language] : read) {
        paths.emplace_back(std::string_view(text).substr(start, end - start), language);
        start = end;
    }
    reverted.AddAll(paths);
    return status;
}

// hdfiles.lst's paths, normalised into `text` (which must outlive `read`), with their languages,
// up to a refused line.
InstallerStatus ReadHardDiskPaths(uint64_t archive, ListLines& lines, std::string& text,
                                  std::vector<std::pair<std::string_view, std::string_view>>& read) {
    static constexpr const char* kList = "hdfiles.lst";
    InstallerStatus status = LoadList(kList, archive, true, lines);
    if (status.IsFailure()) return status;
    // Each path with a zero byte after it, as the list of hard-disk files compares them.
    std::vector<std::pair<size_t, std::string_view>> ends;
    ends.reserve(lines.count());
    std::string path;
    for (const ListLine& line : lines) {
        const Fields fields(line.text);
        const std::string_view f0 = fields.at[0];
        if (!NormaliseInstallRelativePath(f0, path)) {
            status = RefusedPathError(kList, line.number, f0);
            break;
        }
        text.append(path).push_back('\0');
        ends.emplace_back(text.size() - 1, fields.at[1]);
    }
    read.reserve(ends.size());
    size_t start = 0;
    for (const auto& [end, language] : ends) {
        read.emplace_back(std::string_view(text).substr(start, end - start), language);
        start = end + 1;
    }
    return status;
}

// revert.lst when `revert`, then hdfiles.lst when `hardDiskFiles` is given, as if read one after
// the other: a failed revert.lst stops before hdfiles.lst, and a refused line of hdfiles.lst
// keeps its earlier lines. The marks of both are made in one walk of the map.
InstallerStatus ReadRevertAndHardDiskLists(PatchMap& map, bool revert, HardDiskFileList* hardDiskFiles,
                                           BaseVersionNames* baseNames, const OpenedPatchArchive& archive,
                                           const std::vector<EntryHashes>& hashed = {}) {
    InstallerStatus status;
    std::string revertText;
    ListedPaths reverted;
    if (revert) {
        status = ReadRevertedSources(archive.handle, revertText, reverted);
        if (status.IsFailure()) return status;
    }
    ListedPaths onDisk;
    InstallerStatus diskStatus;
    if (hardDiskFiles != nullptr) {
        // The paths stay in `text` for the walk; the loaded list (the languages) goes before it.
        std::string text;
        {
            ListLines lines;
            std::vector<std::pair<std::string_view, std::string_view>> read;
            diskStatus = ReadHardDiskPaths(archive.handle, lines, text, read);
            AddHardDiskFiles(*hardDiskFiles, read);
            if (IsFewFor(read.size(), map))
                MarkOnDiskOneByOne(map, read);
            else
                onDisk.AddAll(read);
        }
        MarkListed(map, reverted, onDisk, hashed);
        status.MergeIfWorse(diskStatus);
    } else {
        MarkListed(map, reverted, onDisk, hashed);
    }
    if (hardDiskFiles == nullptr || diskStatus.IsFailure()) return status;
    baseNames->insert("Uninstall.exe");
    baseNames->insert("UninstallLocalization.xml");
    for (const std::string& name : *baseNames) {
        auto [it, end] = map.equal_range(ToPosixPath(name));
        for (; it != end; ++it)
            if (it->second.onDisk) it->second.inBaseVersion = true;
    }
    return status;
}

}  // namespace

InstallerStatus PatcherSpecific::ReadListFiles(int32_t contentLevel, PatchMap& map,
                                               HardDiskFileList& hardDiskFiles, BaseVersionNames& baseNames,
                                               const OpenedPatchArchive& archive) {
    InstallerStatus status;
    // Only erases come between patch.lst and the walk that marks the map: hashes made as its
    // entries went in stay in the map's order while none was erased.
    std::vector<EntryHashes> hashed;
    status.MergeIfWorse(ReadPatchListInto(map, archive, &hashed));
    if (status.Severity() <= kSeverityWarning)
        status.MergeIfWorse(ReadOptionalLists(contentLevel, map, archive));
    if (status.Severity() <= kSeverityWarning)
        status.MergeIfWorse(
            ReadRevertAndHardDiskLists(map, true, &hardDiskFiles, &baseNames, archive, hashed));
    if (status.Severity() <= kSeverityWarning) status.MergeIfWorse(ReadReuseList(reuseList, archive));
    if (status.Severity() <= kSeverityWarning) status.MergeIfWorse(ReadMigrateList(migrateList, archive));
    return status;
}

InstallerStatus PatcherSpecific::ReadPatchList(PatchMap& map, const OpenedPatchArchive& archive) {
    return ReadPatchListInto(map, archive, nullptr);
}

InstallerStatus PatcherSpecific::ReadOptionalLists(int32_t contentLevel, PatchMap& map,
                                                   const OpenedPatchArchive& archive) {
    InstallerStatus status;
    const int32_t count = GetOptionalListCount();
    for (int32_t i = contentLevel + 1; i < count && status.Severity() <= kSeverityNote; ++i)
        status = ReadOptionalList(GetOptionalListName(i), map, archive);
    return status;
}

InstallerStatus PatcherSpecific::ReadOptionalList(const char* listName, PatchMap& map,
                                                  const OpenedPatchArchive& archive) {
    if (listName == nullptr || listName[0] == 0) return InstallerStatus::Ok();
    ListLines lines;
    InstallerStatus status = LoadList(listName, archive.handle, false, lines);
    if (status.IsFailure()) return status;
    for (const ListLine& line : lines) {
        std::string path;
        if (!NormaliseInstallRelativePath(line.text, path))
            return RefusedPathError(listName, line.number, line.text);
        map.erase(path);
    }
    return status;
}

InstallerStatus PatcherSpecific::ReadRevertList(PatchMap& map, const OpenedPatchArchive& archive) {
    return ReadRevertAndHardDiskLists(map, true, nullptr, nullptr, archive);
}

InstallerStatus PatcherSpecific::ReadHardDiskFileList(PatchMap& map, HardDiskFileList& hardDiskFiles,
                                                      BaseVersionNames& baseNames,
                                                      const OpenedPatchArchive& archive) {
    return ReadRevertAndHardDiskLists(map, false, &hardDiskFiles, &baseNames, archive);
}

InstallerStatus PatcherSpecific::ReadReuseList(std::map<int32_t, ReuseListEntry>& list,
                                               const OpenedPatchArchive& archive) {
    static constexpr const char* kList = "reuse.lst";
    ListLines lines;
    InstallerStatus status = LoadList(kList, archive.handle, false, lines);
    if (status.IsFailure()) return status;
    int32_t accepted = 0;
    for (const ListLine& line : lines) {
        const std::string f0 = Field(line.text, 0);
        std::string path;
        if (!NormaliseInstallRelativePath(f0, path)) return RefusedPathError(kList, line.number, f0);
        list.emplace(++accepted, ReuseListEntry{f0, Field(line.text, 1)});
    }
    return status;
}

InstallerStatus PatcherSpecific::ReadMigrateList(std::map<int32_t, MigrateListEntry>& list,
                                                 const OpenedPatchArchive& archive) {
    static constexpr const char* kList = "migrate.lst";
    ListLines lines;
    InstallerStatus status = LoadList(kList, archive.handle, false, lines);
    if (status.IsFailure()) return status;
    int32_t accepted = 0;
    for (const ListLine& line : lines) {
        const std::string f0 = Field(line.text, 0);
        MigrateListEntry entry;
        if (!NormaliseInstallRelativePath(f0, entry.archive)) return RefusedPathError(kList, line.number, f0);
        entry.language = Field(line.text, 1);
        entry.size = std::strtoll(Field(line.text, 2).c_str(), nullptr, 10);
        entry.copy = strcasecmp(Field(line.text, 3).c_str(), "pkvcopy") == 0;
        entry.minimumContentLevel = int32_t(std::strtoll(Field(line.text, 4).c_str(), nullptr, 10));
        list.emplace(++accepted, std::move(entry));
    }
    return status;
}

InstallerStatus PatcherSpecific::ReadDeleteList(BaseVersionNames& deleteSet) {
    static constexpr const char* kList = "delete.lst";
    ListLines lines;
    InstallerStatus status = LoadList(kList, 0, true, lines);
    if (status.IsFailure()) return status;
    for (const ListLine& line : lines) {
        const bool forced = line.text.compare(0, 2, "F:") == 0;
        std::string path;
        if (!NormaliseInstallRelativePath(std::string_view(line.text).substr(forced ? 2 : 0), path))
            return RefusedPathError(kList, line.number, line.text);
        deleteSet.insert((forced ? "F:" : "") + InstallerUtil::ToInstallerPath(path));
    }
    return status;
}

InstallerStatus PatcherSpecific::WriteHardDiskFileRemoval(LineWriter& writer, const PatchOptions&,
                                                          const std::string& installFolder) {
    InstallerStatus status;
    status.MergeIfWorse(writer.WriteLine(""));
    status.MergeIfWorse(writer.WriteLine(kBanner));
    status.MergeIfWorse(writer.WriteLine("  <!-- Remove hard disk files -->"));
    status.MergeIfWorse(writer.WriteLine(kBanner));

    BaseVersionNames deleteSet;
    const InstallerStatus read = ReadDeleteList(deleteSet);
    if (read.Severity() > kSeverityWarning) return read;
    status.MergeIfWorse(read);

    status.MergeIfWorse(writer.WriteLine("  <!-- handle delete list -->"));
    status.MergeIfWorse(writer.WriteLine("  <target location=\"user\">"));
    for (const std::string& line : deleteSet) {
        const bool forced = line.compare(0, 2, "F:") == 0;
        std::string path = line.substr(forced ? 2 : 0);
        const std::string onDisk = ToPosixPath(installFolder + path);
        std::error_code error;
        const std::filesystem::file_status kind = std::filesystem::symlink_status(onDisk, error);
        const std::string escaped = InstallerUtil::XMLEscape(path);
        if (std::filesystem::is_regular_file(kind) || std::filesystem::is_symlink(kind)) {
            status.MergeIfWorse(writer.WriteLine(InstallerUtil::FormatString(
                "   <delete type=\"file\" path=\"%s\" optional=\"1\" />", escaped.c_str())));
        } else if (std::filesystem::is_directory(kind)) {
            std::string folder = path;
            InstallerUtil::RemoveTrailingSeparators(folder);
            const size_t dot = folder.rfind('.');
            const size_t separator = folder.find_last_of("/\\");
            const bool isApp = dot != std::string::npos &&
                               (separator == std::string::npos || dot > separator) &&
                               strcasecmp(folder.c_str() + dot + 1, "app") == 0;
            const char* type = !forced && !isApp ? "folder" : "recursive_folder";
            status.MergeIfWorse(writer.WriteLine(InstallerUtil::FormatString(
                "   <delete type=\"%s\" path=\"%s\" optional=\"1\" />", type, escaped.c_str())));
        }
    }
    status.MergeIfWorse(writer.WriteLine("  </target>"));
    return status;
}
