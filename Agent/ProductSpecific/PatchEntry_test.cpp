// The patch map keeps its entries and texts in an arena of its own: what leaves a map (an entry
// moved out, a map moved or copied from it) must not point into the arena of a map that is gone.
// The sanitizer build sees a text that does.
#include "Agent/ProductSpecific/PatchEntry.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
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

// Texts of one arena share their bytes: a write to one of them (whichever way it is written)
// leaves the others as they were, and every text keeps its ending zero.
TEST(PatchTextTest, ATextSharingItsBytesIsCopiedBeforeItIsWritten) {
    struct Case {
        const char* name;
        void (*write)(PatchText&);
        std::string expected;
    };
    const Case cases[] = {
        {"append", [](PatchText& t) { t.append("-more"); }, kLongSource + "-more"},
        {"push_back", [](PatchText& t) { t.push_back('!'); }, kLongSource + "!"},
        {"shorter", [](PatchText& t) { t.resize(4); }, kLongSource.substr(0, 4)},
        {"longer", [](PatchText& t) { t.resize(kLongSource.size() + 2, '#'); }, kLongSource + "##"},
        {"assign", [](PatchText& t) { t.assign("other"); }, "other"},
        {"assign a part of itself", [](PatchText& t) { t.assign(t.view().substr(5)); },
         kLongSource.substr(5)},
        {"append itself", [](PatchText& t) { t.append(t.view()); }, kLongSource + kLongSource},
        {"clear", [](PatchText& t) { t.clear(); }, ""},
        {"reserve then append", [](PatchText& t) { t.reserve(200), t += "x"; }, kLongSource + "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatchMap map;
        auto& [key, entry] = *map.emplace(kLongSource, PatchEntry());
        entry.altSource = key;
        entry.source = entry.altSource;
        ASSERT_EQ(entry.source.data(), key.data()) << "the texts do not share their bytes";
        c.write(entry.source);
        EXPECT_EQ(entry.source, c.expected);
        EXPECT_EQ(entry.source.c_str()[entry.source.size()], 0);
        EXPECT_EQ(std::string(entry.source.c_str()), c.expected);
        EXPECT_EQ(key, kLongSource);
        EXPECT_EQ(entry.altSource, kLongSource);
        EXPECT_EQ(key.c_str()[key.size()], 0);
        c.write(entry.altSource);
        EXPECT_EQ(entry.altSource, c.expected);
        EXPECT_EQ(key, kLongSource);
    }
}

// Random sequences of writes, copies and moves among texts of two arenas and of the heap, each
// text beside a std::string that takes the same steps: every text reads as its string after
// every step. The sanitizer build sees a text that reads freed bytes or writes shared ones.
TEST(PatchTextTest, TextsOfArenasAndTheHeapDoWhatStringsDo) {
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::pmr::monotonic_buffer_resource first;
    std::pmr::monotonic_buffer_resource second;
    std::vector<PatchText> texts;
    std::vector<std::string> model;
    texts.reserve(9);  // a text moved by a growing vector would go to the heap
    for (int i = 0; i < 9; ++i) {
        std::pmr::memory_resource* where =
            i % 3 == 0 ? &first : (i % 3 == 1 ? &second : std::pmr::get_default_resource());
        texts.emplace_back(PatchText::allocator_type(where));
        model.emplace_back();
    }
    const auto pick = [&] { return size_t(random() % texts.size()); };
    for (int step = 0; step < 20000; ++step) {
        const size_t a = pick();
        const size_t b = pick();
        const std::string piece(random() % 40, char('a' + random() % 26));
        switch (random() % 9) {
            case 0:
                texts[a].assign(piece), model[a].assign(piece);
                break;
            case 1:
                texts[a].append(piece), model[a].append(piece);
                break;
            case 2:
                texts[a].push_back('z'), model[a].push_back('z');
                break;
            case 3:
                texts[a] = texts[b], model[a] = model[b];
                break;
            case 4:
                if (a != b) {
                    const std::string before = model[b];
                    texts[a] = std::move(texts[b]);
                    model[a] = before;
                    // Moved from, a text is empty, or as it was where its bytes had to be copied.
                    ASSERT_TRUE(texts[b].empty() || texts[b] == before);
                    model[b] = std::string(texts[b]);
                }
                break;
            case 5: {
                const size_t size = random() % 60;
                texts[a].resize(size, 'r'), model[a].resize(size, 'r');
                break;
            }
            case 6:
                texts[a].clear(), model[a].clear();
                break;
            case 7: {
                const size_t from = model[a].empty() ? 0 : random() % model[a].size();
                texts[a].assign(texts[a].view().substr(from)), model[a] = model[a].substr(from);
                break;
            }
            default: {
                PatchText copy(texts[b], PatchText::allocator_type(&first));
                copy.append(piece);
                texts[a] = copy, model[a] = model[b] + piece;
                break;
            }
        }
        for (size_t i = 0; i < texts.size(); ++i) {
            ASSERT_EQ(texts[i], model[i]) << "text " << i << " after step " << step;
            ASSERT_EQ(texts[i].c_str()[texts[i].size()], 0) << "text " << i << " after step " << step;
        }
    }
}

}  // namespace
