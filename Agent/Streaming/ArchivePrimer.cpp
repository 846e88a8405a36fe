#include "Agent/Streaming/ArchivePrimer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Packages/Pakvane/SFile.h"
#include "Packages/Streaming/PartialFile.h"
#include "Packages/Streaming/Storage.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "System/File/File.h"
#include "System/Hash/MD5.h"

namespace Vexmoor::Pakvane {
namespace {

void SilentLog(const char*, ...) {}

uint64_t Read64(const uint8_t* at) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | at[i];
    return value;
}

int32_t Read32(const uint8_t* at) {
    return static_cast<int32_t>(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 |
                                uint32_t(at[3]) << 24);
}

void ToHex(const uint8_t (&digest)[16], char (&out)[33]) {
    for (int i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02X", digest[i]);
}

// True when [offset, offset + length) lies inside `size` bytes.
bool Inside(uint64_t offset, uint64_t length, uint64_t size) {
    return offset <= size && length <= size - offset;
}

constexpr uint32_t kOpenMode = 0x100F;  // read, write, shared both ways, existing only
constexpr uint64_t kEntryBytes = 40;
constexpr uint64_t kTableStart = 12;

}  // namespace

ArchivePrimer::ArchivePrimer() : blockSize_(Storage::GetDefaultChunkSize()), log_(SilentLog) {}

void ArchivePrimer::SetLogCallback(LogCallback callback) {
    log_ = callback ? callback : SilentLog;
}

bool ArchivePrimer::CheckDigest(const void* data, uint64_t length, const uint8_t (&expected)[16]) {
    uint8_t digest[16];
    MD5Digest(data, static_cast<size_t>(length), digest);
    if (std::memcmp(digest, expected, 16) == 0) return true;
    char have[33], want[33];
    ToHex(digest, have);
    ToHex(expected, want);
    log_("MD5 mismatch: data %s, check %s.", have, want);
    return false;
}

bool ArchivePrimer::Load(const char* primerPath) {
    SFileHandle file = nullptr;
    if (!SFileOpenFile(0, primerPath, 1, &file)) {
        log_("Failed to open primer path \"%s\"\n", primerPath);
        return false;
    }
    const int64_t size = SFileGetFileSize(file);
    bool ok = size >= 0 && static_cast<uint64_t>(size) <= UINT32_MAX;
    if (ok) {
        data_.assign(static_cast<size_t>(size), 0);
        uint32_t read = 0;
        ok = size == 0 || (SFileReadFile(file, data_.data(), static_cast<uint32_t>(size), &read) &&
                           read == static_cast<uint32_t>(size));
    }
    SFileCloseFile(file);
    if (!ok) {
        data_.clear();
        log_("Failed to read file \"%s\"\n", primerPath);
    }
    return ok;
}

bool ArchivePrimer::Parse(std::string_view bytes) {
    entries_.clear();
    if (bytes.data() != reinterpret_cast<const char*>(data_.data()) || bytes.size() != data_.size())
        data_.assign(bytes.begin(), bytes.end());
    const auto* at = data_.data();
    bool ok = bytes.size() >= kTableStart;
    int32_t count = 0;
    if (ok) {
        std::memcpy(signature_, at, 4);
        version_ = Read32(at + 4);
        count = Read32(at + 8);
        // The table and its digest must lie inside the primer (64-bit: no overflow of 12 + 40 n).
        ok = count >= 0 && kTableStart + kEntryBytes * uint64_t(count) + 16 <= bytes.size();
    }
    if (ok) {
        const uint64_t tableEnd = kTableStart + kEntryBytes * uint64_t(count);
        std::memcpy(headerDigest_, at + tableEnd, 16);
        ok = CheckDigest(at, tableEnd, headerDigest_);
    }
    if (!ok) {
        log_(" Failed to parse primer header\n");
        return false;
    }
    entries_.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* entry = at + kTableStart + kEntryBytes * uint64_t(i);
        PrimerEntry& e = entries_[static_cast<size_t>(i)];
        e.primerOffset = Read64(entry);
        e.amount = Read64(entry + 8);
        std::memcpy(e.md5, entry + 16, 16);
        e.archiveOffset = Read64(entry + 32);
    }
    return true;
}

bool ArchivePrimer::WriteEntryByChunks(const ChunkWriter& write, const PrimerEntry& entry) {
    const uint64_t size = data_.size();
    const uint64_t chunks =
        blockSize_ > 0 ? (entry.amount + uint64_t(blockSize_) - 1) / uint64_t(blockSize_) : 0;
    // The data and its chunk digests behind it must lie inside the primer.
    if (blockSize_ <= 0 || !Inside(entry.primerOffset, entry.amount, size) ||
        chunks > (size - entry.primerOffset - entry.amount) / 16) {
        log_("Missing data for entry. ArchiveOffest %lld, amount %lld\n",
             static_cast<long long>(entry.archiveOffset), static_cast<long long>(entry.amount));
        return true;
    }
    const uint8_t* digests = data_.data() + entry.primerOffset + entry.amount;
    for (uint64_t i = 0; i < chunks; ++i) {
        const uint64_t position = i * uint64_t(blockSize_);
        const uint64_t length = std::min<uint64_t>(uint64_t(blockSize_), entry.amount - position);
        const uint8_t* chunk = data_.data() + entry.primerOffset + position;
        uint8_t expected[16];
        std::memcpy(expected, digests + 16 * i, 16);
        if (CheckDigest(chunk, length, expected)) {
            if (!write(chunk, entry.archiveOffset + position, static_cast<uint32_t>(length))) return false;
        } else {
            log_(" Failed at PrimerOffset %lld, ArchiveOffset %lld, amount %lld\n",
                 static_cast<long long>(entry.primerOffset + position),
                 static_cast<long long>(entry.archiveOffset + position), static_cast<long long>(length));
        }
    }
    return true;
}

bool ArchivePrimer::WriteEntries(const ChunkWriter& write) {
    bool ok = true;
    for (const PrimerEntry& entry : entries_) {
        if (!ok) break;
        if (Inside(entry.primerOffset, entry.amount, data_.size()) &&
            CheckDigest(data_.data() + entry.primerOffset, entry.amount, entry.md5)) {
            ok = write(data_.data() + entry.primerOffset, entry.archiveOffset,
                       static_cast<uint32_t>(entry.amount));
        } else {
            log_(" Failed at PrimerOffset %lld, ArchiveOffset %lld, Amount %lld\n",
                 static_cast<long long>(entry.primerOffset), static_cast<long long>(entry.archiveOffset),
                 static_cast<long long>(entry.amount));
            ok = WriteEntryByChunks(write, entry);
        }
    }
    return ok;
}

bool ArchivePrimer::Extract(const char* primerPath, const char* destination) {
    if (!primerPath) primerPath = "";
    log_("Extracting archive metadata from primer (%s)\n", primerPath);
    if (!Load(primerPath)) return false;
    if (!Parse(std::string_view(reinterpret_cast<const char*>(data_.data()), data_.size()))) return false;

    std::string target;
    if (destination) {
        target = destination;
    } else {
        target.assign(primerPath, static_cast<size_t>(File::GetExtensionDot(primerPath) - primerPath));
        if (target.size() > 1023) target.resize(1023);
    }
    File::Handle* handle = nullptr;
    Storage::StorageObject* storage = nullptr;
    if (File::Open(target.c_str(), kOpenMode, &handle)) storage = Storage::GetHandleStorage(handle);
    if (!storage || !storage->Backing()) {
        if (handle) File::Close(handle);
        log_("Destination archive \"%s\" can't be opened as a streamed file\n", target.c_str());
        return false;
    }
    Storage::BackingStore* backing = storage->Backing();
    bool written = backing->HasIdentity(version_);
    if (!written) {
        log_("Failed to validate streamed file version #%d\n", version_);
    } else {
        written = WriteEntries([backing](const uint8_t* bytes, uint64_t offset, uint32_t length) {
            return backing->WriteChunks(bytes, offset, length);
        });
    }
    if (!written) log_("Failed to write to destination archive\n");
    File::Close(handle);
    if (!written) {
        log_("Failed to extract primer %s to archive file\n", primerPath);
        return false;
    }
    return true;
}

}  // namespace Vexmoor::Pakvane
