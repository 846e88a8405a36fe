#include "GameStub/GLCommands/GLUniformCommands.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "GameStub/GLCommands/GLShaderCommands.h"
#include "GameStub/GLCommands/GLTestBench.h"

namespace {

std::string Floats(float const* v, int n) {
    if (!v) return "null";
    std::ostringstream out;
    for (int i = 0; i < n; ++i) out << (i ? "," : "") << v[i];
    return out.str();
}

void RecordUniform4fv(void*, int location, int count, float const* values) {
    GLCalls().push_back("uniform4fv " + std::to_string(location) + " " + std::to_string(count) + " " +
                        Floats(values, count * 4));
}
uint8_t* gConstants = nullptr;
void RecordEnvParameters(void*, unsigned int target, unsigned int index, int count, float const* values) {
    GLCalls().push_back("env " + std::to_string(target) + " " + std::to_string(index) + " " +
                        std::to_string(count) + " +" +
                        std::to_string(reinterpret_cast<uint8_t const*>(values) - gConstants));
}
void RecordBufferParameters(void*, unsigned int target, unsigned int buffer, unsigned int index, int count,
                            float const* values) {
    GLCalls().push_back("nv " + std::to_string(target) + " " + std::to_string(buffer) + " " +
                        std::to_string(index) + " " + std::to_string(count) + " +" +
                        std::to_string(reinterpret_cast<uint8_t const*>(values) - gConstants));
}

TEST(GLUniformCommands, ValuesAndConstantsReachTheirCells) {
    GLRecordingContext context;  // outlives the bench, which lets it go last
    GLTestBench bench;
    context.Set("glUniform4fv", &RecordUniform4fv);
    context.Set("glProgramEnvParameters4fvEXT", &RecordEnvParameters);
    bench.MakeCurrent(&context);
    void* vendorTable[32] = {};
    vendorTable[20] = reinterpret_cast<void*>(&RecordBufferParameters);
    NVExtendedContext vendor{nullptr, vendorTable};
    GLSetCurrentExtendedContext(&vendor, bench.registry);
    GLCalls().clear();

    float values[12];
    for (int i = 0; i < 12; ++i) values[i] = static_cast<float>(i);
    GLRecord three;
    three.Put<int>(2).Put<int>(3).Array(values, sizeof values, true);
    EXPECT_EQ(68u, bench["glUniform4fv"].QueuedSize(three.bytes.data()));
    bench.Issue("glUniform4fv", three);
    GLRecord none;
    none.Put<int>(2).Put<int>(1).Array(nullptr, 0, true);
    EXPECT_EQ(20u, bench["glUniform4fv"].QueuedSize(none.bytes.data()));
    bench.Issue("glUniform4fv", none);

    GLStorageBlock* constants = GLStoragePool::First(256);
    gConstants = constants->memory;
    auto& update = dynamic_cast<glUpdateShaderConstantsCmdType&>(*bench.registry.ByIndex(26));
    struct Case {
        unsigned int target;
    } const cases[] = {{0x8620}, {0x8DA4}};
    for (Case const& k : cases) {
        update.AddDataReference(constants);
        GLRecord rec;
        rec.Put(k.target).Put(5u).Put(3).Put(constants).Put(0u);
        EXPECT_EQ(24u, update.QueuedSize(rec.bytes.data()));
        bench.Issue(update, rec);
    }
    bench.Finish();
    std::vector<std::string> const expected = {
        "uniform4fv 2 3 0,1,2,3,4,5,6,7,8,9,10,11",
        "uniform4fv 2 1 null",
        "env 34336 5 3 +80",
        "nv 36260 0 20 12 +80",
    };
    EXPECT_EQ(expected, GLCalls());
    EXPECT_EQ(1, constants->references.load()) << "each upload dropped its reference";
    constants->Release();
}

TEST(GLUniformCommands, EnvParameterPrintsFourFloatsAndParsesBack) {
    GLCommandRegistry r;
    glProgramEnvParameter4fvARBCmdType env(r, "glProgramEnvParameter4fvARB");
    GLRecord rec;
    float const v[4] = {1, 0.5f, 0.25f, -2};
    rec.Put(0x8620u).Put(7u).Bytes(v, sizeof v);
    uint32_t size = 0;
    EXPECT_EQ("glProgramEnvParameter4fvARB(34336, 7, {1, 0.5, 0.25, -2})\n",
              GLPrintQueued(env, rec.bytes.data(), &size));
    EXPECT_EQ(24u, size);
    std::string text = "34336, 7, {1, 0.5, 0.25, -2}";
    char* cursor = text.data();
    EXPECT_TRUE(env.ParseText(cursor));
    glUniform4fvCmdType uniform(r, "glUniform4fv");
    std::string values = "1, 3, {...}";
    cursor = values.data();
    EXPECT_FALSE(uniform.ParseText(cursor)) << "a variable array has no text form";
}

// On Mesa through the queue, with test commands for what other sets will build.
struct glcTestGetUniformfv {};
using GetUniformfvCmd = GLCommand3<glcTestGetUniformfv, GLSLHandle, int, GLFixedArray<float, 4u, false>, void,
                                   GLCommandModeSynchronous>;

struct UniformsOnMesa : GLMesaTest {
    int Location(unsigned int program, char const* name) {
        auto const s = std::strlen(name);
        return GLLoad<int>(
            bench.Call("glGetUniformLocationARB", GLRecord().Put(GLTestHandle(program)).Text(name).Zeros(4)) +
            17 + s);
    }

    GetUniformfvCmd getUniform{bench.registry, "glGetUniformfvARB"};
    GLTestGenNamesCmd genPrograms{bench.registry, "glGenProgramsARB"};
};

TEST_F(UniformsOnMesa, Uniform4fvSetsAnArrayOfThree) {
    unsigned int const vertex = Shader(0x8B31,
                                       "#version 120\nuniform vec4 c[3];\n"
                                       "void main() { gl_Position = c[0] + c[1] + c[2]; }\n");
    unsigned int const fragment = Shader(0x8B30, "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n");
    unsigned int const program = GLTestHandleAt(bench.Call("glCreateProgramObjectARB", GLRecord().Zeros(8)));
    bench.Issue("glAttachObjectARB", GLRecord().Put(GLTestHandle(program)).Put(GLTestHandle(vertex)));
    bench.Issue("glAttachObjectARB", GLRecord().Put(GLTestHandle(program)).Put(GLTestHandle(fragment)));
    bench.Issue("glLinkProgramARB", GLRecord().Put(GLTestHandle(program)));
    bench.Issue("glUseProgram", GLRecord().Put(GLTestHandle(program)));
    int const location = Location(program, "c");
    ASSERT_NE(-1, location);
    float values[12];
    for (int i = 0; i < 12; ++i) values[i] = static_cast<float>(i) + 0.5f;
    bench.Issue("glUniform4fv", GLRecord().Put(location).Put(3).Array(values, sizeof values, true));
    for (int element = 0; element < 3; ++element) {
        std::string const name = "c[" + std::to_string(element) + "]";
        float got[4] = {};
        bench.Call("glGetUniformfvARB",
                   GLRecord().Put(GLTestHandle(program)).Put(Location(program, name.c_str())).Put(got));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(values[element * 4 + i], got[i]) << name << " " << i;
    }
}

TEST_F(UniformsOnMesa, EnvParametersOfAnAssemblyProgramReadBack) {
    unsigned int id = 0;
    bench.Call("glGenProgramsARB", GLRecord().Put(1).Put(&id));
    ASSERT_NE(0u, id);
    constexpr unsigned int kVertexProgram = 0x8620;
    bench.Issue("glBindProgramARB", GLRecord().Put(kVertexProgram).Put(id));
    char const text[] = "!!ARBvp1.0\nPARAM p = program.env[0];\nMOV result.position, p;\nEND\n";
    uint32_t const n = sizeof text - 1;
    bench.Issue("glProgramStringARB",
                GLRecord().Put(kVertexProgram).Put(0x8875u).Put<int>(int(n)).Array(text, n, true));
    float const one[4] = {1, 2, 3, 4};
    bench.Issue("glProgramEnvParameter4fvARB", GLRecord().Put(kVertexProgram).Put(0u).Bytes(one, sizeof one));
    // Not copied: the floats must live until the worker has run the record.
    float const two[8] = {5, 6, 7, 8, 9, 10, 11, 12};
    bench.Issue("glProgramEnvParameters4fvEXT",
                GLRecord().Put(kVertexProgram).Put(1u).Put(2).Array(two, sizeof two, false));
    struct Case {
        unsigned int index;
        float first;
    } const cases[] = {{0, 1}, {1, 5}, {2, 9}};
    for (Case const& k : cases) {
        float room[256] = {};
        bench.Call("glGetProgramEnvParameterfvARB", GLRecord().Put(kVertexProgram).Put(k.index).Put(room));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(k.first + static_cast<float>(i), room[i]) << k.index << " " << i;
    }
}

}  // namespace
