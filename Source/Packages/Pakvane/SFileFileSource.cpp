// Files whose stored bytes come from somewhere else than their archive: a
// file detached from its archives and fed from a source (a memory stream of
// bytes read earlier, a buffer a compressor writes into), block entries moved
// onto files that receive such bytes raw, and the archives' running totals.
#include <new>

#include "Packages/Pakvane/ArchiveRecord.h"
#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/IOHandler.h"
#include "Packages/Pakvane/PkvErrorHandler.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Pakvane/SectorReadHandler.h"
#include "Packages/Pakvane/WriteHandlers.h"

namespace Vexmoor::Pakvane {
namespace {

FileObject* Object(SFileHandle h) {
    return h ? h->object : nullptr;
}

}  // namespace

bool SFileAddFileRef(FileCell* out, SFileHandle handle) {
    if (!out) return false;
    const FileCell copy{Object(handle)};
    AssignFileRef(out, &copy);
    return copy.object != nullptr;
}

bool SFileSetFileSource(SFileHandle file, SFileHandle source, int64_t baseOffset) {
    return SetHandlerStream(file, source, baseOffset);
}

bool SFileDetachFileFromArchive(SFileHandle file) {
    FileObject* f = Object(file);
    if (!f) return false;
    // The handler's stream is the archive's host file or the chunk view over
    // it; until a source is set, reads and writes fail instead of reaching it.
    if (f->handler) f->handler->SetStream(nullptr, f->handler->BasePosition());
    // Repair on demand works on the archive's host file, which is no longer
    // where the bytes come from: damage is reported, not repaired.
    if (f->errorHandler && f->errorHandler == reinterpret_cast<PkvErrorHandler*>(f->errorHandlerRoom) &&
        dynamic_cast<PkvRepairOnDemandErrorHandler*>(f->errorHandler)) {
        f->errorHandler->~PkvErrorHandler();
        f->errorHandler = new (f->errorHandlerRoom) PkvErrorHandler;
    }
    ArchiveRecord* owner = f->holdsOwner ? f->owner : nullptr;
    ArchiveRecord* source = f->sourceRecord;
    f->owner = nullptr;
    f->holdsOwner = false;
    f->sourceRecord = nullptr;
    f->sourceHandle = 0;
    if (owner) SFileReleaseArchive(owner);
    if (source) SFileReleaseArchive(source);
    return true;
}

bool OpenMemoryFileObject(ByteArray* bytes, SFileHandle* out) {
    if (!out) return false;
    *out = nullptr;
    FileObject* f = OpenMemoryFileObject(bytes);
    if (!f) return false;
    *out = new (std::nothrow) FileCell{f};
    if (!*out) SFileReleaseFileObject(f);
    return *out != nullptr;
}

bool SFileCopyBlockEntry(SFileHandle destination, SFileHandle source) {
    FileObject* d = Object(destination);
    FileObject* s = Object(source);
    if (!d || !s) {
        SFileSetLastError(SFILE_ERROR_INVALID_HANDLE);
        return false;
    }
    // A sector writer would compress the stored bytes a second time: the
    // destination must be one that takes its bytes as they are.
    if (dynamic_cast<System_Pakvane::SectorReadHandler*>(d->handler)) {
        SFileSetLastError(SFILE_ERROR_INVALID_PARAMETER);
        return false;
    }
    if (d == s) return true;
    const uint64_t position = d->block.dataPosition;
    d->block = s->block;
    d->block.dataPosition = position;
    CopyBlockEntryBack(d);
    return true;
}

int32_t SFileGetArchiveAccountingSetting(uint64_t) {
    return 0;
}

bool SFileUpdateArchiveTotals(SFileHandle file) {
    FileObject* f = Object(file);
    ArchiveRecord* owner = f ? f->owner : nullptr;
    if (!owner) return false;
    ArchiveRecord* t = TableOwner(owner);
    std::lock_guard<std::recursive_mutex> lock(t->lock);
    t->totals.files += 1;
    t->totals.storedBytes += f->block.storedSize;
    t->totals.fileBytes += f->block.fileSize;
    return true;
}

}  // namespace Vexmoor::Pakvane
