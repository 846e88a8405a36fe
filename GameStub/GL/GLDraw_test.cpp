/*
 * Runs draws and clears on a device whose commands are only recorded, then checks the recorded
 * names and arguments. A test usually sets up state, calls Take to throw away the set-up records,
 * issues the command under test and reads what it added. Changes hides the matrix loads and unit
 * selections that may accompany a draw, while bench.Lines compares the records as they are. The
 * fixture owns the buffers and textures and detaches them from the device before they go.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/GLFramebuffer.h"
#include "GameStub/GL/GLTextureManager.h"
#include "GameStub/GL/testing/GLLayerBench.h"

namespace {

using Lines = std::vector<std::string>;

constexpr uint32_t kStaticDraw = 0x88E4;
constexpr uint32_t kTriangles = 4;

struct Draws : testing::Test {
    // Starts on the device's own arrays; tests that need vertex array objects switch them on. The
    // single element reads positions from stream 0 at offset 0.
    Draws() {
        device.vertexArrayObjects = false;
        declaration.count = 1;
        declaration.elements[0] = {0, 0, 3, 0};
    }
    // Everything is unbound before the textures are released, so the device is not left pointing
    // at them. Take runs before and after the releases to drain the records and drop their storage
    // references.
    ~Draws() override {
        device.BindVertexArray(nullptr);
        device.BindFramebuffer(nullptr, 0x8D40);
        for (int i = 0; i < 6; ++i) device.renderTargets[i] = nullptr;
        for (int i = 0; i < 16; ++i) device.SetSamplerTexture(static_cast<uint32_t>(i), nullptr);
        device.BindTexture(0x0DE1, nullptr);
        Take();
        for (GLTexture* t : textures) Release(t);
        Take();
    }
    // The records so far, with the storage references that uploads carry dropped as the
    // worker would.
    std::vector<GLDecodedRecord> Take() {
        std::vector<GLDecodedRecord> records = bench.Take();
        for (GLDecodedRecord const& r : records)
            if (r.name == "glUpdateBuffer") r.At<GLStorageBlock*>(12)->Release();
        return records;
    }
    // Only what is not a per-draw matrix load.
    std::vector<GLDecodedRecord> Changes() {
        std::vector<GLDecodedRecord> changes;
        for (GLDecodedRecord& r : Take())
            if (r.name != "glActiveTexture" && r.name != "glMatrixMode" && r.name != "glLoadIdentity" &&
                r.name != "glLoadMatrixf")
                changes.push_back(r);
        return changes;
    }
    // The buffers are held by unique_ptr, so the returned pointer stays valid when the vector
    // grows.
    GLBuffer* Buffer(uint32_t name, uint32_t target) {
        buffers.push_back(std::make_unique<GLBuffer>(name, 256, target, kStaticDraw));
        return buffers.back().get();
    }
    GLTexture* Texture(uint32_t target, uint32_t format = GLTF_ARGB8888, int side = 4) {
        GLTexture* t = CreateTexture(target, side, side, 1, 1, 1, format, 0);
        GLTextureManager::Get().MakeResident(t);
        textures.push_back(t);
        return t;
    }
    void BindQuad(GLBuffer* indices = nullptr) {
        GLVertexBinding binding;
        binding.declaration = &declaration;
        binding.indexBuffer = indices;
        binding.streams[0] = {vertices, 12, 0, 0, 0};
        BindVertexInput(device, binding);
    }

    // Declared before the device, so it is destroyed after it and can still take what the device
    // records while going away.
    GLRecordingBench bench;
    GLDevice device;
    GLVertexDeclaration declaration;
    std::vector<std::unique_ptr<GLBuffer>> buffers;
    // Its initialiser calls Buffer, which appends to buffers; that vector must be declared, and so
    // constructed, first.
    GLBuffer* vertices = Buffer(3, 0x8892);
    std::vector<GLTexture*> textures;
};

TEST_F(Draws, ASecondIdenticalDrawRecordsOnlyTheDraw) {
    BindQuad();
    // The first draw brings all state up to date, and its records are discarded; only the second
    // is measured.
    device.Draw(kTriangles, 0, 5, 0, 0, 0);
    Take();
    device.Draw(kTriangles, 0, 5, 0, 0, 0);
    std::vector<GLDecodedRecord> const changes = Changes();
    ASSERT_EQ(1u, changes.size());
    EXPECT_EQ(GLLine("glDrawArrays", {kTriangles, 0, 6}), changes[0].line);
    EXPECT_EQ(2u, device.drawCounter);
}

TEST_F(Draws, ARepeatedTexturedDrawWithFixedFunctionStateRecordsOnlyTheDraw) {
    // Nothing changes between the quads of a frame: no unit's matrix, texture, enable or array
    // may be sent again, with the device's own arrays or with vertex array objects.
    for (bool const objects : {false, true}) {
        device.vertexArrayObjects = objects;
        declaration.count = 2;
        declaration.elements[1] = {0, 8, 2, 12};  // FLOAT2 texture coordinates 0
        GLVertexBinding binding;
        binding.declaration = &declaration;
        // The stride of 20 is 12 bytes of position followed by 8 bytes of texture coordinates,
        // which start at offset 12.
        binding.streams[0] = {vertices, 20, 0, 0, 0};
        BindVertexInput(device, binding);
        device.SetSamplerTexture(0, Texture(0x0DE1));
        // A new texture first takes its own sampler settings, and the unit's record replaces
        // them on the draw after (the record is compared with what the texture applied).
        device.Draw(5, 0, 3, 0, 0, 0);
        device.Draw(5, 0, 3, 0, 0, 0);
        Take();
        for (int quad = 1; quad < 4; ++quad) {
            // Quad 1 covers vertices 4 to 7, so the command carries first 4 and count 4. Lines is
            // not filtered, so even a repeated matrix load would fail here.
            device.Draw(5, 4 * quad, 4 * quad + 3, 0, 0, 0);
            EXPECT_EQ((Lines{GLLine("glDrawArrays", {5, 4 * quad, 4})}), bench.Lines())
                << (objects ? "vertex array objects" : "the device's arrays") << ", quad " << quad;
        }
        device.SetSamplerTexture(0, nullptr);
        device.BindVertexArray(nullptr);
        Take();
    }
}

TEST_F(Draws, IndexedDrawsOffsetByTheIndexSize) {
    struct Case {
        uint32_t type;
        // The same offset of 10 indices is used each time; the expected byte offset is 10 times 2,
        // 4 or 1.
        uint64_t offset;
    } const cases[] = {{0x1403, 20}, {0x1405, 40}, {0x1401, 10}};
    for (Case const& c : cases) {
        GLBuffer* indices = Buffer(7, 0x8893);
        indices->indexType = c.type;
        BindQuad(indices);
        Take();
        device.Draw(kTriangles, 2, 9, 0, 10, 30);
        std::vector<GLDecodedRecord> const changes = Changes();
        // Stops the test here because calling back on an empty vector is undefined.
        ASSERT_FALSE(changes.empty());
        GLDecodedRecord const& draw = changes.back();
        ASSERT_EQ("glDrawRangeElements", draw.name);
        // Mode, first, last, count and type take 4 bytes each, which puts the 8-byte offset at 20
        // and the end at 28.
        ASSERT_EQ(28u, draw.args.size()) << "a pointer-sized offset";
        EXPECT_EQ(2u, draw.At<uint32_t>(4));
        EXPECT_EQ(9u, draw.At<uint32_t>(8));
        EXPECT_EQ(30, draw.At<int32_t>(12));
        EXPECT_EQ(c.type, draw.At<uint32_t>(16));
        EXPECT_EQ(c.offset, draw.At<uint64_t>(20)) << c.type;
    }
}

TEST_F(Draws, InstancingOnlyFromTwoInstancesWhereTheRendererHasIt) {
    struct Case {
        bool instancedArrays;
        int32_t instances;
        char const* command;
    } const cases[] = {
        {true, 1, "glDrawArrays"}, {true, 2, "glDrawArraysInstancedARB"}, {false, 2, "glDrawArrays"}};
    BindQuad();
    for (Case const& c : cases) {
        device.instancedArrays = c.instancedArrays;
        device.instanceCount = c.instances;
        device.Draw(kTriangles, 0, 2, 0, 0, 0);
        std::vector<GLDecodedRecord> const changes = Changes();
        ASSERT_FALSE(changes.empty());
        EXPECT_EQ(c.command, changes.back().name) << c.instances;
        // Only the instanced command's name ends in B. Its instance count sits at 12, after mode,
        // first and count.
        if (c.command[std::strlen(c.command) - 1] == 'B') {
            EXPECT_EQ(2, changes.back().At<int32_t>(12));
        }
    }
}

TEST_F(Draws, ABaseVertexMovesEveryStream) {
    declaration.count = 3;
    declaration.elements[1] = {1, 3, 4, 0};
    declaration.elements[2] = {2, 8, 2, 4};
    GLVertexBinding binding;
    binding.declaration = &declaration;
    binding.streams[0] = {vertices, 12, 0, 0, 0};
    binding.streams[1] = {Buffer(4, 0x8892), 16, 0, 0, 0};
    // This stream begins 100 bytes into its buffer, and its element lies 4 bytes into each 8-byte
    // vertex.
    binding.streams[2] = {Buffer(5, 0x8892), 8, 0, 100, 0};
    BindVertexInput(device, binding);
    Take();
    device.Draw(kTriangles, 0, 2, 5, 0, 3);
    std::vector<uint64_t> pointers;
    for (GLDecodedRecord const& r : Changes())
        if (r.name == "glVertexPointer" || r.name == "glColorPointer" || r.name == "glTexCoordPointer")
            pointers.push_back(r.At<uint64_t>(12));
    // Base vertex 5 moves each stream by 5 of its own strides, giving 60, 80 and 144; the last
    // adds the stream's 100 and the element's 4.
    EXPECT_EQ((std::vector<uint64_t>{5 * 12, 5 * 16, 100 + 5 * 8 + 4}), pointers);
}

TEST_F(Draws, AWrittenBufferIsFlushedOnTheArrayTheDrawUses) {
    device.vertexArrayObjects = true;
    BindQuad();
    GLVertexArray* const array = device.currentVertexArray;
    // If the quad had landed on the device's own array, the test would pass without proving
    // anything.
    ASSERT_NE(&device.vertexInput, array);
    std::memset(vertices->Map(0, 12, GLMap_NoOverwrite), 0, 12);
    // Leaves a written range of 12 bytes for the draw to flush.
    vertices->Unmap(12);
    Take();
    device.Draw(kTriangles, 0, 2, 0, 0, 0);
    Lines names;
    for (GLDecodedRecord const& r : Changes()) names.push_back(r.name);
    // No glBindBuffer_ appears, because the array already has this buffer bound.
    EXPECT_EQ((Lines{"glUpdateBuffer", "glDrawArrays"}), names);
    EXPECT_EQ(array, device.currentVertexArray) << "the draw stays on its vertex array";
}

TEST_F(Draws, AClearOfPartOfTheTargetIsScissoredAndRestored) {
    GLTexture* colour = Texture(0x0DE1, GLTF_ARGB8888, 18);
    device.renderTargets[0] = &colour->Surface(0, 0);
    SetRenderTargets(device, device.renderTargets, device.renderTargetLayers, 0x8D40);
    int32_t const old[4] = {1, 2, 3, 4};
    device.SetScissor(true, old);
    // Setting the rectangle and then switching the test off leaves {1, 2, 3, 4} stored with the
    // scissor disabled, the state Clear has to return to.
    device.SetScissor(false, old);
    int32_t const viewport[4] = {0, 0, 8, 8};
    device.SetViewport(viewport, 0, 1);
    Take();
    float const black[4] = {0, 0, 0, 1};
    // Asks for depth as well, but only colour has a target, so glClear must receive 0x4000 alone.
    device.Clear(0x4000 | 0x0100, black, 1.0, 0);
    EXPECT_EQ(
        (Lines{"glClearColor(0, 0, 0, 1)", GLLine("glEnable", {0x0C11}), GLLine("glScissor", {0, 0, 8, 8}),
               GLLine("glClear", {0x4000}), GLLine("glDisable", {0x0C11})}),
        bench.Lines())
        << "the depth bit has no depth target";

    int32_t const whole[4] = {0, 0, 18, 18};
    device.SetViewport(whole, 0, 1);
    Take();
    device.Clear(0x4000, black, 1.0, 0);
    // The viewport now covers all 18 by 18 pixels, so no scissor is needed, and the unchanged
    // clear colour is not sent again.
    EXPECT_EQ((Lines{GLLine("glClear", {0x4000})}), bench.Lines());
}

TEST_F(Draws, APixelShaderGetsTheFallbackOfItsSamplerType) {
    GLTexture* cube = Texture(0x8513);
    GLShader pixel;
    pixel.programTarget = 0x8804;
    pixel.name = 4;
    GLShaderSampler flat;
    flat.unit = 0;
    flat.type = 1;  // 2D
    GLShaderSampler beyond;
    // Unit 20 lies past the 16 samplers and must be skipped without indexing the device's tables.
    beyond.unit = 20;
    pixel.samplers = {flat, beyond};
    device.SetSamplerTexture(0, cube);
    device.SetShader(2, &pixel);
    device.BindProgramSamplers();
    EXPECT_EQ(GLFallbackTexture(1), device.samplerTextures[0]);
    EXPECT_EQ(0x0DE1u, device.samplerTextures[0]->target);
    EXPECT_EQ(device.samplerTextures[0], device.unitTextures[0]) << "and bound on its unit";
    // The shader is a local of this test and the device outlives it, so it is detached before it
    // goes out of scope.
    device.SetShader(2, nullptr);
}

}  // namespace
