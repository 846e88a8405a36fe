// The last resort of the Core's fatal paths: the code and the texts go to standard error and the
// process ends with status 1 at once, without exit handlers (the heap may be exhausted or damaged,
// and they could use it). Error processing writes the same line first, as a trace on the console.
#pragma once

#include <cstdint>

// Core result codes the start-up and the memory manager raise.
inline constexpr uint32_t e_errorNoSSE = 0x20010002;
inline constexpr uint32_t e_errorIdMemory = 0x20010013;

// Writes "Fatal error 0x<code>: <message>" (and " <detail>" when given) and ends with status 1.
[[noreturn]] void CoreFatal(uint32_t code, const char* message, const char* detail = nullptr);
// The same line on standard error, before error processing writes the error's files.
void CoreFatalNote(uint32_t code, const char* message, const char* detail = nullptr);
