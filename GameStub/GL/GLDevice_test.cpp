/*
 * Checks the device's binding shadow by comparing the exact command lines the recording bench
 * collects with the expected ones, in order. Most tests share a fixture with one bench and one
 * device: they issue binds, read the recorded lines, and then look at the shadow and the reference
 * counts. Reading the lines also empties the bench, so each expectation covers only what was
 * recorded since the last read. The matrix test at the end needs no device and reads the decoded
 * records directly.
 */
#include "GameStub/GL/GLDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameStub/GL/GLTextureManager.h"
#include "GameStub/GL/testing/GLLayerBench.h"

namespace {

constexpr long long kTexture2D = 0x0DE1;
constexpr long long kTexture3D = 0x806F;
constexpr long long kCubeMap = 0x8513;
constexpr long long kRectangle = 0x84F5;
constexpr long long kTexture0 = 0x84C0;
constexpr long long kFramebuffer = 0x8D40;
constexpr long long kReadFramebuffer = 0x8CA8;
constexpr long long kDrawFramebuffer = 0x8CA9;
constexpr long long kRenderbuffer = 0x8D41;
constexpr long long kVertexProgram = 0x8620;
constexpr long long kFragmentProgram = 0x8804;
constexpr long long kArrayBuffer = 0x8892;

using Lines = std::vector<std::string>;

// Builds the expected line by hand because the handle prints in hexadecimal with a 0x prefix: 0x51
// gives glUseProgram(0x51).
std::string UseProgram(long long handle) {
    // The handle's slot is pointer-sized and prints as a pointer.
    std::ostringstream out;
    out << "glUseProgram(0x" << std::hex << handle << ")";
    return out.str();
}

// The bench is declared before the device, so it is built first and destroyed last, and still
// exists for whatever the device's destructor records.
struct Device : testing::Test {
    // A named 4 x 4 texture of the target; what making it recorded is dropped.
    GLTexture* Texture(uint32_t target) {
        GLTexture* texture = CreateTexture(target, 4, 4, 1, 1, 1, GLTF_ARGB8888, 0);
        // The texture gets its GL name here, which records commands of its own; the Take below
        // removes them so that tests start from an empty bench.
        GLTextureManager::Get().MakeResident(texture);
        bench.Take();
        return texture;
    }
    GLRecordingBench bench;
    GLDevice device;
};

TEST_F(Device, BindTextureRecordsOnlyChangesAndClearsTheOldTargetsName) {
    GLTexture* flat = Texture(kTexture2D);
    GLTexture* volume = Texture(kTexture3D);
    // The device starts on unit 0, and a 2D target has kind 0, hence textures[0][0] in the shadow.
    device.BindTexture(kTexture2D, flat);
    EXPECT_EQ(Lines{GLLine("glBindTexture", {kTexture2D, flat->name})}, bench.Lines());
    EXPECT_EQ(flat->name, device.bindings.textures[0][0]);
    EXPECT_EQ(2, flat->references) << "the unit holds a reference";

    device.BindTexture(kTexture2D, flat);
    EXPECT_TRUE(bench.Take().empty()) << "already bound on the active unit";

    // The unit holds a 2D texture, so its target is unbound before the 3D one is bound, and the
    // reference to flat goes back to the creator's single one.
    device.BindTexture(kTexture3D, volume);
    EXPECT_EQ((Lines{GLLine("glBindTexture", {kTexture2D, 0}),
                     GLLine("glBindTexture", {kTexture3D, volume->name})}),
              bench.Lines());
    EXPECT_EQ(0u, device.bindings.textures[0][0]);
    EXPECT_EQ(volume->name, device.bindings.textures[1][0]);
    EXPECT_EQ(1, flat->references);

    // The switch to unit 3 is recorded at once, ahead of the bind. Unit 0 must keep volume, as the
    // shadow is kept per unit.
    device.SetActiveTexture(3);
    device.BindTexture(kTexture2D, flat);
    EXPECT_EQ((Lines{GLLine("glActiveTexture", {kTexture0 + 3}),
                     GLLine("glBindTexture", {kTexture2D, flat->name})}),
              bench.Lines());
    EXPECT_EQ(flat->name, device.bindings.textures[0][3]);
    EXPECT_EQ(volume->name, device.bindings.textures[1][0]) << "other units keep theirs";
    // This drops only the test's own references. Units 3 and 0 still hold the textures until the
    // device is destroyed.
    Release(flat);
    Release(volume);
}

TEST_F(Device, FramebufferBindsFollowEachShadow) {
    GLFramebuffer* framebuffer = CreateFramebuffer();
    long long const name = framebuffer->name;
    // Binding the same object at the two points separately takes two commands, since each point
    // has its own shadow name. The second one already makes the object count as bound both ways.
    device.BindFramebuffer(framebuffer, kReadFramebuffer);
    device.BindFramebuffer(framebuffer, kDrawFramebuffer);
    EXPECT_EQ((Lines{GLLine("glBindFramebufferEXT", {kReadFramebuffer, name}),
                     GLLine("glBindFramebufferEXT", {kDrawFramebuffer, name})}),
              bench.Lines());
    device.BindFramebuffer(framebuffer, kFramebuffer);
    EXPECT_TRUE(bench.Take().empty()) << "both shadows hold it already";
    EXPECT_EQ(kFramebuffer, framebuffer->boundTarget) << "bound for reading and drawing";

    // One combined bind is enough to clear both points.
    device.BindFramebuffer(nullptr, kFramebuffer);
    EXPECT_EQ(Lines{GLLine("glBindFramebufferEXT", {kFramebuffer, 0})}, bench.Lines());
    EXPECT_EQ(nullptr, device.drawFramebuffer);
    // The count is still the creator's, because framebuffer bindings hold no reference.
    EXPECT_EQ(1, framebuffer->references);
    Release(framebuffer);
}

// The full unbind sequence, units outside and kinds inside: 16 units times 4 targets, with two
// lines each, makes 128 lines. The target order must match the device's kind order.
Lines TextureUnbinds() {
    Lines lines;
    for (long long unit = 0; unit < 16; ++unit)
        for (long long target : {kTexture2D, kTexture3D, kCubeMap, kRectangle}) {
            lines.push_back(GLLine("glActiveTexture", {kTexture0 + unit}));
            lines.push_back(GLLine("glBindTexture", {target, 0}));
        }
    return lines;
}

TEST_F(Device, ResetBindingsUnbindsWhatTheShadowHoldsOrEverythingWhenForced) {
    device.ResetBindings(false);
    EXPECT_TRUE(bench.Take().empty()) << "nothing bound";

    // The shadow is still empty here, so every line comes from the force flag and not from a
    // difference.
    device.ResetBindings(true);
    Lines expected = TextureUnbinds();
    for (std::string const& line :
         {GLLine("glBindFramebufferEXT", {kFramebuffer, 0}),
          GLLine("glBindRenderbufferEXT", {kRenderbuffer, 0}), GLLine("glBindVertexArrayAPPLE", {0}),
          GLLine("glBindProgramARB", {kVertexProgram, 0}), GLLine("glBindProgramARB", {kFragmentProgram, 0}),
          UseProgram(0)})
        expected.push_back(line);
    EXPECT_EQ(expected, bench.Lines());

    GLBindingState state;
    // Kind 2 is the cube map, so name 9 on unit 5 must come back as an unbind of the cube-map
    // target there. Only the read framebuffer is set, to show that either name alone sets off the
    // combined unbind.
    state.textures[2][5] = 9;
    state.readFramebuffer = 4;
    device.ApplyBindings(state, false);
    // Drops the binds that ApplyBindings recorded, leaving only those of the reset.
    bench.Take();
    device.ResetBindings(false);
    EXPECT_EQ((Lines{GLLine("glActiveTexture", {kTexture0 + 5}), GLLine("glBindTexture", {kCubeMap, 0}),
                     GLLine("glBindFramebufferEXT", {kFramebuffer, 0})}),
              bench.Lines());
    EXPECT_EQ(9u, device.bindings.textures[2][5]) << "the shadow still says what the device wants";
}

TEST_F(Device, ApplyBindingsForcedRecordsEveryBind) {
    // All names are 0 in a new device, so every expected bind below has name 0 and only force can
    // cause it.
    GLBindingState const state = device.bindings;
    device.ApplyBindings(state, true);
    Lines expected;
    for (long long unit = 0; unit < 16; ++unit)
        for (long long target : {kTexture2D, kTexture3D, kCubeMap, kRectangle}) {
            expected.push_back(GLLine("glActiveTexture", {kTexture0 + unit}));
            expected.push_back(GLLine("glBindTexture", {target, 0}));
        }
    // Unlike a reset, an apply selects the wanted active unit after the texture loop and binds the
    // read and draw framebuffers one by one.
    for (std::string const& line :
         {GLLine("glActiveTexture", {kTexture0}), GLLine("glBindFramebufferEXT", {kReadFramebuffer, 0}),
          GLLine("glBindFramebufferEXT", {kDrawFramebuffer, 0}),
          GLLine("glBindRenderbufferEXT", {kRenderbuffer, 0}), GLLine("glBindVertexArrayAPPLE", {0}),
          GLLine("glBindProgramARB", {kVertexProgram, 0}), GLLine("glBindProgramARB", {kFragmentProgram, 0}),
          UseProgram(0)})
        expected.push_back(line);
    EXPECT_EQ(expected, bench.Lines());

    // Unforced, only the differences, and the active unit every time.
    GLBindingState next = state;
    next.textures[0][1] = 7;
    // Unit 2 has no texture change, so its line can only come from the closing selection of the
    // active unit, after unit 1 was visited for name 7.
    next.activeUnit = 2;
    next.glslProgram = 0x33;
    // Without separate binding points the draw framebuffer goes out under the combined target.
    device.separateReadDraw = false;
    next.drawFramebuffer = 5;
    device.ApplyBindings(next, false);
    EXPECT_EQ((Lines{GLLine("glActiveTexture", {kTexture0 + 1}), GLLine("glBindTexture", {kTexture2D, 7}),
                     GLLine("glActiveTexture", {kTexture0 + 2}),
                     GLLine("glBindFramebufferEXT", {kFramebuffer, 5}), UseProgram(0x33)}),
              bench.Lines());
    // The structure is 72 words without padding, so a byte comparison covers every field.
    EXPECT_EQ(0, std::memcmp(&next, &device.bindings, sizeof next));
}

TEST_F(Device, ABufferBoundUnderAnotherVertexArrayFirstReturnsToTheDevicesOwn) {
    GLVertexArray* array = CreateVertexArray();
    // The constructor takes the name first, then the size and the target. A buffer on the stack
    // will do, as the device keeps only the name for this target.
    GLBuffer buffer(21, 64, kArrayBuffer, 0x88E4);
    device.BindVertexArray(array);
    EXPECT_EQ(Lines{GLLine("glBindVertexArrayAPPLE", {array->name})}, bench.Lines());
    // Target 0 takes the buffer's own target. The other array must be unbound before the buffer is
    // bound, because the cached name belongs to the device's own array.
    device.BindBuffer(&buffer, 0);
    EXPECT_EQ((Lines{GLLine("glBindVertexArrayAPPLE", {0}), GLLine("glBindBuffer_", {kArrayBuffer, 21})}),
              bench.Lines());
    EXPECT_EQ(&device.vertexInput, device.currentVertexArray);
    // What remains is the creator's reference; the device's went when it returned to its own
    // array.
    EXPECT_EQ(1, array->references) << "the device let go of the other array";
    device.BindBuffer(&buffer, kArrayBuffer);
    EXPECT_TRUE(bench.Take().empty()) << "the slot holds it already";
    Release(array);
}

TEST_F(Device, PixelBuffersAndParameterBuffersAreHeld) {
    // Both buffers live on the stack while the device belongs to the fixture and outlives them, so
    // each must be unbound before the test ends.
    GLBuffer pack(3, 64, 0x88EB, 0x88E4);
    GLBuffer parameters(4, 256, 0x8DA2, 0x88E4);
    device.BindBuffer(&pack, 0);
    EXPECT_EQ(2, pack.references);
    device.BindBuffer(&parameters, 0);
    // The pixel buffer needs one command; the parameter buffer adds a ranged bind over all of its
    // 256 bytes.
    EXPECT_EQ((Lines{GLLine("glBindBuffer_", {0x88EB, 3}), GLLine("glBindBuffer_", {0x8DA2, 4}),
                     GLLine("glBindBufferRangeNV", {0x8DA2, 0, 4, 0, 256})}),
              bench.Lines());
    EXPECT_EQ(4u, GLBoundBuffer(5).load()) << "the ranged bind is noted when it is recorded";
    device.BindBuffer(nullptr, 0x88EB);
    EXPECT_EQ(1, pack.references);
    EXPECT_EQ(Lines{GLLine("glBindBuffer_", {0x88EB, 0})}, bench.Lines());
    device.BindBuffer(nullptr, 0x8DA2);  // the buffers go before the device
    // This slot is reached through a free function and not through the device, so it is put back
    // to 0 here for the tests that follow.
    GLBoundBuffer(5).store(0);
}

TEST_F(Device, SamplerIndexesAboveFifteenAreIgnored) {
    GLTexture* texture = Texture(kTexture2D);
    // 15 is the last valid index, so these two calls stand on either side of the limit.
    device.SetSamplerTexture(15, texture);
    device.SetSamplerTexture(16, texture);
    EXPECT_EQ(texture, device.samplerTextures[15]);
    EXPECT_EQ(2, texture->references) << "only sampler 15 holds it";
    // Setting a sampler texture only changes what the device holds; no command comes from it.
    EXPECT_TRUE(bench.Take().empty());
    device.SetSamplerTexture(15, nullptr);
    EXPECT_EQ(1, texture->references);
    Release(texture);
}

TEST_F(Device, RenderbufferProgramAndUnpackStorageRecordOnlyChanges) {
    // A renderbuffer is made as a texture with the renderbuffer target, so the same helper serves.
    GLTexture* renderbuffer = Texture(kRenderbuffer);
    GLGLSLProgram* program = GLGLSLProgram::Create(0x51);
    // Each request is made twice, and the three expected lines show that the repeats recorded
    // nothing.
    device.BindRenderbuffer(renderbuffer);
    device.BindRenderbuffer(renderbuffer);
    device.UseProgram(program);
    device.UseProgram(program);
    device.SetUnpackClientStorage(true);
    device.SetUnpackClientStorage(true);
    EXPECT_EQ((Lines{GLLine("glBindRenderbufferEXT", {kRenderbuffer, renderbuffer->name}), UseProgram(0x51),
                     GLLine("glPixelStorei", {0x85B2, 1})}),
              bench.Lines());
    // Unbinding gives up the device's reference and leaves the creator's, which the Release below
    // then drops.
    device.BindRenderbuffer(nullptr);
    EXPECT_EQ(1, renderbuffer->references);
    Release(renderbuffer);
    Release(program);
}

TEST(GLMatrixUpload, IdentityRecordsLoadIdentityWhateverItsFloats) {
    GLRecordingBench bench;
    GLMatrixRecord identity;
    // The floats run from 5 to 20, plainly no identity matrix, so the first command can depend
    // only on the flag.
    for (int i = 0; i < 16; ++i) identity.m[i] = 5.0f + static_cast<float>(i);
    identity.identity = 1;
    identity.changed = 1;
    // Copied before the flag is cleared, so both records have the same floats and a set changed
    // flag, and differ only in identity.
    GLMatrixRecord other = identity;
    other.identity = 0;
    UploadMatrix(identity);
    UploadMatrix(other);
    std::vector<GLDecodedRecord> const records = bench.Take();
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ("glLoadIdentity", records[0].name);
    EXPECT_TRUE(records[0].args.empty());
    EXPECT_EQ("glLoadMatrixf", records[1].name);
    // Sixteen floats of four bytes each.
    ASSERT_EQ(64u, records[1].args.size());
    EXPECT_EQ(0, std::memcmp(records[1].args.data(), other.m, 64));
    EXPECT_EQ(0, identity.changed);
    EXPECT_EQ(0, other.changed);
}

}  // namespace
