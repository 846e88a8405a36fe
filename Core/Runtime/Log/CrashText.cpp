#include "Core/Runtime/Log/CrashText.h"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "Core/Basics/Value/ValueText.h"
#include "Core/Os/OsInspect.h"
#include "Core/Os/OsSystem.h"
#include "Core/Os/OsThread.h"
#include "Core/Runtime/Log/CLog.h"
#include "Platform/Mach/Mach.h"

namespace {

void Fill(CLog& log) {
    log.WriteFill('-', 40, true);
}

void Section(CLog& log, const char* title) {
    Fill(log);
    log.Write(title);
    Fill(log);
}

struct ModuleLine {
    uint64_t base;
    uint64_t textSize;
    char identifier[64];
    char version[32];
    uint8_t uuid[16];
    char path[256];
};

void Copy(char* target, size_t size, const char* text) {
    const size_t length = strnlen(text, size - 1);
    std::memcpy(target, text, length);
    target[length] = '\0';
}

int AddModule(dl_phdr_info* info, size_t, void* data) {
    CLog& log = *static_cast<CLog*>(data);
    ModuleLine line{};
    char self[256] = "";
    const char* path = info->dlpi_name;
    if (path == nullptr || *path == '\0') {
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) self[n] = '\0';
        path = self;
    }
    Copy(line.path, sizeof line.path, path);
    const char* slash = std::strrchr(line.path, '/');
    Copy(line.identifier, sizeof line.identifier, slash ? slash + 1 : line.path);
    OsGetModuleVersion(nullptr, line.path, line.version, sizeof line.version);
    bool haveText = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type == PT_LOAD && (header.p_flags & PF_X) && !haveText) {
            line.base = info->dlpi_addr + header.p_vaddr;
            line.textSize = header.p_memsz;
            haveText = true;
        }
        if (header.p_type != PT_NOTE) continue;
        const auto* note = reinterpret_cast<const uint8_t*>(info->dlpi_addr + header.p_vaddr);
        for (size_t at = 0; at + sizeof(ElfW(Nhdr)) <= header.p_memsz;) {
            const auto* entry = reinterpret_cast<const ElfW(Nhdr)*>(note + at);
            const size_t nameSize = (entry->n_namesz + 3) & ~size_t(3);
            const size_t descSize = (entry->n_descsz + 3) & ~size_t(3);
            const uint8_t* desc = note + at + sizeof(ElfW(Nhdr)) + nameSize;
            if (entry->n_type == NT_GNU_BUILD_ID && entry->n_descsz >= 16) std::memcpy(line.uuid, desc, 16);
            at += sizeof(ElfW(Nhdr)) + nameSize + descSize;
        }
    }
    if (!haveText) return 0;
    char text[1024];
    const unsigned long long last = line.base + (line.textSize ? line.textSize - 1 : 0);
    int at = OsFormat(text, sizeof text, "0x%08llX - 0x%08llX \"%s\"",
                      static_cast<unsigned long long>(line.base), last, line.identifier);
    int pad = 36 - int(std::strlen(line.identifier));
    if (pad > 0) at += OsFormat(text + at, sizeof text - size_t(at), "%*s", pad, " ");
    at += OsFormat(text + at, sizeof text - size_t(at), " (%s)", line.version);
    pad = 11 - int(std::strlen(line.version));
    if (pad > 0) at += OsFormat(text + at, sizeof text - size_t(at), "%*s", pad, " ");
    const uint8_t* u = line.uuid;
    OsFormat(text + at, sizeof text - size_t(at),
             " <%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X> \"%s\"", u[0], u[1],
             u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15],
             line.path);
    log.Write(text);
    return 0;
}

}  // namespace

void LogWriteMemoryDump(CLog& log, uint64_t address, uint32_t length, bool marker) {
    uint32_t lines = (length + 15) / 16;
    if (marker) {
        const uint32_t k = uint32_t(address & 15);
        // Addresses print with at least 8 digits: wider ones move the columns along with them.
        char digits[24];
        const uint32_t shift = uint32_t(std::snprintf(digits, sizeof digits, "%08llX",
                                                      static_cast<unsigned long long>(address - k))) -
                               8;
        char line[128];
        std::memset(line, ' ', sizeof line);
        std::memcpy(line, "* = addr", 8);
        const uint32_t pairs = shift + 10 + 3 * k + k / 4;
        line[pairs] = line[pairs + 1] = '*';
        line[shift + 62 + k] = '*';
        line[shift + 63 + k] = '\0';
        log.Write(line);
        if (k != 0) {
            address -= k;
            ++lines;
        }
    }
    for (uint32_t n = 0; n < lines; ++n, address += 16) {
        // Copied by the kernel: a dump of live stack memory reads no byte by itself.
        uint8_t bytes[16];
        if (Vexmoor::Platform::Mach::ReadMemory(uintptr_t(address), bytes, sizeof bytes) != sizeof bytes) {
            log.Write("<can't read from this address>");
            return;
        }
        char line[96];
        int at = OsFormat(line, sizeof line, "%08llX: ", static_cast<unsigned long long>(address));
        for (int i = 0; i < 16; ++i)
            at += OsFormat(line + at, sizeof line - size_t(at), i % 4 == 3 ? "%02X  " : "%02X ", bytes[i]);
        for (int i = 0; i < 16; ++i)
            line[at++] = (bytes[i] >= 0x20 && bytes[i] <= 0x7E) ? char(bytes[i]) : '.';
        line[at] = '\0';
        log.Write(line);
    }
}

void LogWriteThreadLine(CLog& log, const OsWalkSummary& summary, const char* title) {
    CStringN<256> text(1);
    if (title && *title) {
        text.Append(title);
        text.Append(" (");
    }
    char head[64];
    std::snprintf(head, sizeof head, "ID:%u Stack:0x%08llX + ", summary.thread,
                  static_cast<unsigned long long>(summary.firstStackPointer));
    text.Append(head);
    GroupedNumber number{};
    number.value = summary.lastStackPointer >= summary.firstStackPointer
                       ? summary.lastStackPointer - summary.firstStackPointer
                       : 0;
    CStringAppendGrouped(text, number);
    const char* name = OsGetThreadNameText(summary.thread);
    if (*name) {
        text.Append(" \"");
        text.Append(name);
        text.Append("\"");
    }
    if (title && *title) text.Append(")");
    log.Write(text.Range(), true);
}

void LogWriteStackListing(CLog& log, const OsFrameEntry* frames, const OsWalkResult& result) {
    const uint32_t count = result.head + result.tail;
    OsSymbolFrame frame;
    CStringN<512> line(1);
    for (uint32_t i = 0; i < count; ++i) {
        if (i == result.head && result.dropped != 0) log.Printf("...<skipped %u frames>...", result.dropped);
        frame.frame = frames[i];
        OsSymbolizeFrame(&frame.info, frames[i], 0);
        StackFrameToText(frame, line);
        log.Write(line.Range(), true);
    }
}

void LogWriteThreadList(CLog& log, uint32_t leaveOut, uint32_t flags) {
    static std::atomic<bool> busy{false};
    if (busy.exchange(true)) return;
    // Fixed storage: the crash path allocates nothing for its thread list.
    static OsThreadCapture captures[100];
    const uint32_t count = OsCaptureAllThreads(captures, 100, 50, leaveOut, flags);
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0) log.Write("");
        char title[32];
        std::snprintf(title, sizeof title, "Thread %u/%u", i + 1, count);
        LogWriteThreadLine(log, captures[i].summary, title);
        log.Write("");
        LogWriteStackListing(log, captures[i].frames, captures[i].result);
    }
    busy.store(false);
}

void LogWriteModuleList(CLog& log) {
    dl_iterate_phdr(&AddModule, &log);
}

void LogWriteRegisters(CLog& log, const OsRegisterSet& registers) {
    for (uint32_t i = 0; i < registers.count && i < 128; ++i) {
        const OsRegisterEntry& entry = registers.entries[i];
        uint32_t words[4];
        std::memcpy(words, entry.value, sizeof words);
        char name[sizeof entry.name + 1];
        Copy(name, sizeof name, entry.name);
        if (entry.kind & 0x05) {
            if (entry.kind & 0x08)
                log.Printf("%6s:%02X", name, entry.value[0]);
            else if (entry.kind & 0x10)
                log.Printf("%6s:%04X", name, unsigned(entry.value[0] | entry.value[1] << 8));
            else if (entry.kind & 0x20)
                log.Printf("%6s:%08X", name, words[0]);
            else if (entry.kind & 0x40)
                log.Printf("%6s:%08X%08X", name, words[1], words[0]);
            else if (entry.kind & 0x80)
                log.Printf("%6s:%08X %08X %08X %08X", name, words[3], words[2], words[1], words[0]);
        } else if (entry.kind & 0x02) {
            if (entry.kind & 0x20) {
                float value;
                std::memcpy(&value, entry.value, sizeof value);
                log.Printf("%6s:%f", name, double(value));
            } else if (entry.kind & 0x40) {
                double value;
                std::memcpy(&value, entry.value, sizeof value);
                log.Printf("%6s:%f", name, value);
            }
        }
    }
}

void LogWriteCodeDump(CLog& log, uint64_t instructionPointer) {
    if (instructionPointer == 0) return;
    char text[40];
    std::snprintf(text, sizeof text, "EIP:%08llX", static_cast<unsigned long long>(instructionPointer));
    Section(log, "  Code");
    log.Write("");
    log.Write(text);
    log.Write("");
    if (instructionPointer >= 16) LogWriteMemoryDump(log, instructionPointer - 16, 16, false);
    LogWriteMemoryDump(log, instructionPointer, 16, false);
    log.Write("");
}

void LogWriteStackDump(CLog& log, uint64_t stackPointer, uint64_t framePointer) {
    if (stackPointer == 0) return;
    char text[96];
    std::snprintf(text, sizeof text, "Stack: 4096 bytes starting at %08llX with frame pointer %08llX",
                  static_cast<unsigned long long>(stackPointer),
                  static_cast<unsigned long long>(framePointer));
    Section(log, "  Stack");
    log.Write("");
    log.Write(text);
    log.Write("");
    LogWriteMemoryDump(log, stackPointer, 4096, true);
    log.Write("");
}

void WriteCrashDump(CLog& log, const OsWalkSummary* summary, const OsFrameEntry* frames,
                    const OsWalkResult& result, bool modules, const OsRegisterSet* registers) {
    const bool walked = summary != nullptr && result.head + result.tail > 0;
    if (walked) {
        Fill(log);
        LogWriteThreadLine(log, *summary, "  Manual Stack Trace");
        Fill(log);
        log.Write("");
        LogWriteStackListing(log, frames, result);
        log.Write("");
    }
    if (summary != nullptr || modules) {
        Section(log, "  Modules");
        log.Write("<Casebook.DebugModules:>");
        log.Write("");
        LogWriteModuleList(log);
        log.Write("");
        log.Write("<:Casebook.DebugModules>");
        if (summary != nullptr) {
            Section(log, "  Threads");
            log.Write("");
            LogWriteThreadList(log, summary->thread, 6);
            log.Write("");
        }
    }
    if (registers != nullptr) {
        Section(log, "  Registers");
        log.Write("");
        LogWriteRegisters(log, *registers);
        log.Write("");
    }
    if (walked) {
        LogWriteCodeDump(log, frames[0].instructionPointer);
        LogWriteStackDump(log, frames[0].stackPointer, frames[0].framePointer);
    }
    log.WriteFooter(1);
}
