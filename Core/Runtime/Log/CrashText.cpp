#include "Core/Runtime/Log/CrashText.h"

#include <unistd.h>

#include <algorithm>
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

void CopyName(char* target, size_t size, const char* text) {
    const size_t length = strnlen(text, size - 1);
    std::memcpy(target, text, length);
    target[length] = '\0';
}

void AddModuleLine(const OsModuleReport& report, void* data) {
    CLog& log = *static_cast<CLog*>(data);
    CStringN<1024> line;
    ModuleToText(report, line);
    log.Write(line.Range(), true);
}

}  // namespace

void CLog::WriteMemoryDump(uint64_t address, uint32_t length, bool marker) {
    CLog& log = *this;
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

void CLog::WriteThreadLine(const OsWalkSummary& summary, const char* title, bool endLine) {
    CLog& log = *this;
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
    log.Write(text.Range(), endLine);
}

void CLog::WriteStackListing(const OsFrameEntry* frames, const OsWalkResult& result) {
    WriteFrames(frames, result, 0);
}

void CLog::WriteFrames(const OsFrameEntry* frames, const OsWalkResult& result, uint32_t flags) {
    CLog& log = *this;
    // One frame symbolised at a time, in this call's own record: nothing is shared between threads
    // that list at once, so no lock is held while the loader is asked for symbols.
    const uint32_t count = std::min(result.head + result.tail, 128u);
    OsSymbolFrame frame;
    CStringN<512> line(1);
    for (uint32_t i = 0; i < count; ++i) {
        if (i == result.head && result.dropped != 0) log.Printf("...<skipped %u frames>...", result.dropped);
        frame.frame = frames[i];
        OsSymbolizeFrame(&frame.info, frames[i], flags);
        StackFrameToText(frame, line);
        log.Write(line.Range(), true);
    }
}

void CLog::WriteThreadList(uint32_t leaveOut, uint32_t flags) {
    CLog& log = *this;
    static std::atomic<bool> busy{false};
    if (busy.exchange(true)) return;
    // Fixed storage: the crash path allocates nothing for its thread list.
    static OsThreadCapture captures[100];
    const uint32_t count = OsCaptureAllThreads(captures, 100, 50, leaveOut, flags);
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0) log.Write("");
        char title[32];
        std::snprintf(title, sizeof title, "Thread %u/%u", i + 1, count);
        log.WriteThreadLine(captures[i].summary, title, true);
        log.Write("");
        log.WriteFrames(captures[i].frames, captures[i].result, flags);
    }
    busy.store(false);
}

void CLog::WriteModuleList() {
    OsEnumerateModules(&AddModuleLine, this);
}

void CLog::WriteRegisters(const OsRegisterSet& registers) {
    CLog& log = *this;
    for (uint32_t i = 0; i < registers.count && i < 128; ++i) {
        const OsRegisterEntry& entry = registers.entries[i];
        uint32_t words[4];
        std::memcpy(words, entry.value, sizeof words);
        char name[sizeof entry.name + 1];
        CopyName(name, sizeof name, entry.name);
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

void CLog::WriteCodeDump(uint64_t instructionPointer) {
    CLog& log = *this;
    if (instructionPointer == 0) return;
    char text[40];
    std::snprintf(text, sizeof text, "EIP:%08llX", static_cast<unsigned long long>(instructionPointer));
    Section(log, "  Code");
    log.Write("");
    log.Write(text);
    log.Write("");
    if (instructionPointer >= 16) log.WriteMemoryDump(instructionPointer - 16, 16, false);
    log.WriteMemoryDump(instructionPointer, 16, false);
    log.Write("");
}

void CLog::WriteStackDump(uint64_t stackPointer, uint64_t framePointer) {
    CLog& log = *this;
    if (stackPointer == 0) return;
    char text[96];
    std::snprintf(text, sizeof text, "Stack: 4096 bytes starting at %08llX with frame pointer %08llX",
                  static_cast<unsigned long long>(stackPointer),
                  static_cast<unsigned long long>(framePointer));
    Section(log, "  Stack");
    log.Write("");
    log.Write(text);
    log.Write("");
    log.WriteMemoryDump(stackPointer, 4096, true);
    log.Write("");
}

void CLog::WriteCrashDump(const CrashThreadReport* report, bool modules, const OsRegisterSet* registers) {
    CLog& log = *this;
    const auto notEmpty = [](const CrashThreadStack& stack) {
        return stack.frames != nullptr && stack.result.head + stack.result.tail > 0;
    };
    if (report != nullptr && notEmpty(report->walkedStack)) {
        Fill(log);
        log.WriteThreadLine(report->summary, "  Manual Stack Trace", true);
        Fill(log);
        log.Write("");
        log.WriteStackListing(report->walkedStack.frames, report->walkedStack.result);
        log.Write("");
    }
    if (report != nullptr || modules) {
        Section(log, "  Modules");
        log.Write("<Casebook.DebugModules:>");
        log.Write("");
        log.WriteModuleList();
        log.Write("");
        log.Write("<:Casebook.DebugModules>");
        if (report != nullptr) {
            Section(log, "  Threads");
            log.Write("");
            log.WriteThreadList(report->summary.thread, 6);
            log.Write("");
        }
    }
    if (registers != nullptr) {
        Section(log, "  Registers");
        log.Write("");
        log.WriteRegisters(*registers);
        log.Write("");
    }
    if (report != nullptr) {
        const CrashThreadStack* stack = notEmpty(report->exceptionStack) ? &report->exceptionStack
                                        : notEmpty(report->walkedStack)  ? &report->walkedStack
                                                                         : nullptr;
        if (stack != nullptr) {
            log.WriteCodeDump(stack->frames[0].instructionPointer);
            log.WriteStackDump(stack->frames[0].stackPointer, stack->frames[0].framePointer);
        }
    }
    log.WriteFooter(1);
}
