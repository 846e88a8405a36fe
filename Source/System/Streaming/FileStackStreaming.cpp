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

std::mutex& OpenFilesLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

}  // namespace

bool Read(LayerCell* cursor, FileRequest* request) {
    const int32_t id = GetHandleIdentifier(request->handle);
    if (id == 0 || request->offset < 0) return Vexmoor::File::DispatchBelow(cursor, request);
    EntryBinding binding(id, true);
    if (!binding.entry || !binding.entry->storage) return Vexmoor::File::DispatchBelow(cursor, request);
    int64_t length =
        std::min<int64_t>(request->count, std::max<int64_t>(0, binding.entry->size - request->offset));
    const bool ok = binding.entry->storage->Fetch(request->buffer, request->offset, &length);
    request->count = ok ? uint32_t(length) : 0;
    return ok;
}

bool Write(LayerCell* cursor, FileRequest* request) {
    const int32_t id = GetHandleIdentifier(request->handle);
    if (id == 0) return Vexmoor::File::DispatchBelow(cursor, request);
    if (!Vexmoor::Streaming::IsStreamingEnabled()) return false;
    EntryBinding binding(id, true);
    if (!binding.entry || !binding.entry->storage || request->offset < 0) return false;
    if (Vexmoor::Streaming::WrittenDataCountsAsPresent()) {
        binding.entry->storage->MarkRangeLocal(request->offset, request->count);
        return true;
    }
    return binding.entry->storage->Write(request->buffer, request->offset, request->count);
}

bool Close(LayerCell* cursor, FileRequest* request) {
    if (Vexmoor::Streaming::IsFlushOnClose()) {
        FileRequest flush(Vexmoor::File::SlotFlush);
        flush.handle = request->handle;
        Vexmoor::File::DispatchBelow(cursor, &flush);
    }
    const int32_t id = GetHandleIdentifier(request->handle);
    if (id == 0) return Vexmoor::File::DispatchBelow(cursor, request);
    auto* record = static_cast<StreamedFileRecord*>(request->handle->extension->owner);
    if (record) {
        std::lock_guard<std::mutex> guard(OpenFilesLock());
        if (--record->openCount <= 0) {
            record->binding.Release();
            delete record;
            request->handle->extension->owner = nullptr;
        }
    }
    Vexmoor::File::DispatchBelow(cursor, request);
    return true;
}

bool Touch(LayerCell* cursor, FileRequest* request) {
    const int32_t id = GetHandleIdentifier(request->handle);
    (void)cursor;
    if (id != 0) EntryBinding binding(id, true);
    return true;
}

}  // namespace FileStack_Streaming
