// The end of the Core's fatal paths until error processing has its own: the code and the texts go
// to standard error and the process ends with status 1 at once, without exit handlers (the heap may
// be exhausted or damaged, and they could use it).
#pragma once

#include <cstdint>

// Core result codes the start-up and the memory manager raise.
inline constexpr uint32_t e_errorNoSSE = 0x20010002;
inline constexpr uint32_t e_errorIdMemory = 0x20010013;

// Writes "Fatal error 0x<code>: <message>" (and " <detail>" when given) and ends with status 1.
[[noreturn]] void CoreFatal(uint32_t code, const char* message, const char* detail = nullptr);
