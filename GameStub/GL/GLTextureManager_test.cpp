/*
 * Drives a manager through CreateTexture, Release and direct calls, then checks which textures
 * stay listed, which names they hold and what the counters say. The fixture installs a new manager
 * for each case and feeds it the resident size from a field, so a case can imitate a nearly full
 * address space without allocating it. Cases that need eviction on admission lower videoBudget as
 * well, because the client limit is never less than that. The recorded OpenGL calls show whether a
 * texture object was deleted or passed on.
 */
#include "GameStub/GL/GLTextureManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/testing/GLLayerBench.h"

namespace {

constexpr uint32_t kTexture2D = 0x0DE1;
constexpr uint64_t kMiB = 1ull << 20;
constexpr uint64_t kGiB = 1ull << 30;

// A manager of the test's own, with the resident size the test says.
struct Manager : testing::Test {
    void SetUp() override {
        // Textures parked in it outlive the case: the manager is kept, never freed.
        static auto* const kept = new std::vector<GLTextureManager*>;
        manager = kept->emplace_back(new GLTextureManager);
        // Reads the field at each admission, so a case can change the size between two textures.
        // The fixture must be alive when this is called, though the manager outlives it.
        manager->residentSize = [this] { return resident; };
        manager->videoBudget = 64 * kMiB;
        // Has to come before the first Make, so that the textures are admitted to this manager and
        // not to the process's own.
        GLTextureManager::Use(manager);
        GLDevice::Current() = &device;
    }
    void TearDown() override {
        GLDevice::Current() = nullptr;
        GLTextureManager::Use(nullptr);
    }
    // An ARGB8888 texture of w x h, one level: 4 w h bytes.
    GLTexture* Make(int w, int h, uint32_t usage = 0) {
        return CreateTexture(kTexture2D, w, h, 1, 1, 1, GLTF_ARGB8888, usage);
    }
    // Looks only at the eviction list, not at the parking groups. It compares pointers without
    // following them, so it can be asked about a texture that has been retired.
    bool Listed(GLTexture* t) const {
        std::vector<GLTexture*> const all = manager->Textures();
        return std::find(all.begin(), all.end(), t) != all.end();
    }
    GLRecordingBench bench;
    GLDevice device;
    GLTextureManager* manager = nullptr;
    uint64_t resident = 0;
};

TEST_F(Manager, TheClientLimitLeavesRoomForTheProcessButNeverFallsBelowTheVideoBudget) {
    struct Case {
        char const* what;
        uint64_t resident;
        uint64_t admitted;
        uint64_t limit;
    };
    uint64_t const budget = 64 * kMiB;
    // 3896 MiB less one byte, the room before resident memory is taken off.
    uint64_t const space = 4 * kGiB - 200 * kMiB - 1;
    Case const cases[] = {
        {"small process", 100 * kMiB, 10 * kMiB, space - 100 * kMiB + 10 * kMiB},
        {"3.8 GiB resident", static_cast<uint64_t>(3.8 * kGiB), 0, budget},
        {"4.1 GiB resident", static_cast<uint64_t>(4.1 * kGiB), 0, budget},
        {"admitted bytes give room back", static_cast<uint64_t>(3.8 * kGiB), 200 * kMiB,
         space - static_cast<uint64_t>(3.8 * kGiB) + 200 * kMiB},
    };
    // With 3.8 GiB resident, about 3891.2 MiB, only 4.8 MiB are left and the 64 MiB budget wins;
    // 200 MiB admitted raise that to 204.8 MiB, which stands. At 4.1 GiB the sum is negative,
    // becomes 0 and then the budget.
    for (Case const& c : cases) {
        manager->admittedBytes = c.admitted;
        EXPECT_EQ(c.limit, manager->ClientLimit(c.resident)) << c.what;
    }
    // The counter was set by hand with no textures behind it, so it goes back to match the empty
    // list.
    manager->admittedBytes = 0;
}

TEST_F(Manager, AdmittingEvictsParkedTexturesFromTheEndUntilItFits) {
    std::vector<GLTexture*> parked;
    for (int i = 0; i < 3; ++i) {
        GLTexture* t = Make(512, 1024);  // 2 MiB each
        manager->MakeResident(t);
        parked.push_back(t);
    }
    for (GLTexture* t : parked) Release(t);  // parked at the list's end, in this order
    ASSERT_EQ(6 * kMiB, manager->admittedBytes);
    // Discards the records made so far, so that the count below sees only deletions caused by the
    // eviction.
    bench.Take();

    resident = static_cast<uint64_t>(3.8 * kGiB);
    // Must be below the 10.8 MiB computed next; the fixture's 64 MiB would replace that limit and
    // nothing would be evicted.
    manager->videoBudget = 1 * kMiB;
    // The limit: 4 GiB - 200 MiB - 1 - 3.8 GiB + 6 MiB, about 10.8 MiB; 8 MiB more must fit.
    uint64_t const limit = 4 * kGiB - 200 * kMiB - 1 - resident + 6 * kMiB;
    // 6 + 8 = 14 MiB is too much, and so is 12 after parked[2] goes; removing parked[1] leaves 2 +
    // 8 = 10 MiB, which fits.
    GLTexture* big = Make(1024, 2048);
    EXPECT_EQ(limit, manager->clientLimit);
    EXPECT_TRUE(Listed(parked[0]));
    EXPECT_FALSE(Listed(parked[1]));
    EXPECT_FALSE(Listed(parked[2]));
    EXPECT_EQ(10 * kMiB, manager->admittedBytes);
    EXPECT_LE(manager->admittedBytes, limit);
    int deleted = 0;
    for (GLDecodedRecord const& r : bench.Take())
        if (r.name == "glDeleteTextures") ++deleted;
    EXPECT_EQ(2, deleted) << "the evicted textures' OpenGL objects go";
    Release(big);
}

TEST_F(Manager, AnInUseTextureStopsTheEviction) {
    GLTexture* held = Make(512, 1024);
    resident = static_cast<uint64_t>(4.1 * kGiB);
    manager->videoBudget = 1 * kMiB;
    // The limit falls to the 1 MiB budget and 2 + 2 MiB exceed it, but the tail is in use, so the
    // loop stops at once and the texture is admitted anyway.
    GLTexture* next = Make(512, 1024);
    EXPECT_TRUE(Listed(held)) << "in use: never evicted";
    EXPECT_TRUE(Listed(next));
    Release(held);
    Release(next);
}

TEST_F(Manager, ATextureOfAReleasedDescriptionTakesItsOpenGLObject) {
    GLTexture* first = Make(64, 64);
    manager->MakeResident(first);
    uint32_t const name = first->name;
    ASSERT_NE(0u, name);
    Release(first);  // parked with its name
    bench.Take();
    GLTexture* second = Make(64, 64);
    ASSERT_NE(first, second);
    // The released texture is at the back of the group for this description and not in use, so its
    // object is taken over whatever its age.
    manager->MakeResident(second);
    EXPECT_EQ(name, second->name);
    EXPECT_EQ(0u, first->name);
    EXPECT_FALSE(Listed(first)) << "the candidate was retired";
    for (GLDecodedRecord const& r : bench.Take())
        EXPECT_NE("glDeleteTextures", r.name) << "the object lives on";

    GLTexture* other = Make(32, 64);
    manager->MakeResident(other);
    EXPECT_NE(name, other->name) << "another description makes its own";
    Release(second);
    Release(other);
}

TEST_F(Manager, ACandidateUsedThisFrameIsNotStolen) {
    GLTexture* first = Make(256, 256);  // 256 KiB
    // Room for exactly one of these textures, so a second name cannot come from free budget.
    manager->videoBudget = 256 * 1024;
    manager->minimumAge = 2;
    manager->frame = 10;
    manager->PinTexture(first);
    manager->UnpinTexture(first);  // in its group, in use, used in frame 10
    uint32_t const name = first->name;
    ASSERT_NE(0u, name);
    GLTexture* second = Make(256, 256);
    // The candidate was used in frame 10, and 10 + 2 < 10 is false, so it keeps its object. The
    // eviction loop then meets the new texture itself at the tail and stops, which leaves 512 KiB
    // resident against 256.
    manager->MakeResident(second);
    EXPECT_EQ(name, first->name);
    EXPECT_NE(0u, second->name);
    EXPECT_NE(name, second->name);

    manager->frame = 20;  // old enough now
    GLTexture* third = Make(256, 256);
    // Pinning and unpinning puts this texture at the back of the group with frame 20 as its last
    // use, making it the next candidate.
    manager->PinTexture(second);
    manager->UnpinTexture(second);
    manager->frame = 30;
    // Now 20 + 2 < 30 holds, so the age check no longer protects the candidate.
    manager->MakeResident(third);
    EXPECT_NE(0u, third->name);
    Release(first);
    Release(second);
    Release(third);
}

TEST_F(Manager, PinningMovesToSegmentThreeAndUnpinningANamedTextureToTheHead) {
    GLTexture* a = Make(16, 16);
    GLTexture* b = Make(16, 16);
    EXPECT_EQ(2, b->segment);
    manager->PinTexture(b);
    EXPECT_EQ(3, b->segment);
    EXPECT_NE(0u, b->name) << "pinning makes it resident";
    manager->PinTexture(b);
    EXPECT_EQ(2, b->pinCount);
    // The count drops from 2 to 1, and the texture moves only when it reaches 0.
    manager->UnpinTexture(b);
    EXPECT_EQ(3, b->segment) << "still pinned once";
    manager->UnpinTexture(b);
    EXPECT_EQ(1, b->segment);
    EXPECT_EQ(b, manager->Textures().front());
    Release(a);
    Release(b);
}

}  // namespace
