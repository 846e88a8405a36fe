/*
 * Runs a real surfaceless context through the cells it offers. Each test creates its own context
 * and makes it current; the tests that call OpenGL then look a function up by name, cast what the
 * cell holds to a typed pointer and pass the renderer handle first. Making the context current has
 * to come before the lookups, since a cell is null until then.
 */
#include "Platform/CGL/CGLContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Clears the thread's current context in the destructor body, which runs before members are
// destroyed, so the object is no longer current when the unique_ptr deletes it.
struct Context {
    Context() : object(CGLCreateSurfacelessContext()) {}
    ~Context() { CGLSetCurrentContext(nullptr); }
    std::unique_ptr<CGLContextObject> object;
};

TEST(CGLContext, OffersWhatTheVersionAndExtensionsSayAndNothingElse) {
    Context c;
    ASSERT_TRUE(c.object) << "no EGL surfaceless context on this machine";
    EXPECT_EQ(nullptr, c.object->Cell("glViewport")) << "nothing is known before the first make-current";
    ASSERT_TRUE(CGLSetCurrentContext(c.object.get()));
    EXPECT_EQ(c.object.get(), CGLGetCurrentContext());

    struct Case {
        char const* name;
        bool offered;
    } const cases[] = {
        {"glViewport", true},
        {"glTexImage3D", true},
        {"glBindBuffer", true},
        {"glUniform4fv", true},
        {"glCreateShaderObjectARB", true},
        {"glProgramStringARB", true},
        {"glBindFramebufferEXT", true},
        {"glBlitFramebufferEXT", true},
        {"glDrawArraysInstancedARB", true},
        {"glMapBufferRange", true},
        // Stand-ins built on what Mesa has.
        {"glBufferParameteriAPPLE", true},
        {"glFlushMappedBufferRangeAPPLE", true},
        {"glUniformBufferEXT", true},
        {"glBindVertexArrayAPPLE", true},
        {"glDeleteVertexArraysAPPLE", true},
        {"glFlushRenderAPPLE", true},
        {"glSetFenceAPPLE", true},
        {"glTestObjectAPPLE", true},
        {"glNotAFunction", false},
    };
    // The name goes with each check, so a failure says which function is missing or wrongly
    // offered.
    for (Case const& k : cases) EXPECT_EQ(k.offered, c.object->Cell(k.name) != nullptr) << k.name;
}

TEST(CGLContext, CellsTakeTheRendererHandleFirst) {
    Context c;
    ASSERT_TRUE(c.object);
    ASSERT_TRUE(CGLSetCurrentContext(c.object.get()));
    using GetString = unsigned char const* (*)(void*, unsigned int);
    using GetIntegerv = void (*)(void*, unsigned int, int*);
    using Viewport = void (*)(void*, int, int, int, int);
    void* const handle = c.object->renderer;
    // Cell returns the address of a slot, so one dereference gives the function's own address,
    // which the cast then types.
    auto getString = reinterpret_cast<GetString>(*c.object->Cell("glGetString"));
    std::string const renderer = reinterpret_cast<char const*>(getString(handle, 0x1F01));
    EXPECT_NE(std::string::npos, renderer.find("llvmpipe")) << renderer;

    reinterpret_cast<Viewport> (*c.object->Cell("glViewport"))(handle, 1, 2, 30, 40);
    // None of the four expected values is 0, so a query that wrote nothing would fail the checks
    // below.
    int viewport[4] = {};
    reinterpret_cast<GetIntegerv> (*c.object->Cell("glGetIntegerv"))(handle, 0x0BA2, viewport);
    EXPECT_EQ(1, viewport[0]);
    EXPECT_EQ(2, viewport[1]);
    EXPECT_EQ(30, viewport[2]);
    EXPECT_EQ(40, viewport[3]);
}

TEST(CGLContext, BufferParameterStandInKeepsTheValue) {
    Context c;
    ASSERT_TRUE(c.object);
    ASSERT_TRUE(CGLSetCurrentContext(c.object.get()));
    EXPECT_EQ(-1, CGLStandInBufferParameter(c.object.get(), 0x8892, 0x8A12));
    using Parameteri = void (*)(void*, unsigned int, unsigned int, int);
    // A stored 0 differs from the -1 of an unset pair, so the check below tells a kept value from
    // a missing one.
    reinterpret_cast<Parameteri> (*c.object->Cell("glBufferParameteriAPPLE"))(c.object->renderer, 0x8892,
                                                                              0x8A12, 0);
    EXPECT_EQ(0, CGLStandInBufferParameter(c.object.get(), 0x8892, 0x8A12));
    using GetError = unsigned int (*)(void*);
    EXPECT_EQ(0u, reinterpret_cast<GetError>(*c.object->Cell("glGetError"))(c.object->renderer))
        << "the stand-in leaves no GL error behind";
}

TEST(CGLContext, ClientStoragePixelStoreIsDroppedOthersReachGL) {
    Context c;
    ASSERT_TRUE(c.object);
    ASSERT_TRUE(CGLSetCurrentContext(c.object.get()));
    void* const h = c.object->renderer;
    using PixelStorei = void (*)(void*, unsigned int, int);
    using GetIntegerv = void (*)(void*, unsigned int, int*);
    using GetError = unsigned int (*)(void*);
    auto const store = reinterpret_cast<PixelStorei>(*c.object->Cell("glPixelStorei"));
    store(h, 0x85B2, 1);  // GL_UNPACK_CLIENT_STORAGE_APPLE
    // OpenGL records an error for a parameter name it does not know, so 0 fits a value that was
    // dropped on the way.
    EXPECT_EQ(0u, reinterpret_cast<GetError>(*c.object->Cell("glGetError"))(h));
    // OpenGL starts with an alignment of 4, so reading back 1 shows that this call arrived.
    store(h, 0x0CF5, 1);  // GL_UNPACK_ALIGNMENT
    int alignment = 0;
    reinterpret_cast<GetIntegerv> (*c.object->Cell("glGetIntegerv"))(h, 0x0CF5, &alignment);
    EXPECT_EQ(1, alignment);
}

TEST(CGLContext, NullLeavesTheThreadWithoutAContext) {
    Context c;
    ASSERT_TRUE(c.object);
    ASSERT_TRUE(CGLSetCurrentContext(c.object.get()));
    // Clearing counts as success, and the fixture's destructor clears once more afterwards.
    EXPECT_TRUE(CGLSetCurrentContext(nullptr));
    EXPECT_EQ(nullptr, CGLGetCurrentContext());
}

}  // namespace
