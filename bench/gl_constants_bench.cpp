// Shader constants of both stages written and uploaded before every draw, through the layer's
// GLSL path (the whole uniform arrays, with the program's queries) and its assembly path (one
// register range per stage), each against glUniform4fv of the same registers issued directly on
// the worker before the same draw, on one llvmpipe context in one run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GLCommands/GLTestBench.h"
#include "Platform/CGL/CGLContext.h"
#include "bench/SideBySide.h"

namespace {

// Compares two ways of getting the same float arrays into shader constants before a draw. Setup
// owns the context, the test bench, the commands and a GLDevice, and points the layer at the
// bench's worker so both sides share one queue. Ours goes through the device's WriteConstants and
// UploadConstants; Baseline issues DirectUniforms, which calls the GL entry point on the worker.
// Both end in the same Draw, which waits for the queue. Since the sides use different programs,
// each has to select its own at the start of every call.
constexpr uint32_t kVertexRegisters = 16;
constexpr uint32_t kPixelRegisters = 8;
constexpr unsigned int kVertexProgram = 0x8620;
constexpr unsigned int kFragmentProgram = 0x8804;

// Empty tags that keep the command types below distinct. GenCmd and BindCmd each serve two
// commands, told apart by the name given at construction.
struct glcBenchGen {};
struct glcBenchBind {};
struct glcBenchStorage {};
struct glcBenchAttach {};
struct glcBenchGenPrograms {};
using GenCmd =
    GLCommand2<glcBenchGen, int, GLFixedArray<unsigned int, 1u, false>, void, GLCommandModeSynchronous>;
using BindCmd = GLCommand2<glcBenchBind, unsigned int, unsigned int, void, GLCommandModeAsynchronous>;
using StorageCmd =
    GLCommand4<glcBenchStorage, unsigned int, unsigned int, int, int, void, GLCommandModeAsynchronous>;
using AttachCmd = GLCommand4<glcBenchAttach, unsigned int, unsigned int, unsigned int, unsigned int, void,
                             GLCommandModeAsynchronous>;
using GenProgramsCmd = GLCommand2<glcBenchGenPrograms, int, GLFixedArray<unsigned int, 1u, false>, void,
                                  GLCommandModeSynchronous>;

// The baseline: glUniform4fv of both arrays straight through the context.
class DirectUniforms : public GLBaseCommand {
public:
    explicit DirectUniforms(GLCommandRegistry& r) : GLBaseCommand(r, "benchUniforms", false, false) {}
    uint32_t PrintQueued(uint8_t*) override { return 0; }
    uint32_t PrintRecorded(uint8_t*) override { return 0; }
    // Nothing travels in the record: the locations and arrays are read from the members when the
    // worker executes the command.
    uint32_t QueuedSize(uint8_t const*) override { return 0; }
    uint32_t RecordedSize(uint8_t const*) override { return 0; }
    bool ParseText(char*&) override { return true; }
    void Execute() override {
        // Looked up once, as a plain GL program holds its entry points: the context's cell table
        // is searched by name.
        if (!uniform) uniform = reinterpret_cast<Fn>(*CGLGetCurrentContext()->Cell("glUniform4fv"));
        // The count is in four-float registers, so 16 here takes 64 floats from the array.
        uniform(GLCurrentRenderer(), vertexLocation, static_cast<int>(kVertexRegisters), vertex);
        uniform(GLCurrentRenderer(), pixelLocation, static_cast<int>(kPixelRegisters), pixel);
    }
    using Fn = void (*)(void*, int, int, float const*);
    Fn uniform = nullptr;
    // GL silently ignores uploads to location -1, so until BaselineProgram fills these in the
    // command would change nothing.
    int vertexLocation = -1, pixelLocation = -1;
    // Borrowed from Setup's arrays, and set by each benchmark before the first round.
    float const* vertex = nullptr;
    float const* pixel = nullptr;
};

// Carries a number in a pointer-sized argument, widened through uintptr_t first. Handle(0) is the
// null handle that deselects the current program.
void* Handle(uint32_t h) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(h));
}

// One untimed round of each side first.
template <class Ours, class Baseline>
void WarmUp(Ours& ours, Baseline& baseline) {
    BenchSupport::TimeRound(50, ours);
    BenchSupport::TimeRound(50, baseline);
}

// Without a context the constructor stops early and the destructor does nothing, so a benchmark
// has to test context before using anything else here.
struct Setup {
    explicit Setup(benchmark::State& state) : context(CGLCreateSurfacelessContext()) {
        if (!context) {
            state.SkipWithError("no EGL surfaceless context");
            return;
        }
        bench.MakeCurrent(context.get());
        // Comes before the device is made, so what the layer queues and what bench issues keep
        // their order in one queue.
        GLLayerUseWorker(bench.worker);
        // A surfaceless context has no default framebuffer to draw into, so a 64 by 64
        // renderbuffer is attached to a framebuffer object, and the viewport matches it.
        unsigned int framebuffer = 0, renderbuffer = 0;
        bench.Call("glGenFramebuffersEXT", GLRecord().Put(1).Put(&framebuffer));
        bench.Call("glGenRenderbuffersEXT", GLRecord().Put(1).Put(&renderbuffer));
        bench.Issue("glBindRenderbufferEXT", GLRecord().Put(0x8D41u).Put(renderbuffer));
        bench.Issue("glRenderbufferStorageEXT", GLRecord().Put(0x8D41u).Put(0x8058u).Put(64).Put(64));
        bench.Issue("glBindFramebufferEXT", GLRecord().Put(0x8D40u).Put(framebuffer));
        bench.Issue("glFramebufferRenderbufferEXT",
                    GLRecord().Put(0x8D40u).Put(0x8CE0u).Put(0x8D41u).Put(renderbuffer));
        bench.Issue("glViewport", GLRecord().Put(0).Put(0).Put(64).Put(64));
        device = std::make_unique<GLDevice>();
        GLDevice::Current() = device.get();
        // Every float differs within its array and is exact in binary: the last vertex value is
        // 63/64, the last pixel value 31/32.
        for (uint32_t i = 0; i < 4 * kVertexRegisters; ++i) vertex[i] = static_cast<float>(i) / 64.0f;
        for (uint32_t i = 0; i < 4 * kPixelRegisters; ++i) pixel[i] = static_cast<float>(i) / 32.0f;
    }
    ~Setup() {
        if (!context) return;
        // Queued commands are drained while the device still exists. The second Finish runs
        // whatever the device's teardown queued, while the context is still current. Only then
        // does the layer go back to the global worker and the context stop being current.
        bench.Finish();
        GLDevice::Current() = nullptr;
        device.reset();
        bench.Finish();
        GLLayerUseWorker(GLWorker::Global());
        bench.MakeCurrent(nullptr);
    }
    uint32_t Compile(uint32_t type, char const* text) {
        // A typed null pointer, so that a full pointer-sized slot is written into the record for
        // the result.
        void* const none = nullptr;
        // The record holds the 4-byte type and then the result slot, hence the offset of 4 when
        // the handle is read back.
        void* const handle =
            GLLoad<void*>(bench.Call("glCreateShaderObjectARB", GLRecord().Put(type).Put(none)) + 4);
        auto const n = static_cast<uint32_t>(std::strlen(text));
        // The length goes along explicitly, without the terminating zero. It follows the text here
        // but precedes it in glProgramStringARB; each record must keep the argument order of its
        // command.
        bench.Issue("glShaderSourceARB", GLRecord().Put(handle).Array(text, n, true).Put<int>(int(n)));
        bench.Issue("glCompileShaderARB", GLRecord().Put(handle));
        // Narrowed to 32 bits for storage; Handle turns it back into a pointer.
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
    }
    uint32_t Assembly(uint32_t target, char const* text) {
        unsigned int id = 0;
        bench.Call("glGenProgramsARB", GLRecord().Put(1).Put(&id));
        // The program stays bound to its target on return, without the device having been told.
        bench.Issue("glBindProgramARB", GLRecord().Put(target).Put(id));
        auto const n = static_cast<uint32_t>(std::strlen(text));
        bench.Issue("glProgramStringARB",
                    GLRecord().Put(target).Put(0x8875u).Put<int>(int(n)).Array(text, n, true));
        return id;
    }
    // Constants written into both stages, uploaded and drawn with.
    void Ours() {
        // Stage 1 is vertex and 2 is pixel, the same numbers SetShader takes. The writes must
        // precede UploadConstants, and the upload must precede the draw that reads them.
        device->WriteConstants(1, 0, 0, vertex, kVertexRegisters);
        device->WriteConstants(2, 0, 0, pixel, kPixelRegisters);
        device->UploadConstants();
        Draw();
    }
    void Baseline() {
        // glUniform4fv writes to the program in use, so this has to come before the direct
        // command.
        bench.Issue("glUseProgram", GLRecord().Put(Handle(baselineProgram)));
        bench.Issue(direct, {});
        Draw();
    }
    void Draw() {
        bench.Issue("glDrawArrays", GLRecord().Put(0u).Put(0).Put(1));
        // Waiting here puts the execution of the upload and the draw into the time of each call,
        // and not just their queueing.
        bench.Finish();
    }
    // The baseline's arrays in the GLSL program, made current.
    void BaselineProgram() {
        uint32_t const v = Compile(0x8B31, kVertexText);
        uint32_t const p = Compile(0x8B30, kPixelText);
        // This command takes no arguments, so the 8 zero bytes are the whole record and the handle
        // is read at offset 0, not 4.
        unsigned int const program = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(
            GLLoad<void*>(bench.Call("glCreateProgramObjectARB", GLRecord().Zeros(8)))));
        bench.Issue("glAttachObjectARB", GLRecord().Put(Handle(program)).Put(Handle(v)));
        bench.Issue("glAttachObjectARB", GLRecord().Put(Handle(program)).Put(Handle(p)));
        bench.Issue("glLinkProgramARB", GLRecord().Put(Handle(program)));
        baselineProgram = program;
        // Locations exist only once the program is linked, so the queries follow glLinkProgramARB.
        // The name of an array yields the location of its first element, from which the whole
        // array is uploaded.
        direct.vertexLocation = GLCallWithString("glGetUniformLocationARB", program, "u.vcf");
        direct.pixelLocation = GLCallWithString("glGetUniformLocationARB", program, "u.pcf");
    }

    // Both stages declare the same struct, so u links as one uniform. Reading the first and last
    // elements keeps the array in use up to register 15.
    static constexpr char const* kVertexText =
        "#version 110\nstruct U { vec4 vcf[16]; vec4 pcf[8]; };\nuniform U u;\n"
        "void main() { gl_Position = u.vcf[0] + u.vcf[15]; }\n";
    static constexpr char const* kPixelText =
        "#version 110\nstruct U { vec4 vcf[16]; vec4 pcf[8]; };\nuniform U u;\n"
        "void main() { gl_FragColor = u.pcf[0] + u.pcf[7]; }\n";

    // Declared first so that it is destroyed last, after the bench and the commands that work on
    // it.
    std::unique_ptr<CGLContextObject> context;
    GLTestBench bench;
    // The commands from here on register with bench.registry, so they must stay below bench in
    // this list.
    GenCmd genFramebuffers{bench.registry, "glGenFramebuffersEXT"};
    GenCmd genRenderbuffers{bench.registry, "glGenRenderbuffersEXT"};
    BindCmd bindFramebuffer{bench.registry, "glBindFramebufferEXT"};
    BindCmd bindRenderbuffer{bench.registry, "glBindRenderbufferEXT"};
    StorageCmd storage{bench.registry, "glRenderbufferStorageEXT"};
    AttachCmd attach{bench.registry, "glFramebufferRenderbufferEXT"};
    GenProgramsCmd genPrograms{bench.registry, "glGenProgramsARB"};
    DirectUniforms direct{bench.registry};
    std::unique_ptr<GLDevice> device;
    unsigned int baselineProgram = 0;
    float vertex[4 * kVertexRegisters] = {};
    float pixel[4 * kPixelRegisters] = {};
};

void BM_GLSLConstantsVsUniform4fv(benchmark::State& state) {
    Setup s(state);
    // Setup has already marked the run as skipped.
    if (!s.context) return;
    s.direct.vertex = s.vertex;
    s.direct.pixel = s.pixel;
    GLShader vertex, pixel;
    vertex.kind = pixel.kind = GLShader::kGLSL;
    vertex.programTarget = 0x8B31;
    pixel.programTarget = 0x8B30;
    // Compiled from the same text as the baseline's program, so the two sides differ in how
    // constants arrive and not in what the shaders do.
    vertex.name = s.Compile(0x8B31, Setup::kVertexText);
    pixel.name = s.Compile(0x8B30, Setup::kPixelText);
    s.device->SetShader(1, &vertex);
    s.device->SetShader(2, &pixel);
    GLGLSLProgram* program = FindProgram(*s.device, &vertex, &pixel);
    // Makes the pair's program the device's linked one before any constants are uploaded.
    GLAssign(s.device->linkedProgram, program);
    s.bench.Finish();
    s.BaselineProgram();
    // Drains the setup commands so none of them runs inside a measured round.
    s.bench.Finish();
    // Each side makes its own program current before it writes.
    auto ours = [&] {
        // The baseline leaves its own program in use, so ours has to be selected again on every
        // call.
        s.bench.Issue("glUseProgram", GLRecord().Put(Handle(program->name)));
        s.Ours();
    };
    auto baseline = [&] { s.Baseline(); };
    // llvmpipe compiles a program's code at its first draws: that is not the constants' cost.
    WarmUp(ours, baseline);
    auto const seconds = BenchSupport::RunSideBySide(state, 50, ours, baseline);
    state.counters["time_ratio"] = seconds.Time();
    // Cleared while the shaders are still in scope, ahead of Setup's destructor.
    GLAssign(s.device->linkedProgram, static_cast<GLGLSLProgram*>(nullptr));
}
BENCHMARK(BM_GLSLConstantsVsUniform4fv)->UseRealTime()->Iterations(40);

void BM_AssemblyConstantsVsUniform4fv(benchmark::State& state) {
    Setup s(state);
    if (!s.context) return;
    s.direct.vertex = s.vertex;
    s.direct.pixel = s.pixel;
    GLShader vertex, pixel;
    vertex.programTarget = kVertexProgram;
    // Environment parameters belong to the target and not to one program, so a single register
    // range serves the stage. Reading c[0] and c[15] touches both ends of the 16 registers.
    vertex.name = s.Assembly(kVertexProgram,
                             "!!ARBvp1.0\nPARAM c[16] = { program.env[0..15] };\n"
                             "ADD result.position, c[0], c[15];\nEND\n");
    pixel.programTarget = kFragmentProgram;
    pixel.name = s.Assembly(kFragmentProgram,
                            "!!ARBfp1.0\nPARAM c[8] = { program.env[0..7] };\n"
                            "ADD result.color, c[0], c[7];\nEND\n");
    s.BaselineProgram();
    // A GLSL program in use takes precedence over assembly programs, so none may be selected when
    // this pair is to draw.
    s.bench.Issue("glUseProgram", GLRecord().Put(Handle(0)));
    // Assembly bound the programs through bench, behind the device's back. Zeroing its record of
    // the bindings keeps it from relying on old values when the shaders are set.
    s.device->bindings.vertexProgram = s.device->bindings.fragmentProgram = 0;
    s.device->SetShader(1, &vertex);
    s.device->SetShader(2, &pixel);
    s.bench.Finish();
    // The layer draws with the assembly pair, the baseline with its GLSL program over it.
    auto ours = [&] {
        // Needed on every call, since each baseline call leaves its GLSL program selected and that
        // would override the assembly pair.
        s.bench.Issue("glUseProgram", GLRecord().Put(Handle(0)));
        s.Ours();
    };
    auto baseline = [&] { s.Baseline(); };
    // llvmpipe compiles a program's code at its first draws: that is not the constants' cost.
    WarmUp(ours, baseline);
    auto const seconds = BenchSupport::RunSideBySide(state, 50, ours, baseline);
    state.counters["time_ratio"] = seconds.Time();
}
BENCHMARK(BM_AssemblyConstantsVsUniform4fv)->UseRealTime()->Iterations(40);

}  // namespace
