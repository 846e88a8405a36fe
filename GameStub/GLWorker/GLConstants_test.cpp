/*
 * Looks up names from both tables in differing letter case, along with names that must fail and a
 * null name, and checks that the OpenGL table is well filled.
 */
#include "GameStub/GLWorker/GLConstants.h"

#include <gtest/gtest.h>

namespace {

TEST(GLConstants, Lookup) {
    struct Case {
        char const* name;
        bool found;
        uint32_t value;
    } const cases[] = {
        {"GL_TRIANGLES", true, 4},
        {"gl_triangles", true, 4},
        {"GLMap_Discard", true, 3},
        {"eglotexture", true, 6},
        {"???", true, 0xCCCCCCCCu},
        {"GLMap_NotMapped", true, 0xFFFFFFFFu},
        {"GL_ZERO", true, 0},
        {"GL_TEXTURE_2D", true, 0x0DE1},
        {"GL_ARRAY_BUFFER_ARB", true, 0x8892},
        {"", false, 0},
        {"GL_NOT_A_CONSTANT", false, 0},
    };
    for (Case const& k : cases) {
        // The starting value 12345 shows that a failed lookup leaves the output untouched;
        // starting at 0 would hide a wrongly written 0.
        uint32_t v = 12345;
        EXPECT_EQ(k.found, GLLookupConstantName(k.name, v)) << k.name;
        EXPECT_EQ(k.found ? k.value : 12345u, v) << k.name;
    }
    uint32_t v = 0;
    EXPECT_FALSE(GLLookupConstantName(nullptr, v));
}

TEST(GLConstants, HeadersGaveTheirNames) {
    // Whatever the installed headers hold: at least the core names, far more than the own ones.
    EXPECT_GT(GLOpenGLConstantCount(), 1000u);
}

}  // namespace
