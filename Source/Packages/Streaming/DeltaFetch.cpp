/*
 * Makes the stored bytes of an archived file local and, while the file is a delta, goes on to the
 * version it was built from until a plain file is reached. Entry points turn an open file or a
 * name into a StreamedFileRequest, answer at once when nothing has to be streamed, and otherwise
 * call FetchArchiveFileData. A synchronous fetch loops over the levels there, while an
 * asynchronous one is a relay of DeltaCompletionCallback objects. Both step down through
 * FollowDeltaChain, which opens the delta and so must come after that level's bytes have arrived.
 * Patch metadata loading is separate and caches its text in the archive record.
 */
#include "Packages/Streaming/DeltaFetch.h"

#include <cstring>
#include <utility>
#include <vector>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Streaming/DeltaChain.h"
#include "Packages/Streaming/StreamingLayer.h"

namespace Vexmoor::Streaming {
namespace {

constexpr uint32_t kLowerArchivesOnly = 0x1000;

// Archive and offset together identify a level; length and digest are not compared.
bool SameLevel(const StreamedFileRequest& a, const StreamedFileRequest& b) {
    return a.archive == b.archive && a.offset == b.offset;
}

// Runs a callback that was handed to us with no reference of ours, as a
// range request would: one reference taken and dropped.
void RunNow(CompletionCallback* callback, bool success) {
    if (!callback) return;
    callback->AddRef();
    // The failure has to be recorded before the Release below, because dropping the last reference
    // is what runs the callback.
    if (!success) callback->SetSuccess(false);
    callback->Release();
}

// The source handle wins over the owner's. The result is 0 when there is neither, which a lookup
// takes as every open archive.
uint64_t ArchiveOfFile(const Pakvane::FileObject* f) {
    if (f->sourceHandle) return f->sourceHandle;
    return f->owner ? f->owner->handle : 0;
}

}  // namespace

bool ResolveStreamedFileRequest(uint64_t archive, const char* name, const uint8_t* expectedMd5,
                                uint32_t flags, StreamedFileRequest* request) {
    if (!name || !request) return false;
    uint64_t found = 0;
    Pakvane::ArchiveRecord* record = nullptr;
    Pakvane::BlockEntry entry;
    if (!Pakvane::LocateBlockEntry(archive, name, expectedMd5, flags, &found, &record, &entry)) {
        // A failed lookup can still hand back a record, so the reference is released on this path
        // too.
        if (record) Pakvane::SFileReleaseArchive(record);
        return false;
    }
    request->archive = found;
    request->dataFile = record && record->hostFile ? record->hostFile->disk : nullptr;
    // The entry's position counts from the start of the archive, not of the host file: an archive
    // starting at 512 with data at 4096 gives offset 4608.
    request->offset = record ? record->archiveStart + entry.dataPosition : 0;
    request->length = entry.storedSize;
    std::memcpy(request->md5, entry.md5, 16);
    request->delta = (entry.flags & Pakvane::kBlockPatchMask) != 0;
    if (record) Pakvane::SFileReleaseArchive(record);
    return true;
}

int64_t StreamedRange(const StreamedFileRequest& request) {
    return Pakvane::SFileComputeStoredSize(int64_t(request.length), request.archive);
}

int FollowDeltaChain(StreamedFileRequest* request, const char* name) {
    if (!request->delta) return 0;
    Pakvane::SFileHandle file = nullptr;
    // Opening by digest as well as name picks exactly the version this request describes.
    if (!Pakvane::SFileOpenFileEx(request->archive, name, request->md5, 0, &file, nullptr, -1)) return 2;
    uint8_t source[16], target[16];
    const bool pair = GetDeltaMD5Pair(file, source, target);
    Pakvane::SFileCloseFile(file);
    // Equal digests would mean a delta built on its own result, which leads nowhere, so the chain
    // counts as broken.
    if (!pair || std::memcmp(source, target, 16) == 0) return 2;
    // The source digest selects the version this delta was made from. A failed lookup leaves the
    // request as it was, since it is filled in only after the entry is found.
    return ResolveStreamedFileRequest(request->archive, name, source, kLowerArchivesOnly, request) ? 1 : 2;
}

bool FetchArchiveFileData(bool synchronous, const StreamedFileRequest& first, const char* name,
                          RangeResult* status, CompletionCallback* callback, int32_t priority) {
    if (!synchronous) {
        auto* level = new DeltaCompletionCallback(first, name ? name : "", callback, priority, 0);
        // Our reference keeps the level alive until the request call has returned, even if the
        // range completes inside it. The result says only how the first request went; later levels
        // report through the callback.
        level->AddRef();
        const bool ok = StreamingRequestRange(first.dataFile, int64_t(first.offset), StreamedRange(first),
                                              level, priority);
        level->Release();
        return ok;
    }
    RangeResult local;
    // The status code is read after each fetch, so a caller who passes null still needs one behind
    // the pointer.
    if (!status) status = &local;
    StreamedFileRequest request = first;
    std::vector<StreamedFileRequest> seen;
    for (;;) {
        // A chain deeper than any real one, or one that comes back to a
        // level it has fetched, is refused rather than walked for ever.
        for (const auto& s : seen)
            if (SameLevel(s, request)) return false;
        // The current level is not in the list yet: with a limit of 10, the eleventh level is
        // still fetched and the twelfth refused.
        if (int(seen.size()) > kMaxDeltaChainDepth) return false;
        seen.push_back(request);
        if (!StreamingEnsureRangeLocal(request.dataFile, int64_t(request.offset), StreamedRange(request),
                                       status, priority))
            return false;
        // This comes before the delta is opened, because a waiter that gave up may have left its
        // bytes still on their way.
        if (status->code == 1) return true;
        switch (FollowDeltaChain(&request, name)) {
            case 0:
                return true;
            case 1:
                break;
            default:
                return false;
        }
    }
}

DeltaCompletionCallback::DeltaCompletionCallback(const StreamedFileRequest& request, std::string name,
                                                 CompletionCallback* caller, int32_t priority, int level)
    : request_(request), name_(std::move(name)), caller_(caller), priority_(priority), level_(level) {
    // This reference is what holds back the caller's callback while any level is still under way.
    if (caller_) caller_->AddRef();
}

DeltaCompletionCallback::~DeltaCompletionCallback() {
    if (caller_) caller_->Release();
}

void DeltaCompletionCallback::Run() {
    bool success = Success();
    if (success && level_ < kMaxDeltaChainDepth) {
        switch (FollowDeltaChain(&request_, name_.c_str())) {
            case 0:
                break;
            case 1: {
                // The caller's callback moves on to the next level's completion.
                auto* next = new DeltaCompletionCallback(request_, name_, caller_, priority_, level_ + 1);
                next->AddRef();
                StreamingRequestRange(request_.dataFile, int64_t(request_.offset), StreamedRange(request_),
                                      next, priority_);
                next->Release();
                delete this;
                return;
            }
            default:
                success = false;
                break;
        }
    } else if (success) {
        success = false;  // deeper than any chain we accept
    }
    if (caller_ && !success) caller_->SetSuccess(false);
    delete this;  // releases the caller's callback, which runs when that was its last reference
}

bool StreamOpenFileData(Pakvane::SFileHandle file, bool synchronous, RangeResult* status,
                        CompletionCallback* callback, int32_t priority) {
    Pakvane::FileObject* f = file ? file->object : nullptr;
    if (!f) return false;
    StreamedFileRequest request;
    // The open file's digest keeps the lookup on the version that is open. Unlike a failed lookup
    // by name, a file that does not resolve is not an error here: it goes on with an empty
    // request.
    if (!f->owner ||
        !ResolveStreamedFileRequest(ArchiveOfFile(f), f->name.c_str(), f->block.md5, 0, &request))
        request = {};
    if (!IsStreamedHandle(request.dataFile) || StreamedRange(request) <= 0) {
        if (!synchronous) RunNow(callback, true);
        return true;
    }
    return FetchArchiveFileData(synchronous, request, f->name.c_str(), status, callback, priority);
}

namespace {
bool StreamResolved(uint64_t archive, const char* name, bool synchronous, RangeResult* status,
                    CompletionCallback* callback, int32_t priority) {
    StreamedFileRequest request;
    // No digest is given, so the name alone decides which version is fetched first. A failed
    // lookup runs the callback at once with failure.
    if (!ResolveStreamedFileRequest(archive, name, nullptr, 0, &request)) {
        if (!synchronous) RunNow(callback, false);
        return false;
    }
    if (!IsStreamedHandle(request.dataFile) || StreamedRange(request) <= 0) {
        if (!synchronous) RunNow(callback, true);
        return true;
    }
    return FetchArchiveFileData(synchronous, request, name, status, callback, priority);
}
}  // namespace

bool StreamFileData(const char* name, const char* archiveName, bool synchronous, RangeResult* status,
                    CompletionCallback* callback, int32_t priority) {
    const uint64_t archive = archiveName ? Pakvane::SFileFindOpenArchiveByName(archiveName) : 0;
    if (!archive) {
        if (!synchronous) RunNow(callback, false);
        return false;
    }
    return StreamResolved(archive, name, synchronous, status, callback, priority);
}

bool StreamFileDataAnyArchive(const char* name, bool synchronous, RangeResult* status,
                              CompletionCallback* callback, int32_t priority) {
    return StreamResolved(0, name, synchronous, status, callback, priority);
}

bool LoadPatchMetadata(uint64_t archive) {
    Pakvane::ArchiveRef ref(archive);
    if (!ref) return false;
    Pakvane::ArchiveRecord* a = ref.get();
    if (a->patchMetadataLoaded) return true;
    if (!a->tablesLoaded && !Pakvane::InitializeTables(a)) return false;
    Pakvane::SFileHandle file = nullptr;
    if (!Pakvane::SFileOpenFileEx(archive, "(patch_metadata)", nullptr, 0, &file, nullptr, -1)) return false;
    const int64_t size = Pakvane::SFileGetFileSize(file);
    std::string text;
    // The reader takes a 32-bit length, so the size must fit before it is narrowed below.
    bool ok = size >= 0 && size < int64_t(UINT32_MAX);
    if (ok) {
        text.assign(size_t(size), '\0');
        uint32_t got = 0;
        // A short read counts as failure: 60 bytes out of 100 are not kept.
        ok = Pakvane::SFileReadFileAt(file, text.data(), 0, uint32_t(size), &got) && got == uint64_t(size);
    }
    Pakvane::SFileCloseFile(file);
    if (!ok) {
        // The loaded flag stays unset, so a later call tries again.
        a->patchMetadata.clear();
        return false;
    }
    a->patchMetadata = std::move(text);
    a->patchMetadataLoaded = true;
    return true;
}

bool GetPatchMetadata(uint64_t archive, std::string* text) {
    if (!text || !LoadPatchMetadata(archive)) return false;
    // Loading held its own reference and has let it go, so the archive is looked up again before
    // its text is copied.
    Pakvane::ArchiveRef ref(archive);
    if (!ref) return false;
    *text = ref->patchMetadata;
    return true;
}

}  // namespace Vexmoor::Streaming
