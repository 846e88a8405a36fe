#include "GameStub/GLCommands/GLShaderCommands.h"

#include <gtest/gtest.h>

#include <string>

#include "GameStub/GLCommands/GLTestBench.h"

namespace {

// Recording cells.
int RecordLocation(void*, unsigned int program, char const* name) {
    GLCalls().push_back("location " + std::to_string(program) + " '" + name + "'");
    return 7;
}
void RecordShaderSource(void*, unsigned int shader, int count, char const* const* texts, int const* lengths) {
    GLCalls().push_back("source " + std::to_string(shader) + " " + std::to_string(count) + " " +
                        (texts[0] ? std::string(texts[0], static_cast<size_t>(lengths[0])) : "null") + " " +
                        std::to_string(lengths[0]));
}

TEST(GLShaderCommands, RecordedLayoutsReachTheCells) {
    GLRecordingContext context;  // outlives the bench, which lets it go last
    GLTestBench bench;
    context.Set("glGetUniformLocationARB", &RecordLocation);
    context.Set("glShaderSourceARB", &RecordShaderSource);
    bench.MakeCurrent(&context);
    GLCalls().clear();

    // An empty name: the terminator at 16, the location right behind it.
    uint8_t* block = bench.Call("glGetUniformLocationARB", GLRecord().Put(GLTestHandle(3)).Text("").Zeros(4));
    EXPECT_EQ(21u, bench["glGetUniformLocationARB"].QueuedSize(block));
    EXPECT_EQ(0, block[16]);
    EXPECT_EQ(7, GLLoad<int>(block + 17));

    // A text of n bytes travels inline; n = 0 hands a null text and the length sits at 20.
    GLRecord source;
    source.Put(GLTestHandle(4)).Array("void main(){}", 13, true).Put<int>(13);
    EXPECT_EQ(37u, bench["glShaderSourceARB"].QueuedSize(source.bytes.data()));
    bench.Issue("glShaderSourceARB", source);
    GLRecord empty;
    empty.Put(GLTestHandle(5)).Array(nullptr, 0, true).Put<int>(-1);
    EXPECT_EQ(24u, bench["glShaderSourceARB"].QueuedSize(empty.bytes.data()));
    bench.Issue("glShaderSourceARB", empty);
    bench.Finish();
    std::vector<std::string> const expected = {"location 3 ''", "source 4 1 void main(){} 13",
                                               "source 5 1 null -1"};
    EXPECT_EQ(expected, GLCalls());
}

// The info log through `Replay`: the output spaces are in the recorded block.
std::string gLogSeen;
void RecordInfoLog(void*, unsigned int, int maxLength, int* length, char* log) {
    gLogSeen = log ? "log" : "null";
    *length = 3;
    if (log && maxLength >= 4) std::memcpy(log, "bad", 4);
}

TEST(GLShaderCommands, ReplayedInfoLogWritesIntoTheBlockOrHandsNullForNoCapacity) {
    GLCommandRegistry r;
    glGetInfoLogARBCmdType infoLog(r, "glGetInfoLogARB");
    void* cell = reinterpret_cast<void*>(&RecordInfoLog);
    infoLog.implementation = &cell;
    struct Case {
        uint32_t capacity;
        char const* seen;
    } const cases[] = {{0, "null"}, {8, "log"}};
    for (Case const& k : cases) {
        GLRecord rec;
        rec.Put(GLTestHandle(9)).Put<int>(static_cast<int>(k.capacity)).Put<int*>(nullptr).Zeros(4);
        rec.Put<char*>(nullptr).Put<uint32_t>(k.capacity).Zeros(k.capacity);
        ASSERT_EQ(36 + k.capacity, infoLog.RecordedSize(rec.bytes.data()));
        uint8_t* cursor = rec.bytes.data();
        infoLog.Replay(cursor);
        EXPECT_EQ(36 + k.capacity, static_cast<uint32_t>(cursor - rec.bytes.data())) << k.capacity;
        EXPECT_EQ(k.seen, gLogSeen) << k.capacity;
        EXPECT_EQ(3, GLLoad<int>(rec.bytes.data() + 20)) << "the length lands in its space";
        if (k.capacity) {
            EXPECT_STREQ("bad", reinterpret_cast<char const*>(rec.bytes.data() + 36));
        }
    }
}

TEST(GLShaderCommands, TextArraysPrintAtMost32Bytes) {
    GLCommandRegistry r;
    glShaderSourceARBCmdType source(r, "glShaderSourceARB");
    std::string const text32(32, 'a');
    std::string const text33 = text32 + "b";
    struct Case {
        std::string const& text;
        std::string line;
    } const cases[] = {
        {text32, "glShaderSourceARB(0x5, {" + text32 + "}, 32)\n"},
        {text33, "glShaderSourceARB(0x5, {" + text32 + ", ...}, 33)\n"},
    };
    for (Case const& k : cases) {
        GLRecord rec;
        uint32_t const n = static_cast<uint32_t>(k.text.size());
        rec.Put(GLTestHandle(5)).Array(k.text.data(), n, true).Put<int>(static_cast<int>(n));
        uint32_t size = 0;
        EXPECT_EQ(k.line, GLPrintQueued(source, rec.bytes.data(), &size));
        EXPECT_EQ(24 + n, size);
    }
}

// On Mesa through the queue.
struct GLSLOnMesa : GLMesaTest {
    int Parameter(unsigned int object, unsigned int pname) {
        int value = -1;
        bench.Call("glGetObjectParameterivARB", GLRecord().Put(GLTestHandle(object)).Put(pname).Put(&value));
        return value;
    }
    std::string InfoLog(unsigned int object) {
        char log[512] = {};
        int length = 0;
        bench.Call("glGetInfoLogARB", GLRecord()
                                          .Put(GLTestHandle(object))
                                          .Put<int>(sizeof log)
                                          .Put(&length)
                                          .Array(log, sizeof log, false));
        return std::string(log, static_cast<size_t>(length));
    }
    unsigned int Program(std::initializer_list<unsigned int> shaders) {
        uint8_t* block = bench.Call("glCreateProgramObjectARB", GLRecord().Zeros(8));
        unsigned int const program = GLTestHandleAt(block);
        for (unsigned int s : shaders)
            bench.Issue("glAttachObjectARB", GLRecord().Put(GLTestHandle(program)).Put(GLTestHandle(s)));
        bench.Issue("glLinkProgramARB", GLRecord().Put(GLTestHandle(program)));
        return program;
    }
};

constexpr unsigned int kVertexShader = 0x8B31;
constexpr unsigned int kFragmentShader = 0x8B30;
constexpr unsigned int kCompileStatus = 0x8B81;
constexpr unsigned int kLinkStatus = 0x8B82;

TEST_F(GLSLOnMesa, CompileLinkAndFindAStructUniform) {
    unsigned int const vertex = Shader(kVertexShader,
                                       "#version 120\n"
                                       "struct Constants { vec4 vcf[4]; };\n"
                                       "uniform Constants u;\n"
                                       "void main() { gl_Position = u.vcf[0] + u.vcf[3]; }\n");
    EXPECT_NE(0u, vertex);
    EXPECT_EQ(1, Parameter(vertex, kCompileStatus)) << InfoLog(vertex);
    unsigned int const fragment =
        Shader(kFragmentShader, "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n");
    unsigned int const program = Program({vertex, fragment});
    EXPECT_EQ(1, Parameter(program, kLinkStatus)) << InfoLog(program);

    uint8_t* block =
        bench.Call("glGetUniformLocationARB", GLRecord().Put(GLTestHandle(program)).Text("u.vcf").Zeros(4));
    EXPECT_NE(-1, GLLoad<int>(block + 17 + 5));
    uint8_t* none =
        bench.Call("glGetUniformLocationARB", GLRecord().Put(GLTestHandle(program)).Text("u.none").Zeros(4));
    EXPECT_EQ(-1, GLLoad<int>(none + 17 + 6));
    bench.Issue("glDeleteObjectARB", GLRecord().Put(GLTestHandle(program)));
}

TEST_F(GLSLOnMesa, BrokenSourceFailsWithALog) {
    unsigned int const shader =
        Shader(kFragmentShader, "#version 120\nvoid main() { gl_FragColor = nope; }\n");
    EXPECT_EQ(0, Parameter(shader, kCompileStatus));
    EXPECT_FALSE(InfoLog(shader).empty());
}

}  // namespace
