/*
 * Serves file operations on streamed handles from their entry's storage and passes plain handles
 * to the layer below. Each hook first looks up the handle's identifier, where 0 means a plain
 * file. Reads and seeks share the position kept in the streamed-file record, while writes need an
 * explicit offset and leave that position alone. Close counts the record's opens down under a
 * lock.
 */
#include "System/Streaming/FileStackStreaming.h"

#include <algorithm>
#include <mutex>

#include "System/Streaming/Streaming.h"
#include "System/Streaming/StreamingInternal.h"

namespace FileStack_Streaming {
namespace {

using Vexmoor::File::FileRequest;
using Vexmoor::File::LayerCell;
using Vexmoor::Streaming::EntryBinding;
using Vexmoor::Streaming::StreamedFileRecord;

using Vexmoor::Streaming::GetHandleIdentifier;

// Allocated once and never freed, so the lock still works for files closed during static
// destruction.
std::mutex& OpenFilesLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

}  // namespace

bool Read(LayerCell* cursor, FileRequest* request) {
    const int32_t id = GetHandleIdentifier(request->handle);
    if (id == 0) return Vexmoor::File::DispatchBelow(cursor, request);
    EntryBinding binding(id, true);
    if (!binding.entry || !binding.entry->storage) return Vexmoor::File::DispatchBelow(cursor, request);
    // The disk file below holds only what was fetched: the current position is the record's.
    auto* record = static_cast<StreamedFileRecord*>(request->handle->extension->owner);
    const bool atCurrent = request->offset < 0;
    if (atCurrent && !record) return false;
    const int64_t offset = atCurrent ? record->position : request->offset;
    // Clips the read to the entry's size: with size 1000, offset 900 and count 200, 100 bytes
    // remain. An offset past the end gives 0, which succeeds as an empty read.
    int64_t length = std::min<int64_t>(request->count, std::max<int64_t>(0, binding.entry->size - offset));
    if (length == 0) {
        request->count = 0;
        return true;
    }
    const bool ok = binding.entry->storage->Fetch(request->buffer, offset, &length);
    request->count = ok ? uint32_t(length) : 0;
    // Advances by the length Fetch leaves behind; a failed read or one at an explicit offset does
    // not move the position.
    if (ok && atCurrent) record->position = offset + length;
    return ok;
}

bool SetPosition(LayerCell* cursor, FileRequest* request) {
    const int32_t id = GetHandleIdentifier(request->handle);
    auto* record = id ? static_cast<StreamedFileRecord*>(request->handle->extension->owner) : nullptr;
    if (!record) return Vexmoor::File::DispatchBelow(cursor, request);
    EntryBinding binding(id, true);
    const int64_t size = binding.entry ? binding.entry->size : 0;
    const int64_t base = request->whence == 0 ? 0 : request->whence == 1 ? record->position : size;
    // From base 100, an offset of -100 lands on 0 and -150 is refused. There is no upper limit: a
    // position past the end is accepted, and reads there return 0 bytes.
    if (request->offset < -base) return false;
    record->position = base + request->offset;
    return true;
}

bool GetPosition(LayerCell* cursor, FileRequest* request) {
    const int32_t id = GetHandleIdentifier(request->handle);
    auto* record = id ? static_cast<StreamedFileRecord*>(request->handle->extension->owner) : nullptr;
    if (!record) return Vexmoor::File::DispatchBelow(cursor, request);
    request->offset = record->position;
    return true;
}

bool Write(LayerCell* cursor, FileRequest* request) {
    const int32_t id = GetHandleIdentifier(request->handle);
    if (id == 0) return Vexmoor::File::DispatchBelow(cursor, request);
    if (!Vexmoor::Streaming::IsStreamingEnabled()) return false;
    EntryBinding binding(id, true);
    if (!binding.entry || !binding.entry->storage || request->offset < 0) return false;
    // In this mode the request's buffer is not used; only the range is marked.
    if (Vexmoor::Streaming::WrittenDataCountsAsPresent()) {
        binding.entry->storage->MarkRangeLocal(request->offset, request->count);
        return true;
    }
    return binding.entry->storage->Write(request->buffer, request->offset, request->count);
}

bool Close(LayerCell* cursor, FileRequest* request) {
    // Sent before the identifier is looked up, so plain files are flushed too, and its result does
    // not stop the close.
    if (Vexmoor::Streaming::GetFlushOnClose()) {
        FileRequest flush(Vexmoor::File::SlotFlush);
        flush.handle = request->handle;
        Vexmoor::File::DispatchBelow(cursor, &flush);
    }
    const int32_t id = GetHandleIdentifier(request->handle);
    if (id == 0) return Vexmoor::File::DispatchBelow(cursor, request);
    auto* record = static_cast<StreamedFileRecord*>(request->handle->extension->owner);
    if (record) {
        std::lock_guard<std::mutex> guard(OpenFilesLock());
        // The last open releases the entry before the record is deleted, then clears owner so that
        // the handle keeps no pointer to freed memory. This happens before the handle is closed
        // below.
        if (--record->openCount <= 0) {
            record->binding.Release();
            delete record;
            request->handle->extension->owner = nullptr;
        }
    }
    Vexmoor::File::DispatchBelow(cursor, request);
    // A streamed close reports success whatever the layer below returned.
    return true;
}

bool Touch(LayerCell* cursor, FileRequest* request) {
    const int32_t id = GetHandleIdentifier(request->handle);
    (void)cursor;
    // The binding's scope is this if statement, so it is destroyed before the return.
    if (id != 0) EntryBinding binding(id, true);
    return true;
}

}  // namespace FileStack_Streaming
