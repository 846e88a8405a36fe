#include "GameStub/GLCommands/GLTextureCommands.h"

#include <gtest/gtest.h>

#include <string>

#include "GameStub/GLCommands/GLTestBench.h"

namespace {

TEST(GLTextureCommands, TraceLinesAndTextForms) {
    GLCommandRegistry& r = GLCommandRegistry::Global();
    float const border[4] = {0, 0, 0, 1};
    GLRecord parameter;
    parameter.Put(3553u).Put(4100u).Bytes(border, sizeof border);
    EXPECT_EQ("glTexParameterfv(3553, 4100, {0, 0, 0, 1})\n",
              GLPrintQueued(*r.ByName("glTexParameterfv"), parameter.bytes.data()));
    int filter = 9729;
    GLRecord query;
    query.Put(3553u).Put(10241u).Put(&filter);
    EXPECT_EQ("glGetTexParameteriv(3553, 10241, {9729})\n",
              GLPrintQueued(*r.ByName("glGetTexParameteriv"), query.bytes.data()));
    GLRecord unit;
    unit.Put(0x84C1u);
    EXPECT_EQ("glActiveTexture(33985)\n", GLPrintQueued(*r.ByName("glActiveTexture"), unit.bytes.data()));
    uint8_t zeros[64] = {};
    std::string const copy = GLPrintQueued(*r.ByName("glCopyTexSubImage2D"), zeros);
    EXPECT_EQ("glCopyTexSubImage2D(0, 0, 0, 0, 0, 0, 0, 0)\n\n", copy);
    std::string const sub = GLPrintQueued(*r.ByName("glTexSubImage2D"), zeros);
    EXPECT_EQ("glTexSubImage2D(0, 0, 0, 0, 0, 0, 0, 0, {...})\n", sub);
    char subText[] = "(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, {...})";
    char* cursor = subText;
    EXPECT_FALSE(r.ByName("glTexSubImage2D")->ParseText(cursor));
    char bindText[] = "(GL_TEXTURE_2D, 7)";
    cursor = bindText;
    EXPECT_TRUE(r.ByName("glBindTexture")->ParseText(cursor));
}

std::string gSeen;
uint8_t* gBlock = nullptr;
void SeeTexImage(void*, unsigned int, int, unsigned int, int, int, int, unsigned int, unsigned int,
                 void const* p) {
    gSeen = p == nullptr ? "null" : p == gBlock + 44 ? "inline" : "stale";
}
void SeeTexSubImage(void*, unsigned int, int, int, int, int, int, unsigned int, unsigned int, void const* p) {
    gSeen = p == nullptr ? "null" : p == gBlock + 44 ? "inline" : "stale";
}

TEST(GLTextureCommands, ReplayHandsTheRecordedBytesNeverTheRecordedAddress) {
    GLCommandRegistry r;
    glTexImage2DCmdType image(r, "glTexImage2D");
    glTexSubImage2DCmdType sub(r, "glTexSubImage2D");
    void* imageCell = reinterpret_cast<void*>(&SeeTexImage);
    void* subCell = reinterpret_cast<void*>(&SeeTexSubImage);
    image.implementation = &imageCell;
    sub.implementation = &subCell;
    struct Case {
        GLBaseCommand& command;
        uint32_t n;
        char const* seen;
    } const cases[] = {
        {image, 1024, "inline"},
        {image, 0, "null"},
        {sub, 1024, "inline"},
        {sub, 0, "null"},
    };
    for (Case const& k : cases) {
        GLRecord rec;
        rec.Zeros(32).Put<void*>(reinterpret_cast<void*>(uintptr_t{0xDEAD0000})).Put(k.n).Zeros(k.n);
        gBlock = rec.bytes.data();
        EXPECT_EQ(44u, k.command.QueuedSize(gBlock));
        EXPECT_EQ(44 + k.n, k.command.RecordedSize(gBlock));
        uint8_t* cursor = gBlock;
        k.command.Replay(cursor);
        EXPECT_EQ(44 + k.n, static_cast<uint32_t>(cursor - gBlock)) << k.command.name << " " << k.n;
        EXPECT_EQ(k.seen, gSeen) << k.command.name << " " << k.n;
    }
    GLCommandRegistry& global = GLCommandRegistry::Global();
    uint8_t block[56] = {};
    GLStore<uint32_t>(block + 48, 65536);
    EXPECT_EQ(52u, global.ByName("glTexSubImage3D")->QueuedSize(block)) << "pixels never enter the queue";
}

int gQueried = 0;
void AnswerOne(void*, unsigned int, unsigned int, int* value) {
    ++gQueried;
    *value = 9729;
}

TEST(GLTextureCommands, ReplayedOneValueQueryNeverWritesPastItsSpace) {
    GLCommandRegistry r;
    glGetTexParameterivCmdType parameter(r, "glGetTexParameteriv");
    glGetTexEnvivCmdType environment(r, "glGetTexEnviv");
    glGetTexGenivCmdType generation(r, "glGetTexGeniv");
    void* cell = reinterpret_cast<void*>(&AnswerOne);
    for (GLBaseCommand* c :
         {static_cast<GLBaseCommand*>(&parameter), static_cast<GLBaseCommand*>(&environment),
          static_cast<GLBaseCommand*>(&generation)})
        *c->ImplementationCell() = &cell;
    struct Case {
        GLBaseCommand& command;
        unsigned int pname;
        int calls;
        int value;
    } const cases[] = {
        {parameter, 0x2801, 1, 9729}, {parameter, 0x1004, 0, 0},  {environment, 0x2201, 0, 0},
        {generation, 0x2501, 0, 0},   {generation, 0x2502, 0, 0}, {environment, 0x2200, 1, 9729},
    };
    for (Case const& k : cases) {
        gQueried = 0;
        GLRecord rec;
        rec.Put(3553u).Put(k.pname).Put<int*>(nullptr).Put<int>(-1).Put<uint32_t>(0xABABABAB);
        uint8_t* cursor = rec.bytes.data();
        k.command.Replay(cursor);
        EXPECT_EQ(20, cursor - rec.bytes.data());
        EXPECT_EQ(k.calls, gQueried) << k.command.name << " " << k.pname;
        EXPECT_EQ(k.value, GLLoad<int>(rec.bytes.data() + 16)) << k.command.name << " " << k.pname;
        EXPECT_EQ(0xABABABABu, GLLoad<uint32_t>(rec.bytes.data() + 20)) << "nothing past the space";
    }
}

// On Mesa: an image up and back.
struct GLTexturesOnMesa : GLMesaTest {
    GLTestGenNamesCmd genTextures{bench.registry, "glGenTextures"};
};

TEST_F(GLTexturesOnMesa, ImageUpAndBack) {
    unsigned int const texture = Name("glGenTextures");
    bench.Issue("glBindTexture", GLRecord().Put(0x0DE1u).Put(texture));
    auto* pixels = new uint8_t[64];
    for (int i = 0; i < 64; ++i) pixels[i] = static_cast<uint8_t>(i * 3);
    bench.Issue("glClientStorageBufferAllocMemory", GLRecord().Put<void*>(pixels).Put(64u));
    bench.Issue("glPixelStorei", GLRecord().Put(0x85B2u).Put(1));  // client storage: dropped here
    bench.Issue("glTexImage2D", GLRecord()
                                    .Put(0x0DE1u)
                                    .Put(0)
                                    .Put(0x8058u)
                                    .Put(4)
                                    .Put(4)
                                    .Put(0)
                                    .Put(0x1908u)
                                    .Put(0x1401u)
                                    .Put<void*>(pixels)
                                    .Put(64u));
    bench.Issue("glClientStorageBufferDeleteMemory", GLRecord().Put<void*>(pixels).Put(0u));
    uint8_t back[64] = {};
    bench.Call("glGetTexImage",
               GLRecord().Put(0x0DE1u).Put(0).Put(0x1908u).Put(0x1401u).Array(back, sizeof back, false));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(static_cast<uint8_t>(i * 3), back[i]) << i;
    int width = 0;
    bench.Call("glGetTexLevelParameteriv", GLRecord().Put(0x0DE1u).Put(0).Put(0x1000u).Put(&width));
    EXPECT_EQ(4, width);
}

}  // namespace
