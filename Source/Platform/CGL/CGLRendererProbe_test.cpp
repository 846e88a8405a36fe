/*
 * Checks the probe's pure rules with fixed inputs, so no context or GPU is needed. Most tests walk
 * a table of cases and attach the input to each check, so that a failure names its row. Many
 * values sit right at a limit, such as the last system code that refuses a feature and the first
 * that allows it, which makes a changed comparison show up.
 */
#include "Platform/CGL/CGLRendererProbe.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CGLRendererProbe, VersionCodes) {
    EXPECT_EQ(0xA68u, GLOSVersionCode(10, 6, 8));
    EXPECT_EQ(0xA4Bu, GLOSVersionCode(10, 4, 11));
    EXPECT_EQ(0xAF0u, GLOSVersionCode(10, 15, 0));
    // Bug fix 20 is held at 15; unclamped, the sum would be 0xA64 and read as 10.6.4.
    EXPECT_EQ(0xA5Fu, GLOSVersionCode(10, 5, 20));
    struct Case {
        char const* text;
        uint32_t code;
    } const drivers[] = {
        {"10.5.6", 0x010A0506},    {"1.6.36.0", 0x01062400},
        {"256.1.1.1", 0xFF010101}, {"1.256.2.300", 0x01FF02FF},
        {"0.1.2.-3", 0x00010200},  {nullptr, 0},
        {"", 0x01000000},
    };
    for (Case const& k : drivers)
        EXPECT_EQ(k.code, GLDriverVersionCode(k.text)) << (k.text ? k.text : "null");
    // The 1.20 and 1.40 rows are found in the list of known versions, 3.30 and 4.50 by reading
    // digits, and "none" has no digit to start from.
    Case const glsl[] = {
        {"1.20 NVIDIA via Cg compiler", 0x1020000},
        {"1.40", 0x1040000},
        {"4.50", 0x4050000},
        {"3.30 NVIDIA", 0x3030000},
        {"", 0},
        {nullptr, 0},
        {"none", 0},
    };
    for (Case const& k : glsl) EXPECT_EQ(k.code, GLGLSLVersionCode(k.text)) << (k.text ? k.text : "null");
}

TEST(CGLRendererProbe, VideoMemoryAndSamples) {
    EXPECT_EQ(0xFFFFFFFFu, GLVideoMemoryBytes(4ull << 30)) << "4 GiB does not wrap to 0";
    EXPECT_EQ(0xFFFFFFFFu, GLVideoMemoryBytes(12ull << 30));
    EXPECT_EQ(512u << 20, GLVideoMemoryBytes(512ull << 20));
    EXPECT_EQ(4u, GLLimitSamples(8, 512u << 20));
    // Exactly 256 MiB still belongs to the lower tier, as does exactly 128 MiB on the next line.
    EXPECT_EQ(2u, GLLimitSamples(8, 256u << 20));
    EXPECT_EQ(1u, GLLimitSamples(8, 128u << 20));
    // Chains both functions: had 4 GiB wrapped to 0, the limit would come out as 1 sample instead
    // of 4.
    EXPECT_EQ(4u, GLLimitSamples(8, GLVideoMemoryBytes(4ull << 30)));
}

TEST(CGLRendererProbe, IdentifiesTheGPU) {
    // The rows cover a model hit, a vendor without a known model, and an unknown vendor. "GeForce
    // 7300" yields only the vendor id because the renderer text itself lacks the word "nvidia".
    struct Case {
        char const* vendor;
        char const* renderer;
        uint32_t id;
        uint32_t rendererClass;
        char const* name;
    } const cases[] = {
        {"NVIDIA Corporation", "NVIDIA GeForce 9400M OpenGL Engine", 0x10DE0863, 0x22600,
         "NVIDIA GeForce 9400M"},
        {"NVIDIA Corporation", "NVIDIA GeForce 9400 OpenGL Engine", 0x10DE0867, 0x22600,
         "NVIDIA GeForce 9400"},
        {"NVIDIA Corporation", "NVIDIA Quadro FX 4800", 0x10DE05FE, 0x22600, "NVIDIA Quadro FX 4800"},
        {"NVIDIA Corporation", "GeForce 7300", 0x10DE0000, 0, nullptr},
        {"ATI Technologies Inc.", "ATI Radeon HD 4870 OpenGL Engine", 0x10029440, 0x21A00,
         "ATI Radeon HD4870"},
        {"ATI Technologies Inc.", "AMD Radeon HD 6970M", 0x10026720, 0x21B00, "ATI Radeon HD 6970"},
        {"ATI Technologies Inc.", "ATI Radeon Xpress", 0x10020000, 0, nullptr},
        // Whole words: the letters "ati" inside "Corporation" name no vendor.
        {"Intel Corporation", "Intel HD Graphics 3000 OpenGL Engine", 0x80860116, 0x24300,
         "Intel HD Graphics 3000"},
        {"Intel Inc.", "Intel HD Graphics", 0x80860046, 0x24300, "Intel HD Graphics"},
        {"Intel Inc.", "Intel Iris", 0x80860000, 0, nullptr},
        {"Apple Computer, Inc.", "Apple Software Renderer", 0xFFFFFFFF, 0x20400, "Apple Software Renderer"},
        {"Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", 0, 0, nullptr},
        {nullptr, nullptr, 0, 0, nullptr},
    };
    for (Case const& k : cases) {
        GLIdentifiedGPU const gpu = GLIdentifyGPU(k.vendor, k.renderer);
        // A std::string must not be built from a null pointer, so null inputs are replaced before
        // the message is put together.
        std::string const what =
            std::string(k.vendor ? k.vendor : "null") + " / " + (k.renderer ? k.renderer : "");
        EXPECT_EQ(k.id, gpu.id) << what;
        EXPECT_EQ(k.rendererClass, gpu.rendererClass) << what;
        // Compares the characters rather than the addresses, and treats two nulls as equal, which
        // the rows without a name rely on.
        EXPECT_STREQ(k.name, gpu.displayName) << what;
    }
}

TEST(CGLRendererProbe, ExtensionRules) {
    // The last entry is a near miss, one letter longer than GL_EXT_draw_buffers2, so in the table
    // below indexed masks can come only from the renderer class.
    char const* const all =
        "GL_ARB_shadow GL_EXT_framebuffer_blit GL_EXT_framebuffer_multisample GL_ARB_occlusion_query "
        "GL_NV_vertex_program3 GL_ARB_instanced_arrays GL_EXT_draw_buffers2x";
    EXPECT_TRUE(GLCheckExtension("GL_ARB_shadow", all));
    EXPECT_FALSE(GLCheckExtension("GL_EXT_draw_buffers2", all)) << "whole tokens only";
    EXPECT_FALSE(GLCheckExtension("GL_ARB", all));

    // The first two rows differ only in the system code and show blitting switch on between 0xA62
    // and 0xA63. The 0x22400 row loses vertex programs and instancing although the list has both,
    // and the last row loses vertex programs on 0xA80 alone.
    struct Case {
        uint32_t rendererClass, gpuId, osCode;
        bool blit, multisample, occlusion, vp3, instanced, indexedMasks;
    } const cases[] = {
        {0x21900, 0x10027249, 0xA62, false, false, false, true, true, true},
        {0x21900, 0x10027249, 0xA63, true, true, false, true, true, true},
        {0x21A00, 0x10029440, 0xA64, true, true, true, true, true, false},
        {0x22400, 0x10DE0393, 0xA68, true, true, true, false, false, false},
        {0x22600, 0x10DE0863, 0xA62, false, false, false, true, true, false},
        {0x24300, 0x80860116, 0xA80, true, true, true, false, true, false},
    };
    for (Case const& k : cases) {
        GLCapabilities const c = GLProbeExtensions(all, k.rendererClass, k.gpuId, k.osCode, 0x01062400);
        std::string const what = std::to_string(k.rendererClass) + " " + std::to_string(k.osCode);
        EXPECT_EQ(k.blit, c.framebufferBlit) << what;
        EXPECT_EQ(k.multisample, c.framebufferMultisample) << what;
        EXPECT_EQ(k.occlusion, c.occlusionQuery) << what;
        EXPECT_EQ(k.vp3, c.vertexProgram3) << what;
        EXPECT_EQ(k.instanced, c.instancedArrays) << what;
        EXPECT_EQ(k.indexedMasks, c.indexedColourMasks) << what;
        EXPECT_TRUE(c.shadowComparison) << what;
    }
    // System and driver both sit exactly on their upper limits, which are inclusive.
    EXPECT_FALSE(GLProbeExtensions(all, 0x21A00, 0x10029440, 0xA56, 0x1052A04).shadowComparison);
}

TEST(CGLRendererProbe, Adjustments) {
    // The values are, in order, samples, colour attachments, indirections and instructions; the 4
    // indirections are expected to rise to the 16 instructions.
    GLAdjustedLimits radeon{8, 4, 4, 16};
    GLAdjustLimits(radeon, 0x21A00, 0x10029440, 0xA68, false);
    EXPECT_EQ(16, radeon.nativeTexIndirections);
    GLAdjustedLimits r900{8, 4, 4, 16};
    GLAdjustLimits(r900, 0x21B00, 0x10026720, 0xA68, false);
    EXPECT_EQ(6u, r900.maxSamples);
    GLAdjustedLimits unlimited{8, 4, 4, 16};
    GLAdjustLimits(unlimited, 0x21B00, 0x10026720, 0xA68, true);
    EXPECT_EQ(8u, unlimited.maxSamples) << "the user default lifts the limit";
    // Two separate rules meet here: the old system cuts the attachments from 4 to 1, and the
    // renderer class cuts the samples from 8 to 1.
    GLAdjustedLimits oldNvidia{8, 4, 4, 16};
    GLAdjustLimits(oldNvidia, 0x22400, 0x10DE0393, 0xA4F, false);
    EXPECT_EQ(1, oldNvidia.colourAttachments);
    EXPECT_EQ(1u, oldNvidia.maxSamples);
}

}  // namespace
