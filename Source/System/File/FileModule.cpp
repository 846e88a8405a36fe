// The "Vexmoor::File" module: the stack lives from the first file operation
// until the module shuts down at exit.

#include "System/File/FileStack.h"
#include "System/Module/Module.h"

namespace Vexmoor::File {
namespace {

void ShutdownFileModule() {
    ShutdownStack();
    DestroyStackRoot();
}

Vexmoor::Using::GlobalUse gFileModule("Vexmoor::File", &ShutdownFileModule,
                                      {"Vexmoor::Inode", "Vexmoor::Memory", "Vexmoor::ThreadLocalStorage"});

}  // namespace
}  // namespace Vexmoor::File
