/*
 * Binds vertex inputs on a device and compares the GL commands that the bench has recorded, as
 * full lines where the order matters and by name where only a count or presence does. Bindings are
 * rebuilt for each call, so sharing rests on equal bytes and not on the same object. Declarations
 * and buffers are compared by address and have to stay alive while a case uses them. The fixture's
 * destructor empties the cache and the pool, which outlive it.
 */
#include "GameStub/GL/GLVertexArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/testing/GLLayerBench.h"

namespace {

using Lines = std::vector<std::string>;

constexpr long long kArrayBuffer = 0x8892;
constexpr long long kElementBuffer = 0x8893;
constexpr long long kFloat = 0x1406;
constexpr uint32_t kStaticDraw = 0x88E4;
constexpr uint32_t kDynamicDraw = 0x88E8;

// Pointer slots print as hexadecimal addresses.
std::string Pointer(char const* name, std::initializer_list<long long> lead, long long offset) {
    std::string line = GLLine(name, lead);
    // The closing bracket comes off so that the address can be added as one more argument: a line
    // ending in "40)" with offset 16 becomes "40, 0x10)".
    line.pop_back();
    std::ostringstream out;
    out << line << ", 0x" << std::hex << offset << ")";
    return out.str();
}

struct VertexInput : testing::Test {
    ~VertexInput() override {
        device.BindVertexArray(nullptr);
        // Each case starts from a clean device: the cache is keyed by the binding's buffers, whose
        // addresses a later case's buffers may take, and pooled arrays keep their GL bindings.
        auto& cache = GLVertexArrayCache();
        // The map is read from its beginning each time because the erase invalidates the entry
        // just taken. With the entry already gone, the cached flag is cleared so that Recycle goes
        // straight to pooling and does not search the cache.
        while (!cache.empty()) {
            GLVertexArray* const array = cache.begin()->second;
            cache.erase(cache.begin());
            array->cached = false;
            array->Recycle();
        }
        while (GLObject* pooled = GLVertexArrayPool().Take()) delete static_cast<GLVertexArray*>(pooled);
        bench.Take();
    }
    GLBuffer* Buffer(uint32_t name, uint32_t usage) {
        // Bindings hold these pointers, so each buffer is allocated separately and keeps its
        // address when the vector grows.
        buffers.push_back(std::make_unique<GLBuffer>(name, 256, 0x8892, usage));
        return buffers.back().get();
    }
    GLVertexBinding Binding(GLVertexDeclaration const* declaration, GLBuffer* stream0, uint32_t stride,
                            GLBuffer* stream1 = nullptr) {
        GLVertexBinding b;
        b.declaration = declaration;
        // The last zero is the padding, which is part of the bytes compared.
        b.streams[0] = {stream0, stride, 0, 0, 0};
        b.streams[1] = {stream1, stride, 0, 0, 0};
        return b;
    }
    static GLVertexDeclaration Declaration(std::initializer_list<GLVertexElement> elements) {
        GLVertexDeclaration d;
        // There is room for sixteen elements, each written as stream, usage, type and offset; {0,
        // 0, 3, 0} is a position of type FLOAT3.
        for (GLVertexElement const& e : elements) d.elements[d.count++] = e;
        return d;
    }

    GLRecordingBench bench;
    GLDevice device;
    std::vector<std::unique_ptr<GLBuffer>> buffers;
};

TEST_F(VertexInput, IdenticalBindingsShareOneVertexArray) {
    GLVertexDeclaration const positions = Declaration({{0, 0, 3, 0}});
    GLVertexDeclaration const normals = Declaration({{0, 2, 3, 12}});
    GLBuffer* vertices = Buffer(9, kStaticDraw);
    BindVertexInput(device, Binding(&positions, vertices, 12));
    GLVertexArray* const first = device.currentVertexArray;
    ASSERT_NE(&device.vertexInput, first);
    EXPECT_EQ(
        (Lines{GLLine("glBindVertexArrayAPPLE", {first->name}), GLLine("glBindBuffer_", {kArrayBuffer, 9}),
               Pointer("glVertexPointer", {3, kFloat, 12}, 0), GLLine("glEnableClientState", {0x8074})}),
        bench.Lines());
    EXPECT_TRUE(device.positionArrayEnabled);

    BindVertexInput(device, Binding(&normals, vertices, 24));
    EXPECT_NE(first, device.currentVertexArray);
    bench.Take();
    // A new binding object with the same declaration, buffer and stride finds the first array.
    // GL's object still holds the pointers, so a single bind is recorded.
    BindVertexInput(device, Binding(&positions, vertices, 12));
    EXPECT_EQ(first, device.currentVertexArray);
    EXPECT_EQ((Lines{GLLine("glBindVertexArrayAPPLE", {first->name})}), bench.Lines()) << "no pointers again";
}

TEST_F(VertexInput, ADynamicStreamGoesThroughTheDevicesOwnArray) {
    GLVertexDeclaration const declaration = Declaration({{0, 0, 2, 0}, {1, 3, 6, 0}});
    GLBuffer* fixed = Buffer(4, kStaticDraw);
    GLBuffer* moving = Buffer(5, kDynamicDraw);
    // The second pass repeats an equal binding. It records both pointers again, because the
    // device's own array is refilled on each call and not looked up in the cache.
    for (int pass = 0; pass < 2; ++pass) {
        BindVertexInput(device, Binding(&declaration, fixed, 8, moving));
        EXPECT_EQ(&device.vertexInput, device.currentVertexArray);
        int pointers = 0;
        for (GLDecodedRecord const& r : bench.Take())
            if (r.name == "glVertexPointer" || r.name == "glColorPointer") ++pointers;
        EXPECT_EQ(2, pointers) << "pass " << pass;
    }
}

TEST_F(VertexInput, FixedFunctionElementsFollowTheirUsage) {
    device.vertexArrayObjects = false;
    // Usage 1 has no fixed-function array; secondary colour takes 3 components whatever it says.
    GLVertexDeclaration const declaration = Declaration({{0, 1, 4, 0}, {0, 4, 4, 16}, {0, 9, 2, 32}});
    BindVertexInput(device, Binding(&declaration, Buffer(3, kStaticDraw), 40));
    // Pointers are recorded in the order of the elements, and enables afterwards in the order of
    // the inputs. Unit 1 is therefore selected twice, once for its pointer and once for its
    // enable.
    EXPECT_EQ(
        (Lines{GLLine("glBindBuffer_", {kArrayBuffer, 3}),
               Pointer("glSecondaryColorPointer", {3, kFloat, 40}, 16),
               GLLine("glClientActiveTextureARB", {0x84C1}),
               Pointer("glTexCoordPointer", {2, kFloat, 40}, 32), GLLine("glEnableClientState", {0x845E}),
               GLLine("glClientActiveTextureARB", {0x84C1}), GLLine("glEnableClientState", {0x8078})}),
        bench.Lines());
    EXPECT_FALSE(device.vertexInput.inputs[1].enabled);
    EXPECT_FALSE(device.positionArrayEnabled);
}

TEST_F(VertexInput, WithAProgramElementsAreGenericAttributes) {
    device.bindings.glslProgram = 7;
    GLVertexDeclaration const declaration = Declaration({{0, 1, 6, 4}});
    GLVertexBinding binding = Binding(&declaration, Buffer(2, kStaticDraw), 8);
    // The shadow of a new array has divisor 0, so 1 is a change and gets a record of its own.
    binding.streams[0].divisor = 1;
    binding.indexBuffer = Buffer(6, kStaticDraw);
    BindVertexInput(device, binding);
    std::vector<GLDecodedRecord> const records = bench.Take();
    // The six are the vertex array, the index buffer, the stream's buffer, the pointer, the
    // divisor and the enable.
    ASSERT_EQ(6u, records.size());
    EXPECT_EQ(GLLine("glBindBuffer_", {kElementBuffer, 6}), records[1].line);
    EXPECT_EQ("glVertexAttribPointerARB", records[3].name);
    EXPECT_EQ(1u, records[3].At<uint32_t>(0));
    EXPECT_EQ(4, records[3].At<int32_t>(4));
    EXPECT_EQ(0x1401u, records[3].At<uint32_t>(8));
    EXPECT_EQ(1, records[3].At<uint8_t>(12)) << "normalised";
    EXPECT_EQ(GLLine("glVertexAttribDivisorARB", {1, 1}), records[4].line);
    EXPECT_EQ(GLLine("glEnableVertexAttribArrayARB", {1}), records[5].line);
}

TEST_F(VertexInput, ARecycledArrayNoLongerAnswersForItsOldBinding) {
    GLVertexDeclaration const a = Declaration({{0, 0, 3, 0}});
    GLVertexDeclaration const b = Declaration({{0, 2, 3, 0}});
    GLBuffer* vertices = Buffer(8, kStaticDraw);
    BindVertexInput(device, Binding(&a, vertices, 12));
    GLVertexArray* const array = device.currentVertexArray;
    // The device leaves the array before the cache's reference goes, so the pooled array is no
    // longer the current one.
    device.BindVertexArray(nullptr);
    Release(array);  // the cache's reference: the array goes to the pool
    BindVertexInput(device, Binding(&b, vertices, 12));
    ASSERT_EQ(array, device.currentVertexArray) << "the pooled array serves the new binding";
    bench.Take();
    BindVertexInput(device, Binding(&a, vertices, 12));
    EXPECT_NE(array, device.currentVertexArray);
    bool pointer = false;
    for (GLDecodedRecord const& r : bench.Take()) pointer |= r.name == "glVertexPointer";
    EXPECT_TRUE(pointer) << "the old binding is bound anew";
}

TEST_F(VertexInput, LeavingAndRejoiningADeviceResendsTheArrays) {
    device.vertexArrayObjects = false;
    GLVertexDeclaration const declaration = Declaration({{0, 0, 3, 0}});
    GLVertexBinding binding = Binding(&declaration, Buffer(3, kStaticDraw), 12);
    binding.indexBuffer = Buffer(4, kStaticDraw);
    BindVertexInput(device, binding);
    bench.Take();
    device.ResetVertexArrayState();
    // The pack and unpack slots are 0 and record nothing, so these three commands are the whole
    // reset.
    EXPECT_EQ((Lines{GLLine("glDisableClientState", {0x8074}), GLLine("glBindBuffer_", {kElementBuffer, 0}),
                     GLLine("glBindBuffer_", {kArrayBuffer, 0})}),
              bench.Lines());
    device.SyncVertexArrayState();
    Lines lines = bench.Lines();
    auto has = [&](std::string const& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has(Pointer("glVertexPointer", {3, kFloat, 12}, 0)));
    EXPECT_TRUE(has(GLLine("glEnableClientState", {0x8074})));
    // Input 0 was never used, yet the resync records it as off.
    EXPECT_TRUE(has(GLLine("glDisableVertexAttribArrayARB", {0})));
    EXPECT_TRUE(has(GLLine("glBindBuffer_", {kElementBuffer, 4})));
    // The unpack buffer comes last, even with name 0: unlike the reset, the resync records its
    // four buffer bindings whether or not they are 0.
    EXPECT_EQ(GLLine("glBindBuffer_", {0x88EC, 0}), lines.back());
}

}  // namespace
