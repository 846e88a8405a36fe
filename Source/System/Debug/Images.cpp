// The loaded-image list of the crash report: every image of the process (the program, its own
// libraries and the system's), each with its load address, code size and build id.
#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cstring>

#include "Platform/Mach/Mach.h"
#include "System/Debug/StackCrawl.h"
#include "System/Debug/StackCrawlInternal.h"
#include "System/String/String.h"

namespace System_StackCrawl {
namespace {

// The GNU build id in the image's notes as a GUID: the first four bytes and the next two pairs
// big-endian, the following eight as they stand. Missing bytes stay zero.
void ReadBuildId(const dl_phdr_info* info, Guid* uuid) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_NOTE) continue;
        uint64_t at = info->dlpi_addr + segment.p_vaddr;
        const uint64_t end = at + segment.p_memsz;
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            ElfW(Nhdr) note;
            if (Vexmoor::Platform::Mach::ReadMemory(uintptr_t(at), &note, sizeof note) != sizeof note) break;
            const uint64_t nameAt = at + sizeof note;
            const uint64_t descAt = nameAt + ((uint64_t(note.n_namesz) + 3) & ~uint64_t(3));
            const uint64_t next = descAt + ((uint64_t(note.n_descsz) + 3) & ~uint64_t(3));
            if (next > end) break;
            char name[4] = {};
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                Vexmoor::Platform::Mach::ReadMemory(uintptr_t(nameAt), name, 4) == 4 &&
                memcmp(name, "GNU", 4) == 0) {
                uint8_t bytes[16] = {};
                const size_t n = note.n_descsz < 16 ? note.n_descsz : 16;
                if (Vexmoor::Platform::Mach::ReadMemory(uintptr_t(descAt), bytes, n) != n) return;
                uuid->data1 =
                    uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
                uuid->data2 = uint16_t(bytes[4] << 8 | bytes[5]);
                uuid->data3 = uint16_t(bytes[6] << 8 | bytes[7]);
                memcpy(uuid->data4, bytes + 8, 8);
                return;
            }
            at = next;
        }
    }
}

struct EnumerateContext {
    ImageCallback callback;
    void* context;
};

int EnumerateCallback(dl_phdr_info* info, size_t, void* data) {
    auto* enumerate = static_cast<EnumerateContext*>(data);
    ImageRecord record;
    memset(&record, 0, sizeof record);
    if (info->dlpi_name && info->dlpi_name[0]) {
        Vexmoor::String::Copy(record.path, info->dlpi_name, sizeof record.path);
    } else {
        char path[1024];
        const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        path[n > 0 ? size_t(n) : 0] = 0;
        Vexmoor::String::Copy(record.path, path, sizeof record.path);
    }
    record.loadAddress = uint64_t(reinterpret_cast<uintptr_t>(ImageHeaderOf(info)));
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X)) {
            record.textSize = segment.p_memsz;
            break;
        }
    }
    ReadBuildId(info, &record.uuid);
    enumerate->callback(&record, enumerate->context);
    return 0;
}

}  // namespace

void EnumerateImages(ImageCallback callback, void* context) {
    if (!callback) return;
    EnumerateContext enumerate{callback, context};
    dl_iterate_phdr(EnumerateCallback, &enumerate);
}

}  // namespace System_StackCrawl
