#include "Agent/AgentInstaller/Source/ArchiveJobCalls.h"

#include <new>

#include "Packages/Pakvane/FileObject.h"
#include "Packages/Pakvane/IOHandler.h"

namespace JobArchiveCalls {

using namespace Vexmoor::Pakvane;

namespace {
// A data position of all ones: the file is given its place at the first write.
constexpr int64_t kNotPlaced = -1;
}  // namespace

SFileHandle OpenMemoryFile(ByteArray* bytes) {
    FileObject* object = OpenMemoryFileObject(bytes);
    if (!object) return nullptr;
    auto* cell = new (std::nothrow) FileCell{object};
    if (!cell) SFileReleaseFileObject(object);
    return cell;
}

bool SetFileSource(SFileHandle file, SFileHandle source, int64_t baseOffset) {
    return SetHandlerStream(file, source, baseOffset);
}

void DetachFileFromArchive(SFileHandle file) {
    FileObject* f = file ? file->object : nullptr;
    if (!f) return;
    if (f->holdsOwner && f->owner) SFileReleaseArchive(f->owner);
    if (f->sourceRecord) SFileReleaseArchive(f->sourceRecord);
    f->holdsOwner = false;
    f->owner = nullptr;
    f->sourceRecord = nullptr;
    f->sourceHandle = 0;
}

SFileHandle AddFileRef(SFileHandle file) {
    if (!file || !file->object) return nullptr;
    auto* cell = new (std::nothrow) FileCell{nullptr};
    if (cell) CopyFileRef(cell, file);
    return cell;
}

bool CopyBlockEntry(SFileHandle destination, SFileHandle source) {
    FileObject* d = destination ? destination->object : nullptr;
    FileObject* s = source ? source->object : nullptr;
    if (!d || !s || !d->handler || !d->owner) return false;
    BlockEntry entry = s->block;
    entry.dataPosition = d->block.dataPosition;
    d->block = entry;
    // The bytes that follow are stored bytes: the file's writer becomes the plain appending one,
    // placed at its first write like any new file.
    FileObject* stream = d->handler->Stream();
    RetainFileObject(stream);
    d->handler->~IOHandler();
    d->handler = new (d->handlerRoom) System_Pakvane::PakvaneReadWriteHandler(d, stream, kNotPlaced);
    SFileReleaseFileObject(stream);
    return true;
}

bool RefreshArchive(uint64_t archive) {
    return SFileReopenArchiveFile(archive);
}

}  // namespace JobArchiveCalls
