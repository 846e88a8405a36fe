// A table from 64-bit keys that are already hashes (name hashes) to references, open addressing
// with linear probing: a lookup of a key, present or not, mostly touches one slot. A default
// (null) reference marks an empty slot, so null references cannot be stored.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Agent {

template <typename Ref>
class KeyedTable {
public:
    // The reference of the key, or null.
    const Ref* Find(uint64_t key) const {
        if (slots_.empty()) return nullptr;
        for (size_t at = Home(key);; at = (at + 1) & mask_) {
            const Slot& slot = slots_[at];
            if (!slot.value) return nullptr;
            if (slot.key == key) return &slot.value;
        }
    }
    bool Contains(uint64_t key) const { return Find(key) != nullptr; }

    // Stores the reference under the key (replacing one stored before); answers the stored one.
    const Ref& Insert(uint64_t key, Ref value) {
        if ((count_ + 1) * 4 > slots_.size() * 3) Grow();
        for (size_t at = Home(key);; at = (at + 1) & mask_) {
            Slot& slot = slots_[at];
            if (slot.value && slot.key != key) continue;
            if (!slot.value) ++count_;
            slot.key = key;
            slot.value = std::move(value);
            return slot.value;
        }
    }

    size_t Size() const { return count_; }
    void Clear() {
        slots_.clear();
        count_ = 0;
        mask_ = 0;
    }

    // Every reference, in no particular order.
    template <typename Fn>
    void ForEach(Fn&& fn) const {
        for (const Slot& slot : slots_)
            if (slot.value) fn(slot.key, slot.value);
    }
    // Every reference in ascending (unsigned) key order.
    std::vector<const Ref*> InKeyOrder() const {
        std::vector<const Slot*> present;
        present.reserve(count_);
        for (const Slot& slot : slots_)
            if (slot.value) present.push_back(&slot);
        std::sort(present.begin(), present.end(),
                  [](const Slot* a, const Slot* b) { return a->key < b->key; });
        std::vector<const Ref*> ordered;
        ordered.reserve(present.size());
        for (const Slot* slot : present) ordered.push_back(&slot->value);
        return ordered;
    }

private:
    struct Slot {
        uint64_t key = 0;
        Ref value{};
    };

    // Keys are hashes already; the multiply spreads keys that differ only in high bits.
    size_t Home(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & mask_; }

    void Grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.resize(std::max<size_t>(64, old.size() * 2));
        mask_ = slots_.size() - 1;
        count_ = 0;
        for (Slot& slot : old)
            if (slot.value) Insert(slot.key, std::move(slot.value));
    }

    std::vector<Slot> slots_;
    size_t count_ = 0;
    size_t mask_ = 0;
};

}  // namespace Agent
