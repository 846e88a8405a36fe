/*
 * Builds the reports for a damaged heap, for leaks at exit and for memory status. The dump
 * functions write to a CMemLog, so one piece of code fills either a file or a string owned by the
 * caller; the bad-tag report uses both in turn before it ends in the fatal error. Snapshots share
 * one array and a count that works like a stack, so each take needs its release. Trackers form a
 * chain in which each one notes its peak and then hands the call to the one before it.
 */
#include "Core/Runtime/Memory/MemReport.h"

#include <cstring>

#include "Core/Basics/Memory/Mem.h"
#include "Core/Basics/Path/CPath.h"
#include "Core/Basics/Start/CoreFatal.h"
#include "Core/Os/IssueAttachments.h"
#include "Core/Os/OsFile.h"
#include "Core/Os/OsInspect.h"
#include "Core/Os/OsSystem.h"
#include "Core/Runtime/Config/Variables.h"
#include "Core/Runtime/Error/ErrorProcess.h"
#include "Core/Runtime/Log/CLog.h"
#include "Core/Runtime/Start/CoreStart.h"
#include "Platform/Mach/Mach.h"

namespace {

// The slot is chosen by nesting depth, so a record's contents last until its depth is taken again
// after a release.
MemStatusRecord g_snapshots[8];
int g_snapshotCount = 0;

// Nothing in the game writes to it; it is there to be switched by its variable.
CVariableT<int32_t> g_logLocalityFail("LogLocalityFail", 1, 4, &LogVariableChanged);
// Stands after its variable because it takes that variable's address, and objects of one source
// file are constructed in the order of their definitions.
CLog g_localityFail("LocalityFail", "LocalityFail.txt", 0x1A008, nullptr, &g_logLocalityFail, 4);

// Eight digits are the least, not the limit: 0x1000 gives 0x00001000, while a longer address is
// written whole. The longest text, 18 characters and the terminator, fits the buffer.
void AppendAddress(CString& text, const void* address) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "0x%08llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
    text.Append(digits);
}

}  // namespace

bool CMemLogFile::Open(const char* path, const char* mode) {
    // Reopening must not lose the handle of a file that is still open.
    Close();
    file_ = OsOpenFile(CPath(path), mode);
    return file_ != nullptr;
}

void CMemLogFile::Close() {
    if (file_) std::fclose(file_);
    // Clearing the handle makes a second Close harmless, as when the destructor follows an
    // explicit one, and makes Print and HasFailed see a closed file.
    file_ = nullptr;
}

void CMemLogFile::Print(const char* text, int lineEnd) {
    if (file_ == nullptr) return;
    if (lineEnd)
        std::fprintf(file_, "%s\n", text);
    else
        std::fputs(text, file_);
}

void CMemLogString::Print(const char* text, int lineEnd) {
    text_.Append(text);
    if (lineEnd) text_.Append("\n");
}

// Rows start at the address itself, not at a 16-byte boundary. The length is rounded up to whole
// rows: 20 bytes give (20 + 15) / 16 = 2 rows, so 32 bytes are read, and a length of 0 prints
// nothing.
void MemDumpHex(CMemLog& log, const void* address, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(address);
    const size_t lines = (length + 15) / 16;
    for (size_t n = 0; n < lines; ++n, bytes += 16) {
        uint8_t copy[16];
        // The bytes are copied through the system call instead of being dereferenced, so an
        // unmapped address ends the dump with a message and does not crash the error path. A row
        // that comes back short is not shown in part.
        if (Vexmoor::Platform::Mach::ReadMemory(reinterpret_cast<uintptr_t>(bytes), copy, sizeof copy) !=
            sizeof copy) {
            log.Print("<can't read from this address>", 1);
            return;
        }
        // Room for the widest row: 16 address digits, 2 for the colon and blank, 52 for the bytes,
        // 16 characters and the terminator make 87.
        char line[96];
        size_t at = size_t(
            std::snprintf(line, sizeof line,
                          "%08llX: ", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(bytes))));
        for (int i = 0; i < 16; ++i)
            at += size_t(
                std::snprintf(line + at, sizeof line - at, (i % 4 == 3) ? "%02X  " : "%02X ", copy[i]));
        for (int i = 0; i < 16 && at + 1 < sizeof line; ++i)
            line[at++] = (copy[i] >= 32 && copy[i] <= 126) ? char(copy[i]) : '.';
        line[at] = '\0';
        log.Print(line, 1);
    }
}

int MemDumpBlock(CMemLog& log, const void* block) {
    CStringN<32> line;
    line.Set("ptr: ");
    AppendAddress(line, block);
    log.Print(line.Text(), 1);
    // The first row is the 16 bytes before the block, where a damaged tag would show; the second
    // is the start of the block.
    MemDumpHex(log, static_cast<const uint8_t*>(block) - 16, 32);
    return 0;
}

void MemReportBadTag(const void* block) {
    CoreFatalNote(0, "Heap Corruption", "Bad tag before block");
    CPath path;
    ReportFilePath(CPath("Corruption"), 0x18000, path);
    {
        CMemLogFile file;
        OsCreateDirectory(path, true);
        if (file.Open(path.c_str(), "w+")) MemDumpBlock(file, block);
    }
    // Comes after the inner scope, whose end closes the file, so the dump has been flushed to disk
    // by the time it is attached.
    IssueReportAddAttachment(path.c_str());
    CStringN<1024> details;
    CMemLogString text(details);
    MemDumpBlock(text, block);
    ErrorFatalMessage("Heap Corruption", details.Text());
}

void MemReportBadFree(const void* chunk, int checkNumber, uintptr_t leastAddress) {
    CStringN<600> text;
    text.Set("Bad free/realloc: ");
    AppendAddress(text, chunk);
    text.Append(" line ");
    text.AppendInt(checkNumber);
    text.Append("\nm->least_addr: ");
    AppendAddress(text, reinterpret_cast<const void*>(leastAddress));
    text.Append("\n");
    CMemLogString log(text);
    // Starting 64 bytes early puts the chunk at the fifth of eight rows. The log appends to the
    // text built above, so the address lines have to be in place first.
    MemDumpHex(log, static_cast<const uint8_t*>(chunk) - 64, 128);
    ErrorFatalMessage("Heap Corruption", text.Text());
}

void MemLeakHeader(const char* commandLine, CString& header) {
    CStringN<1024> line(commandLine ? commandLine : "");
    const char* text = line.Text();
    const uint32_t length = line.Length();
    bool quoted = false;
    // Looks for the first blank outside quotes and cuts up to and including it. For "/bin/game -a
    // -b" that is index 9, so 10 characters go and "-a -b" stays. An unquoted path without
    // parameters is cut whole at its last character.
    for (uint32_t i = 0; i < length; ++i) {
        if (text[i] == '"') quoted = !quoted;
        if (quoted) continue;
        if (text[i] == ' ' || (i + 1 == length && text[i] != '"')) {
            line.Replace(0, i + 1, TextRange::Of(""));
            // The length and text pointer were taken before the cut, so the loop must not go on
            // with them.
            break;
        }
    }
    header.Set("Command Line Params: ");
    header.Append(line.Range());
}

void MemLeakReport() {
    if (!CoreIsShuttingDown()) return;
    CPath path;
    ReportFilePath(CPath("Leaks"), 0x18000, path);
    CStringN<1024> commandLine;
    OsGetCommandLine(commandLine, false);
    CStringN<1024> header;
    MemLeakHeader(commandLine.Text(), header);
    MemLeakReportWriter(path.c_str(), header.Text());
}

int MemLeakReportWriter(const char*, const char*) {
    return 0;
}

bool HasDumpFile() {
    return false;
}

void CMemBlockTracker::Raise(uint32_t value) {
    uint32_t peak = peak_.load(std::memory_order_relaxed);
    // A failed exchange reloads the peak, so the value is compared again with what another thread
    // stored. If 50 is to replace 30 and a rival stores 60 first, the loop ends and 60 stays.
    while (peak < value && !peak_.compare_exchange_weak(peak, value, std::memory_order_relaxed)) {
    }
}

void* CMemBlockTracker::Track(uint32_t a, uint32_t b, uint32_t c) {
    Raise(c);
    return previous_ ? previous_->Track(a, b, c) : nullptr;
}

void CMemBlockTracker::Track(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    Raise(d);
    if (previous_) previous_->Track(a, b, c, d);
}

void* CMemBlockTracker::Track(uint32_t a, uint32_t b) {
    // This form carries no value for the peak, so it is just passed on.
    return previous_ ? previous_->Track(a, b) : nullptr;
}

CMemTrackCallback* MemInstallTracker(CMemTrackCallback*) {
    return nullptr;
}

namespace {
// The process's tracker, made before main; with nothing installed before it, it passes nothing on.
CMemBlockTracker g_processTracker(MemInstallTracker(&g_processTracker));
}  // namespace

MemStatusRecord* MemTakeSnapshot(TextRange name) {
    // The count rises even when no slot is left, so the caller owes a release after a null answer
    // too.
    const int index = g_snapshotCount++;
    if (index >= 8) return nullptr;
    MemStatusRecord& record = g_snapshots[index];
    record.name.Set(name);
    // The slot may still hold an earlier snapshot's figures, which must not remain if the query
    // below fails.
    record.stackFigures[0] = record.stackFigures[1] = 0;
    uint64_t low = 0, high = 0, current = 0;
    if (OsQueryStackRange(&low, &high, &current)) {
        record.stackFigures[0] = uint32_t(low);
        record.stackFigures[1] = uint32_t(high);
    }
    record.physical = record.freeBytes = record.usedBytes = record.swap = record.virtualSize = 0;
    MemGetStats(record.stats);
    for (int i = 0; i < 4; ++i) record.footprints[i] = MemGetMspaceFootprint(i);
    OsMemoryStats system{};
    if (OsGetMemoryStats(&system) == 0) {
        record.physical = system.totalPhysical;
        record.freeBytes = system.availablePhysical;
        record.usedBytes = system.totalPhysical - system.availablePhysical;
        record.swap = system.totalPhysicalAndSwap - system.totalPhysical;
        record.virtualSize = system.totalAddressSpace - system.availableAddressSpace;
    }
    uint64_t known = 0;
    for (uint64_t counter : record.stats.counter) known += counter;
    // Signed, because the counters can add up to more than the system reports: 100 used and 130
    // known give -30. If the system query failed, the used bytes are 0 and this is the negated
    // sum.
    record.unknown = int64_t(record.usedBytes) - int64_t(known);
    return &record;
}

void MemReleaseSnapshot() {
    --g_snapshotCount;
}

int MemSnapshotCount() {
    return g_snapshotCount;
}
