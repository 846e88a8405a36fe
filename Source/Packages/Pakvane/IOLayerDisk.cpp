// Disk-file layer: a plain file through the core file operations.
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/IOStack.h"

namespace System_Pakvane {
namespace {

using namespace Vexmoor::Pakvane;

bool DiskOpenEntry(IOLayer*, IORequest* r) {
    const char* path = r->path2 ? r->path2 : r->path;
    FileObject* f = r->file;
    Detail::DiskFile* disk = nullptr;
    if (!Detail::DiskOpen(path, r->mode, &disk)) return false;
    uint64_t size = 0;
    Detail::DiskGetSize(disk, &size);
    f->disk = disk;
    f->diskMode = r->mode;
    f->block.fileSize = size;
    f->block.storedSize = size;
    f->diskPath = path;
    if (f->name.empty()) f->name = path;
    f->position = 0;
    return true;
}

bool DiskCloseEntry(IOLayer*, IORequest* r) {
    FileObject* f = r->file;
    f->diskPath.clear();
    f->diskPath.shrink_to_fit();
    Detail::DiskClose(f->disk);
    f->disk = nullptr;
    return true;
}

bool DiskReadEntry(IOLayer*, IORequest* r) {
    return r->file->disk && Detail::DiskReadAt(r->file->disk, r->buffer, r->offset, &r->count);
}

bool DiskWriteEntry(IOLayer*, IORequest* r) {
    return r->file->disk && Detail::DiskWriteAt(r->file->disk, r->buffer, r->offset, &r->count);
}

bool DiskFlushEntry(IOLayer*, IORequest* r) {
    return Detail::DiskFlush(r->file->disk);
}

bool DiskGetSizeEntry(IOLayer*, IORequest* r) {
    uint64_t size = 0;
    if (!Detail::DiskGetSize(r->file->disk, &size)) {
        r->offset = -1;
        return false;
    }
    r->offset = int64_t(size);
    return true;
}

bool DiskSetSizeEntry(IOLayer*, IORequest* r) {
    return Detail::DiskSetEndOfFile(r->file->disk, r->offset);
}

bool DiskSetPositionEntry(IOLayer*, IORequest* r) {
    return Detail::DiskSetPosition(r->file->disk, r->offset, 0);
}

bool DiskReopenEntry(IOLayer*, IORequest* r) {
    FileObject* f = r->file;
    if (f->diskPath.empty()) return false;
    Detail::DiskFile* disk = nullptr;
    if (!Detail::DiskOpen(f->diskPath.c_str(), f->diskMode, &disk)) return false;
    Detail::DiskClose(f->disk);
    f->disk = disk;
    return true;
}

IOLayer Make() {
    IOLayer l;
    l.kind = kIOKindDisk;
    l.entries[IOSlot(kIOOpen)] = DiskOpenEntry;
    l.entries[IOSlot(kIOClose)] = DiskCloseEntry;
    l.entries[IOSlot(kIORead)] = DiskReadEntry;
    l.entries[IOSlot(kIOWrite)] = DiskWriteEntry;
    l.entries[IOSlot(kIOFlush)] = DiskFlushEntry;
    l.entries[IOSlot(kIOGetSize)] = DiskGetSizeEntry;
    l.entries[IOSlot(kIOSetSize)] = DiskSetSizeEntry;
    l.entries[IOSlot(kIOSetPosition)] = DiskSetPositionEntry;
    l.entries[IOSlot(kIOReopen)] = DiskReopenEntry;
    return l;
}

}  // namespace

const IOLayer& DiskFileLayerTemplate() {
    static const IOLayer l = Make();
    return l;
}

}  // namespace System_Pakvane
