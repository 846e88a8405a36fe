/*
 * Checks the commands a device records, and the shadow it keeps, when whole states are applied or
 * single setters are called. Each test changes a state or calls a setter, drains the recording
 * bench and compares the decoded records with what is expected. The shadow carries over from one
 * step to the next within a test, so later expectations depend on earlier calls. Depth bias needs
 * a depth target, which the fixture attaches on request. The matrix operations are tested on their
 * own, without a device.
 */
#include "GameStub/GL/GLState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/testing/GLLayerBench.h"

namespace {

using Lines = std::vector<std::string>;

// Each test gets a fresh bench and device. A depth target exists only after DepthTarget is called,
// which is what lets the bias tests cover both situations.
struct State : testing::Test {
    // The body runs before the members are destroyed, so the device is still alive here. Its slot
    // is cleared first so that it does not keep a pointer into the texture being released.
    ~State() override {
        device.renderTargets[4] = nullptr;
        if (depth) Release(depth);
    }
    // A depth render target of `bits` bits, as the framebuffer binder measures it.
    void DepthTarget(uint8_t bits) {
        depth = CreateTexture(0x0DE1, 4, 4, 1, 1, 1, GLTF_D24, 0);
        // The bit count is set by hand, so a test can ask for 16 bits although the texture was
        // created with a D24 format.
        depth->depthBits = bits;
        device.renderTargets[4] = &depth->Surface(0, 0);
        // Drains what creating the texture recorded, so the test sees only its own commands.
        bench.Take();
    }
    // Takes the records off the bench, so a second call counts only what came after the first. A
    // command that was not recorded has no entry, so look names up with find or count.
    std::map<std::string, int> Counts() {
        std::map<std::string, int> counts;
        for (GLDecodedRecord const& r : bench.Take()) ++counts[r.name];
        return counts;
    }
    // The records but those an unforced apply always makes.
    std::vector<GLDecodedRecord> Changes() {
        // Matrix loads are filtered out together with the unit and mode selections, so a test
        // about matrices has to read the bench directly.
        std::vector<GLDecodedRecord> changes;
        for (GLDecodedRecord& r : bench.Take())
            if (r.name != "glActiveTexture" && r.name != "glMatrixMode" && r.name != "glLoadIdentity" &&
                r.name != "glLoadMatrixf")
                changes.push_back(r);
        return changes;
    }

    // Declared before the device, so it is constructed first and destroyed last, and is there for
    // the device's whole lifetime.
    GLRecordingBench bench;
    GLDevice device;
    GLTexture* depth = nullptr;
};

TEST_F(State, ForcedSelfApplySendsEachItemOnceAndThePerUnitBlockPerUnit) {
    // Without a depth target the bias would not be sent and the expected glPolygonOffset would be
    // missing.
    DepthTarget(24);
    device.ApplyState();
    std::map<std::string, int> const counts = Counts();
    struct Case {
        char const* name;
        int count;
    } const cases[] = {
        {"glTexGenfv", 8 * 8},              // eye and object planes of S, T, R, Q on each unit
        {"glTexEnvfv", 8 * 2},              // the default colour in the per-unit block and in the stage
        {"glLoadIdentity", 8 + 1 + 1 + 8},  // per unit, modelview, view, texture matrices
        {"glLoadMatrixf", 1},               // the flipped projection
        {"glActiveTexture", 8 + 1 + 7},
        {"glLightModeli", 2},
        {"glPixelStorei", 2},
        {"glClampColorARB", 1},
        {"glDepthFunc", 1},
        {"glDepthMask", 1},
        {"glStencilFuncSeparateATI", 1},
        {"glStencilOpSeparateATI", 1},
        {"glStencilMask", 1},
        {"glCullFace", 1},
        {"glFrontFace", 0},  // no culling
        {"glPolygonMode", 1},
        {"glPolygonOffset", 1},
        {"glViewport", 1},
        {"glDepthRange", 1},
        {"glScissor", 1},
        {"glClipPlane", 0},
        {"glColorMaskIndexedEXT", 4},
        {"glBlendFunc", 1},
        {"glBlendEquation", 1},
        {"glBlendColor", 1},
        {"glFogfv", 1},
        {"glFogi", 1},
        {"glFogf", 3},
        {"glAlphaFunc", 1},
        {"glLightfv", 8 * 4},
        {"glLightf", 8 * 3},
        {"glLightModelfv", 1},
        {"glColorMaterial", 1},
        {"glMaterialfv", 4 + 2 * 2},  // and the two colours its mode tracks, after mode and enable
        {"glMaterialf", 1},
        {"glPointSize", 1},
        {"glPointParameterfv", 1},
        {"glPointParameterf", 2},
        {"glClearColor", 1},
        {"glClearDepth", 1},
        {"glClearStencil", 1},
    };
    for (Case const& c : cases) {
        // A missing name counts as 0, which is how the rows expecting 0 assert that a command was
        // not recorded at all.
        auto found = counts.find(c.name);
        EXPECT_EQ(c.count, found == counts.end() ? 0 : found->second) << c.name;
    }
    // Every capability of steps 2 to 22 is set one way or the other: depth, stencil, cull,
    // polygon offset, scissor, blend, fog, alpha and lighting, 8 lights, colour material, 3 disables
    // per unit for its target, 4 generation enables per unit, normalize, 2 for point sprites, and
    // the two program enables.
    int const capabilities = (counts.count("glEnable") ? counts.at("glEnable") : 0) +
                             (counts.count("glDisable") ? counts.at("glDisable") : 0);
    // The terms follow the list above: 9 single switches, 8 lights, colour material, 24 target
    // disables, 32 generation enables, normalize, 2 for point sprites and 2 programs, 79 in all.
    // Enables and disables are added up because only the number of switches set matters here, not
    // their direction.
    EXPECT_EQ(9 + 8 + 1 + 8 * 3 + 8 * 4 + 1 + 2 + 2, capabilities);
}

TEST_F(State, AnEqualStateRecordsOnlyUnitSelectionsMatrixModesAndTheView) {
    // The argument is a separate copy with equal contents, and `false` asks for an unforced apply,
    // so only the records made regardless of differences remain.
    device.ApplyState(GLRenderState(device.state), false);
    EXPECT_EQ(
        (Lines{GLLine("glActiveTexture", {0x84C1}), GLLine("glActiveTexture", {0x84C2}),
               GLLine("glActiveTexture", {0x84C3}), GLLine("glActiveTexture", {0x84C4}),
               GLLine("glActiveTexture", {0x84C5}), GLLine("glActiveTexture", {0x84C6}),
               GLLine("glActiveTexture", {0x84C7}), GLLine("glMatrixMode", {0x1700}),
               GLLine("glMatrixMode", {0x1700}), GLLine("glLoadIdentity"), GLLine("glMatrixMode", {0x1700})}),
        [&] {
            // The view load sits between the two matrix-mode pairs; order as recorded.
            Lines lines = bench.Lines();
            // Moves the unit selections to the front while keeping the order inside both groups.
            // The test then does not depend on where the selections fall among the matrix records,
            // yet still checks the sequence of each group.
            std::stable_partition(lines.begin(), lines.end(),
                                  [](std::string const& l) { return l.rfind("glActiveTexture", 0) == 0; });
            return lines;
        }());
}

TEST_F(State, OneChangedItemRecordsOneCommand) {
    struct Case {
        char const* what;
        void (*change)(GLRenderState&);
        char const* name;
    } const cases[] = {
        {"fog end", [](GLRenderState& s) { s.fogEnd = 2.5f; }, "glFogf"},
        {"clear stencil", [](GLRenderState& s) { s.clearStencil = 3; }, "glClearStencil"},
        {"light 3 diffuse", [](GLRenderState& s) { s.lighting.lights[3].diffuse[1] = 0.5f; }, "glLightfv"},
        {"unit 5 RGB source 2", [](GLRenderState& s) { s.stages[5].rgbSources[2] = 0x8577; }, "glTexEnvi"},
    };
    for (Case const& c : cases) {
        // Starts from the device's current shadow, which already holds the earlier cases' changes,
        // so exactly one item differs each time.
        GLRenderState next = device.state;
        c.change(next);
        device.ApplyState(next, false);
        std::vector<GLDecodedRecord> const changes = Changes();
        ASSERT_EQ(1u, changes.size()) << c.what;
        EXPECT_EQ(c.name, changes[0].name) << c.what;
    }
    GLRenderState next = device.state;
    next.fogEnd = 7;
    device.ApplyState(next, false);
    std::vector<GLDecodedRecord> const fog = Changes();
    ASSERT_EQ(1u, fog.size());
    // The parameter name is at byte 0 and its value at byte 4. 0x0B64 is GL_FOG_END, which tells
    // this record from the other glFogf parameters.
    EXPECT_EQ(0x0B64u, fog[0].At<uint32_t>(0));
    EXPECT_EQ(7.0f, fog[0].At<float>(4));
}

TEST_F(State, BackFaceStencilOnlyWithTwoSidedStencil) {
    for (bool twoSided : {false, true}) {
        GLRenderState next = device.state;
        next.twoSidedStencil = twoSided;
        next.front = {0x0202, 0x1E01, 0x1E02, 0x1E03};
        next.back = {0x0203, 0x150A, 0x8507, 0x8508};
        // The apply is forced so that the stencil commands are recorded on both passes, whatever
        // the shadow already holds.
        device.ApplyState(next, true);
        int backs = 0;
        uint32_t frontFace = 0;
        for (GLDecodedRecord const& r : bench.Take()) {
            if (r.name != "glStencilOpSeparateATI") continue;
            // 0x0405 is GL_BACK. The other branch keeps the face of the remaining record: GL_FRONT
            // (0x0404) when the sides differ, GL_FRONT_AND_BACK (0x0408) when one record serves
            // both.
            if (r.At<uint32_t>(0) == 0x0405)
                ++backs;
            else
                frontFace = r.At<uint32_t>(0);
        }
        EXPECT_EQ(twoSided ? 1 : 0, backs) << twoSided;
        EXPECT_EQ(twoSided ? 0x0404u : 0x0408u, frontFace) << twoSided;
        GLStencilFace const& back = device.state.back;
        // With two-sided stencil off, one record sets both faces in GL, so the shadow's back face
        // must end up with the front values rather than the requested back ones.
        GLStencilFace const& want = twoSided ? next.back : next.front;
        EXPECT_EQ(want.function, back.function) << twoSided;
        EXPECT_EQ(want.pass, back.pass) << twoSided;
    }
}

TEST_F(State, DepthBiasScalesByTheDepthBufferAndWaitsForOne) {
    GLRenderState next = device.state;
    next.depthBias = 1.0f;
    next.slopeScale = 0.5f;
    device.ApplyState(next, false);
    for (GLDecodedRecord const& r : Changes()) EXPECT_NE("glPolygonOffset", r.name);
    EXPECT_EQ(0.0f, device.state.depthBias) << "without a depth target the shadow keeps its bias";

    DepthTarget(24);
    // The same state is applied again. It still counts as a change because the first apply left
    // the shadow's bias at 0.
    device.ApplyState(next, false);
    std::vector<GLDecodedRecord> const changes = Changes();
    ASSERT_EQ(2u, changes.size());
    EXPECT_EQ(GLLine("glEnable", {0x8037}), changes[0].line);
    EXPECT_EQ("glPolygonOffset", changes[1].name);
    EXPECT_EQ(0.5f, changes[1].At<float>(0));
    // A bias of 1 on 24 bits is 2^24 - 1 units. The slope at byte 0 is passed on unscaled.
    EXPECT_EQ(16777215.0f, changes[1].At<float>(4));
    EXPECT_EQ(1.0f, device.state.depthBias);
}

TEST_F(State, ProjectionIsLoadedWithItsSecondRowNegated) {
    device.ApplyState();
    std::vector<GLDecodedRecord> const records = bench.Take();
    bool loaded = false;
    // Stops one short of the end because each match also reads the record after it.
    for (size_t i = 0; i + 1 < records.size(); ++i) {
        if (records[i].line != GLLine("glMatrixMode", {0x1701})) continue;
        ASSERT_EQ("glLoadMatrixf", records[i + 1].name);
        // The state's projection is the default identity, yet it goes out as a full matrix because
        // element 5, the second row's diagonal, becomes -1.
        float const want[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (int k = 0; k < 16; ++k) EXPECT_EQ(want[k], records[i + 1].At<float>(4 * k)) << k;
        loaded = true;
    }
    // Without this check the test would pass even if no projection mode had been recorded.
    EXPECT_TRUE(loaded);
}

TEST_F(State, ForcedApplyKeepsEnabledClipPlanes) {
    GLRenderState next = device.state;
    next.clipPlaneMask = 1u << 2;
    next.clipPlanes[2][1] = 1;
    next.clipPlanes[2][3] = -2.5;
    // The first apply puts plane 2 into the shadow. The forced one after it then has no difference
    // to find and must send the plane anyway.
    device.ApplyState(next, false);
    bench.Take();
    // A context switch rebuilds the state in a context whose planes are all off.
    device.ApplyState();
    Lines planes;
    for (GLDecodedRecord const& r : bench.Take())
        if (r.name == "glClipPlane" || ((r.name == "glEnable" || r.name == "glDisable") &&
                                        r.At<uint32_t>(0) >= 0x3000 && r.At<uint32_t>(0) < 0x3006))
            planes.push_back(r.line);
    // 12290 is 0x3002, the plane for bit 2. The other five planes appear in no record, not even as
    // disables.
    EXPECT_EQ((Lines{GLLine("glEnable", {0x3002}), "glClipPlane(12290, {0, 1, 0, -2.5})"}), planes);
}

TEST(GLMatrixOps, EqualsAndMultiply) {
    GLMatrix identity;
    GLMatrix a;
    a.identity = 0;
    for (int i = 0; i < 16; ++i) a.m[i] = static_cast<float>(i + 1);
    GLMatrix nan = a;
    // One NaN is enough to make a matrix unequal to itself, so a state holding one is never taken
    // as already loaded.
    nan.m[3] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(GLMatrix::Equals(identity, identity));
    EXPECT_FALSE(GLMatrix::Equals(a, identity));
    EXPECT_TRUE(GLMatrix::Equals(a, a));
    EXPECT_FALSE(GLMatrix::Equals(nan, nan));

    GLMatrix product;
    GLMatrix::Multiply(product, identity, a);
    EXPECT_TRUE(GLMatrix::Equals(product, a));
    GLMatrix::Multiply(product, a, identity);
    // A product with one identity operand must have its flag clear; with the flag set, the floats
    // would not count.
    EXPECT_FALSE(product.identity);
    EXPECT_TRUE(GLMatrix::Equals(product, a));
    GLMatrix two;
    two.identity = 0;
    // Indices 0, 5, 10 and 15 are the diagonal, so this is a uniform scale by 2 and the product is
    // `a` with every element doubled.
    for (int i = 0; i < 16; ++i) two.m[i] = i % 5 == 0 ? 2.0f : 0.0f;
    GLMatrix::Multiply(product, a, two);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(2 * a.m[i], product.m[i]) << i;
    EXPECT_TRUE(product.changed);
}

// The setters.

TEST_F(State, CullModeRecordsOnlyWhatChanges) {
    struct Case {
        uint32_t from, to;
        Lines lines;
    } const cases[] = {
        {0x0900, 0x0901, {GLLine("glFrontFace", {0x0901})}},
        {0, 0x0900, {GLLine("glEnable", {0x0B44}), GLLine("glFrontFace", {0x0900})}},
        {0x0901, 0, {GLLine("glDisable", {0x0B44})}},
        {0x0901, 0x0901, {}},
    };
    for (Case const& c : cases) {
        // Writes the shadow directly, so each case starts from its `from` winding without
        // recording anything.
        device.state.cullWinding = c.from;
        device.SetCullMode(c.to);
        EXPECT_EQ(c.lines, bench.Lines()) << c.from << " to " << c.to;
        EXPECT_EQ(c.to, device.state.cullWinding);
    }
}

TEST_F(State, ColourMasksWithoutIndexedMasksReachOnlyBufferZero) {
    device.indexedColourMasks = false;
    device.SetColorWriteMask(true, false, true, false, 2);
    EXPECT_TRUE(bench.Take().empty());
    EXPECT_EQ(0, device.state.colourMasks[2][1]) << "the shadow takes it";
    device.SetColorWriteMask(false, true, true, true, 0);
    std::vector<GLDecodedRecord> records = bench.Take();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("glColorMask", records[0].name);
    // The four flags are packed as one byte each, with no padding.
    EXPECT_EQ((std::vector<uint8_t>{0, 1, 1, 1}), records[0].args);
    device.indexedColourMasks = true;
    device.SetColorWriteMask(true, true, false, true, 1);
    records = bench.Take();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("glColorMaskIndexedEXT", records[0].name);
    // The buffer index comes first as a four-byte little-endian word (1, 0, 0, 0), followed by the
    // four mask bytes.
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 0, 1, 1, 0, 1}), records[0].args);
}

TEST_F(State, SelectingATransformLoadsWhatGLDoesNotHold) {
    GLTransforms& t = device.state.transforms;
    t.view.identity = 0;
    // Uniform scales let the first element identify a load: 3 is the view, 2 the world and 6 their
    // product.
    for (int i = 0; i < 16; ++i) t.view.m[i] = i % 5 == 0 ? 3.0f : 0.0f;
    t.world.identity = 0;
    for (int i = 0; i < 16; ++i) t.world.m[i] = i % 5 == 0 ? 2.0f : 0.0f;
    // No transform counts as selected, so the first selection cannot return early.
    t.selector = 0;

    // Drains the bench on each call, so every expectation covers only the selection just before
    // it.
    auto loads = [&] {
        std::vector<float> firstElements;
        for (GLDecodedRecord const& r : bench.Take())
            if (r.name == "glLoadMatrixf") firstElements.push_back(r.At<float>(0));
        return firstElements;
    };
    device.SelectTransform(0x1700);
    EXPECT_EQ(std::vector<float>{6}, loads()) << "world × view";
    device.SelectTransform(0x1700);
    EXPECT_TRUE(loads().empty());
    device.SelectTransform(kGLSelectView);
    EXPECT_EQ(std::vector<float>{3}, loads());
    device.SelectTransform(0x1700);
    EXPECT_EQ(std::vector<float>{6}, loads()) << "loading the view left GL without the product";
    device.SelectTransform(kGLSelectWorld);
    EXPECT_EQ(std::vector<float>{2}, loads());
}

TEST_F(State, DepthBiasSetter) {
    // There is no depth target yet, so neither call finds a match in the shadow and both record
    // the disable.
    device.SetDepthBias(1, 0);
    device.SetDepthBias(1, 0);
    EXPECT_EQ((Lines{GLLine("glDisable", {0x8037}), GLLine("glDisable", {0x8037})}), bench.Lines())
        << "without a depth target, every request";
    DepthTarget(16);
    device.SetDepthBias(2, 0);
    std::vector<GLDecodedRecord> records = bench.Take();
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(GLLine("glEnable", {0x8037}), records[0].line);
    // A 16-bit buffer scales by 2^16 - 1, so a bias of 2 gives 131070 units.
    EXPECT_EQ(2.0f * 65535.0f, records[1].At<float>(4));
    // Bias, slope and bit count all match now, so the setter returns before recording.
    device.SetDepthBias(2, 0);
    EXPECT_TRUE(bench.Take().empty());
}

}  // namespace
