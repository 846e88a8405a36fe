// The patch map keeps its entries and texts in an arena of its own: what leaves a map (an entry
// moved out, a map moved or copied from it) must not point into the arena of a map that is gone.
// The sanitizer build sees a text that does.
#include "Agent/ProductSpecific/PatchEntry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Texts longer than a string's inline buffer, so that they live in the arena.
const std::string kLongSource = "Data/Region001/a-source-longer-than-any-inline-buffer.blp";
const std::string kLongPatch = "Patches/a-patch-file-longer-than-any-inline-buffer.bin";

std::unique_ptr<PatchMap> FilledMap() {
    auto map = std::make_unique<PatchMap>();
    for (int i = 0; i < 3; ++i) {
        PatchEntry entry;
        entry.source = kLongSource + std::to_string(i);
        entry.patchFile = kLongPatch;
        entry.SetGroup("enUS");
        map->emplace("Data/Region001/Same-Key-For-Every-Entry.blp", std::move(entry));
    }
    map->emplace("Data/Region001/another-key-of-its-own.m2", PatchEntry::DeleteMarker("base"));
    return map;
}

// The three equal keys in the order they went in, and the fourth entry.
void ExpectFilled(const PatchMapBase& map) {
    ASSERT_EQ(map.size(), 4u);
    std::vector<std::string> sources;
    for (const auto& [key, entry] : map)
        if (!entry.deleteMarker) sources.push_back(entry.source);
    EXPECT_EQ(sources, (std::vector<std::string>{kLongSource + "0", kLongSource + "1", kLongSource + "2"}));
}

TEST(PatchMapArenaTest, WhatLeavesAMapOutlivesIt) {
    struct Case {
        const char* name;
        void (*check)();
    };
    const Case cases[] = {
        {"an entry moved out",
         [] {
             PatchEntry kept;
             {
                 auto map = FilledMap();
                 kept = std::move(map->begin()->second);
             }
             EXPECT_EQ(kept.source, kLongSource + "0");
             EXPECT_EQ(kept.patchFile, kLongPatch);
         }},
        {"an entry move-constructed out",
         [] {
             auto map = FilledMap();
             PatchEntry kept(std::move(map->begin()->second));
             map.reset();
             EXPECT_EQ(kept.source, kLongSource + "0");
         }},
        {"a map moved from another",
         [] {
             PatchMap kept;
             {
                 auto map = FilledMap();
                 kept = std::move(*map);
             }
             ExpectFilled(kept);
         }},
        {"a map move-constructed from another",
         [] {
             auto map = FilledMap();
             PatchMap kept(std::move(*map));
             map.reset();
             ExpectFilled(kept);
         }},
        {"a copy of a map",
         [] {
             auto map = FilledMap();
             const PatchMap kept(*map);
             map.reset();
             ExpectFilled(kept);
         }},
        {"maps swapped",
         [] {
             PatchMap kept;
             {
                 auto map = FilledMap();
                 kept.swap(*map);
                 EXPECT_TRUE(map->empty());
             }
             ExpectFilled(kept);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

TEST(PatchMapArenaTest, AMapMovedFromStaysUsableAfterTheOtherIsGone) {
    PatchMap from = *FilledMap();
    {
        const PatchMap to(std::move(from));
        ExpectFilled(to);
    }
    from.clear();
    PatchEntry entry;
    entry.source = kLongSource;
    from.emplace("Data/Region001/added-after-the-move.blp", entry);
    ASSERT_EQ(from.size(), 1u);
    EXPECT_EQ(from.begin()->second.source, kLongSource);
}

}  // namespace
