#include "GameStub/GLCommands/GLStateCommands.h"

#include <gtest/gtest.h>

#include <string>

#include "GameStub/GLCommands/GLTestBench.h"

namespace {

char const* const kStateNames[] = {
#define VEXMOOR_NAME(name, ...) #name,
    VEXMOOR_GL_STATE_COMMANDS(VEXMOOR_NAME)
#undef VEXMOOR_NAME
};

TEST(GLStateCommands, EveryMemberPrintsOneLineThatParsesBack) {
    GLCommandRegistry& r = GLCommandRegistry::Global();
    ASSERT_EQ(43u, sizeof kStateNames / sizeof kStateNames[0]);
    for (char const* name : kStateNames) {
        GLBaseCommand* command = r.ByName(name);
        ASSERT_NE(nullptr, command) << name;
        EXPECT_EQ(nullptr, dynamic_cast<GLPlaceholderCommand*>(command)) << name;
        EXPECT_FALSE(command->synchronous) << name;
        uint8_t block[128] = {};
        uint32_t size = 0;
        std::string line = GLPrintQueued(*command, block, &size);
        EXPECT_EQ(size, command->QueuedSize(block)) << name;
        EXPECT_EQ(size, command->RecordedSize(block)) << name;
        bool const blank = std::strcmp(name, "glClear") == 0;
        ASSERT_GE(line.size(), 2u);
        EXPECT_EQ(blank, line.substr(line.size() - 2) == "\n\n") << name;
        // The flags print as raw bytes; their text form is the digit.
        for (char& c : line)
            if (c == '\0') c = '0';
        std::string args = line.substr(std::strlen(name));
        char* cursor = args.data();
        EXPECT_TRUE(command->ParseText(cursor)) << line;
    }
}

TEST(GLStateCommands, BlockSizes) {
    GLCommandRegistry& r = GLCommandRegistry::Global();
    struct Case {
        char const* name;
        uint32_t size;
    } const cases[] = {
        {"glDepthMask", 1},         {"glLoadIdentity", 0}, {"glDepthRange", 16},
        {"glClearDepth", 8},        {"glLightfv", 24},     {"glMaterialfv", 24},
        {"glLightModelfv", 20},     {"glFogfv", 20},       {"glLoadMatrixf", 64},
        {"glPointParameterfv", 16}, {"glClipPlane", 36},   {"glColorMaskIndexedEXT", 8},
        {"glColorMask", 4},         {"glViewport", 16},
    };
    uint8_t block[128] = {};
    for (Case const& k : cases) EXPECT_EQ(k.size, r.ByName(k.name)->QueuedSize(block)) << k.name;
}

TEST(GLStateCommands, TraceLines) {
    GLCommandRegistry& r = GLCommandRegistry::Global();
    GLRecord clip;
    double const equation[4] = {0, 1, 0, -2.5};
    clip.Put(12288u).Bytes(equation, sizeof equation);
    EXPECT_EQ("glClipPlane(12288, {0, 1, 0, -2.5})\n",
              GLPrintQueued(*r.ByName("glClipPlane"), clip.bytes.data()));
    uint8_t mask[4] = {1, 1, 1, 1};
    EXPECT_EQ(std::string("glColorMask(\x01, \x01, \x01, \x01)\n"),
              GLPrintQueued(*r.ByName("glColorMask"), mask));
    GLRecord clear;
    clear.Put(0x4100u);
    EXPECT_EQ("glClear(16640)\n\n", GLPrintQueued(*r.ByName("glClear"), clear.bytes.data()));
}

std::string Ints(std::initializer_list<long> v) {
    std::string s;
    for (long x : v) s += (s.empty() ? "" : " ") + std::to_string(x);
    return s;
}
void RecordDepthMask(void*, unsigned char flag) {
    GLCalls().push_back("depthmask " + Ints({flag}));
}
void RecordViewport(void*, int x, int y, int w, int h) {
    GLCalls().push_back("viewport " + Ints({x, y, w, h}));
}
void RecordLoadIdentity(void*) {
    GLCalls().push_back("identity");
}

TEST(GLStateCommands, RecordsAfterAOneByteBlockOrAnEmptyOneReadRight) {
    GLRecordingContext context;
    GLTestBench bench;
    context.Set("glDepthMask", &RecordDepthMask);
    context.Set("glViewport", &RecordViewport);
    context.Set("glLoadIdentity", &RecordLoadIdentity);
    bench.MakeCurrent(&context);
    GLCalls().clear();
    uint8_t* mask = bench.Issue("glDepthMask", GLRecord().Put<unsigned char>(1));
    uint8_t* viewport = bench.Issue("glViewport", GLRecord().Put(1).Put(2).Put(1024).Put(768));
    EXPECT_EQ(1, viewport - 4 - mask);
    EXPECT_EQ(1u, reinterpret_cast<uintptr_t>(viewport - 4) % 2 ^ reinterpret_cast<uintptr_t>(mask) % 2)
        << "the next record starts at the other parity";
    uint8_t* identity = bench.Issue("glLoadIdentity", {});
    uint8_t* after = bench.Issue("glDepthMask", GLRecord().Put<unsigned char>(0));
    EXPECT_EQ(4, after - identity) << "the command index alone";
    bench.Finish();
    std::vector<std::string> const expected = {"depthmask 1", "viewport 1 2 1024 768", "identity",
                                               "depthmask 0"};
    EXPECT_EQ(expected, GLCalls());
}

// On Mesa, into a framebuffer object.
struct GLStateOnMesa : GLMesaTest {};

TEST_F(GLStateOnMesa, ClearColourThenClear) {
    Viewed(8);
    Clear(1.0f, 0.0f, 0.0f);
    std::vector<uint8_t> const pixel = Read(4, 4, 1, 1);
    EXPECT_EQ(255, pixel[0]);
    EXPECT_EQ(0, pixel[1]);
    EXPECT_EQ(0, pixel[2]);
    EXPECT_EQ(255, pixel[3]);
}

}  // namespace
