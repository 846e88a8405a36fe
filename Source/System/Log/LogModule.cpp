// The log module: shut down at exit, after every module that logs through it.
#include "System/Log/Log.h"
#include "System/Module/Module.h"

namespace Vexmoor::Log {
namespace {

Vexmoor::Using::GlobalUse gLogModule("Vexmoor::Log", &Shutdown, {"Vexmoor::Time"});

}  // namespace
}  // namespace Vexmoor::Log
