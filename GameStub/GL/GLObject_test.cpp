/*
 * Pins down how the GL layer finds a command's index, hands out and deletes names, counts
 * references and parks free objects. The tests that record commands build a GLRecordingBench
 * first, then act, then read the records back with `Take`. The reference and pool tests need no
 * bench: a `Probe` on the stack logs its hook calls in order, so whole sequences can be compared,
 * and it doubles as a node for the pool.
 */
#include "GameStub/GL/GLObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameStub/GL/testing/GLLayerBench.h"

namespace {

// A command of a test's own under a name the registry already has: it takes the name over.
struct OwnFlush : GLBaseCommand {
    explicit OwnFlush(GLCommandRegistry& r) : GLBaseCommand(r, "glFlush", false, false) {}
    // The overrides do nothing because the test looks only at the index the registry gave this
    // command.
    uint32_t PrintQueued(uint8_t*) override { return 0; }
    uint32_t PrintRecorded(uint8_t*) override { return 0; }
    uint32_t QueuedSize(uint8_t const*) override { return 0; }
    uint32_t RecordedSize(uint8_t const*) override { return 0; }
    bool ParseText(char*&) override { return true; }
    void Execute() override {}
};

TEST(GLLayerRecord, EachWorkerGetsTheIndexItsOwnRegistryGivesTheName) {
    // The same literal from the same place, recorded for two workers in turn: what the layer
    // remembers of the first registry must not reach the second.
    auto record = [](GLRecordingBench& bench) {
        GLLayerRecord("glFlush", 0);
        // The index is read raw from the start of the chunk, so this record has to be the first
        // one in it. That is why the read comes before `Take` and why each call ends with one.
        uint32_t const index = GLLoad<uint32_t>(bench.worker.WriteChunk()->base);
        bench.Take();
        return index;
    };
    uint32_t listed = 0;
    {
        GLRecordingBench bench;
        listed = static_cast<uint32_t>(bench.registry.ByName("glFlush")->index);
        EXPECT_EQ(listed, record(bench));
        EXPECT_EQ(listed, record(bench)) << "asked again";
    }
    GLRecordingBench bench;
    OwnFlush own(bench.registry);
    EXPECT_EQ(static_cast<uint32_t>(own.index), record(bench));
    // If both registries gave the same index, a stale remembered one would pass unnoticed; this
    // proves the two cases differ.
    EXPECT_NE(listed, static_cast<uint32_t>(own.index));
}

TEST(GLNameRecycler, FreshNamesCountFromOneAndReleasedNamesComeBackFirst) {
    GLRecordingBench bench;
    GLNameRecycler names(512, "glDeleteFramebuffersEXT", false, nullptr);
    EXPECT_EQ(1u, names.AcquireName());
    EXPECT_EQ(2u, names.AcquireName());
    // Pushing 1 and then 2 leaves 2 on top. Once both are popped, the counter goes on at 3,
    // unmoved by the names that came back.
    names.ReleaseName(1);
    names.ReleaseName(2);
    EXPECT_EQ(2u, names.AcquireName()) << "last in, first out";
    EXPECT_EQ(1u, names.AcquireName());
    EXPECT_EQ(3u, names.AcquireName()) << "an empty stack falls back to the counter";
    names.ReleaseName(0);
    EXPECT_EQ(0u, names.Stacked()) << "name 0 is never queued";
    EXPECT_TRUE(bench.Take().empty());
}

// An overflow deletes the top half of the stack, at most 512 names a command, and pushes the new
// name on what is left.
TEST(GLNameRecycler, OverflowDeletesTheTopHalfInBatches) {
    struct Case {
        uint32_t capacity;
        char const* command;
        bool onePerName;
        size_t records;
        uint32_t namesPerRecord;
        uint32_t left;
    };
    // Half the capacity goes, and the new name joins the rest: 32768 gives 16384 deleted, in 16384
    // / 512 = 32 commands, and 16384 + 1 = 16385 left. With one name per command, 8192 gives 4096
    // commands.
    Case const cases[] = {
        {32768, "glDeleteTextures", false, 32, 512, 16385},
        {512, "glDeleteFramebuffersEXT", false, 1, 256, 257},
        {8192, "glDeleteObjectARB", true, 4096, 1, 4097},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.command);
        GLRecordingBench bench;
        GLNameRecycler names(c.capacity, c.command, c.onePerName, nullptr);
        for (uint32_t i = 1; i <= c.capacity; ++i) names.ReleaseName(i);
        EXPECT_TRUE(bench.Take().empty()) << "a full stack deletes nothing yet";
        names.ReleaseName(c.capacity + 1);
        std::vector<GLDecodedRecord> const records = bench.Take();
        ASSERT_EQ(c.records, records.size());
        EXPECT_EQ(c.left, names.Stacked());

        // The names deleted are the stack's top, highest first; the rest stay to be handed out.
        std::vector<uint32_t> deleted;
        for (GLDecodedRecord const& r : records) {
            ASSERT_EQ(c.command, r.name);
            if (c.onePerName) {
                ASSERT_EQ(8u, r.args.size());
                deleted.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r.At<void*>(0))));
                continue;
            }
            // The block holds the count at 0, the byte length of the names at 12 and the names
            // from 16 on: 512 names give 2048 and a block of 2064 bytes.
            ASSERT_EQ(c.namesPerRecord, r.At<uint32_t>(0));
            ASSERT_EQ(4 * c.namesPerRecord, r.At<uint32_t>(12));
            ASSERT_EQ(16 + 4 * c.namesPerRecord, r.args.size());
            // Names inside a record ascend while the records descend, so each record is read
            // backwards to get one falling sequence.
            for (uint32_t i = c.namesPerRecord; i-- > 0;) deleted.push_back(r.At<uint32_t>(16 + 4 * i));
        }
        ASSERT_EQ(c.capacity / 2, deleted.size());
        for (size_t i = 0; i < deleted.size(); ++i) ASSERT_EQ(c.capacity - i, deleted[i]) << i;
        // With capacity 512 the first name out is 513, pushed last, then 256, the highest one
        // kept.
        EXPECT_EQ(c.capacity + 1, names.AcquireName());
        EXPECT_EQ(c.capacity / 2, names.AcquireName());
    }
}

struct Probe : GLObject {
    // Only logs and does not pool itself, so the object can live on the stack and be inspected
    // after its count reaches zero.
    void Recycle() override { calls.push_back("Recycle"); }
    void OnAddRef() override { calls.push_back("OnAddRef " + std::to_string(references)); }
    void OnRelease() override { calls.push_back("OnRelease " + std::to_string(references)); }
    std::vector<std::string> calls;
};

TEST(GLObject, ReleaseRecyclesOnlyAtZeroAndAlwaysCallsTheHook) {
    Probe object;
    AddRef(&object);
    EXPECT_EQ((std::vector<std::string>{"OnAddRef 1"}), object.calls)
        << "the hook runs before the count moves";
    object.calls.clear();
    Release(&object);
    EXPECT_EQ((std::vector<std::string>{"OnRelease 1"}), object.calls) << "count 2: no recycle";
    object.calls.clear();
    Release(&object);
    // `Recycle` comes first, so `OnRelease` runs on an object that has already given back what it
    // held.
    EXPECT_EQ((std::vector<std::string>{"Recycle", "OnRelease 0"}), object.calls);
}

TEST(GLObjectPool, LastInFirstOutWithTheCountFollowing) {
    GLObjectPool pool;
    Probe a, b;
    EXPECT_EQ(nullptr, pool.Take());
    pool.Put(&a);
    pool.Put(&b);
    EXPECT_EQ(2u, pool.Count());
    EXPECT_EQ(&b, pool.Take());
    EXPECT_EQ(nullptr, b.poolLink) << "a taken object's link is cleared";
    EXPECT_EQ(1u, pool.Count());
    EXPECT_EQ(&a, pool.Take());
    EXPECT_EQ(0u, pool.Count());
    EXPECT_EQ(nullptr, pool.Take());
}

}  // namespace
