#include "Packages/Pakvane/ArchiveNameList.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Packages/Pakvane/ArchiveRecord.h"
#include "Packages/Pakvane/ArchiveWrite.h"
#include "Packages/Pakvane/PakvaneCipher.h"

namespace Vexmoor::Pakvane {
namespace {

// The special files, in the order they enter the list.
const char* const kSpecialNames[] = {"(listfile)", "(attributes)", "(signature)", "(patch_metadata)"};
constexpr int32_t kSpecialBlock = -1;  // 0xFFFFFFFF: a special file, never listed as a stored file

struct WorkEntry {
    uint32_t slot;
    uint32_t hashA;
    uint32_t hashB;
    bool named;
};

bool HashLess(uint32_t b1, uint32_t a1, uint32_t b2, uint32_t a2) {
    return b1 != b2 ? b1 < b2 : a1 < a2;
}

class Matcher {
public:
    explicit Matcher(const std::vector<HashEntry>& slots) {
        for (uint32_t i = 0; i < slots.size(); ++i)
            if (slots[i].blockIndex < kHashSlotDeleted)
                work_.push_back({i, slots[i].hashA, slots[i].hashB, false});
        // Entries with the same hashes keep their table order, so that a name
        // always leads to the same one of them.
        std::stable_sort(work_.begin(), work_.end(), [](const WorkEntry& x, const WorkEntry& y) {
            return HashLess(x.hashB, x.hashA, y.hashB, y.hashA);
        });
        unnamed_ = work_.size();
    }

    // The first work entry with the name's hashes, every following one with
    // the same hashes marked named (the same name in several locales); null
    // when the name leads to no entry.
    const WorkEntry* Match(const char* name) {
        const uint32_t a = HashFileName(kHashCheckA, name);
        const uint32_t b = HashFileName(kHashCheckB, name);
        auto it = std::lower_bound(work_.begin(), work_.end(), 0,
                                   [&](const WorkEntry& e, int) { return HashLess(e.hashB, e.hashA, b, a); });
        if (it == work_.end() || it->hashA != a || it->hashB != b) return nullptr;
        for (auto m = it; m != work_.end() && m->hashA == a && m->hashB == b; ++m) {
            if (!m->named) --unnamed_;
            m->named = true;
        }
        return &*it;
    }

    size_t Unnamed() const { return unnamed_; }

private:
    std::vector<WorkEntry> work_;
    size_t unnamed_ = 0;
};

}  // namespace

void BuildArchiveNameList(ArchiveRecord* a) {
    NameList& list = a->nameList;
    list.entries.clear();
    Matcher matcher(a->hashEntries);
    for (const char* special : kSpecialNames)
        if (matcher.Match(special)) list.entries.push_back({special, kSpecialBlock});
    for (const char* name : a->namePool.Names()) {
        const WorkEntry* found = matcher.Match(name);
        if (!found) {
            std::fprintf(stderr, "Listfile references unknown file \"%s\"!\n", name);
            continue;
        }
        list.entries.push_back({name, int32_t(a->hashEntries[found->slot].blockIndex)});
    }
    std::stable_sort(list.entries.begin(), list.entries.end(),
                     [](const NameListEntry& x, const NameListEntry& y) {
                         const int c = CompareNamesNoCase(x.name, y.name);
                         return c != 0 ? c < 0 : uint32_t(x.blockIndex) < uint32_t(y.blockIndex);
                     });
    list.complete = matcher.Unnamed() == 0;
    if (!list.complete) std::fprintf(stderr, "Archive \"%s\" has an incomplete listfile!\n", a->name.c_str());
}

}  // namespace Vexmoor::Pakvane
