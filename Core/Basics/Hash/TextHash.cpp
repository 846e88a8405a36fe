#include "Core/Basics/Hash/TextHash.h"

#include "Core/Basics/Text/CString.h"
#include "System/Hash/Hash.h"

uint32_t TextHash(const void* text, size_t length, uint32_t seed) {
    // The Core's hash is lookup3 whose three words start at length + seed, without the golden
    // constant the system's form adds to its initial value: the same function, seeded so.
    return Vexmoor::Hash::hashlittle(text, length, seed - 0xdeadbeefu);
}

void TextHashNoCase(uint32_t* hash, TextRange text) {
    uint32_t h = kTextHashSeed;
    for (const char* piece = text.begin; piece < text.end; piece += 256) {
        const size_t length = size_t(text.end - piece) < 256 ? size_t(text.end - piece) : 256;
        CStringN<257> folded({piece, piece + length});
        folded.ToLower();
        h = TextHash(folded.Text(), folded.Length(), h);
    }
    *hash = h;
}
