// Disk-file layer: a plain file through the core file operations.
#include "Packages/Pakvane/IOStack.h"
#include "System/File/File.h"

namespace System_Pakvane {
namespace {

using namespace Vexmoor::Pakvane;
namespace File = Vexmoor::File;

// path2 wins over path when both are set. The handle is stored in the file object only after
// File::Open succeeds, so a failed open leaves the object's disk fields as they were.
bool DiskOpenEntry(IOLayer*, IORequest* r) {
    const char* path = r->path2 ? r->path2 : r->path;
    FileObject* f = r->file;
    File::Handle* disk = nullptr;
    if (!path || !File::Open(path, r->mode, &disk)) return false;
    File::FileInfo info;
    // A failed size query does not fail the open; the block sizes then keep whatever values they
    // had.
    if (File::GetFileInfo(disk, &info)) {
        f->block.fileSize = info.size;
        f->block.storedSize = info.size;
    }
    f->disk = disk;
    f->diskMode = r->mode;
    f->diskPath = path;
    // A name set earlier is kept, so the object can carry a display name that differs from its
    // disk path.
    if (f->name.empty()) f->name = path;
    f->position = 0;
    return true;
}

// Clearing diskPath makes a later reopen fail, since DiskReopenEntry refuses an empty path. The
// handle is nulled even when File::Close reports failure, so a second close returns true without
// touching it again.
bool DiskCloseEntry(IOLayer*, IORequest* r) {
    FileObject* f = r->file;
    f->diskPath.clear();
    f->diskPath.shrink_to_fit();
    bool ok = !f->disk || File::Close(f->disk);
    f->disk = nullptr;
    return ok;
}

// The count goes in as the bytes wanted and is handed to File::ReadAt as its output as well.
bool DiskReadEntry(IOLayer*, IORequest* r) {
    return r->file->disk && r->offset >= 0 && File::ReadAt(r->file->disk, r->buffer, r->offset, &r->count);
}

bool DiskWriteEntry(IOLayer*, IORequest* r) {
    return r->file->disk && r->offset >= 0 && File::Write(r->file->disk, r->buffer, r->offset, &r->count);
}

// A disk-file stream flushes its inner handle.
bool FlushStream(FileObject* f) {
    return f->disk && File::Flush(f->disk);
}

bool DiskFlushEntry(IOLayer*, IORequest* r) {
    return FlushStream(r->file);
}

bool DiskGetSizeEntry(IOLayer*, IORequest* r) {
    File::FileInfo info;
    if (!r->file->disk || !File::GetFileInfo(r->file->disk, &info)) {
        // The same -1 that IOSend leaves in offset for a size request without a stack.
        r->offset = -1;
        return false;
    }
    r->offset = int64_t(info.size);
    return true;
}

bool DiskSetSizeEntry(IOLayer*, IORequest* r) {
    return r->file->disk && File::SetEndOfFile(r->file->disk, r->offset, 0);
}

bool DiskSetPositionEntry(IOLayer*, IORequest* r) {
    return r->file->disk && File::SetPosition(r->file->disk, r->offset, 0);
}

// Reuses the path and mode saved at open. baseOffset and position are not touched, so offsets mean
// the same after the reopen.
bool DiskReopenEntry(IOLayer*, IORequest* r) {
    FileObject* f = r->file;
    if (f->diskPath.empty()) return false;
    if (f->disk) File::Close(f->disk);
    f->disk = nullptr;
    return File::Open(f->diskPath.c_str(), f->diskMode, &f->disk);
}

// Discard and the address span stay null here; Push fills them from the bottom record, where
// discard fails and the span succeeds.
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
