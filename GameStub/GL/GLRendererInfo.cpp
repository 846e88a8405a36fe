/*
 * Measures the OpenGL renderer on a temporary context and turns the driver's answers into a
 * GLRendererInfo. GLProbeRenderer runs the whole sequence: it makes the context, reads limits and
 * strings through ProbeCalls, identifies the GPU from those strings and matches its id to the DRM
 * cards. The match may replace the id, so the PCI numbers, the adjusted limits and the extension
 * capabilities are worked out after it. The record that GLRenderer returns is shared by the whole
 * process, while the probe writes to whichever record its caller passes.
 */
#include "GameStub/GL/GLRendererInfo.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <vector>

#include "GameStub/Shell/ShellHelpers.h"
#include "Platform/CGL/CGLContext.h"
#include "Platform/CGL/RendererInfo.h"
#include "Platform/IOKit/GraphicsDevices.h"

namespace {

namespace CGL = Vexmoor::Platform::CGL;
namespace IOKit = Vexmoor::Platform::IOKit;

// Nothing here measures this size: the same figure goes to each listed card and to the "UNKNOWN"
// record used when there is no card.
constexpr uint32_t kDefaultGartSize = 0x20000000;

// The shell's log channel: it writes nothing in this program.
void LogFailure(char const* text) {
    LogLine line;
    LogLineOpen(&line, nullptr, g_shellLogChannels[0]);
    // The text is passed as an argument, not as the format, so a percent sign in it is printed as
    // it is.
    LogLinePrintf(&line, "%s", text);
    LogLineEmit(&line);
}

// Cuts the text to fit and always terminates it; null counts as empty. With room for 64, at most
// 63 characters are copied. The room must be at least 1, since room - 1 would wrap around at 0.
void CopyBounded(char* to, size_t room, char const* from) {
    if (!from) from = "";
    size_t const n = strnlen(from, room - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// The OpenGL calls of the probe context, through its cells (each takes the renderer first).
class ProbeCalls {
public:
    // The context is borrowed and must outlive this object.
    explicit ProbeCalls(CGLContextObject* context) : context_(context) {}

    // Gives an empty string instead of null when the call or the text is missing. The text belongs
    // to OpenGL, so what must outlive the context has to be copied.
    char const* String(GLenum name) const {
        auto f = Cell<GLubyte const* (*)(void*, GLenum)>("glGetString");
        GLubyte const* text = f ? f(context_->renderer, name) : nullptr;
        return text ? reinterpret_cast<char const*>(text) : "";
    }
    int32_t Integer(GLenum name) const {
        // Four zeroed elements leave space for names that answer with more than one value, and
        // make an unsupported query read as 0.
        GLint value[4] = {};
        if (auto f = Cell<void (*)(void*, GLenum, GLint*)>("glGetIntegerv"))
            f(context_->renderer, name, value);
        return value[0];
    }
    // Picks one of up to four values, so `which` must be 0 to 3. GL_POINT_SIZE_RANGE, for
    // instance, gives the smallest size at 0 and the largest at 1.
    float Float(GLenum name, int which = 0) const {
        GLfloat value[4] = {};
        if (auto f = Cell<void (*)(void*, GLenum, GLfloat*)>("glGetFloatv"))
            f(context_->renderer, name, value);
        return value[which];
    }
    int32_t Program(GLenum target, GLenum name) const {
        GLint value = 0;
        if (auto f = Cell<void (*)(void*, GLenum, GLenum, GLint*)>("glGetProgramivARB"))
            f(context_->renderer, target, name, &value);
        return value;
    }
    // A query the context does not know leaves its error behind; none of it matters afterwards.
    void ClearErrors() const {
        // Each glGetError call takes one recorded error away. The bound of 16 ends the loop even
        // if the context keeps reporting one, and a missing function skips it.
        auto f = Cell<GLenum (*)(void*)>("glGetError");
        for (int i = 0; f && i < 16 && f(context_->renderer) != GL_NO_ERROR; ++i) {
        }
    }

private:
    // Fn must match the real signature, including the leading renderer pointer, because the cast
    // checks nothing. A missing cell and an empty one both give null, which the callers test
    // before calling.
    template <class Fn>
    Fn Cell(char const* name) const {
        void* const* cell = context_->Cell(name);
        return cell && *cell ? reinterpret_cast<Fn>(*cell) : nullptr;
    }
    CGLContextObject* context_;
};

// An upper bound only: 32 with a limit of 16 gives 16, while 0 for an unsupported query stays 0.
int32_t AtMost(int32_t value, int32_t limit) {
    return value > limit ? limit : value;
}

// A name the driver rejects leaves 0 in its field and an error in the context, which the probe
// clears at its end.
void ReadLimits(GLRendererInfo& info, ProbeCalls const& gl) {
    info.maxTextureSize = gl.Integer(GL_MAX_TEXTURE_SIZE);
    info.maxRectangleTextureSize = gl.Integer(GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB);
    info.max3DTextureSize = gl.Integer(GL_MAX_3D_TEXTURE_SIZE);
    info.maxCubeMapTextureSize = gl.Integer(GL_MAX_CUBE_MAP_TEXTURE_SIZE);
    info.maxTextureUnits = AtMost(gl.Integer(GL_MAX_TEXTURE_UNITS), 8);
    info.maxTextureLodBias = gl.Float(GL_MAX_TEXTURE_LOD_BIAS);
    info.maxTextureImageUnits = AtMost(gl.Integer(GL_MAX_TEXTURE_IMAGE_UNITS), 16);
    info.maxVertexTextureImageUnits = gl.Integer(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS);
    info.maxColourAttachments = AtMost(gl.Integer(GL_MAX_COLOR_ATTACHMENTS_EXT), 4);
    // OpenGL keeps this limit as a float and rounds it for an integer query, so 16.0 arrives as
    // 16.
    info.maxAnisotropy = gl.Integer(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT);
    info.maxClipPlanes = AtMost(gl.Integer(GL_MAX_CLIP_PLANES), 6);
    info.maxElementsIndices = gl.Integer(GL_MAX_ELEMENTS_INDICES);
    info.maxPointSize = gl.Float(GL_POINT_SIZE_RANGE, 1);

    GLenum const vp = GL_VERTEX_PROGRAM_ARB, fp = GL_FRAGMENT_PROGRAM_ARB;
    // The native limits tell what the hardware runs itself; the four plain vertex limits at the
    // end tell what the driver accepts at all, which can be more.
    info.vertexNativeAddressRegisters = gl.Program(vp, GL_MAX_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB);
    info.vertexNativeParameters = gl.Program(vp, GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB);
    info.fragmentNativeParameters = gl.Program(fp, GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB);
    info.vertexNativeTemporaries = gl.Program(vp, GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB);
    info.fragmentNativeTemporaries = gl.Program(fp, GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB);
    info.vertexNativeInstructions = gl.Program(vp, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB);
    info.fragmentNativeInstructions = gl.Program(fp, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB);
    info.fragmentNativeAluInstructions = gl.Program(fp, GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB);
    info.fragmentNativeTexInstructions = gl.Program(fp, GL_MAX_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB);
    info.fragmentNativeTexIndirections = gl.Program(fp, GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB);
    info.vertexAddressRegisters = gl.Program(vp, GL_MAX_PROGRAM_ADDRESS_REGISTERS_ARB);
    info.vertexParameters = gl.Program(vp, GL_MAX_PROGRAM_PARAMETERS_ARB);
    info.vertexTemporaries = gl.Program(vp, GL_MAX_PROGRAM_TEMPORARIES_ARB);
    info.vertexInstructions = gl.Program(vp, GL_MAX_PROGRAM_INSTRUCTIONS_ARB);
}

// Other ids under which an identified GPU may be listed. They are tried from left to right, and a
// 0 fills an unused place.
struct Alternate {
    uint32_t id;
    uint32_t tried[3];
    // When false, only the accelerator record comes from the alternate, and the GPU keeps its
    // identified id and name.
    bool takeId;
    char const* name;  // with takeId: the display name of the alternate
};
Alternate const kAlternates[] = {
    {0x80860116, {0x80860116, 0x80860126, 0}, false, nullptr},
    {0x10DE08A0, {0x10DE08A2, 0x10DE08A3, 0x10DE08A4}, false, nullptr},
    {0x10DE0640, {0x10DE0655, 0x10DE0656, 0}, false, nullptr},
    {0x10DE0863, {0x10DE0866, 0x10DE0870, 0}, false, nullptr},
    {0x10DE0867, {0x10DE0861, 0x10DE0869, 0}, false, nullptr},
    {0x10DE0611, {0x10DE0602, 0, 0}, true, "NVidia GeForce 8800 GT (32)"},
    {0x10029588, {0x10029583, 0, 0}, true, "ATI Radeon HD2600M"},
    {0x10027187, {0x10027146, 0, 0}, false, nullptr},
};

// Remembers the current context when it is made and sets it again at the end of the scope, on
// early returns too.
struct SavedContext {
    CGLContextObject* context = CGLGetCurrentContext();
    ~SavedContext() { CGLSetCurrentContext(context); }
};

}  // namespace

GLRendererInfo& GLRenderer() {
    // Built on the first call and default-valued until a probe fills it.
    static GLRendererInfo info;
    return info;
}

bool GLListAccelerators(GLAcceleratorList& list, char const* sysRoot) {
    std::vector<IOKit::DrmDevice> cards;
    // A failed search returns before anything is added. Entries already in the list are not
    // cleared.
    if (!IOKit::ListDrmCards(cards, sysRoot)) return false;
    for (IOKit::DrmDevice const& card : cards) {
        // Vendor 0x1002 and device 0x9588 make 0x10029588. A card without PCI ids goes under 0.
        uint32_t const id = card.hasPciIds ? card.vendorId << 16 | card.deviceId : 0;
        GLAcceleratorRecord record;
        record.gartSize = kDefaultGartSize;
        if (!card.driverVersion.empty()) {
            CopyBounded(record.driverText, sizeof record.driverText, card.driverVersion.c_str());
            // The code is taken from the bounded copy, so it agrees with the stored text. Without
            // a version text both keep their defaults, empty and 0.
            record.driverVersion = GLDriverVersionCode(record.driverText);
        }
        CopyBounded(record.bundleName, sizeof record.bundleName, card.driver.c_str());
        record.registryEntry = card.number;
        // Cards with the same id share one entry, and the last one listed fills it.
        list[id] = record;
    }
    return true;
}

void GLChooseAccelerator(GLAcceleratorList const& list, uint32_t deviceCard, uint32_t& id,
                         char const*& displayName, GLAcceleratorRecord& record, std::FILE* reports) {
    if (!reports) reports = stderr;
    // An exact match changes neither the id nor the display name and reports nothing.
    if (auto it = list.find(id); it != list.end()) {
        record = it->second;
        return;
    }
    for (Alternate const& alternate : kAlternates) {
        if (alternate.id != id) continue;
        for (uint32_t tried : alternate.tried) {
            // A 0 place never reaches the lookup, so it cannot match a card that is listed under
            // 0.
            auto it = tried ? list.find(tried) : list.end();
            if (it == list.end()) continue;
            record = it->second;
            // If 0x10DE0611 is not listed but 0x10DE0602 is, the id becomes 0x10DE0602 and the
            // row's name replaces the display name.
            if (alternate.takeId) {
                id = tried;
                displayName = alternate.name;
            }
            return;
        }
    }
    if (id == 0xFFFFFFFFu) return;  // the software renderer has no accelerator
    for (auto const& [entry, unused] : list)
        std::fprintf(reports, "New VideoCard: vendorID=0x%04X deviceID=0x%04X\n", entry >> 16,
                     entry & 0xFFFF);
    // With no card at all the id stays as identified. The version of all ones differs from 0,
    // which means a card without a version text.
    if (list.empty()) {
        record = GLAcceleratorRecord{};
        record.gartSize = kDefaultGartSize;
        record.driverVersion = 0xFFFFFFFFu;
        CopyBounded(record.driverText, sizeof record.driverText, "UNKNOWN");
        CopyBounded(record.bundleName, sizeof record.bundleName, "UNKNOWN");
        return;
    }
    // The card that drives the context is the one to describe, where EGL named it.
    auto chosen = deviceCard ? list.find(deviceCard) : list.end();
    if (chosen == list.end() && list.size() == 1) chosen = list.begin();
    if (chosen == list.end())
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->first >> 16 == id >> 16) {
                // The list is sorted, so this is the lowest device id of the vendor. For
                // 0x10DE1234 among 0x10029588, 0x10DE0611 and 0x10DE0863, it is 0x10DE0611.
                chosen = it;
                break;
            }
    // The empty list has returned above, so there is a first entry.
    if (chosen == list.end()) chosen = list.begin();
    record = chosen->second;
    // From here on the caller describes the listed card, not the id it asked for.
    id = chosen->first;
}

void GLAdjustRendererLimits(GLRendererInfo& info, uint32_t gpuId) {
    bool dontLimit = false;
    // The setting counts only if it could be read and is true; otherwise the limit applies.
    bool const known = ReadUserDefaultBool("dont_limit_R900_multisampling", &dontLimit);
    // The four values go through a small structure that GLAdjustLimits changes in place, and are
    // copied back below. They must already hold the probed figures.
    GLAdjustedLimits limits{info.maxSamples, info.maxColourAttachments, info.fragmentNativeTexIndirections,
                            info.fragmentNativeTexInstructions};
    GLAdjustLimits(limits, info.rendererClass, gpuId, info.osVersion, known && dontLimit);
    info.maxSamples = limits.maxSamples;
    info.maxColourAttachments = limits.colourAttachments;
    info.fragmentNativeTexIndirections = limits.nativeTexIndirections;
    info.fragmentNativeTexInstructions = limits.nativeTexInstructions;
}

bool GLProbeRenderer(GLRendererInfo& info, uint32_t display, GLProbeSources const& sources) {
    std::FILE* const reports = sources.reports ? sources.reports : stderr;
    // Old contents are dropped first, so after a failed probe only the system version and the
    // display are set.
    info = GLRendererInfo{};
    info.osVersion = sources.osVersionCode;
    info.display = display;

    // Accelerated on the display, then accelerated anywhere, then anything; display 0 asks for
    // the software renderer.
    unsigned int const mask = 1;  // every display shares the one EGL device
    // Each attribute list ends with 0. They are tried from the strictest to the empty one, and the
    // first that yields a format wins.
    unsigned int const onDisplay[] = {73, 72, 84, mask, 0};
    unsigned int const accelerated[] = {73, 72, 0};
    unsigned int const anything[] = {0};
    unsigned int const software[] = {70, 0x20200, 0};
    std::vector<unsigned int const*> lists;
    if (display)
        lists = {onDisplay, accelerated, anything};
    else
        lists = {software};
    CGLPixelFormatObject* format = nullptr;
    for (unsigned int const* words : lists)
        if ((format = CGLCreatePixelFormat(words))) break;
    if (!format) {
        LogFailure("Could not choose a valid pixel format");
        return false;
    }

    // Declared before `destroy`, so it is destroyed after it: the probe context goes first, then
    // the caller's context is made current again.
    SavedContext const saved;
    CGLContextObject* const context = CGLCreateContext(format, nullptr);
    // The format is needed only to create the context, so it is freed before the check and no
    // return path has to do it.
    CGLDestroyPixelFormat(format);
    if (!context || !CGLSetCurrentContext(context)) {
        // Covers both failures: deleting a null context does nothing, and one that could not be
        // made current is freed.
        delete context;
        LogFailure("Could not create cgl context");
        return false;
    }
    struct Destroy {
        CGLContextObject* context;
        ~Destroy() {
            // The context must not stay current on the thread once it is deleted.
            if (CGLGetCurrentContext() == context) CGLSetCurrentContext(nullptr);
            delete context;
        }
    } const destroy{context};

    CGL::RendererDescription renderer;
    if (!CGL::DescribeCurrentRenderer(renderer, sources.sysRoot)) {
        LogFailure("No renderer's found");
        return false;
    }
    info.cglRendererId = renderer.rendererId & CGL::kRendererIdMatchingMask;
    // A starting value that the GPU identification below may replace.
    info.rendererClass = info.cglRendererId;
    info.videoMemory = 0;
    info.maxSamples = 1;
    if ((renderer.rendererId & CGL::kRendererIdMatchingMask) == info.cglRendererId) {
        info.videoMemory = GLVideoMemoryBytes(renderer.videoMemoryBytes);
        // A renderer without multisampling reports 0, which is stored as one sample.
        info.maxSamples = renderer.maxSamples > 0 ? renderer.maxSamples : 1;
    }
    // The sample limit depends on the video memory, so that has to be known first.
    info.maxSamples = GLLimitSamples(info.maxSamples, info.videoMemory);

    ProbeCalls const gl(context);
    info.glslVersion = GLGLSLVersionCode(gl.String(GL_SHADING_LANGUAGE_VERSION));
    ReadLimits(info, gl);
    // Copied because the strings belong to the context, which is gone when the probe returns.
    // These buffers keep at most 127 characters.
    CopyBounded(info.vendor, sizeof info.vendor, gl.String(GL_VENDOR));
    CopyBounded(info.renderer, sizeof info.renderer, gl.String(GL_RENDERER));
    CopyBounded(info.version, sizeof info.version, gl.String(GL_VERSION));
    // Points into this very record, so the name lives as long as `info` does. An identified GPU or
    // an alternate may replace it below.
    info.displayName = info.renderer;

    GLIdentifiedGPU const gpu = GLIdentifyGPU(info.vendor, info.renderer);
    uint32_t id = gpu.id;
    // A class of 0 or a null name means the identification has nothing better, and the value set
    // above stays.
    if (gpu.rendererClass) info.rendererClass = gpu.rendererClass;
    if (gpu.displayName) info.displayName = gpu.displayName;
    // This is only logged; the probe goes on with the software renderer.
    if (id == 0xFFFFFFFFu && display) LogFailure("Apple Software Renderer isn't supported");

    GLAcceleratorList accelerators;
    // The result is not needed: a failed search leaves the list empty, which the choice below
    // handles.
    GLListAccelerators(accelerators, sources.sysRoot);
    uint32_t const deviceCard = renderer.hasPciIds ? renderer.pciVendor << 16 | renderer.pciDevice : 0;
    GLChooseAccelerator(accelerators, deviceCard, id, info.displayName, info.accelerator, reports);
    // Split only now because the choice may have changed the id: 0x10DE0611 gives vendor 0x10DE
    // and device 0x0611.
    info.pciVendor = static_cast<uint16_t>(id >> 16);
    info.pciDevice = static_cast<uint16_t>(id & 0xFFFF);
    // Reports the CGL id when the GPU's strings led to a different class.
    if (info.cglRendererId != info.rendererClass)
        std::fprintf(reports, "New renderer ID: 0x%08X\n", info.cglRendererId);

    // Must follow ReadLimits, whose figures it changes, and the choice of the accelerator, which
    // settles the id.
    GLAdjustRendererLimits(info, id);
    // Also needs the chosen accelerator, since the driver version is among the inputs.
    info.capabilities = GLProbeExtensions(gl.String(GL_EXTENSIONS), info.rendererClass, id, info.osVersion,
                                          info.accelerator.driverVersion);
    info.textureRange = GLCheckExtension("GL_APPLE_texture_range", gl.String(GL_EXTENSIONS));
    gl.ClearErrors();
    return true;
}
