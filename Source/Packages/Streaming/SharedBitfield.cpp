#include "Packages/Streaming/SharedBitfield.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "Packages/Streaming/PathId.h"
#include "System/Hash/MD5.h"
#include "System/SysInfo/SysInfo.h"

namespace Vexmoor::Storage {

namespace SharedMemory {

namespace {

constexpr std::size_t kHeaderBytes = 264;  // 66 words: lock, attachments, 64 process slots

std::size_t PageBytes() {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

// A process that still exists; a slot whose process cannot be signalled for
// lack of rights is kept (the region is its owner's alone, so it is no stale
// entry of ours to clear).
bool ProcessExists(std::int32_t pid) {
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

// This process's attachments per region name (keyed with the process id, so
// that a forked child does not count its parent's).
std::mutex& AttachmentLock() {
    static std::mutex lock;
    return lock;
}
std::map<std::string, int>& Attachments() {
    static auto* attachments = new std::map<std::string, int>;
    return *attachments;
}

std::string AttachmentKey(const std::string& name) {
    return std::to_string(getpid()) + name;
}

void Unmap(Region* region) {
    if (region->bitmap) munmap(region->bitmap, region->bitmapMapBytes);
    if (region->header) munmap(region->header, region->headerBytes);
    if (region->fd >= 0) close(region->fd);
    region->bitmap = nullptr;
    region->header = nullptr;
    region->fd = -1;
}

// Opens and maps the object; false (nothing left open) when it cannot be had
// or is not this user's own private object.
bool MapRegion(Region* region, std::int32_t bytes) {
    region->fd = shm_open(region->name.c_str(), O_CREAT | O_RDWR, 0600);
    if (region->fd < 0) return false;
    struct stat info {};
    if (fstat(region->fd, &info) != 0 || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        Unmap(region);
        return false;
    }
    region->headerBytes = HeaderAreaBytes();
    const std::size_t page = PageBytes();
    const std::size_t length = region->headerBytes + static_cast<std::size_t>(bytes);
    // Only ever grown: shrinking would cut the bitmap of a process that maps it.
    if (static_cast<std::size_t>(info.st_size) < length &&
        ftruncate(region->fd, static_cast<off_t>(length)) != 0) {
        Unmap(region);
        return false;
    }
    region->bitmapMapBytes = std::max(page, (page + static_cast<std::size_t>(bytes) - 1) / page * page);
    void* bitmap = mmap(nullptr, region->bitmapMapBytes, PROT_READ | PROT_WRITE, MAP_SHARED, region->fd,
                        static_cast<off_t>(region->headerBytes));
    if (bitmap == MAP_FAILED) {
        Unmap(region);
        return false;
    }
    region->bitmap = static_cast<std::uint8_t*>(bitmap);
    void* header = mmap(nullptr, region->headerBytes, PROT_READ | PROT_WRITE, MAP_SHARED, region->fd, 0);
    if (header == MAP_FAILED) {
        Unmap(region);
        return false;
    }
    region->header = static_cast<SharedMemoryHeader*>(header);
    return true;
}

}  // namespace

std::size_t HeaderAreaBytes() {
    const std::size_t page = PageBytes();
    return (page + kHeaderBytes - 1) / page * page;
}

std::string RegionName(const std::string& canonicalPath, std::int32_t bytes) {
    char count[16];
    std::snprintf(count, sizeof count, "%d", bytes);
    const std::string text = canonicalPath.substr(0, 1023) + count;
    std::uint8_t digest[16];
    MD5Digest(text.data(), text.size(), digest);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02X", digest[i]);
    char name[64];
    std::snprintf(name, sizeof name, "/vxbits-%u-%.30s", static_cast<unsigned>(geteuid()), hex);
    return name;
}

OpenResult OpenSharedRegion(const std::string& canonicalPath, std::int32_t bytes, Region* region) {
    if (bytes < 0) return kOpenFailed;
    region->name = RegionName(canonicalPath, bytes);
    if (!MapRegion(region, bytes)) return kOpenFailed;
    if (region->header->lock.load() < 0) {
        // Not a header this code wrote: start the object again.
        Unmap(region);
        shm_unlink(region->name.c_str());
        if (!MapRegion(region, bytes)) return kOpenFailed;
        if (region->header->lock.load() < 0) {
            Unmap(region);
            return kOpenFailed;
        }
    }
    SharedMemoryHeader* header = region->header;
    const std::int32_t self = static_cast<std::int32_t>(getpid());
    Lock(header, self);
    int freeSlot = -1;
    int live = 0;
    bool present = false;
    for (int i = 0; i < 64; ++i) {
        std::int32_t pid = header->users[i].load();
        if (pid != 0 && pid != self && !ProcessExists(pid)) {
            header->users[i] = 0;
            pid = 0;
        }
        if (pid == 0) {
            freeSlot = i;
        } else {
            ++live;
            present = present || pid == self;
        }
    }
    bool added = false;
    if (!present) {
        if (freeSlot < 0) {
            // Every slot holds a live process: this one keeps a private bitmap.
            Unlock(header, self);
            Unmap(region);
            return kOpenFailed;
        }
        header->users[freeSlot] = self;
        ++live;
        added = true;
    }
    OpenResult result = kShared;
    if (live == 1) {
        // Alone: attachments counted by processes that are gone no longer count.
        if (added) header->useCount = 0;
        if (header->useCount.load() == 0) result = kFresh;
    }
    header->useCount.fetch_add(1);
    {
        std::lock_guard<std::mutex> guard(AttachmentLock());
        ++Attachments()[AttachmentKey(region->name)];
    }
    Unlock(header, self);
    return result;
}

void DetachSharedRegion(Region* region) {
    if (!region || !region->header) return;
    SharedMemoryHeader* header = region->header;
    const std::int32_t self = static_cast<std::int32_t>(getpid());
    Lock(header, self);
    if (header->useCount.load() > 0) header->useCount.fetch_sub(1);
    // The process's slot goes with its own last attachment (the count in the
    // header is every process's); the name goes when no live process is left,
    // so that a process that ended or was killed leaves nothing behind.
    bool mine = false;
    {
        std::lock_guard<std::mutex> guard(AttachmentLock());
        auto it = Attachments().find(AttachmentKey(region->name));
        if (it != Attachments().end() && --it->second > 0)
            mine = true;
        else if (it != Attachments().end())
            Attachments().erase(it);
    }
    int others = 0;
    for (auto& user : header->users) {
        const std::int32_t pid = user.load();
        if (pid == self) {
            if (!mine) user = 0;
        } else if (pid != 0 && ProcessExists(pid)) {
            ++others;
        }
    }
    if (!mine && others == 0) shm_unlink(region->name.c_str());
    Unlock(header, self);
    Unmap(region);
}

}  // namespace SharedMemory

namespace {

void DetachAndFree(void* owner) {
    auto* region = static_cast<SharedMemory::Region*>(owner);
    SharedMemory::DetachSharedRegion(region);
    delete region;
}

}  // namespace

Bitfield* SharedLocalityFactory::Share(const char* path, std::int32_t bits, Bitfield* bitfield) {
    if (!path || bits < 0) return bitfield;
    const std::string canonical = Streaming::CanonicalPath(path);
    if (canonical.empty()) return bitfield;
    const auto bytes = static_cast<std::int32_t>((static_cast<std::int64_t>(bits) + 7) / 8);
    auto* region = new (std::nothrow) SharedMemory::Region;
    auto* shared = new (std::nothrow) Bitfield;
    if (!region || !shared) {
        delete region;
        delete shared;
        return bitfield;
    }
    const SharedMemory::OpenResult opened = SharedMemory::OpenSharedRegion(canonical, bytes, region);
    if (opened == SharedMemory::kOpenFailed) {
        delete region;
        delete shared;
        return bitfield;
    }
    if (opened == SharedMemory::kFresh) {
        // The first process's own bitmap becomes everyone's; without one the
        // bits of a process that is gone are not trusted.
        std::memset(region->bitmap, 0, static_cast<std::size_t>(bytes));
        if (bitfield && bitfield->data)
            std::memcpy(region->bitmap, bitfield->data,
                        static_cast<std::size_t>(std::min(bytes, bitfield->bytes)));
    }
    FreeBitfield(bitfield);
    shared->data = region->bitmap;
    shared->bits = bits;
    shared->bytes = bytes;
    shared->owner = region;
    shared->release = &DetachAndFree;
    return shared;
}

Bitfield* SharedLocalityFactory::Create(std::int32_t bits) {
    LocalBitfieldFactory local;
    return local.Create(bits);
}

void SharedLocalityFactory::FreeBitfield(Bitfield* bitfield) {
    LocalBitfieldFactory local;
    local.FreeBitfield(bitfield);
}

IBitfieldFactory* CreateSharedLocalityFactory() {
    return new (std::nothrow) SharedLocalityFactory;
}

void EnableSharedBitfields(std::int32_t mode) {
    if (mode == 1) return;
    Vexmoor::System::RaiseFileLimit();
    if (IBitfieldFactory* factory = CreateSharedLocalityFactory()) InstallBitfieldFactory(factory);
}

}  // namespace Vexmoor::Storage
