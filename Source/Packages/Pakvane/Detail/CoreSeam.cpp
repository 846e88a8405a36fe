/*
 * Thin forwards from the archive library to the error chain, the digest and the sector codecs. The
 * queries walk the calling thread's chain from its head, which is the newest entry, and change
 * nothing.
 */
#include "Packages/Pakvane/Detail/CoreSeam.h"

#include <cstdarg>
#include <cstdio>

#include "Packages/Pakvane/Compression/SComp.h"
#include "System/File/FileError.h"
#include "System/Hash/MD5.h"

namespace Vexmoor::Pakvane::Detail {

void AddErrorInfoF(int code, int level, const char* format, ...) {
    // vsnprintf cuts longer text and still terminates it, so the buffer cannot overflow.
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Vexmoor::File::AddErrorInfo(code, text, level);
}

bool ErrorChainHasLevel(int level) {
    for (auto e = Vexmoor::File::GetErrorChain(); e; e = e->next) {
        if (e->level == level) return true;
    }
    return false;
}

// Both values must match in the same entry; a code and a level found in separate entries do not
// count.
bool ErrorChainHasEntry(int code, int level) {
    for (auto e = Vexmoor::File::GetErrorChain(); e; e = e->next) {
        if (e->code == code && e->level == level) return true;
    }
    return false;
}

bool ErrorChainHasMessage(const std::string& message) {
    for (auto e = Vexmoor::File::GetErrorChain(); e; e = e->next) {
        // An entry may have no message; it matches nothing, not even an empty string.
        if (e->message && message == e->message) return true;
    }
    return false;
}

std::string LastErrorInfoMessage() {
    auto e = Vexmoor::File::GetErrorChain();
    // Empty text can therefore also mean a newest entry without a message.
    return e && e->message ? std::string(e->message) : std::string();
}

int LastErrorInfoCode() {
    auto e = Vexmoor::File::GetErrorChain();
    return e ? e->code : 0;
}

void ClearErrorChain() {
    Vexmoor::File::SetErrorChain(nullptr);
}

void ComputeMD5(const void* data, size_t size, uint8_t out[16]) {
    MD5Digest(data, size, out);
}

bool DecompressBlock(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength) {
    return System_SComp::Decompress(dst, dstLength, src, srcLength);
}

}  // namespace Vexmoor::Pakvane::Detail
