/*
 * Turns version texts, GPU names and extension lists into the codes, ids and flags that describe a
 * renderer, without calling OpenGL or keeping state. The identified GPU id and renderer class,
 * together with the system and driver codes, are the inputs from which the capability and limit
 * rules decide. Those rules compare codes as plain integers, so the encoders clamp each part to
 * its own digits and keep a later version from sorting below an earlier one.
 */
#include "Platform/CGL/CGLRendererProbe.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

uint32_t GLOSVersionCode(int major, int minor, int bugFix) {
    // Minor and bug fix each get one hex digit, and without the caps they would carry into the
    // digit above. 10.4.11 is 0xA00 + 0x40 + 0xB = 0xA4B, while 10.5.20 stops at 0xA5F instead of
    // reaching 0xA64, the code of 10.6.4.
    uint32_t const m = minor >= 15 ? 240u : static_cast<uint32_t>(minor < 0 ? 0 : minor) * 16u;
    uint32_t const b = bugFix >= 16 ? 15u : static_cast<uint32_t>(bugFix < 0 ? 0 : bugFix);
    return static_cast<uint32_t>(major < 0 ? 0 : major) * 256u + m + b;
}

namespace {
// A driver number fits its byte: above 255 it would carry into the next one.
uint32_t Byte(int v, int low) {
    // Negative numbers leave here as 0, before the cast could turn them into huge unsigned values.
    if (v < low) return 0;
    return v > 255 ? 255u : static_cast<uint32_t>(v);
}
}  // namespace

uint32_t GLDriverVersionCode(char const* text) {
    if (!text) return 0;
    int a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(text, "%d.%d.%d.%d", &a, &b, &c, &d) < 4) {
        a = 1;
        b = c = d = 0;
        std::sscanf(text, "%d.%d.%d", &b, &c, &d);
    }
    return Byte(a, 1) << 24 | Byte(b, 1) << 16 | Byte(c, 1) << 8 | Byte(d, 0);
}

uint32_t GLGLSLVersionCode(char const* text) {
    if (!text) return 0;
    char const* const known[] = {"1.10", "1.20", "1.30", "1.40"};
    // The index supplies the minor digit: "1.20" is entry 1, so 0x1000000 | 2 << 16 gives
    // 0x1020000. The match may sit anywhere in the text.
    for (uint32_t i = 0; i < 4; ++i)
        if (std::strstr(text, known[i])) return 0x1000000u | (i + 1) << 16;
    // Later versions ("4.50") by their own numbers; vendors put words before them.
    for (char const* p = text; *p; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) continue;
        int major = 0;
        char tenths = 0;
        // Both conversions must succeed, so a number without a point and a digit after it is
        // refused. "4.50" reads 4 and '5'; the last 0 is ignored, giving 0x4050000.
        if (std::sscanf(p, "%d.%c", &major, &tenths) == 2 &&
            std::isdigit(static_cast<unsigned char>(tenths)) && major > 0 && major < 256)
            return static_cast<uint32_t>(major) << 24 | static_cast<uint32_t>(tenths - '0') << 16;
        // Only the first number in the text is tried; trying later digits could take part of some
        // other number for the version.
        break;
    }
    return 0;
}

uint32_t GLVideoMemoryBytes(uint64_t bytes) {
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

uint32_t GLLimitSamples(uint32_t samples, uint32_t videoMemory) {
    // The three caps only ever lower the count, so 8 samples with 128 MiB go to 4, then 2, then 1,
    // and a count of 0 stays 0.
    if (samples > 4) samples = 4;
    if (videoMemory <= 0x10000000u && samples > 2) samples = 2;
    if (videoMemory <= 0x8000000u && samples > 1) samples = 1;
    return samples;
}

namespace {

std::string Lower(char const* s) {
    std::string out = s ? s : "";
    // tolower is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// `word` (lower case) bounded by no letter or digit on either side.
bool HasWord(std::string const& text, char const* word) {
    size_t const n = std::strlen(word);
    // The search goes on one character after a rejected hit, so an occurrence inside a longer word
    // does not hide a whole word further on.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        bool const before = at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]));
        bool const after = at + n >= text.size() || !std::isalnum(static_cast<unsigned char>(text[at + n]));
        if (before && after) return true;
    }
    return false;
}

// One known GPU: the text searched for in the renderer string, then what is reported when it is
// found. The reported name comes from here, not from the driver.
struct Model {
    char const* number;
    uint32_t id;
    uint32_t rendererClass;
    char const* name;
};
// Order matters where one number begins another: "9400M" must stay ahead of "9400", or a 9400M
// would be reported as the plain 9400.
Model const kGeForce[] = {
    {"7300", 0x10DE0393, 0x22400, "NVIDIA GeForce 7300"},
    {"7600", 0x10DE0391, 0x22400, "NVIDIA GeForce 7600"},
    {"8600", 0x10DE0407, 0x22600, "NVIDIA GeForce 8600M"},
    {"8800 GT", 0x10DE0611, 0x22600, "NVIDIA GeForce 8800 GT (64)"},
    {"8800 GS", 0x10DE0609, 0x22600, "NVIDIA GeForce 8800 GS"},
    {"9400M", 0x10DE0863, 0x22600, "NVIDIA GeForce 9400M"},
    {"9400", 0x10DE0867, 0x22600, "NVIDIA GeForce 9400"},
    {"9600", 0x10DE0647, 0x22600, "NVIDIA GeForce 9600M GT"},
    {"GT 120", 0x10DE0640, 0x22600, "NVIDIA GeForce GT 120"},
    {"GT 130", 0x10DE062E, 0x22600, "NVIDIA GeForce GT 130"},
    {"GTX 285", 0x10DE05E3, 0x22600, "NVIDIA GeForce GTX 285"},
    {"320", 0x10DE08A0, 0x22600, "NVIDIA GeForce 320M"},
    {"GT 330", 0x10DE0A29, 0x22600, "NVIDIA GeForce GT 330M"},
    {"GT 650", 0x10DE0FD5, 0x22600, "NVIDIA GeForce GT 650M"},
};
Model const kQuadro[] = {
    {"4500", 0x10DE009D, 0x22400, "NVIDIA Quadro FX 4500"},
    {"4800", 0x10DE05FE, 0x22600, "NVIDIA Quadro FX 4800"},
    {"5600", 0x10DE019D, 0x22600, "NVIDIA Quadro FX 5600"},
    {"4000", 0x10DE06DD, 0x22600, "NVIDIA Quadro 4000"},
};
// These are matched without the words around them, so "AMD Radeon HD 6970M" is found by "6970" and
// reported as "ATI Radeon HD 6970".
Model const kRadeon[] = {
    {"1900", 0x10027249, 0x21900, "ATI Radeon X1900"},   {"1300", 0x10027187, 0x21900, "ATI Radeon X1300"},
    {"1600", 0x100271C5, 0x21900, "ATI Radeon X1600M"},  {"2400", 0x100294C8, 0x21A00, "ATI Radeon HD2400M"},
    {"2600", 0x10029588, 0x21A00, "ATI Radeon HD2600"},  {"3870", 0x10029501, 0x21A00, "ATI Radeon HD3870"},
    {"4670", 0x10029488, 0x21A00, "ATI Radeon HD4670"},  {"4850", 0x1002944A, 0x21A00, "ATI Radeon HD4850"},
    {"4870", 0x10029440, 0x21A00, "ATI Radeon HD4870"},  {"5670", 0x100268C0, 0x21B00, "ATI Radeon HD 5670"},
    {"5750", 0x100268A1, 0x21B00, "ATI Radeon HD 5750"}, {"5770", 0x100268B8, 0x21B00, "ATI Radeon HD 5770"},
    {"5870", 0x10026898, 0x21B00, "ATI Radeon HD 5870"}, {"6490", 0x10026760, 0x21B00, "ATI Radeon HD 6490M"},
    {"6750", 0x10026741, 0x21B00, "ATI Radeon HD 6750"}, {"6770", 0x10026740, 0x21B00, "ATI Radeon HD 6770"},
    {"6950", 0x10026722, 0x21B00, "ATI Radeon HD 6950"}, {"6970", 0x10026720, 0x21B00, "ATI Radeon HD 6970"},
};
// Unlike the tables above, these keys are compared with the lowered renderer string and so must be
// written in lower case.
Model const kIntel[] = {
    {"intel gma 950", 0x808627A2, 0x24000, "Intel GMA 950"},
    {"intel gma x3100", 0x80862A02, 0x24200, "Intel GMA X3100"},
    {"intel hd graphics 3000", 0x80860116, 0x24300, "Intel HD Graphics 3000"},
    {"intel hd graphics 4000", 0x80860166, 0x24400, "Intel HD Graphics 4000"},
};

template <size_t N>
Model const* Find(Model const (&models)[N], char const* renderer) {
    for (Model const& m : models)
        if (std::strstr(renderer, m.number)) return &m;
    return nullptr;
}

// Without a model only the vendor half of the id is known; class 0 and a null name tell the caller
// to keep what it has.
GLIdentifiedGPU Of(Model const* m, uint32_t vendorOnly) {
    if (!m) return {vendorOnly, 0, nullptr};
    return {m->id, m->rendererClass, m->name};
}

}  // namespace

GLIdentifiedGPU GLIdentifyGPU(char const* vendor, char const* renderer) {
    std::string const v = Lower(vendor);
    std::string const r = Lower(renderer);
    char const* const raw = renderer ? renderer : "";
    if (HasWord(v, "nvidia")) {
        if (!HasWord(r, "nvidia")) return {0x10DE0000, 0, nullptr};
        // The tables hold capitals such as "9400M" and "GT 120", so the lookup uses the raw
        // string. A miss falls through to the vendor-only answer below.
        if (HasWord(r, "geforce"))
            if (Model const* m = Find(kGeForce, raw)) return Of(m, 0);
        if (HasWord(r, "quadro"))
            if (Model const* m = Find(kQuadro, raw)) return Of(m, 0);
        return {0x10DE0000, 0, nullptr};
    }
    if (HasWord(v, "ati") || HasWord(v, "amd")) {
        if ((HasWord(r, "ati") || HasWord(r, "amd")) && HasWord(r, "radeon"))
            return Of(Find(kRadeon, raw), 0x10020000);
        return {0x10020000, 0, nullptr};
    }
    if (HasWord(v, "intel")) {
        if (HasWord(r, "intel")) {
            for (Model const& m : kIntel)
                if (r.find(m.number) != std::string::npos) return Of(&m, 0);
            // Equality, not a search: the bare name has no model number, and a longer unknown name
            // such as "Intel HD Graphics 5000" must not pass for it.
            if (r == "intel hd graphics") return {0x80860046, 0x24300, "Intel HD Graphics"};
        }
        return {0x80860000, 0, nullptr};
    }
    if (HasWord(v, "apple")) {
        if (HasWord(r, "apple")) return {0xFFFFFFFF, 0x20400, "Apple Software Renderer"};
        return {0xFFFF0000, 0, nullptr};
    }
    return {0, 0, nullptr};
}

bool GLCheckExtension(char const* name, char const* list) {
    // An empty name has to be refused here, because trailing spaces leave an empty last token in
    // the loop below that it would match.
    if (!name || !list || !*name) return false;
    size_t const n = std::strlen(name);
    for (char const* p = list; *p;) {
        while (*p == ' ') ++p;
        char const* end = p;
        while (*end && *end != ' ') ++end;
        if (static_cast<size_t>(end - p) == n && std::strncmp(p, name, n) == 0) return true;
        p = end;
    }
    return false;
}

GLCapabilities GLProbeExtensions(char const* extensions, uint32_t rendererClass, uint32_t gpuId,
                                 uint32_t osCode, uint32_t driverCode) {
    auto has = [&](char const* name) { return GLCheckExtension(name, extensions); };
    uint32_t const vendor = gpuId >> 16;
    GLCapabilities c{};
    c.vertexProgram = has("GL_ARB_vertex_program");
    c.fragmentProgram = has("GL_ARB_fragment_program");
    c.framebufferObjects = has("GL_EXT_framebuffer_object");
    c.pixelBufferObjects = has("GL_ARB_pixel_buffer_object");
    c.vertexBufferObjects = has("GL_ARB_vertex_buffer_object");
    c.flushBufferRange = has("GL_APPLE_flush_buffer_range");
    c.programParameters = has("GL_EXT_gpu_program_parameters");
    c.purgeableObjects = has("GL_APPLE_object_purgeable");
    c.packedDepthStencil = has("GL_EXT_packed_depth_stencil");
    c.floatTextures = has("GL_ARB_texture_float");
    c.instancedArrays = has("GL_ARB_instanced_arrays");
    c.floatColourBuffers = has("GL_ARB_color_buffer_float");
    c.rgTextures = has("GL_ARB_texture_rg");
    c.bindableUniforms = has("GL_EXT_bindable_uniform");
    c.indexedColourMasks = rendererClass == 0x21900 || has("GL_EXT_draw_buffers2");
    bool const blitGated = rendererClass == 0x21900 || vendor == 0x10DE;
    // For the gated GPUs the first system that passes is 0xA63, or 10.6.3. Multisampling builds on
    // this result and is off whenever blitting is.
    c.framebufferBlit = (!blitGated || osCode > 0xA62) && has("GL_EXT_framebuffer_blit");
    c.framebufferMultisample = c.framebufferBlit && has("GL_EXT_framebuffer_multisample");
    c.vertexProgram3 = has("GL_NV_vertex_program3");
    c.fragmentProgram2 = has("GL_NV_fragment_program2");
    bool const ati = vendor == 0x1002 && rendererClass != 0x21900 && osCode >= 0xA64;
    bool const intel =
        vendor == 0x8086 && rendererClass != 0x24000 && rendererClass != 0x24200 && osCode > 0xA73;
    // These grants apply even when the NV extensions are absent. The two class rules that follow
    // take them back, so they must stay after this line.
    if (ati || intel) c.vertexProgram3 = c.fragmentProgram2 = true;
    if (rendererClass == 0x22400) {
        c.vertexProgram3 = c.fragmentProgram2 = false;
        c.instancedArrays = false;
    }
    if (rendererClass == 0x24300 && (osCode == 0xA80 || osCode == 0xA81))
        c.vertexProgram3 = c.fragmentProgram2 = false;
    c.shadowComparison =
        has("GL_ARB_shadow") && !(vendor == 0x1002 && driverCode <= 0x1052A04 && osCode <= 0xA56);
    c.occlusionQuery = osCode >= 0xA64 && has("GL_ARB_occlusion_query");
    return c;
}

void GLAdjustLimits(GLAdjustedLimits& limits, uint32_t rendererClass, uint32_t gpuId, uint32_t osCode,
                    bool dontLimitR900Multisampling) {
    if (rendererClass == 0x21A00) limits.nativeTexIndirections = limits.nativeTexInstructions;
    // 0xA4F is the highest code a 10.4 system can get, as the bug fix stops at 15, so this covers
    // 10.4 and everything before it.
    if (gpuId >> 16 == 0x10DE && osCode <= 0xA4F) limits.colourAttachments = 1;
    if (rendererClass == 0x22400) limits.maxSamples = 1;
    switch (gpuId) {
        case 0x10026720:
        case 0x10026722:
        case 0x10026740:
        case 0x10026741:
        case 0x10026760:
            // A smaller count is left alone; the cap never raises it.
            if (!dontLimitR900Multisampling && limits.maxSamples > 6) limits.maxSamples = 6;
            break;
        default:
            break;
    }
}
