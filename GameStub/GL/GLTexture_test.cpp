/*
 * Checks how textures are sized, set up, committed and deleted, by reading a texture's fields and
 * the GL commands recorded for it. Cases that look at commands empty the bench with Take, do one
 * thing and take the records again, so that what they examine comes from that step alone. Sampler
 * state exists twice in a texture, as requested and as applied, and a commit has to send the
 * difference.
 */
#include "GameStub/GL/GLTexture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/GLSurface.h"
#include "GameStub/GL/GLTextureManager.h"
#include "GameStub/GL/testing/GLLayerBench.h"

namespace {

constexpr uint32_t kTexture2D = 0x0DE1;
constexpr uint32_t kRenderbuffer = 0x8D41;
constexpr uint32_t kClampToEdge = 0x812F;
constexpr uint32_t kRepeat = 0x2901;
constexpr uint32_t kLinear = 0x2601;
constexpr uint32_t kNearest = 0x2600;
constexpr uint32_t kCompareRToTexture = 0x884E;

std::vector<std::string> Names(std::vector<GLDecodedRecord> const& records) {
    std::vector<std::string> names;
    for (GLDecodedRecord const& r : records) names.push_back(r.name);
    return names;
}

struct Textures : testing::Test {
    void SetUp() override {
        // Cases overwrite the renderer id, the capabilities and the texture range flag in this
        // shared description. It goes back to the plain one before and after each case, or one
        // case's renderer would decide the next one's results.
        GLRenderer() = GLPlainTestRenderer();
        GLDevice::Current() = &device;
    }
    void TearDown() override {
        GLDevice::Current() = nullptr;
        GLRenderer() = GLPlainTestRenderer();
    }
    GLTexture* Make(uint32_t target, int w, int h, int levels, uint32_t format, uint32_t usage = 0) {
        GLTexture* t = CreateTexture(target, w, h, 1, levels, 1, format, usage);
        GLTextureManager::Get().MakeResident(t);
        return t;
    }
    GLRecordingBench bench;
    GLDevice device;
};

// A chain halves the largest side down to 1, and the request only caps it. 4096 halves twelve
// times, which gives 13 levels although 20 are requested; 3 halves to 1, rounding down, for 2
// levels. Depth counts as a side too, so 4x4x32 has 6 levels, while 8x64 could have 7 but is asked
// for 3.
TEST(GLTextureLevels, TheLargestSideBoundsTheLevelCount) {
    struct Case {
        int w, h, d, requested, levels;
    };
    Case const cases[] = {
        {4096, 16, 1, 20, 13}, {3, 3, 1, 4, 2},  {2, 2, 1, 4, 2},
        {1, 1, 1, 4, 1},       {8, 64, 1, 3, 3}, {4, 4, 32, 9, 6},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.levels, GLLevelCount(c.w, c.h, c.d, c.requested)) << c.w << "x" << c.h << "x" << c.d;
}

TEST_F(Textures, RowSizesAndByteCountsFollowTheFormat) {
    struct Case {
        uint32_t format;
        int width, height;
        uint32_t row, bytes;
    };
    Case const cases[] = {
        {GLTF_DXT1, 5, 5, 16, 32},  // two 4x4 blocks across, two down, 8 bytes each
        {GLTF_DXT5, 8, 8, 32, 64},  // 2 x 2 blocks of 16 bytes
        {GLTF_ARGB8888, 5, 3, 20, 60}, {GLTF_RGB565, 4, 4, 8, 32}, {GLTF_NULL, 64, 64, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(GLFormat(c.format).name);
        GLTexture* t = CreateTexture(kTexture2D, c.width, c.height, 1, 1, 1, c.format, 0);
        EXPECT_EQ(c.row, t->rowSize);
        EXPECT_EQ(c.bytes, t->sizeBytes);
        Release(t);
    }
}

TEST_F(Textures, RenderTargetsAndOddSizesOnTheOldRendererClampAndFilterLinearly) {
    struct Case {
        char const* what;
        uint32_t renderer;
        int width;
        uint32_t usage;
        bool clamped;
    };
    // The height is always 32, so the width alone decides: 48 is not a power of two and 64 is. The
    // last two rows drop one condition each and show that neither the size nor the renderer is
    // enough by itself.
    Case const cases[] = {
        {"render target", 0, 64, GLTU_RenderTarget, true},
        {"odd size on 0x21900", 0x21900, 48, 0, true},
        {"odd size elsewhere", 0, 48, 0, false},
        {"power of two on 0x21900", 0x21900, 64, 0, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        GLRenderer().cglRendererId = c.renderer;
        GLTexture* t = Make(kTexture2D, c.width, 32, 1, GLTF_ARGB8888, c.usage);
        SetWrapS(t, kRepeat);  // asked for; a render target's set-up already clamps
        // No call has set T, so it still shows the choice made at set-up, while S may hold the
        // repeat asked for above.
        EXPECT_EQ(c.clamped ? kClampToEdge : kRepeat, t->requested.wrapT);
        EXPECT_EQ(c.clamped ? kLinear : kNearest, t->requested.minFilter);
        EXPECT_EQ(c.clamped ? kLinear : kNearest, t->requested.magFilter);
        if (c.renderer == 0x21900 && c.clamped) {
            EXPECT_EQ(kClampToEdge, t->requested.wrapS) << "repeat is ignored";
        }
        Release(t);
    }
}

TEST_F(Textures, DepthTexturesCompareUnlessTheUsageSaysNot) {
    struct Case {
        uint32_t usage;
        bool shadow;
        uint32_t compare;
    };
    Case const cases[] = {
        {0, true, kCompareRToTexture},
        {GLTU_NoCompare, true, 0},
        {0, false, 0},
    };
    for (Case const& c : cases) {
        GLRenderer().capabilities.shadowComparison = c.shadow;
        GLTexture* t = Make(kTexture2D, 16, 16, 1, GLTF_D24, c.usage);
        EXPECT_EQ(c.compare, t->requested.compareMode) << c.usage << " " << c.shadow;
        Release(t);
    }
}

TEST_F(Textures, ACommitWithNothingChangedRecordsNothing) {
    GLTexture* t = Make(kTexture2D, 8, 8, 4, GLTF_ARGB8888);
    bench.Take();
    CommitTexture(t);
    std::vector<std::string> const first = Names(bench.Take());
    // An 8x8 texture has levels of 8, 4, 2 and 1, so the four requested are the whole chain and
    // each needs its own command.
    EXPECT_EQ(4, std::count(first.begin(), first.end(), "glTexImage2D")) << "every level specified once";
    EXPECT_NE(first.end(), std::find(first.begin(), first.end(), "glTexParameteri"));
    CommitTexture(t);
    EXPECT_TRUE(bench.Take().empty());
    Release(t);
}

TEST_F(Textures, StorageHintsOnlyWhereTheRendererTakesThem) {
    for (bool range : {false, true}) {
        GLRenderer().textureRange = range;
        // Sizes differ, so the second does not take over the first one's specified levels.
        GLTexture* t = Make(kTexture2D, range ? 16 : 8, 8, 1, GLTF_ARGB8888, GLTU_RenderTarget);
        bench.Take();
        CommitTexture(t);
        int hints = 0;
        // The parameter name is the second argument of glTexParameteri and lies at byte 4, after
        // the target. Two matches mean that both hints were sent.
        for (GLDecodedRecord const& r : bench.Take())
            if (r.name == "glTexParameteri" && (r.At<uint32_t>(4) == 0x85B6 || r.At<uint32_t>(4) == 0x85BC))
                ++hints;
        EXPECT_EQ(range ? 2 : 0, hints) << range;
        Release(t);
    }
}

// The summary word cannot tell these changes from what OpenGL has: the commit must still send them.
TEST_F(Textures, ChangesTheSummaryMissesStillReachOpenGL) {
    GLTexture* t = Make(kTexture2D, 8, 8, 1, GLTF_ARGB8888);
    CommitTexture(t);
    bench.Take();

    float const grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    // The summary is noted before the change and compared after it, which proves that this colour
    // leaves the word as it was. A commit that compared summaries only would record nothing here.
    uint32_t const summary = t->requested.summary;
    SetBorderColour(t, grey);
    EXPECT_EQ(summary, t->requested.summary);
    CommitTexture(t);
    std::vector<GLDecodedRecord> records = bench.Take();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("glTexParameterfv", records[0].name);
    EXPECT_EQ(0x1004u, records[0].At<uint32_t>(4));
    EXPECT_EQ(0.5f, records[0].At<float>(8));

    // Three new biases fill the table of recent ones; a fourth takes the first one's index.
    SetLodBias(t, 0.11f);
    CommitTexture(t);
    bench.Take();
    SetLodBias(t, 0.12f);
    SetLodBias(t, 0.13f);
    SetLodBias(t, 0.14f);
    // The case depends on this equality: 0.11 was applied and 0.14 has now taken its index, so the
    // two words are the same although the biases differ. Only a look at the bias itself can tell
    // the commit to send 0.14.
    EXPECT_EQ(t->applied.summary, t->requested.summary);
    CommitTexture(t);
    records = bench.Take();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("glTexParameterf", records[0].name);
    EXPECT_EQ(0x8501u, records[0].At<uint32_t>(4));
    EXPECT_EQ(0.14f, records[0].At<float>(8));
    Release(t);
}

TEST_F(Textures, RetiringOrDetachingDeletesTheNameOfItsKind) {
    struct Case {
        uint32_t target;
        char const* command;
        bool detach;
    };
    Case const cases[] = {
        {kRenderbuffer, "glDeleteRenderbuffersEXT", false},
        {kTexture2D, "glDeleteTextures", false},
        {kRenderbuffer, "glDeleteRenderbuffersEXT", true},
        {kTexture2D, "glDeleteTextures", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.command);
        GLTexture* t = Make(c.target, 8, 8, 1, GLTF_ARGB8888,
                            c.target == kRenderbuffer ? uint32_t{GLTU_RenderTarget} : 0u);
        uint32_t const name = t->name;
        ASSERT_NE(0u, name);
        bench.Take();
        if (c.detach) {
            GLTextureManager::Get().RemoveTexture(t, false);
            t->DetachName(true);
        } else {
            GLTextureManager::Get().RemoveTexture(t, false);
            t->Retire();
        }
        int deletes = 0;
        for (GLDecodedRecord const& r : bench.Take()) {
            if (r.name != c.command) continue;
            ++deletes;
            // The count of names is at byte 0 and the name itself at byte 16, inside the record,
            // so it can still be read after the texture's own name has become 0.
            EXPECT_EQ(1u, r.At<uint32_t>(0));
            EXPECT_EQ(name, r.At<uint32_t>(16));
        }
        EXPECT_EQ(1, deletes);
        EXPECT_EQ(0u, t->name);
        // Only the detached texture still has a reference for the test to give up; on the other
        // path Retire takes the place of Release.
        if (c.detach) Release(t);
    }
}

TEST_F(Textures, ANullFormatTextureTakesNoMemoryAndNeverUploads) {
    GLTexture* t = Make(kTexture2D, 64, 64, 1, GLTF_NULL);
    EXPECT_EQ(0u, t->sizeBytes);
    EXPECT_EQ(nullptr, t->backingStore);
    bench.Take();
    SetNeedsUpload(t->Surface(0, 0), false);
    SetSpecified(t->Surface(0, 0), true);
    CommitTexture(t);
    for (GLDecodedRecord const& r : bench.Take())
        EXPECT_EQ(std::string::npos, r.name.find("Image")) << r.line;
    Release(t);
}

TEST_F(Textures, ColourCompanionsFollowTheDepthFormat) {
    struct Case {
        uint32_t depth, colour;
    };
    Case const cases[] = {{GLTF_D32, GLTF_ARGB8888},
                          {GLTF_D24, GLTF_ARGB8888},
                          {GLTF_D24S8, GLTF_ARGB8888},
                          {GLTF_D16, GLTF_RGB565}};
    for (Case const& c : cases) {
        GLTexture* t = CreateTexture(kTexture2D, 32, 16, 1, 3, 1, c.depth, GLTU_RenderTarget);
        // The depth texture has three levels but its companion has one, at the size of the
        // largest. The test releases only the depth texture, so the companion's life is left to
        // it.
        GLTexture* colour = t->ColourCompanion();
        EXPECT_EQ(c.colour, colour->format) << GLFormat(c.depth).name;
        EXPECT_EQ(1, colour->levels);
        EXPECT_EQ(32, colour->width);
        EXPECT_EQ(16, colour->height);
        EXPECT_TRUE(colour->renderTarget);
        EXPECT_EQ(colour, t->ColourCompanion()) << "made once";
        Release(t);
    }
}

TEST(GLTextureKey, PacksTheDescription) {
    GLTextureKey const key = GLMakeTextureKey(kTexture2D, 64, 32, 1, 7, 1, GLTF_DXT5, 0);
    EXPECT_EQ(0u | 64u << 4 | 32u << 18, key.word0);
    EXPECT_EQ(1u | 31u << 14 | 6u << 20, key.word1);
    // This key fills fields that were 0 above: the target's code in the low bits, one usage flag
    // at bit 3 and another at bit 24, and the argument 4 stored less one, as 3, from bit 25.
    // Levels are stored less one too, so 7 became 6 above and 1 sets nothing here.
    GLTextureKey const other = GLMakeTextureKey(kRenderbuffer, 16, 8, 1, 1, 4, GLTF_D24S8,
                                                GLTU_RenderTarget | GLTU_NoMinimisedStorage);
    EXPECT_EQ(6u | 1u << 3 | 16u << 4 | 8u << 18, other.word0);
    EXPECT_EQ(1u | 18u << 14 | 1u << 24 | 3u << 25, other.word1);
}

}  // namespace
