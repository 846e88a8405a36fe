// The sections of a crash report: registers, stack traces of every thread, the module list and
// memory dumps. Records live in static storage, so nothing is allocated on the crash path and the
// reporting thread's stack stays small; only one section writer runs at a time.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "Platform/Mach/Mach.h"
#include "System/Debug/StackCrawl.h"
#include "System/Debug/StackCrawlInternal.h"

namespace System_StackCrawl {
namespace {

// Turns captured crash state into report text, sent line by line through an ILogWriter.
// WriteReportSections is the entry point: it claims gSectionDepth, settles which section flags
// apply, then runs the chosen writers in a fixed order between two wide rules. The thread and
// module writers first fill gRecords or gImages and print from there, so they rely on that claim
// to have the arrays to themselves. Registers and the code dump need a ThreadState; the other
// sections also work without one.
constexpr int kMaxThreadRecords = 100;
constexpr int kMaxImages = 256;
constexpr int kMaxFrameLines = 128;

std::atomic<int32_t> gSectionDepth{0};
// At 50 frames of 64 bytes per record this comes to about 320 KB, far too much to place on a
// stack.
ThreadRecord gRecords[kMaxThreadRecords];
ImageRecord gImages[kMaxImages];

struct ImageList {
    ImageRecord* images;
    int count;
};

// The image points at a record local to EnumerateCallback, so it has to be copied here. Images
// beyond kMaxImages are dropped and the report does not mention them.
void CollectImage(const ImageRecord* image, void* context) {
    auto* list = static_cast<ImageList*>(context);
    if (list->count < kMaxImages) list->images[list->count++] = *image;
}

void Rule(Vexmoor::Debug::ILogWriter* writer, char fill, bool wide) {
    char line[79];
    const size_t length = wide ? 78 : 40;
    memset(line, fill, length);
    line[length] = 0;
    writer->Printf("%s", line);
}

void WriteRegisters(Vexmoor::Debug::ILogWriter* writer, const ThreadState* state) {
    WriteSectionTitle(writer, "x86 Registers");
    char line[160];
    line[0] = 0;
    size_t used = 0;
    int inLine = 0;
    for (uint32_t i = 0; i < state->registerCount && i < 128; ++i) {
        const RegisterEntry& entry = state->registers[i];
        // The digit count follows the register's size flag: 0x1F prints as 1f for an 8-bit
        // register and as 0000001f for a 32-bit one.
        const int digits = (entry.flags & kRegister8)    ? 2
                           : (entry.flags & kRegister16) ? 4
                           : (entry.flags & kRegister32) ? 8
                                                         : 16;
        used += size_t(snprintf(line + used, sizeof line - used, "%9s = %0*llx", entry.name, digits,
                                (unsigned long long)entry.value));
        // snprintf returns the length it wanted, not what it stored; without the clamp, sizeof
        // line - used could wrap. Four 64-bit entries with short names need 4 * 28 = 112
        // characters.
        if (used >= sizeof line) used = sizeof line - 1;
        if (++inLine == 4) {
            writer->Printf("%s", line);
            used = 0;
            line[0] = 0;
            inLine = 0;
        }
    }
    // Writes the last, partly filled row: 18 registers give four full rows and one of two.
    if (inLine) writer->Printf("%s", line);
    writer->Printf("%s", "");
}

void WriteStackTraces(Vexmoor::Debug::ILogWriter* writer, const ThreadState* state) {
    WriteSectionTitle(writer, "Stack Trace (Manual)");
    // The reporting thread leaves itself out. The others run again once CaptureThreads returns, so
    // the traces are printed from the stored records.
    const int count =
        CaptureThreads(gRecords, kMaxThreadRecords, Vexmoor::Platform::Mach::CurrentThread(), 0);
    if (count <= 0) return;
    writer->Printf("Showing %d/%d threads...", count, count);
    for (int i = 0; i < count; ++i) {
        ThreadRecord& record = gRecords[i];
        // For the thread the state belongs to, the walk is repeated from the saved registers, so
        // its trace starts at the reported position and replaces the captured frames.
        if (state && record.threadPort == state->threadPort)
            record.frameCount = WalkThreadStackDefault(&record, record.frames, state, 0);
        if (i > 0) writer->Printf("%s", "");
        writer->Printf("Thread %d/%d (ID: %08x Stack: %08llx + %lld)", i + 1, count, record.threadPort,
                       (unsigned long long)record.stackStart,
                       (long long)(record.stackEnd - record.stackStart));
        // frames holds kFramesPerThread entries, so the smaller limit, 50, also keeps the loop
        // inside the array.
        const int frames = std::min(record.frameCount, std::min(kFramesPerThread, kMaxFrameLines));
        for (int f = 0; f < frames; ++f) {
            char line[257];
            FormatFrameLine(line, sizeof line, &record.frames[f]);
            writer->Printf("%s", line);
        }
    }
}

}  // namespace

void WriteSectionTitle(Vexmoor::Debug::ILogWriter* writer, const char* title) {
    if (!writer) return;
    writer->Printf("%s", "");
    Rule(writer, '-', false);
    writer->Printf("    %s", title ? title : "");
    Rule(writer, '-', false);
    writer->Printf("%s", "");
}

void FormatFrameLine(char* line, size_t size, const Frame* frame) {
    if (!line || size == 0) return;
    line[0] = 0;
    if (!frame) return;
    FrameText text;
    // Flag bit 0 would suppress the symbol lookup; 2 leaves it clear.
    ResolveFrame(&text, frame->returnAddress, 2);
    int used = snprintf(line, size, "%p ", reinterpret_cast<void*>(uintptr_t(frame->returnAddress)));
    // A result of size or more means the address was already cut, and line + used would point past
    // the buffer.
    if (used < 0 || size_t(used) >= size) return;
    if (!text.symbol[0] && text.offset == 0) return;
    while (used < 32 && size_t(used) + 1 < size) line[used++] = ' ';
    line[used] = 0;
    snprintf(line + used, size - size_t(used), " %s+%u", text.symbol, text.offset);
}

void FormatModuleLine(char* line, size_t size, const ImageRecord* image) {
    if (!line || size == 0) return;
    line[0] = 0;
    if (!image) return;
    const Guid& u = image->uuid;
    char uuid[48];
    snprintf(uuid, sizeof uuid, "{%08x-%04x-%04x-%02x%02x%02x%02x%02x%02x%02x%02x}", u.data1, u.data2,
             u.data3, u.data4[0], u.data4[1], u.data4[2], u.data4[3], u.data4[4], u.data4[5], u.data4[6],
             u.data4[7]);
    char optional[16] = "";
    // The last field, with its leading blank, appears only when non-zero; otherwise the closing
    // bracket follows reserved3 directly.
    if (image->reserved4) snprintf(optional, sizeof optional, " %8x", image->reserved4);
    snprintf(line, size, "DBG-MODULE<%p %08llx \"%s\" \"%s\" %u %s %u %u%s>",
             reinterpret_cast<void*>(uintptr_t(image->loadAddress)), (unsigned long long)image->textSize,
             image->path, image->moduleName, image->reserved1, uuid, image->reserved2, image->reserved3,
             optional);
}

// Fills and sorts the shared gImages, and the claim on it is taken in WriteReportSections, not
// here: a direct call must not overlap a report.
void WriteModuleList(Vexmoor::Debug::ILogWriter* writer) {
    if (!writer) return;
    ImageList list{gImages, 0};
    EnumerateImages(CollectImage, &list);
    std::sort(gImages, gImages + list.count,
              [](const ImageRecord& a, const ImageRecord& b) { return a.loadAddress < b.loadAddress; });
    for (int i = 0; i < list.count; ++i) {
        char line[1025];
        FormatModuleLine(line, sizeof line, &gImages[i]);
        writer->Printf("%s", line);
    }
}

void WriteMemoryDump(Vexmoor::Debug::ILogWriter* writer, uint64_t address, uint32_t length) {
    if (!writer) return;
    // Rounds up to whole lines, so a length of 20 prints two lines and 32 bytes; 0 prints nothing.
    const uint32_t lines = (length + 15) / 16;
    for (uint32_t i = 0; i < lines; ++i) {
        const uint64_t at = address + uint64_t(i) * 16;
        // The longest line has 18 characters of address, 4 * 13 of hex and 16 of text, 86 in all.
        char line[128];
        int used = snprintf(line, sizeof line, "%08llX: ", (unsigned long long)at);
        uint8_t bytes[16];
        // A line is all or nothing: if its 16 bytes cannot be read in full, the message takes its
        // place and the dump ends there.
        if (!CanRead(at, 16) || Vexmoor::Platform::Mach::ReadMemory(uintptr_t(at), bytes, 16) != 16) {
            writer->Printf("%s<can't read from this address>", line);
            return;
        }
        for (int g = 0; g < 4; ++g)
            used += snprintf(line + used, sizeof line - size_t(used), "%02X %02X %02X %02X  ", bytes[g * 4],
                             bytes[g * 4 + 1], bytes[g * 4 + 2], bytes[g * 4 + 3]);
        for (int b = 0; b < 16; ++b)
            line[used++] = (bytes[b] >= 0x20 && bytes[b] < 0x7F) ? char(bytes[b]) : '.';
        line[used] = 0;
        writer->Printf("%s", line);
    }
}

void WriteReportSections(uint32_t flags, Vexmoor::Debug::ILogWriter* writer, const void*,
                         const ThreadState* state) {
    if (!writer) return;
    // fetch_add returns the old value, so only the call that saw 0 goes on. Another thread, or a
    // writer that calls back into this function, takes its increment back and returns with nothing
    // written.
    if (gSectionDepth.fetch_add(1) != 0) {
        gSectionDepth.fetch_sub(1);
        return;
    }
    // No flags, or bit 0, selects the default set: 0x6A0000 includes the stack traces, modules and
    // stack dump, and 0x110000 adds the registers and code dump when there is a state. Other bits
    // passed in stay set.
    if (flags == 0 || (flags & 1)) {
        flags |= 0x6A0000;
        if (state) flags |= 0x110000;
    }
    // Also covers a caller that asked for these sections by name: both dereference state without a
    // check of their own.
    if (!state) flags &= ~(kSectionRegisters | kSectionCodeDump);
    Rule(writer, '-', true);
    if (flags & kSectionRegisters) WriteRegisters(writer, state);
    if (flags & kSectionStackTraces) WriteStackTraces(writer, state);
    if (flags & kSectionModules) {
        WriteSectionTitle(writer, "Loaded Modules");
        WriteModuleList(writer);
    }
    if (flags & (kSectionCodeDump | kSectionStackDump)) {
        WriteSectionTitle(writer, "Memory Dump");
        if (flags & kSectionCodeDump) {
            writer->Printf("Code: %d bytes starting at (EIP = %08llX)", 16,
                           (unsigned long long)state->programCounter);
            writer->Printf("%s", "");
            WriteMemoryDump(writer, state->programCounter, 16);
            writer->Printf("%s", "");
            writer->Printf("%s", "");
        }
        if (flags & kSectionStackDump) {
            uint64_t sp = state ? state->stackPointer : 0;
            // Without a state, the dump shows the reporting thread's own stack.
            if (!state) GetCurrentFrame(nullptr, nullptr, &sp);
            writer->Printf("Stack: %d bytes starting at (ESP = %08llX)", 1024, (unsigned long long)sp);
            writer->Printf("%s", "");
            WriteMemoryDump(writer, sp, 1024);
            writer->Printf("%s", "");
            writer->Printf("%s", "");
        }
    }
    Rule(writer, '-', true);
    // Must be reached on every path after the claim; a return added above without it would silence
    // all later reports.
    gSectionDepth.fetch_sub(1);
}

}  // namespace System_StackCrawl
