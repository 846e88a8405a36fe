/*
 * Turns constant names into numbers through a map built once from the OpenGL table and the layer's
 * own table. The function-local static in TheMaps is filled by GLBuildConstantNames or by the
 * first lookup, whichever comes first. The map keys are the tables' own pointers, not copies of
 * the text.
 */
#include "GameStub/GLWorker/GLConstants.h"

#include <strings.h>

#include <map>

namespace {
struct Pair {
    char const* name;
    uint32_t value;
};

Pair const kOpenGL[] = {
#include "GLConstantNames.inc"
};

Pair const kOwn[] = {
    {"GLMap_NotMapped", 0xFFFFFFFFu},
    {"GLMap_ReadOnly", 0},
    {"GLMap_None", 1},
    {"GLMap_NoOverwrite", 2},
    {"GLMap_Discard", 3},
    {"GLMap_Count", 4},
    {"eGLONSView", 0},
    {"eGLONSOpenGLPixelFormat", 1},
    {"eGLONSOpenGLContext", 2},
    {"eGLOClientStorageBuffer", 3},
    {"eGLOBuffer", 4},
    {"eGLOProgram", 5},
    {"eGLOTexture", 6},
    {"eGLORenderbuffer", 7},
    {"eGLOFramebuffer", 8},
    {"eGLOFence", 9},
    {"eGLOQuery", 10},
    {"eGLOVertexArray", 11},
    {"eGLOGLSLObject", 12},
    {"eGLObjectNameTypeCount", 13},
};

struct Less {
    bool operator()(char const* a, char const* b) const { return strcasecmp(a, b) < 0; }
};

struct Maps {
    std::map<char const*, uint32_t, Less> byName;
    std::map<uint32_t, char const*> byValue;
    void Add(Pair const& p) {
        byName.emplace(p.name, p.value);
        byValue.emplace(p.value, p.name);
    }
    Maps() {
        Add({"???", 0xCCCCCCCCu});
        for (Pair const& p : kOpenGL) Add(p);
        for (Pair const& p : kOwn) Add(p);
    }
};

Maps const& TheMaps() {
    static Maps const maps;
    return maps;
}
}  // namespace

void GLBuildConstantNames() {
    TheMaps();
}

bool GLLookupConstantName(char const* name, uint32_t& value) {
    if (!name || !*name) return false;
    auto const& byName = TheMaps().byName;
    auto it = byName.find(name);
    if (it == byName.end()) return false;
    value = it->second;
    return true;
}

size_t GLOpenGLConstantCount() {
    return sizeof(kOpenGL) / sizeof(kOpenGL[0]);
}
