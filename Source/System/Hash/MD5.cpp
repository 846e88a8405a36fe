/*
 * Computes MD5 digests over two routes, libcrypto or the portable block function here. MD5Init
 * makes the choice: a non-null evp sends later updates and the final step to libcrypto, a null one
 * to the state, bitCount and buffer fields. On the portable route FeedBlocks and FinishBlocks are
 * handed MD5Transform to work on that state. A context must be started, fed in message order, then
 * finished, and needs MD5Init before it is fed again. The one-shot functions try libcrypto
 * directly and fall back to such a context.
 */
#include "System/Hash/MD5.h"

#include <cstring>

#include "System/Hash/DigestBlocks.h"
#include "System/Hash/LibcryptoDigest.h"

namespace {

// n must stay within 1 to 31: at 0 the right shift would be by 32, which is undefined for a 32-bit
// value. kShift holds 4 to 23.
inline uint32_t Rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Built from single bytes, so neither host byte order nor alignment matters: 78 56 34 12 gives
// 0x12345678.
inline uint32_t LoadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void StoreLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

}  // namespace

void MD5Transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        const int round = i >> 4;
        switch (round) {
            case 0:
                f = (b & c) | (~b & d);
                g = i;
                break;
            case 1:
                f = (d & b) | (~d & c);
                // From here on the words are read out of order: i = 16, 17, 18 give g = 1, 6, 11.
                // The mask keeps g inside x.
                g = (5 * i + 1) & 15;
                break;
            case 2:
                f = b ^ c ^ d;
                g = (3 * i + 5) & 15;
                break;
            default:
                f = c ^ (b | ~d);
                g = (7 * i) & 15;
                break;
        }
        // Computed before the four words move along, because it reads their old values. The sums
        // wrap modulo 2^32, as the algorithm requires.
        const uint32_t next = b + Rotl(a + f + kSine[i] + x[g], kShift[round][i & 3]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // Adding to the incoming state, not replacing it, chains each block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

namespace Vexmoor::Hash::Detail {

void PortableMD5Init(MD5Context* context) {
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    context->bitCount = 0;
    std::memset(context->buffer, 0, sizeof context->buffer);
}

void PortableMD5Update(MD5Context* context, const void* data, size_t length) {
    FeedBlocks(context, data, length, MD5Transform);
}

void PortableMD5Final(uint8_t digest[16], MD5Context* context) {
    uint8_t lengthBytes[8];
    // Low byte first: a 3-byte message has bitCount 24, stored as hex 18 followed by seven zero
    // bytes.
    for (int i = 0; i < 8; ++i) lengthBytes[i] = uint8_t(context->bitCount >> (8 * i));
    FinishBlocks(context, lengthBytes, MD5Transform);

    for (int i = 0; i < 4; ++i) StoreLE32(digest + 4 * i, context->state[i]);
    std::memset(context->state, 0, sizeof context->state);
    context->bitCount = 0;
    std::memset(context->buffer, 0, sizeof context->buffer);
}

}  // namespace Vexmoor::Hash::Detail

// The default member initialisers run first, so evp is null and there is no earlier context to
// lose.
MD5Context::MD5Context(const MD5Context& other) {
    Vexmoor::Hash::Detail::CopyDigestContext(this, other);
}

MD5Context& MD5Context::operator=(const MD5Context& other) {
    Vexmoor::Hash::Detail::CopyDigestContext(this, other);
    return *this;
}

MD5Context::~MD5Context() {
    Vexmoor::Hash::Detail::FreeLibcryptoDigest(evp);
}

void MD5Init(MD5Context* context) {
    using namespace Vexmoor::Hash::Detail;
    // On failure the old context has already been freed, so storing the null also drops the stale
    // pointer and selects the portable route.
    context->evp = StartLibcryptoDigest(context->evp, DigestKind::kMD5);
    if (context->evp == nullptr) PortableMD5Init(context);
}

void MD5Update(MD5Context* context, const void* data, size_t length) {
    using namespace Vexmoor::Hash::Detail;
    if (context->evp != nullptr)
        UpdateLibcryptoDigest(context->evp, data, length);
    else
        PortableMD5Update(context, data, length);
}

void MD5UpdateString(MD5Context* context, const char* text) {
    if (text != nullptr) MD5Update(context, text, std::strlen(text));
}

void MD5Final(uint8_t digest[16], MD5Context* context) {
    using namespace Vexmoor::Hash::Detail;
    if (context->evp != nullptr)
        FinishLibcryptoDigest(context->evp, digest);
    else
        PortableMD5Final(digest, context);
}

void MD5Digest(const void* data, size_t length, uint8_t digest[16]) {
    using namespace Vexmoor::Hash::Detail;
    // When this answers false, the context below still tries libcrypto through MD5Init before
    // turning to the portable code.
    if (LibcryptoDigest(DigestKind::kMD5, data, length, digest)) return;
    MD5Context context;
    MD5Init(&context);
    MD5Update(&context, data, length);
    MD5Final(digest, &context);
}

void MD5DigestString(const char* text, uint8_t digest[16]) {
    if (text == nullptr) text = "";
    MD5Digest(text, std::strlen(text), digest);
}
