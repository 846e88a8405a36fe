// Small conveniences over the core services the archive library uses: the
// thread's error chain (Vexmoor::File), the digest and the sector codecs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vexmoor::Pakvane::Detail {

// Adds (code, formatted text, level) to the calling thread's error chain;
// the text is cut at 1023 characters.
void AddErrorInfoF(int code, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
inline void AddErrorInfo(int code, const char* message, int level);
// True when the thread's chain holds an entry of that level.
bool ErrorChainHasLevel(int level);
// True when the thread's chain holds an entry of that code and level.
bool ErrorChainHasEntry(int code, int level);
// Newest entry of the thread's chain (empty text and code 0 without one).
std::string LastErrorInfoMessage();
int LastErrorInfoCode();
// True when some entry of the chain has exactly this message.
bool ErrorChainHasMessage(const std::string& message);
// Drops the thread's chain.
void ClearErrorChain();

// RFC 1321 digest.
void ComputeMD5(const void* data, size_t size, uint8_t out[16]);

// Restores a block in the stored form of the sector codecs into at most
// *dstLength bytes; *dstLength becomes the bytes produced.
bool DecompressBlock(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength);

}  // namespace Vexmoor::Pakvane::Detail

#include "System/File/FileError.h"

inline void Vexmoor::Pakvane::Detail::AddErrorInfo(int code, const char* message, int level) {
    Vexmoor::File::AddErrorInfo(code, message, level);
}
