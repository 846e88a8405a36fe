// Layers whose behaviour lives with other parts of the library that are not
// built yet. Until then each is transparent: it keeps its place and kind word
// in the stack and passes every request on.
#include "Packages/Pakvane/IOStack.h"

namespace System_Pakvane {
namespace {

IOLayer Transparent(int32_t kind) {
    IOLayer l;
    l.kind = kind;
    return l;
}

}  // namespace

const IOLayer& PatchFileLayerTemplate() {
    static const IOLayer l = Transparent(kIOKindPatchFile);
    return l;
}

const IOLayer& DeltaLayerTemplate() {
    static const IOLayer l = Transparent(kIOKindDelta);
    return l;
}

}  // namespace System_Pakvane
