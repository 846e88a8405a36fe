/*
 * Creates file objects on a handler stack and frees them with their last reference. Open and Close
 * requests both travel down the stack while the object exists, because the layers keep their
 * per-file state in it.
 */
#include "Packages/Pakvane/FileObject.h"

#include <new>

#include "Packages/Pakvane/ArchiveRecord.h"
#include "Packages/Pakvane/IOStack.h"

namespace Vexmoor::Pakvane {

std::string DescribeFileObject(const FileObject* file) {
    if (!file) return "<invalid handle>";
    if (file->owner) return file->owner->name + " # " + file->name;
    return file->name;
}

FileObject* OpenFileObject(int32_t kind, System_Pakvane::IORequest* open, ArchiveRecord* owner) {
    System_Pakvane::IOLayer* stack = System_Pakvane::IOStackManager::GetStack(kind);
    if (!stack) return nullptr;
    auto file = new (std::nothrow) FileObject;
    if (!file) return nullptr;
    file->stack = stack;
    file->owner = owner;
    open->operation = System_Pakvane::kIOOpen;
    open->file = file;
    if (!System_Pakvane::IOSend(open)) {
        delete file;
        return nullptr;
    }
    // The store replaces the count, so a reference taken by a layer during Open would be lost.
    file->refCount.store(1, std::memory_order_relaxed);
    return file;
}

FileObject* OpenMemoryFileObject(ByteArray* bytes) {
    System_Pakvane::IORequest open;
    open.byteArray = bytes;
    return OpenFileObject(System_Pakvane::kIOKindMemory, &open, nullptr);
}

int32_t SFileReleaseFileObject(FileObject* file) {
    if (!file) return 0;
    // fetch_sub returns the old count: an old value of 1 leaves 0, and that one caller closes and
    // deletes.
    int32_t left = file->refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        System_Pakvane::IORequest r;
        r.operation = System_Pakvane::kIOClose;
        r.file = file;
        System_Pakvane::IOSend(&r);
        delete file;
    }
    return left;
}

}  // namespace Vexmoor::Pakvane
