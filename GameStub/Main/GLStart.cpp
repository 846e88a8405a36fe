// The stub's GL start: after the Core (this unit's first anchor) and before main, the GL worker,
// the command registry, the constant-name maps and the renderer probe; the worker is joined at
// exit. Only the stub and the programs that stand for it hold this anchor.
#include "Core/Runtime/Start/CoreStart.h"
#include "GameStub/GL/GLLayerStart.h"

namespace {

CoreStaticAnchor g_core;

struct GLStaticAnchor {
    GLStaticAnchor() { GLLayerStart(); }
} g_gl;

}  // namespace
