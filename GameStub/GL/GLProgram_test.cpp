// Both stages declare the one uniform "u", so they share its structure.
// Programs per shader pair, linked and queried on Mesa: the lookups need OpenGL's answers.
#include "GameStub/GL/GLProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/testing/GLRecordReader.h"
#include "GameStub/GLCommands/GLTestBench.h"
#include "Platform/CGL/CGLContext.h"

namespace {

// Passed as the type argument of glCreateShaderObjectARB and as the programTarget of the fixture's
// GLSL shaders.
constexpr uint32_t kVertexShader = 0x8B31;
constexpr uint32_t kFragmentShader = 0x8B30;

// The records take shader and program handles as pointers, so a 32-bit name is widened through
// uintptr_t before the cast.
void* Handle(uint32_t h) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(h));
}

// Reading both u.vcf[0] and u.vcf[3] keeps the whole array of 4 active, since a linker may cut an
// array down to the highest element in use. The factors of 0.0 leave the position as it is.
char const kVertexText[] =
    "#version 110\n"
    "struct U { vec4 vcf[4]; vec4 pcf[32]; };\n"
    "uniform U u;\n"
    "attribute vec4 position;\n"
    "void main() { gl_Position = position + u.vcf[0] * 0.0 + u.vcf[3] * 0.0; }\n";
// The first and last elements of u.pcf are read so that the array stays at 32 registers, and both
// samplers feed the colour so that neither is optimised away and loses its location.
char const kPixelText[] =
    "#version 110\n"
    "struct U { vec4 vcf[4]; vec4 pcf[32]; };\n"
    "uniform U u;\n"
    "uniform sampler2D first;\n"
    "uniform sampler2D second;\n"
    "void main() {\n"
    "    vec4 sampled = texture2D(first, vec2(0.0)) + texture2D(second, vec2(0.0));\n"
    "    gl_FragColor = u.pcf[0] + sampled * u.pcf[31];\n"
    "}\n";

// Gives each test a freshly compiled GLSL pair on a real context. A test looks at queued commands
// with Open before bench.Finish, and at OpenGL's own answers with ProgramParameter after it.
struct Programs : testing::Test {
    void SetUp() override {
        context.reset(CGLCreateSurfacelessContext());
        ASSERT_TRUE(context) << "no EGL surfaceless context on this machine";
        // The context is made current and the layer is pointed at the bench's worker before the
        // device exists and before the first Compile, as all of them issue GL work.
        bench.MakeCurrent(context.get());
        GLLayerUseWorker(bench.worker);
        device = std::make_unique<GLDevice>();

        vertex.kind = GLShader::kGLSL;
        vertex.programTarget = kVertexShader;
        vertex.name = Compile(kVertexShader, kVertexText);
        vertex.uniformSlots = 2;
        // The shader text has no "u.unknown", so slot 1 must end up as -1 while slot 0 gets a real
        // location.
        vertex.uniforms = {Uniform(1, 0, 0, "u.vcf"), Uniform(1, 1, 0, "u.unknown")};
        vertex.attributes = {{0, "position"}};

        pixel.kind = GLShader::kGLSL;
        pixel.programTarget = kFragmentShader;
        pixel.name = Compile(kFragmentShader, kPixelText);
        pixel.uniformSlots = 1;
        pixel.samplerSlots = 2;
        pixel.uniforms = {Uniform(2, 0, 0, "u.pcf")};
        // The samplers are listed against their index order: "second" has index 1 and unit 5,
        // "first" has index 0 and unit 3. That lets a test tell the order of the uploads (list
        // order) from the order of samplerLocations (by index).
        pixel.samplers = {{Uniform(2, 1, 1, "second"), 5, 1}, {Uniform(2, 0, 1, "first"), 3, 1}};
        // The samplers also stand among the uniforms, with class 1. They must land in
        // samplerLocations only, so pixelLocations keeps the single entry that uniformSlots asks
        // for.
        pixel.uniforms.push_back(pixel.samplers[0].uniform);
        pixel.uniforms.push_back(pixel.samplers[1].uniform);
    }
    // The programs are released while the device and the bench's worker still exist, and each
    // Finish runs what the step before it queued. Only then does the layer go back to the global
    // worker and the context stop being current, ahead of its destruction with the fixture.
    void TearDown() override {
        for (GLGLSLProgram* p : made) Release(p);
        bench.Finish();
        device.reset();
        bench.Finish();
        GLLayerUseWorker(GLWorker::Global());
        bench.MakeCurrent(nullptr);
    }
    static GLShaderUniform Uniform(uint8_t stage, uint16_t index, uint8_t cls, char const* name) {
        GLShaderUniform u;
        u.stage = stage;
        u.index = index;
        u.uniformClass = cls;
        u.name = name;
        return u;
    }
    uint32_t Compile(uint32_t type, char const* text) {
        // The block holds the four-byte type followed by eight zero bytes for the returned handle,
        // which is why the result is read at block + 4.
        uint8_t* block = bench.Call("glCreateShaderObjectARB", GLRecord().Put(type).Zeros(8));
        uint32_t const shader = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GLLoad<void*>(block + 4)));
        auto const n = static_cast<uint32_t>(std::strlen(text));
        bench.Issue("glShaderSourceARB",
                    GLRecord().Put(Handle(shader)).Array(text, n, true).Put<int>(int(n)));
        bench.Issue("glCompileShaderARB", GLRecord().Put(Handle(shader)));
        return shader;
    }
    // The value starts at -1, so a query that writes nothing cannot be taken for a count or a
    // status of 0 or 1.
    int ProgramParameter(uint32_t program, uint32_t pname) {
        int value = -1;
        bench.Call("glGetProgramiv", GLRecord().Put(Handle(program)).Put(pname).Put(&value));
        return value;
    }
    std::string InfoLog(uint32_t object) {
        // The length stays 0 if the query writes nothing, which gives an empty string; a longer
        // log is cut to the buffer.
        char log[1024] = {};
        int length = 0;
        bench.Call(
            "glGetInfoLogARB",
            GLRecord().Put(Handle(object)).Put<int>(sizeof log).Put(&length).Array(log, sizeof log, false));
        return std::string(log, static_cast<size_t>(length));
    }
    GLGLSLProgram* Find(GLShader* v, GLShader* p) {
        GLGLSLProgram* program = FindProgram(*device, v, p);
        // A repeated lookup returns the same cached object, so it is noted once; TearDown calls
        // Release once for each entry.
        if (std::find(made.begin(), made.end(), program) == made.end()) made.push_back(program);
        return program;
    }
    // What was recorded since the last wait for the worker.
    std::vector<std::string> Open() { return GLLines(GLDecodeRecords(bench.worker)); }

    std::unique_ptr<CGLContextObject> context;
    GLTestBench bench;
    std::unique_ptr<GLDevice> device;
    GLShader vertex, pixel;
    std::vector<GLGLSLProgram*> made;
};

TEST_F(Programs, APairLinksWithItsLocationsAndSamplerUnits) {
    GLGLSLProgram* program = Find(&vertex, &pixel);
    ASSERT_NE(0u, program->name);
    // Sampler units go last, in the shader's sampler order.
    std::vector<std::string> const samplers = Open();
    // Creating and linking the program waited for OpenGL, so only the two sampler uploads are
    // still queued here.
    ASSERT_EQ(2u, samplers.size());
    // The upload of "second" comes first because it is first in pixel.samplers, yet its location
    // sits at its uniform index, 1.
    EXPECT_EQ(GLLine("glUniform1i", {program->samplerLocations[1], 5}), samplers[0]);
    EXPECT_EQ(GLLine("glUniform1i", {program->samplerLocations[0], 3}), samplers[1]);
    bench.Finish();
    EXPECT_EQ(1, ProgramParameter(program->name, 0x8B82))
        << "linked: " << InfoLog(program->name) << " / " << InfoLog(vertex.name) << " / "
        << InfoLog(pixel.name);
    EXPECT_EQ(2, ProgramParameter(program->name, 0x8B85)) << "attached shaders";
    ASSERT_EQ(2u, program->vertexLocations.size());
    EXPECT_NE(-1, program->vertexLocations[0]);
    EXPECT_EQ(-1, program->vertexLocations[1]) << "a name the program does not know";
    ASSERT_EQ(1u, program->pixelLocations.size());
    EXPECT_NE(-1, program->pixelLocations[0]);
    ASSERT_EQ(2u, program->samplerLocations.size());
    EXPECT_NE(-1, program->samplerLocations[0]);
    EXPECT_NE(-1, program->samplerLocations[1]);
}

// A pixel shader that is not GLSL is left out of the link just like an absent one, but its slot
// counts still size the location tables.
TEST_F(Programs, WithoutAPixelShaderOnlyTheVertexShaderIsAttached) {
    GLShader assembly;
    assembly.kind = 1;
    assembly.programTarget = 0x8804;
    // This number does not come from Compile. With a kind other than kGLSL the shader must not be
    // attached, so the attachment count below stays 1.
    assembly.name = 77;
    assembly.uniformSlots = 3;
    assembly.samplerSlots = 2;
    assembly.uniforms = {Uniform(2, 0, 0, "u.pcf")};
    struct Case {
        char const* what;
        // The expected table lengths: 0 and 0 without a shader, 3 and 2 from the slot counts of
        // the assembly shader, with -1 in all entries.
        GLShader* pixelShader;
        size_t pixelEntries, samplerEntries;
    } const cases[] = {{"no pixel shader", nullptr, 0, 0}, {"an assembly pixel shader", &assembly, 3, 2}};
    for (Case const& c : cases) {
        GLGLSLProgram* program = Find(&vertex, c.pixelShader);
        std::vector<std::string> const open = Open();
        for (std::string const& line : open) EXPECT_EQ(std::string::npos, line.find("glUniform1i")) << c.what;
        bench.Finish();
        EXPECT_EQ(1, ProgramParameter(program->name, 0x8B85)) << c.what;
        EXPECT_EQ(std::vector<int32_t>(c.pixelEntries, -1), program->pixelLocations) << c.what;
        EXPECT_EQ(std::vector<int32_t>(c.samplerEntries, -1), program->samplerLocations) << c.what;
    }
}

TEST_F(Programs, ASecondLookupOnlyMakesTheProgramCurrent) {
    // The link stamp is the larger of the two, so stamps 4 and 9 give 9.
    vertex.stamp = 4;
    pixel.stamp = 9;
    GLGLSLProgram* program = Find(&vertex, &pixel);
    EXPECT_EQ(9u, program->linkStamp) << "the later of the shaders' stamps";
    bench.Finish();
    EXPECT_EQ(program, Find(&vertex, &pixel));
    EXPECT_TRUE(Open().empty()) << "already current";
    // Clears the current program, and the Finish after it removes that command from the queue, so
    // the one record left must come from the lookup itself.
    device->UseProgram(nullptr);
    bench.Finish();
    EXPECT_EQ(program, Find(&vertex, &pixel));
    std::vector<GLDecodedRecord> const records = GLDecodeRecords(bench.worker);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("glUseProgram", records[0].name);

    bench.Finish();
    // Stamp 10 is later than the link stamp of 9, which forces a relink. The program object stays
    // the same and only its stamp moves on.
    vertex.stamp = 10;
    EXPECT_EQ(program, Find(&vertex, &pixel));
    EXPECT_EQ(10u, program->linkStamp) << "a changed shader relinks";
}

TEST_F(Programs, APooledProgramGetsANewGLProgramForItsNextPair) {
    GLGLSLProgram* first = Find(&vertex, &pixel);
    uint32_t const oldName = first->name;
    // The test releases this program itself, so it is taken off the list first; otherwise TearDown
    // would release it a second time. The next Find lists it again.
    made.clear();
    Release(first);
    EXPECT_EQ(0u, GLProgramCache().count({vertex.name, pixel.name})) << "its pair is no longer cached";
    GLGLSLProgram* second = Find(&vertex, nullptr);
    EXPECT_EQ(first, second) << "taken from the pool";
    // The pool reuses the C++ object only. The GL program behind it is a new one, so the pixel
    // shader attached for the old pair does not come along.
    EXPECT_NE(oldName, second->name);
    bench.Finish();
    EXPECT_EQ(1, ProgramParameter(second->name, 0x8B85)) << "none of the old attachments";
    EXPECT_EQ(1, ProgramParameter(second->name, 0x8B82));
}

// Only one register is written, and only before the first draw, yet both draws must send all 32.
TEST_F(Programs, AGLSLPixelStageUploadsItsWholeArrayEveryDraw) {
    GLGLSLProgram* program = Find(&vertex, &pixel);
    GLAssign(device->linkedProgram, program);
    device->SetShader(2, &pixel);
    float colour[4] = {0.25f, 0.5f, 0.75f, 1};
    device->WriteConstants(2, 0, 0, colour, 1);
    for (int draw = 0; draw < 2; ++draw) {
        device->UploadConstants();
        std::vector<GLDecodedRecord> uploads;
        for (GLDecodedRecord& r : GLDecodeRecords(bench.worker))
            if (r.name == "glUniform4fv") uploads.push_back(r);
        ASSERT_EQ(1u, uploads.size()) << draw;
        // The record holds the location at 0, the register count at 4, the byte size at 16 (32
        // registers of 16 bytes are 512) and the floats from 20, so offset 24 is the second
        // component of register 0.
        EXPECT_EQ(program->pixelLocations[0], uploads[0].At<int32_t>(0));
        EXPECT_EQ(32, uploads[0].At<int32_t>(4));
        EXPECT_EQ(512u, uploads[0].At<uint32_t>(16));
        EXPECT_EQ(0.5f, uploads[0].At<float>(20 + 4));
        bench.Finish();
    }
    // Takes the program off the device before TearDown releases it.
    GLAssign(device->linkedProgram, static_cast<GLGLSLProgram*>(nullptr));
}

TEST_F(Programs, TheConstantArraysAreAskedOfGLOnceALink) {
    GLGLSLProgram* program = Find(&vertex, &pixel);
    GLAssign(device->linkedProgram, program);
    device->SetShader(1, &vertex);
    device->SetShader(2, &pixel);
    // What each upload sends: the array sizes by stage. A record queued before the upload is still
    // in the write chunk afterwards only when the upload did not wait for GL's answers.
    auto upload = [&](bool& waited) {
        bench.Issue("glFlush", {});
        device->UploadConstants();
        std::vector<int32_t> sizes;
        // Assumes a wait until the glFlush marker is found among the records still open.
        waited = true;
        for (GLDecodedRecord& r : GLDecodeRecords(bench.worker)) {
            if (r.name == "glFlush") waited = false;
            if (r.name == "glUniform4fv") sizes.push_back(r.At<int32_t>(4));
        }
        // Empties the queue, so the next call sees only its own marker and uploads.
        bench.Finish();
        return sizes;
    };
    bool waited = false;
    // The vertex array is sent before the pixel array, hence 4 and then 32.
    EXPECT_EQ((std::vector<int32_t>{4, 32}), upload(waited));
    EXPECT_TRUE(waited) << "the first draw of a link asks";
    EXPECT_EQ((std::vector<int32_t>{4, 32}), upload(waited));
    EXPECT_FALSE(waited) << "a later draw of the same link only sends";

    // Both shaders with other array sizes, relinked: the answers of the old link no longer hold.
    auto replace = [](std::string& text, char const* from, char const* to) {
        // Changes the first occurrence only, and the text must contain it: a failed find would
        // make std::string::replace throw.
        text.replace(text.find(from), std::strlen(from), to);
    };
    for (GLShader* shader : {&vertex, &pixel}) {
        std::string text = shader == &vertex ? kVertexText : kPixelText;
        // Both texts get both new sizes because the shared uniform must have the same structure in
        // the two stages. The highest element read moves as well, to 5 and 7, so the arrays count
        // 6 and 8 registers.
        replace(text, "vcf[4]", "vcf[6]");
        replace(text, "pcf[32]", "pcf[8]");
        if (shader == &vertex)
            replace(text, "u.vcf[3]", "u.vcf[5]");
        else
            replace(text, "u.pcf[31]", "u.pcf[7]");
        auto const n = static_cast<uint32_t>(text.size());
        // The new source goes into the existing shader objects, so their handles, and with them
        // the cache key, do not change.
        bench.Issue("glShaderSourceARB",
                    GLRecord().Put(Handle(shader->name)).Array(text.c_str(), n, true).Put<int>(int(n)));
        bench.Issue("glCompileShaderARB", GLRecord().Put(Handle(shader->name)));
        // The first link was made with stamps of 0, so 7 marks both shaders as changed and the
        // next Find relinks.
        shader->stamp = 7;
    }
    EXPECT_EQ(program, Find(&vertex, &pixel));
    bench.Finish();
    ASSERT_EQ(1, ProgramParameter(program->name, 0x8B82)) << InfoLog(program->name);
    EXPECT_EQ((std::vector<int32_t>{6, 8}), upload(waited));
    EXPECT_TRUE(waited) << "a new link asks again";
    GLAssign(device->linkedProgram, static_cast<GLGLSLProgram*>(nullptr));
}

}  // namespace
