#include "Packages/Streaming/DeltaChain.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Util/Patch/Patch.h"
#include "System/File/FileError.h"
#include "System/Hash/MD5.h"

namespace Vexmoor::Streaming {
namespace {

using Pakvane::FileObject;
using System_Pakvane::IOLayer;
using System_Pakvane::IORequest;

constexpr int32_t kCodeReadFailed = 104;
constexpr int32_t kCodeDeltaFailed = 131;
constexpr int32_t kSeverity = 4;

std::atomic<ApplyPatchFunction> g_apply{nullptr};
std::atomic<FileAssembledHook> g_assembled{nullptr};

void Record(int32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Record(int32_t code, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    File::AddErrorInfo(code, text, kSeverity);
}

bool IsZero(const uint8_t digest[16]) {
    static const uint8_t kZero[16] = {};
    return std::memcmp(digest, kZero, 16) == 0;
}

// Reads stored patch bytes of a delta file below its delta layer; the file's
// position is left where the caller had it.
bool ReadStored(IOLayer* stack, FileObject* file, void* buffer, int64_t offset, uint32_t count) {
    if (!stack || !file) return false;
    const int64_t keep = file->position;
    uint32_t done = 0;
    const bool ok = System_Pakvane::IOReadBelow(stack, file, buffer, offset, count, &done) && done == count;
    file->position = keep;
    return ok;
}

// The "MD5_" chunk of the stored patch: chunk headers are walked from the
// start of the data, stepping into the "PTCH" container and over any other
// chunk by its size, never past the stored length.
bool ReadDeltaDigests(DeltaLevel* level, IOLayer* stack) {
    FileObject* f = level->owner;
    const uint64_t total = level->m_deltaSize;
    uint64_t at = 0;
    while (at + 8 <= total) {
        uint8_t header[8];
        if (!ReadStored(stack, f, header, int64_t(at), 8)) return false;
        const uint32_t tag = Pakvane::LoadLE32(header);
        const uint32_t size = Pakvane::LoadLE32(header + 4);
        if (tag == Patch::kTagMd5) {
            if (at + Patch::kMd5ChunkSize > total) return false;
            uint8_t digests[32];
            if (!ReadStored(stack, f, digests, int64_t(at + 8), 32)) return false;
            // A delta that produces its own source is no delta: refused.
            if (std::memcmp(digests, digests + 16, 16) == 0) return false;
            std::memcpy(level->sourceDigest, digests, 16);
            std::memcpy(level->secondDigest, digests + 16, 16);
            return true;
        }
        if (tag == Patch::kTagPtch)
            at += Patch::kPtchChunkSize;
        else if (size == 0)
            return false;
        else
            at += size;
    }
    return false;
}

// The base file's own delta level, set up; null for a plain base file.
// False when the base file does not read and initialise.
bool ValidateBase(Pakvane::SFileHandle base, DeltaLevel** next) {
    *next = nullptr;
    if (!base || !base->object) return false;
    if (!Pakvane::ReadAndInitializeMetadata(base->object)) return false;
    *next = base->object->delta;
    return true;
}

// Two levels are the same when they are one record or one stored file.
bool SameLevel(const DeltaLevel* a, const DeltaLevel* b) {
    if (a == b) return true;
    const FileObject* fa = a->owner;
    const FileObject* fb = b->owner;
    return fa && fb && fa->owner && fa->owner == fb->owner && fa->blockIndex == fb->blockIndex;
}

bool Repeats(const std::vector<DeltaLevel*>& levels, const DeltaLevel* next) {
    return std::any_of(levels.begin(), levels.end(), [&](const DeltaLevel* l) { return SameLevel(l, next); });
}

// SFileRepairFile on a delta file that the caller holds only as an object.
// A repair that hands back another object cannot be used for this level.
bool RepairDeltaFile(FileObject* file) {
    Pakvane::RetainFileObject(file);
    auto* cell = new Pakvane::FileCell{file};
    const bool repaired = Pakvane::SFileRepairFile(cell);
    const bool same = cell->object == file;
    Pakvane::SFileCloseFile(cell);
    return repaired && same;
}

uint8_t* AssembledData(DeltaLevel* level) {
    return level->target.data();
}

// ---- The delta layer's operations ----

bool HandlerOpen(IOLayer* stack, FileObject* file) {
    if (!file || !file->delta) return false;
    const DeltaLevel* level = file->delta;
    Pakvane::ArchiveRecord* archive = file->owner ? Pakvane::TableOwner(file->owner) : nullptr;
    if (archive && IsReadWhole(level->fileSize, level->m_deltaSize, archive->creation.sectorSize))
        file->openFlags |= kOpenWholeFile;
    return PrepareDelta(file->delta, stack, false);
}

bool HandlerRead(IOLayer* stack, IORequest* r) {
    FileObject* f = r->file;
    DeltaLevel* level = f ? f->delta : nullptr;
    if (!level || !PrepareDelta(level, stack, true)) return false;
    const uint64_t size = level->fileSize;
    if (r->offset < 0 || uint64_t(r->offset) > size) return false;
    const uint64_t position = uint64_t(r->offset);
    const uint32_t length = uint32_t(std::min<uint64_t>(r->count, size - position));
    auto* out = static_cast<uint8_t*>(r->buffer);
    if (length && !level->applied && position == 0 && length == size) {
        if (!PatchIntoBuffer(level, stack, out)) return false;
    } else if (length) {
        if (!level->applied && !PatchIntoAppliedBuffer(level, stack)) {
            Record(kCodeDeltaFailed, "%s - PatchIntoAppliedBuffer error %lld %d %llu", "Read",
                   static_cast<long long>(position), int(length), static_cast<unsigned long long>(size));
            return false;
        }
        if (position + length > level->target.size()) return false;
        std::memcpy(out, AssembledData(level) + position, length);
    }
    r->count = length;
    f->position = int64_t(position + length);
    return true;
}

bool HandlerGetSize(IOLayer*, IORequest* r) {
    DeltaLevel* level = r->file ? r->file->delta : nullptr;
    if (!level) return false;
    r->offset = int64_t(level->fileSize);
    return true;
}

const Pakvane::DeltaLayerOperations kOperations = [] {
    Pakvane::DeltaLayerOperations ops;
    ops.open = HandlerOpen;
    ops.read = HandlerRead;
    ops.getSize = HandlerGetSize;
    return ops;
}();

}  // namespace

void InstallDeltaHandler() {
    Pakvane::SetDeltaLayerOperations(&kOperations);
}

void RemoveDeltaHandler() {
    Pakvane::SetDeltaLayerOperations(nullptr);
}

void SetFileAssembledHook(FileAssembledHook hook) {
    g_assembled.store(hook);
}

bool IsReadWhole(uint64_t targetSize, uint32_t patchLength, uint32_t sectorSize) {
    return sectorSize > 0 && targetSize < patchLength && sectorSize <= patchLength &&
           targetSize / sectorSize < patchLength / sectorSize;
}

void SetApplyPatchFunction(ApplyPatchFunction apply) {
    g_apply.store(apply);
}

bool CompareLevelMD5(const DeltaLevel* level, const uint8_t* buffer, size_t length, int which) {
    const uint8_t* expected = nullptr;
    switch (which) {
        case kSourceDigest:
            expected = level->sourceDigest;
            break;
        case kTargetDigest:
            expected = level->secondDigest;
            break;
        case kDeltaDataDigest:
            expected = level->patchDigest;
            break;
        default:
            return false;
    }
    uint8_t digest[16];
    MD5Digest(buffer, length, digest);
    return std::memcmp(digest, expected, 16) == 0;
}

bool GetDeltaMD5Pair(Pakvane::SFileHandle file, uint8_t source[16], uint8_t target[16]) {
    FileObject* f = file ? file->object : nullptr;
    if (!f || !Pakvane::ReadAndInitializeMetadata(f) || !f->delta) return false;
    DeltaLevel* level = f->delta;
    if (IsZero(level->sourceDigest) && !ReadDeltaDigests(level, Pakvane::FindDeltaLayer(f))) return false;
    std::memcpy(source, level->sourceDigest, 16);
    std::memcpy(target, level->secondDigest, 16);
    return true;
}

bool PrepareDelta(DeltaLevel* level, IOLayer* stack, bool followChain) {
    FileObject* f = level ? level->owner : nullptr;
    if (!f) return false;
    if (IsZero(level->sourceDigest) && !ReadDeltaDigests(level, stack)) return false;
    if (!Pakvane::OpenSrcFile(level)) {
        f->patchChainComplete = 0;
        return false;
    }
    if (followChain) {
        std::vector<DeltaLevel*> seen{level};
        for (DeltaLevel* at = level; at;) {
            DeltaLevel* next = nullptr;
            if (!ValidateBase(at->source, &next)) {
                Pakvane::SFileCloseFile(at->source);
                at->source = nullptr;
                f->patchChainComplete = 0;
                break;
            }
            if (!next) break;
            if (int(seen.size()) >= kMaxDeltaChainDepth || Repeats(seen, next)) {
                Record(kCodeDeltaFailed, "%s - delta chain refused %d", "PrepareDelta", int(seen.size()));
                f->patchChainComplete = 0;
                break;
            }
            seen.push_back(next);
            at = next;
        }
    }
    return f->patchChainComplete != 0;
}

namespace {

// A buffer of a claimed size, made only once the claim was checked; a size that still does not fit
// this process fails the level instead of ending the process.
bool MakeOutput(std::vector<uint8_t>* out, uint64_t size, const char* where) {
    try {
        out->assign(static_cast<size_t>(size), 0);
        return true;
    } catch (const std::bad_alloc&) {
        Record(kCodeDeltaFailed, "%s - no room for %llu bytes", where, static_cast<unsigned long long>(size));
        return false;
    }
}

// One level applied: its stored patch read and checked, then the output written into destination,
// or, without one, into *made, sized only once the patch is seen to make that much: the level's
// target size comes from the archive's entry and the patch's own header, both claims.
bool ApplyLevel(DeltaLevel* level, IOLayer* stack, uint8_t* destination, std::vector<uint8_t>* made,
                const uint8_t* source, uint32_t sourceLength) {
    FileObject* f = level->owner;
    const uint32_t length = level->m_deltaSize;
    // Stored as it stands, the patch data cannot be longer than what is stored: a longer claim is
    // a damaged header, refused before a buffer of its size is made.
    if (!(f->block.flags & Pakvane::kBlockCompressedMask) && length > f->block.storedSize) {
        Record(kCodeReadFailed, "%s - delta data %u longer than stored %llu", "PatchLevel", length,
               static_cast<unsigned long long>(f->block.storedSize));
        return false;
    }
    std::vector<uint8_t> patch;
    if (!MakeOutput(&patch, length, "PatchLevel")) return false;
    auto readAndCheck = [&] {
        return ReadStored(stack, f, patch.data(), 0, length) &&
               CompareLevelMD5(level, patch.data(), length, kDeltaDataDigest);
    };
    if (!readAndCheck()) {
        Record(kCodeReadFailed, "%s - Read delta error %lld %u", "PatchLevel", 0LL, length);
        if (!RepairDeltaFile(f) || !readAndCheck()) return false;
    }
    // The transform itself trusts its source: the chain checks it first.
    if (!CompareLevelMD5(level, source, sourceLength, kSourceDigest)) return false;
    if (level->fileSize > std::numeric_limits<uint32_t>::max()) return false;
    const uint32_t targetSize = uint32_t(level->fileSize);
    if (destination == nullptr) {
        std::unique_ptr<Patch::Patch> parsed(Patch::ParsePatchBuffer(patch.data(), length));
        if (!parsed || parsed->GetTargetSize() != targetSize ||
            !Patch::CanMakeTarget(*parsed, sourceLength)) {
            Record(kCodeDeltaFailed, "%s - patch cannot make its target %u", "PatchLevel", targetSize);
            return false;
        }
        if (!MakeOutput(made, targetSize, "PatchLevel")) return false;
        destination = made->data();
    }
    ApplyPatchFunction apply = g_apply.load();
    if (!apply) apply = Patch::ApplyPatchBuffer;
    return apply(patch.data(), length, destination, targetSize, source, sourceLength) &&
           CompareLevelMD5(level, destination, targetSize, kTargetDigest);
}

// The chain assembled into destination, or, without one, into *made (see ApplyLevel).
bool AssembleChain(DeltaLevel* level, IOLayer* stack, uint8_t* destination, std::vector<uint8_t>* made) {
    std::vector<DeltaLevel*> chain;
    if (!BuildDeltaChain(level, &chain)) {
        Record(kCodeDeltaFailed, "%s - PatchLevel error", "PatchIntoBuffer");
        return false;
    }
    DeltaLevel* oldest = chain.back();
    const int64_t baseSize = Pakvane::SFileGetFileSize(oldest->source);
    if (baseSize < 0 || baseSize > int64_t(std::numeric_limits<uint32_t>::max())) return false;
    std::vector<uint8_t> previous;
    if (!MakeOutput(&previous, uint64_t(baseSize), "PatchIntoBuffer")) return false;
    if (!Pakvane::ReadSource(oldest, previous.data(), uint32_t(baseSize))) return false;
    for (size_t i = chain.size(); i-- > 0;) {
        DeltaLevel* at = chain[i];
        IOLayer* atStack = i == 0 ? stack : Pakvane::FindDeltaLayer(at->owner);
        // The newest level goes straight into the caller's buffer when there is one.
        std::vector<uint8_t> next;
        uint8_t* out = i == 0 ? destination : nullptr;
        std::vector<uint8_t>* grown = i == 0 ? made : &next;
        if (!ApplyLevel(at, atStack, out, grown, previous.data(), uint32_t(previous.size()))) {
            if (chain.size() > 1) Record(kCodeDeltaFailed, "%s - PatchLevel error", "PatchIntoBuffer");
            return false;
        }
        previous = std::move(next);
    }
    const uint8_t* assembled = destination ? destination : made->data();
    if (FileAssembledHook hook = g_assembled.load()) {
        FileObject* deltaFile = level->owner;
        Pakvane::RetainFileObject(deltaFile);
        hook(assembled, level->fileSize, deltaFile, level->secondDigest);
        Pakvane::SFileReleaseFileObject(deltaFile);
    }
    return true;
}

}  // namespace

bool PatchLevel(DeltaLevel* level, IOLayer* stack, uint8_t* destination, const uint8_t* source,
                uint32_t sourceLength) {
    return destination != nullptr && ApplyLevel(level, stack, destination, nullptr, source, sourceLength);
}

bool BuildDeltaChain(DeltaLevel* level, std::vector<DeltaLevel*>* chain) {
    chain->clear();
    for (DeltaLevel* at = level; at;) {
        if (int(chain->size()) >= kMaxDeltaChainDepth || Repeats(*chain, at)) {
            Record(kCodeDeltaFailed, "%s - delta chain refused %d", "BuildDeltaChain", int(chain->size()));
            return false;
        }
        chain->push_back(at);
        if (!at->source || !at->source->object) return false;
        at->source->object->position = 0;
        DeltaLevel* next = nullptr;
        if (!ValidateBase(at->source, &next)) return false;
        at = next;
    }
    return true;
}

bool PatchIntoBuffer(DeltaLevel* level, IOLayer* stack, uint8_t* destination) {
    return destination != nullptr && AssembleChain(level, stack, destination, nullptr);
}

bool PatchIntoAppliedBuffer(DeltaLevel* level, IOLayer* stack) {
    std::vector<uint8_t> made;
    level->applied = AssembleChain(level, stack, nullptr, &made);
    level->target = level->applied ? std::move(made) : std::vector<uint8_t>();
    return level->applied;
}

std::string ArchiveDisplayName(const Pakvane::ArchiveRecord* archive) {
    if (!archive) return "<<Direct File>>";
    if (archive->prefix.empty()) return archive->name;
    std::string sub = archive->prefix;
    while (!sub.empty() && (sub.back() == '\\' || sub.back() == '/')) sub.pop_back();
    return archive->name + "#" + sub;
}

std::string DescribeDeltaChain(FileObject* file) {
    std::string out;
    if (!file || !Pakvane::ReadAndInitializeMetadata(file)) return out;
    std::vector<DeltaLevel*> seen;
    for (DeltaLevel* at = file->delta; at;) {
        if (int(seen.size()) >= kMaxDeltaChainDepth || Repeats(seen, at)) break;
        seen.push_back(at);
        if (!at->source) PrepareDelta(at, Pakvane::FindDeltaLayer(at->owner), false);
        if (!at->source || !at->source->object) {
            out += "<<Broken Delta File Found>>\n";
            break;
        }
        out += ArchiveDisplayName(at->source->object->owner) + "\n";
        // A base that is a delta whose own base is gone ends the list too.
        DeltaLevel* next = nullptr;
        if (!ValidateBase(at->source, &next)) {
            out += "<<Broken Delta File Found>>\n";
            break;
        }
        at = next;
    }
    return out;
}

}  // namespace Vexmoor::Streaming
