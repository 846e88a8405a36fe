/*
 * Answers whether a byte range of an archived or plain file is present locally, counts its local
 * bytes, and requests what is missing. The logical-range functions build a Source from an open
 * handle or from an archive and name, then run a LocalityHelper, whose shared walk picks a handler
 * for patch files, whole files or ranges. Range handlers turn positions into host-file positions,
 * add the MD5 records stored behind the data, and end in the streaming storage calls. If a queued
 * request cannot translate a compressed range yet, it fetches the sector table first and continues
 * from a callback.
 */
#include "Packages/Streaming/Locality.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Streaming/DeltaFetch.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "System/Streaming/Streaming.h"

namespace Vexmoor::Streaming {

namespace {

using Pakvane::ArchiveRecord;
using Pakvane::BlockEntry;
using Pakvane::FileObject;
using Pakvane::SFileHandle;

// Deepest patch chain followed; search order only goes down, so this bounds
// a chain of archives and cannot loop.
constexpr int kMaxChainDepth = 32;

// Gives 0 without an archive or table owner, which RecordsFor takes as having no MD5 records.
std::uint32_t ChunkSizeOf(ArchiveRecord* archive) {
    ArchiveRecord* root = archive ? Pakvane::TableOwner(archive) : nullptr;
    return root ? root->header.md5ChunkSize : 0;
}

// Gives 0 when unknown; HandleTranslateFailure must refuse that value, because it divides by it.
std::uint32_t SectorSizeOf(ArchiveRecord* archive) {
    ArchiveRecord* root = archive ? Pakvane::TableOwner(archive) : nullptr;
    return root ? root->creation.sectorSize : 0;
}

// Climbs the parent links to the first archive that has a host file, and gives null after 32
// levels or at the end of the chain.
FileObject* HostOf(ArchiveRecord* archive) {
    for (int depth = 0; archive && depth < kMaxChainDepth; ++depth, archive = archive->parent)
        if (archive->hostFile) return archive->hostFile;
    return nullptr;
}

File::Handle* HostHandleOf(ArchiveRecord* archive) {
    FileObject* host = HostOf(archive);
    return host ? host->disk : nullptr;
}

// Tells a handle with a streaming entry from an ordinary one, so that the amount helper knows
// which file it can ask.
bool HasStreamingBinding(const File::Handle* file) {
    const std::int32_t id = GetHandleIdentifier(file);
    if (id == 0) return false;
    EntryBinding binding(id, true);
    return binding.entry != nullptr;
}

// The MD5 records that cover stored bytes [offset, offset + length) of a file
// whose data starts at `data` and holds `stored` bytes: one record per chunk
// the range touches, from the chunk of its first byte to that of its last.
struct RecordRange {
    std::int64_t position = 0;
    std::int64_t length = 0;
};
// Records are 16 bytes each and start right behind the stored data. With chunk 4096, offset 5000
// and length 4000 the last byte is 8999, so chunks 1 and 2 are touched: the position is data +
// stored + 16 and the length 32.
RecordRange RecordsFor(std::int64_t data, std::int64_t stored, std::int64_t offset, std::int64_t length,
                       std::uint32_t chunk) {
    if (chunk == 0 || length <= 0) return {data + stored, 0};
    const std::int64_t first = offset / chunk;
    // The - 1 keeps a range that ends exactly on a chunk boundary from pulling in the next chunk's
    // record.
    const std::int64_t last = (offset + length - 1) / chunk;
    return {data + stored + first * 16, (last - first + 1) * 16};
}

// One archived file (or a plain file opened through the library) and what the
// helpers need of it. Holds one slot reference on its archive.
struct Source {
    // The file is closed before the archive reference is given back. A handle borrowed from the
    // caller is left open; only one that this Source opened or took over is closed.
    ~Source() {
        if (ownsFile) Pakvane::SFileCloseFile(file);
        if (archive) Pakvane::SFileReleaseArchive(archive);
    }

    // Gives null for an empty handle or when the archive reference cannot be had; the helper's
    // walk then ends in HandleMissing.
    static std::unique_ptr<Source> HSFileSource(SFileHandle handle) {
        FileObject* object = handle ? handle->object : nullptr;
        if (!object) return nullptr;
        auto target = std::make_unique<Source>();
        target->block = object->block;
        target->name = object->name;
        target->file = handle;
        if (object->owner) {
            target->archive = Pakvane::GetArchivePtr(object->owner->handle, true);
            if (!target->archive) return nullptr;
            target->archiveHandle = object->sourceHandle ? object->sourceHandle : object->owner->handle;
        } else {
            // Not inside an archive: stored as it reads.
            target->own = object->disk;
            // A negative size is taken as 0. Clearing the flags below makes Compressed() false, so
            // offsets are used as they stand.
            target->block.fileSize =
                static_cast<std::uint64_t>(std::max<std::int64_t>(Pakvane::SFileGetFileSize(handle), 0));
            target->block.storedSize = target->block.fileSize;
            target->block.flags = 0;
            target->block.patchBit = 0;
        }
        return target;
    }

    static std::unique_ptr<Source> PathSource(std::uint64_t archive, const char* name) {
        if (!name) return nullptr;
        auto target = std::make_unique<Source>();
        if (!Pakvane::LocateBlockEntry(archive, name, nullptr, 0, &target->archiveHandle, &target->archive,
                                       &target->block))
            return nullptr;
        target->name = name;
        return target;
    }

    // A target of its own for a later thread: the file is opened again, so
    // that the caller may close its handle meanwhile.
    std::unique_ptr<Source> TakeOver() {
        auto copy = std::make_unique<Source>();
        copy->archive = archive ? Pakvane::GetArchivePtr(archive->handle, true) : nullptr;
        if (archive && !copy->archive) return nullptr;
        copy->archiveHandle = archiveHandle;
        copy->name = name;
        copy->block = block;
        copy->own = own;
        // A handle this Source owns is moved instead, and clearing it here keeps two destructors
        // from closing it. A null file also takes the else branch; the copy then opens it by name
        // at its first translation.
        if (file && !ownsFile) {
            if (!Pakvane::SFileReopenFile(file, &copy->file)) return nullptr;
            copy->ownsFile = true;
        } else {
            copy->file = file;
            copy->ownsFile = ownsFile;
            ownsFile = false;
            file = nullptr;
        }
        return copy;
    }

    bool Compressed() const { return (block.flags & Pakvane::kBlockCompressedMask) != 0; }
    std::int64_t Position() const {
        // Without an archive the offsets already count from the start of the file, hence 0.
        return archive ? static_cast<std::int64_t>(archive->archiveStart + block.dataPosition) : 0;
    }
    std::int64_t Stored() const { return static_cast<std::int64_t>(block.storedSize); }
    std::int64_t Logical() const { return static_cast<std::int64_t>(block.fileSize); }
    File::Handle* Host() const { return HostHandleOf(archive); }
    std::uint64_t GetArchiveHandle() const { return archiveHandle; }
    const BlockEntry& GetDescriptor() const { return block; }
    // The archived file's own underlying file: a disk file opened through the library, else null.
    File::Handle* GetOwnFile() const { return own; }

    // Logical range to stored range (relative to the data), through the
    // file's handler chain; the sector table must already be local.
    bool TranslateRange(std::int64_t* offset, std::int64_t* length) {
        // A Source made from a path has no open file until a range must be translated. It is
        // opened here once, and ownsFile makes the destructor close it.
        if (!file) {
            if (!archive ||
                Pakvane::SFileOpenFileEx(archiveHandle, name.c_str(), nullptr, 0, &file, nullptr, -1) == 0)
                return false;
            ownsFile = true;
        }
        // The translation takes a 32-bit count, so a longer range is cut to 0xFFFFFFFF rather than
        // wrapped. The result is then limited to the stored bytes behind the new offset: a count
        // of 100 at offset 950 of 1000 stored bytes becomes 50.
        std::uint32_t count = static_cast<std::uint32_t>(std::min<std::int64_t>(*length, 0xFFFFFFFF));
        if (!Pakvane::TranslateFileRange(file, offset, &count, 1)) return false;
        *length = std::min<std::int64_t>(count, std::max<std::int64_t>(Stored() - *offset, 0));
        return true;
    }

    ArchiveRecord* archive = nullptr;
    std::uint64_t archiveHandle = 0;
    std::string name;
    BlockEntry block;
    File::Handle* own = nullptr;  // a disk file opened through the library
    SFileHandle file = nullptr;
    bool ownsFile = false;
};

// The walk every helper shares; the handlers decide what a range means.
class LocalityHelper {
public:
    LocalityHelper(std::unique_ptr<Source> target, std::int64_t offset, std::int64_t length)
        : target_(std::move(target)), offset_(offset), length_(length) {}
    virtual ~LocalityHelper() = default;

    // The order of the tests matters: patch files go first because their contents depend on a
    // delta chain, and whole files come before the compressed case because they need no sector
    // table. What is left is a partial range, translated or clamped before HandleRange sees it.
    virtual bool Run() {
        if (!target_) return HandleMissing();
        if (offset_ < 0 || length_ < 0) return HandleMissing();
        if (target_->GetDescriptor().patchBit) return HandlePatchFile();
        if (offset_ == 0 && length_ == target_->Logical()) return HandleWholeFile();
        if (target_->Compressed()) {
            // When HandleTranslateFailure returns true the walk still goes on to HandleRange. The
            // override that can do so has emptied target_ by then, so HandleRange must test for
            // that before using the offsets.
            if (!target_->TranslateRange(&offset_, &length_) && !HandleTranslateFailure()) return false;
        } else {
            if (offset_ >= target_->Logical()) return HandlePastEnd();
            // For a file of 1000 bytes, offset 900 and length 200 become a length of 100.
            length_ = std::min(length_, target_->Logical() - offset_);
        }
        return HandleRange();
    }

protected:
    // False reads as "not local" in the query helper and as a failed request in the fetching one;
    // the amount helper leaves its sums unchanged.
    virtual bool HandleMissing() { return false; }
    virtual bool HandlePatchFile() = 0;
    virtual bool HandleWholeFile() = 0;
    virtual bool HandlePastEnd() { return true; }
    virtual bool HandleTranslateFailure() { return false; }
    virtual bool HandleRange() = 0;

    std::unique_ptr<Source> target_;
    std::int64_t offset_;
    std::int64_t length_;
};

// Counts a range as local only when the data and the MD5 records that cover it are both present,
// since data without its records could not be checked.
class IsLogicalLocalHelper : public LocalityHelper {
public:
    using LocalityHelper::LocalityHelper;

protected:
    bool HandlePatchFile() override { return WholeChainLocal(); }
    bool HandleWholeFile() override { return WholeChainLocal(); }
    bool HandleRange() override {
        const std::int64_t o = offset_, l = length_;
        if (l <= 0) return true;
        File::Handle* host = target_->Host();
        // Without a host file the answer comes from the plain disk file; with neither, nothing can
        // be missing.
        if (!host)
            return target_->GetOwnFile() ? StreamingIsRangeLocal(target_->GetOwnFile(), o, l) == 1 : true;
        const std::uint32_t chunk = ChunkSizeOf(target_->archive);
        const std::int64_t data = target_->Position(), stored = target_->Stored();
        std::int64_t extended = l;
        // With 10000 stored bytes, chunk 4096, o = 9000 and l = 1000, three chunks have 48 bytes
        // of records, so a single query covers 1000 + 48 bytes from offset 9000 on.
        if (o + l >= stored) {
            // Reaching the end of the data: the records follow at once, so one range covers both.
            const RecordRange records = RecordsFor(data, stored, 0, o + l, chunk);
            extended = stored - o + records.length;
        } else {
            const RecordRange records = RecordsFor(data, stored, o, l, chunk);
            if (records.length && StreamingIsRangeLocal(host, records.position, records.length) != 1)
                return false;
        }
        return StreamingIsRangeLocal(host, data + o, extended) == 1;
    }

private:
    bool WholeChainLocal() {
        if (!target_->archive)
            return target_->GetOwnFile()
                       ? StreamingIsRangeLocal(target_->GetOwnFile(), 0, target_->Logical()) == 1
                       : true;
        // Asked by name so that the delta chain is followed as well. An answer of -1, a file that
        // could not be resolved, counts as not local.
        return IsArchivedFileLocal(target_->GetArchiveHandle(), target_->name.c_str()) == 1;
    }
};

// Adds to the caller's sums instead of setting them, so several files can be totalled with one
// pair of variables that the caller has zeroed. Either pointer may be null.
class GetIsLogicalLocalAmountHelper : public LocalityHelper {
public:
    GetIsLogicalLocalAmountHelper(std::unique_ptr<Source> target, std::int64_t offset, std::int64_t length,
                                  std::int64_t* local, std::int64_t* total)
        : LocalityHelper(std::move(target), offset, length), local_(local), total_(total) {}

protected:
    bool HandlePatchFile() override { return HandleWholeFile(); }
    bool HandleWholeFile() override {
        // The whole file is its whole stored data, however long it reads.
        offset_ = 0;
        // A compressed file of 10000 bytes held in 4000 adds 4000 to the total, so whole files are
        // measured in stored bytes.
        length_ = target_->archive ? target_->Stored() : target_->Logical();
        return HandleRange();
    }
    bool HandleRange() override {
        std::int64_t present = -1;
        File::Handle* host = target_->Host();
        // The host is asked at the position inside the archive's file, the plain file at the
        // offset itself.
        if (HasStreamingBinding(host))
            present = GetLocalAmountOfFile(host, target_->Position() + offset_, length_);
        else if (HasStreamingBinding(target_->GetOwnFile()))
            present = GetLocalAmountOfFile(target_->GetOwnFile(), offset_, length_);
        // A negative amount means that no streaming entry answered; the file is then not streamed
        // and its full length counts as local.
        if (local_) *local_ += present < 0 ? length_ : present;
        if (total_) *total_ += length_;
        return true;
    }

private:
    std::int64_t* local_;
    std::int64_t* total_;
};

// Fetches the same bytes that IsLogicalLocalHelper asks about. With wait it blocks and reports
// through the result; without, it queues requests that share one callback.
class MakeLogicalLocalHelper : public LocalityHelper {
public:
    MakeLogicalLocalHelper(std::unique_ptr<Source> target, std::int64_t offset, std::int64_t length,
                           bool wait, RangeResult* result, CompletionCallback* callback,
                           std::int32_t priority)
        : LocalityHelper(std::move(target), offset, length),
          wait_(wait),
          result_(result),
          callback_(callback),
          priority_(priority) {}

    bool Run() override {
        // Held for the whole walk, because one call can queue two requests, records and data, and
        // the callback must not complete between them.
        if (callback_) callback_->AddRef();
        const bool ok = LocalityHelper::Run();
        if (callback_) {
            // The failure is noted before the reference goes, since that release may be the one
            // that completes the callback.
            if (!ok) callback_->SetSuccess(false);
            callback_->Release();
        }
        return ok;
    }

    // The data request of a copy whose sector table has arrived meanwhile.
    bool RequestAfterTable(CompletionCallback* callback) {
        // A second failure to translate is final: this path does not go through
        // HandleTranslateFailure, so the table is not requested over and over.
        callback_ = callback;
        if (!target_ || !target_->TranslateRange(&offset_, &length_)) return false;
        return HandleRange();
    }

protected:
    bool HandlePatchFile() override {
        // Every level of the delta chain, down to the plain file it starts from.
        StreamedFileRequest request;
        if (!ResolveStreamedFileRequest(target_->GetArchiveHandle(), target_->name.c_str(), nullptr, 0,
                                        &request))
            return false;
        return FetchArchiveFileData(wait_, request, target_->name.c_str(), result_, callback_, priority_);
    }
    bool HandleWholeFile() override {
        offset_ = 0;
        length_ = target_->archive ? target_->Stored() : target_->Logical();
        return HandleRange();
    }
    bool HandlePastEnd() override {
        // Nothing to fetch: the callback learns success when its holders let it go.
        if (!wait_ && callback_) callback_->SetSuccess(true);
        return true;
    }
    bool HandleTranslateFailure() override;
    bool HandleRange() override {
        if (!target_) return true;  // a copy requests the data once the sector table is here
        const std::int64_t o = offset_, l = length_;
        if (l <= 0) return HandlePastEnd();
        File::Handle* host = target_->Host();
        if (!host) return target_->GetOwnFile() ? Request(target_->GetOwnFile(), o, l) : true;
        const std::uint32_t chunk = ChunkSizeOf(target_->archive);
        const std::int64_t data = target_->Position(), stored = target_->Stored();
        std::int64_t extended = l;
        // These bounds must stay the same as in IsLogicalLocalHelper::HandleRange, or a range that
        // was just fetched could still be reported as missing.
        if (o + l >= stored) {
            extended = stored - o + RecordsFor(data, stored, 0, o + l, chunk).length;
        } else {
            const RecordRange records = RecordsFor(data, stored, o, l, chunk);
            // Away from the end of the data the records are a separate request, queued first; if
            // it fails, the data is not asked for.
            if (records.length && !Request(host, records.position, records.length)) return false;
        }
        return Request(host, data + o, extended);
    }

private:
    bool Request(File::Handle* file, std::int64_t position, std::int64_t length) {
        // A waiting request fills result_ and does not pass the callback on; a queued one passes
        // the callback and leaves result_ alone.
        if (wait_) return StreamingEnsureRangeLocal(file, position, length, result_, priority_);
        return StreamingRequestRange(file, position, length, callback_, priority_);
    }

    friend class MakeLogicalLocalCallback;
    bool wait_;
    RangeResult* result_;
    CompletionCallback* callback_;
    std::int32_t priority_;
};

// Runs when the sector table (and its MD5 records) arrived: requests the data
// of the copied helper with the outer callback.
class MakeLogicalLocalCallback : public CompletionCallback {
public:
    MakeLogicalLocalCallback(std::unique_ptr<MakeLogicalLocalHelper> copy, CompletionCallback* outer)
        : copy_(std::move(copy)), outer_(outer) {
        // This reference keeps the outer callback pending after MakeLogicalLocalHelper::Run has
        // dropped its own, until the table has arrived and the data is requested.
        if (outer_) outer_->AddRef();
    }

protected:
    void Run() override {
        bool ok = Success();
        // The data requests are queued on the outer callback while this object still holds it, so
        // there is no moment at which it has no holder.
        if (ok) ok = copy_->RequestAfterTable(outer_);
        if (outer_) {
            // A data request already queued reports its own outcome; only a failure here is told.
            if (!ok) outer_->SetSuccess(false);
            outer_->Release();
        }
        // The object owns itself and must come from new. Deleting it also destroys the copied
        // helper, which closes the reopened file and releases the archive reference.
        delete this;
    }

private:
    std::unique_ptr<MakeLogicalLocalHelper> copy_;
    CompletionCallback* outer_;
};

// Splits a queued request in two: the sector table and its records are requested now, and a copy
// of this helper asks for the data once they are here. Returning true means that the copy has
// taken over.
bool MakeLogicalLocalHelper::HandleTranslateFailure() {
    // Only the queued form can continue in a callback; a waiting call returns the failure.
    if (wait_) return false;
    ArchiveRecord* archive = target_->archive;
    File::Handle* host = target_->Host();
    const std::uint32_t sector = SectorSizeOf(archive);
    if (!archive || !host || sector == 0) return false;
    // Worked out from the logical size, as the table itself cannot be read yet: 10000 bytes in
    // sectors of 4096 give 2 * 4 + 12 = 20 bytes. It is never more than the stored data.
    const std::int64_t tableSize = std::min<std::int64_t>(target_->Logical() / sector * 4 + 12,
                                                          std::max<std::int64_t>(target_->Stored(), 0));
    const std::uint32_t chunk = ChunkSizeOf(archive);
    const std::int64_t data = target_->Position(), stored = target_->Stored();
    // With chunk 4096 a table of 20 bytes needs one record of 16 bytes, and the fetch below grows
    // to 4096 bytes, or to the whole stored data if that is shorter.
    const RecordRange records = RecordsFor(data, stored, 0, tableSize, chunk);
    // The table is read through the MD5 check, which reads its chunks whole.
    const std::int64_t tableFetch =
        chunk ? std::min<std::int64_t>((tableSize + chunk - 1) / chunk * chunk, stored) : tableSize;

    // The host, the positions and the sizes are read before this, because TakeOver may move the
    // open file away and target_ is dropped further down.
    std::unique_ptr<Source> taken = target_->TakeOver();
    if (!taken) return false;
    // The copy starts without a callback; the waiter holds the outer one and hands it over in
    // RequestAfterTable.
    auto copy = std::make_unique<MakeLogicalLocalHelper>(std::move(taken), offset_, length_, false, nullptr,
                                                         nullptr, priority_);
    auto* waiter = new (std::nothrow) MakeLogicalLocalCallback(std::move(copy), callback_);
    if (!waiter) return false;
    // Our own reference keeps the waiter from completing between the two requests. It may run and
    // delete itself at the Release below, so it must not be touched after that.
    waiter->AddRef();
    bool ok = records.length == 0 ||
              StreamingRequestRange(host, records.position, records.length, waiter, priority_);
    if (ok) ok = StreamingRequestRange(host, data, tableFetch, waiter, priority_);
    // Makes the waiter skip the data request and pass the failure on to the outer callback.
    if (!ok) waiter->SetSuccess(false);
    // The copy holds the source now; this helper's HandleRange has nothing left to do.
    target_.reset();
    waiter->Release();
    return ok;
}

}  // namespace

// Gives 1 for whatever streaming does not manage: no initialised system, no identifier, no entry
// or storage. Empty ranges and ranges that start past the end are local too, since nothing is
// missing.
int StreamingIsRangeLocal(const File::Handle* file, std::int64_t offset, std::int64_t length) {
    const std::int32_t id = GetHandleIdentifier(file);
    if (!IsInitialized() || id == 0 || length == 0) return 1;
    EntryBinding binding(id, true);
    if (!binding.entry || !binding.entry->storage) return 1;
    const std::int64_t size = binding.entry->size;
    if (offset >= size) return 1;
    // The range is cut at the file's end: with size 1000, offset 900 and length 500 only 100 bytes
    // are asked about.
    return binding.entry->storage->IsRangeLocal(offset, std::min(length, size - offset)) ? 1 : 0;
}

// Unlike StreamingIsRangeLocal this keeps "not streamed" (-1) apart from "nothing present" (0);
// GetIsLogicalLocalAmountHelper relies on the difference.
std::int64_t GetLocalAmountOfFile(const File::Handle* file, std::int64_t offset, std::int64_t length) {
    const std::int32_t id = GetHandleIdentifier(file);
    if (id == 0) return -1;
    EntryBinding binding(id, true);
    if (!binding.entry || !binding.entry->storage) return -1;
    const std::int64_t size = binding.entry->size;
    if (offset >= size || length <= 0) return 0;
    return binding.entry->storage->GetLocalBytes(offset, std::min(length, size - offset));
}

bool IsLogicalRangeLocal(SFileHandle file, std::int64_t offset, std::int64_t length) {
    if (!file) return true;
    IsLogicalLocalHelper helper(Source::HSFileSource(file), offset, length);
    return helper.Run();
}

// A name that cannot be located answers false, while a null handle in the function above answers
// true.
bool IsLogicalRangeLocalByName(std::uint64_t archive, const char* name, std::int64_t offset,
                               std::int64_t length) {
    IsLogicalLocalHelper helper(Source::PathSource(archive, name), offset, length);
    return helper.Run();
}

void GetLogicalLocalAmount(SFileHandle file, std::int64_t offset, std::int64_t length, std::int64_t* local,
                           std::int64_t* total) {
    // A null handle counts its full length as present, so a caller comparing the two sums sees
    // nothing missing.
    if (!file) {
        if (local) *local += length;
        if (total) *total += length;
        return;
    }
    GetIsLogicalLocalAmountHelper helper(Source::HSFileSource(file), offset, length, local, total);
    helper.Run();
}

// A name that cannot be located adds nothing to either sum.
void GetLogicalLocalAmountByName(std::uint64_t archive, const char* name, std::int64_t offset,
                                 std::int64_t length, std::int64_t* local, std::int64_t* total) {
    GetIsLogicalLocalAmountHelper helper(Source::PathSource(archive, name), offset, length, local, total);
    helper.Run();
}

bool MakeLogicalRangeLocal(SFileHandle file, std::int64_t offset, std::int64_t length, bool wait,
                           RangeResult* result, CompletionCallback* callback, std::int32_t priority) {
    // A null handle counts as done: the result code is 0 and the callback is left untouched.
    if (!file) {
        if (result) result->code = 0;
        return true;
    }
    // The helper lives on the stack and is gone when this returns; work that must wait for a
    // sector table continues in a heap copy with its own file handle.
    MakeLogicalLocalHelper helper(Source::HSFileSource(file), offset, length, wait, result, callback,
                                  priority);
    return helper.Run();
}

bool MakeLogicalRangeLocalByName(std::uint64_t archive, const char* name, std::int64_t offset,
                                 std::int64_t length, bool wait, RangeResult* result,
                                 CompletionCallback* callback, std::int32_t priority) {
    MakeLogicalLocalHelper helper(Source::PathSource(archive, name), offset, length, wait, result, callback,
                                  priority);
    return helper.Run();
}

// Checks one sector before it is read: its bytes run from table[sector] to table[sector + 1], so
// the last entry only marks an end. A sector outside the table, or one with no bytes, has nothing
// to fetch and counts as local.
bool IsSectorReadLocal(const SectorRead& read) {
    if (!read.table || read.sector + 1 >= read.entries) return true;
    const std::uint32_t start = read.table[read.sector];
    const std::uint32_t end = read.table[read.sector + 1];
    if (end <= start) return true;
    File::Handle* host = HostHandleOf(read.archive);
    if (!host) return true;
    // A host is found only for a non-null archive, so read.archive can be followed from here on.
    const auto data = static_cast<std::int64_t>(read.archive->archiveStart + read.dataPosition);
    if (StreamingIsRangeLocal(host, data + start, end - start) != 1) return false;
    // A table of 16, 1000, 1800 makes sector 1 the 800 bytes from 1000 on; with chunk 4096 they
    // lie in chunk 0, so its one record of 16 bytes must be present too.
    const RecordRange records = RecordsFor(data, static_cast<std::int64_t>(read.storedSize), start,
                                           end - start, ChunkSizeOf(read.archive));
    return records.length == 0 || StreamingIsRangeLocal(host, records.position, records.length) == 1;
}

bool RequestArchivedRange(const StoredFileRecord& record, std::int64_t offset, std::int64_t length, bool wait,
                          RangeResult* result, CompletionCallback* callback, std::int32_t priority) {
    if (offset < 0 || length < 0) return false;
    // In a record of 1000 bytes, offset 900 and length 500 leave 100; an offset past the end
    // leaves 0, which is passed on as an empty request.
    length = std::max<std::int64_t>(std::min(length, record.size - offset), 0);
    if (wait)
        return StreamingEnsureRangeLocal(record.file, record.position + offset, length, result, priority);
    return StreamingRequestRange(record.file, record.position + offset, length, callback, priority);
}

// Gives 1 when every level of the delta chain is local, 0 when one is not, and -1 when the name or
// a lower level cannot be resolved.
int IsArchivedFileLocal(std::uint64_t archive, const char* name) {
    StreamedFileRequest request;
    if (!name || !ResolveStreamedFileRequest(archive, name, nullptr, 0, &request)) return -1;
    for (int depth = 0; depth < kMaxChainDepth; ++depth) {
        const int answer = StreamingIsRangeLocal(request.dataFile, static_cast<std::int64_t>(request.offset),
                                                 StreamedRange(request));
        // The first level that is not local settles the answer, and so does a level that is no
        // delta, because the chain ends there.
        if (answer != 1 || !request.delta) return answer;
        // A delta: the level below must be local too.
        if (FollowDeltaChain(&request, name) != 1) return -1;
    }
    // A chain still unfinished after 32 levels counts as unresolved.
    return -1;
}

bool FetchArchiveHostRange(File::Handle* host, std::int64_t position, std::int64_t length, bool wait,
                           std::int32_t* status, CompletionCallback* callback, std::int32_t priority) {
    // A queued request leaves status unwritten; its outcome reaches the caller through the
    // callback.
    if (!wait) return StreamingRequestRange(host, position, length, callback, priority);
    RangeResult result;
    const bool ok = StreamingEnsureRangeLocal(host, position, length, &result, priority);
    // Written on failure as well, so the caller can see the code behind a false.
    if (status) *status = result.code;
    return ok;
}

int IsArchivedFileLocalIfStreaming(std::uint64_t archive, const char* name) {
    return IsInitialized() ? IsArchivedFileLocal(archive, name) : 1;
}

int IsOpenArchiveFileLocal(const char* name, const char* archiveName) {
    if (!IsInitialized()) return 1;
    // A null archive name and one that is not open both give 0 here, which is answered with 1
    // instead of being searched for.
    const std::uint64_t archive = archiveName ? Pakvane::SFileFindOpenArchiveByName(archiveName) : 0;
    if (!archive) return 1;
    return IsArchivedFileLocal(archive, name);
}

int IsFileLocalAnyArchive(const char* name) {
    // Before initialisation the answer is 1 without any lookup, even for a null name; afterwards a
    // null name gives -1.
    return IsInitialized() ? IsArchivedFileLocal(0, name) : 1;
}

}  // namespace Vexmoor::Streaming
