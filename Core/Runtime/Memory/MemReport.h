// The texts and files of the memory manager's error paths, all built in fixed-capacity strings so
// that they work with the heap exhausted or damaged: hex dumps that stop at unreadable memory, the
// heap-corruption and bad-free reports, the leak report at exit, memory snapshots for the issue
// report, and the "LocalityFail" log.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "Core/Basics/Memory/MemInterface.h"
#include "Core/Basics/Text/CString.h"

class CMemLog {
public:
    virtual ~CMemLog() = default;
    virtual bool HasFailed() = 0;
    // The text, then a line feed when lineEnd is set.
    virtual void Print(const char* text, int lineEnd) = 0;
};

class CMemLogFile : public CMemLog {
public:
    ~CMemLogFile() override { Close(); }
    bool Open(const char* path, const char* mode);
    void Close();
    bool HasFailed() override { return file_ == nullptr; }
    void Print(const char* text, int lineEnd) override;

private:
    FILE* file_ = nullptr;
};

class CMemLogString : public CMemLog {
public:
    explicit CMemLogString(CString& text) : text_(text) {}
    bool HasFailed() override { return false; }
    void Print(const char* text, int lineEnd) override;

private:
    CString& text_;
};

// Lines of 16 bytes: "%08X: ", the bytes in groups of four, the printable characters; a line
// that cannot be read ends the dump with "<can't read from this address>".
void MemDumpHex(CMemLog& log, const void* address, size_t length);
// "ptr: 0x…" and the 32 bytes from 16 before the block.
int MemDumpBlock(CMemLog& log, const void* block);
// "Bad free/realloc: 0x…", " line <check>", "m->least_addr: 0x…" and the 128 bytes around the
// chunk; fatal "Heap Corruption".
[[noreturn]] void MemReportBadFree(const void* chunk, int checkNumber, uintptr_t leastAddress);
// A block whose tag is wrong: "Bad tag before block" on the console, the block's dump in a
// "Corruption" file attached to the report and in the error's details; fatal "Heap Corruption".
[[noreturn]] void MemReportBadTag(const void* block);
// The leak report's header: "Command Line Params: " and the command line less the program's path.
void MemLeakHeader(const char* commandLine, CString& header);
// A shutdown step: names the "Leaks" report and hands it to the writer, which writes nothing here.
void MemLeakReport();

// The leak report writer: writes nothing in this program and answers 0.
int MemLeakReportWriter(const char* reportPath, const char* header);
// No crash dump file is written in this program: false. A true answer would attach the report's
// ".dmp" file to the reporter's command line.
bool HasDumpFile();

// Block-tracking callbacks: three operations that a tracker may pass on to the one installed before
// it.
class CMemTrackCallback {
public:
    virtual void* Track(uint32_t a, uint32_t b, uint32_t c) = 0;
    virtual void Track(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0;
    virtual void* Track(uint32_t a, uint32_t b) = 0;

protected:
    ~CMemTrackCallback() = default;
};

// Keeps the peak of the last value it is given (the third of three, the fourth of four) and passes
// every call on to the previous tracker.
class CMemBlockTracker final : public CMemTrackCallback {
public:
    explicit CMemBlockTracker(CMemTrackCallback* previous) : previous_(previous) {}
    void* Track(uint32_t a, uint32_t b, uint32_t c) override;
    void Track(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override;
    void* Track(uint32_t a, uint32_t b) override;
    uint32_t Peak() const { return peak_.load(std::memory_order_relaxed); }

private:
    void Raise(uint32_t value);
    std::atomic<uint32_t> peak_{0};
    CMemTrackCallback* previous_;
};

// Installs nothing in this program and answers null (no previous tracker), so no allocation reaches
// the process's tracker.
CMemTrackCallback* MemInstallTracker(CMemTrackCallback* tracker);

struct MemStatusRecord {
    CStringN<16> name;
    uint32_t stackFigures[2];
    MemStats stats;
    size_t footprints[4];
    uint64_t physical, freeBytes, usedBytes, swap, virtualSize;
    int64_t unknown;  // the system figures less the known parts
};
// Null past the eighth nested snapshot (the count still rises); releases come in pairs.
MemStatusRecord* MemTakeSnapshot(TextRange name);
void MemReleaseSnapshot();
int MemSnapshotCount();
