// The registry's own module: the handle type and the localized text table
// account for their uses here.
#include "System/Module/Module.h"

namespace {
Vexmoor::Using::GlobalUse gGlobalUseModule("Vexmoor::Using::GlobalUse", &Vexmoor::Using::EmptyShutdown,
                                           {"Vexmoor::File", "Vexmoor::Memory"});
}  // namespace
