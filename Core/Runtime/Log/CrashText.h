// The crash sections of a report, written through a Core log: the manual stack trace of the
// reported thread, the loaded modules, the registers, the code around the instruction pointer and
// the stack memory, each dump stopping at memory that cannot be read.
#pragma once

#include <cstdint>

class CLog;
struct OsFrameEntry;
struct OsRegisterSet;
struct OsWalkResult;
struct OsWalkSummary;

// Lines of 16 bytes; with the marker a "* = addr" line points "**" at the address's byte pair and
// "*" at its character, the dump then starting at the 16-byte boundary below it.
void LogWriteMemoryDump(CLog& log, uint64_t address, uint32_t length, bool marker);
// "<title> (ID:<thread> Stack:0x<first> + <grouped size> \"<name>\")".
void LogWriteThreadLine(CLog& log, const OsWalkSummary& summary, const char* title);
void LogWriteStackListing(CLog& log, const OsFrameEntry* frames, const OsWalkResult& result);
void LogWriteModuleList(CLog& log);
// "Thread i/N" lines and stacks of every thread but the one left out (the first 100).
void LogWriteThreadList(CLog& log, uint32_t leaveOut, uint32_t flags);
void LogWriteRegisters(CLog& log, const OsRegisterSet& registers);
void LogWriteCodeDump(CLog& log, uint64_t instructionPointer);
void LogWriteStackDump(CLog& log, uint64_t stackPointer, uint64_t framePointer);
// The sections in order: stack trace (with a summary), modules (with a summary or the flag),
// registers (when given), code and stack (with a stack), then the log's footer.
void WriteCrashDump(CLog& log, const OsWalkSummary* summary, const OsFrameEntry* frames,
                    const OsWalkResult& result, bool modules, const OsRegisterSet* registers);
