/*
 * Computes SHA-1 digests with libcrypto, or with the portable block function here when SHA1Init
 * gets no libcrypto context. The evp pointer records that choice, and SHA1Update and SHA1Final
 * follow it until the next start. The portable route keeps five state words, a bit count and a
 * partial block, which FeedBlocks and FinishBlocks process with SHA1Transform. Words and the
 * message length are handled high byte first.
 */
#include "System/Hash/SHA1.h"

#include <cstring>

#include "System/Hash/DigestBlocks.h"
#include "System/Hash/LibcryptoDigest.h"

namespace {

inline uint32_t Rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

}  // namespace

void SHA1Transform(uint32_t state[5], const uint8_t block[64]) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
        const uint8_t* p = block + 4 * i;
        // High byte first, whatever the host's order: 12 34 56 78 gives 0x12345678.
        w[i] = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    }
    // Each word needs only earlier ones, so the array fills in ascending order: w[16] comes from
    // w[13], w[8], w[2] and w[0].
    for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            // Majority: a result bit is set when at least two of b, c and d have it set.
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        // t must be taken before the shift below overwrites a and e; likewise c takes the rotated
        // b before b is replaced.
        const uint32_t t = Rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

namespace Vexmoor::Hash::Detail {

void PortableSHA1Init(SHA1Context* context) {
    context->state[0] = 0x67452301;
    context->state[1] = 0xEFCDAB89;
    context->state[2] = 0x98BADCFE;
    context->state[3] = 0x10325476;
    context->state[4] = 0xC3D2E1F0;
    context->bitCount = 0;
    std::memset(context->buffer, 0, sizeof context->buffer);
}

void PortableSHA1Update(SHA1Context* context, const void* data, size_t length) {
    FeedBlocks(context, data, length, SHA1Transform);
}

void PortableSHA1Final(uint8_t digest[20], SHA1Context* context) {
    uint8_t lengthBytes[8];
    // The shift runs from 56 down to 0, so a 3-byte message (bitCount 24) gives seven zero bytes
    // and then hex 18.
    for (int i = 0; i < 8; ++i) lengthBytes[i] = uint8_t(context->bitCount >> (56 - 8 * i));
    FinishBlocks(context, lengthBytes, SHA1Transform);

    for (int i = 0; i < 5; ++i) {
        digest[4 * i] = uint8_t(context->state[i] >> 24);
        digest[4 * i + 1] = uint8_t(context->state[i] >> 16);
        digest[4 * i + 2] = uint8_t(context->state[i] >> 8);
        digest[4 * i + 3] = uint8_t(context->state[i]);
    }
    // The digest is already written out. Zeroed words are not a valid start, so SHA1Init has to
    // set them before more data is fed.
    std::memset(context->state, 0, sizeof context->state);
    context->bitCount = 0;
    std::memset(context->buffer, 0, sizeof context->buffer);
}

}  // namespace Vexmoor::Hash::Detail

SHA1Context::SHA1Context(const SHA1Context& other) {
    Vexmoor::Hash::Detail::CopyDigestContext(this, other);
}

// CopyDigestContext makes the new libcrypto context before freeing the old one, so a
// std::bad_alloc leaves this object unchanged; assigning an object to itself does nothing.
SHA1Context& SHA1Context::operator=(const SHA1Context& other) {
    Vexmoor::Hash::Detail::CopyDigestContext(this, other);
    return *this;
}

SHA1Context::~SHA1Context() {
    Vexmoor::Hash::Detail::FreeLibcryptoDigest(evp);
}

void SHA1Init(SHA1Context* context) {
    using namespace Vexmoor::Hash::Detail;
    // Passing the present evp lets a finished or half-fed context be restarted without a new
    // allocation. The portable fields are reset only when they will be used.
    context->evp = StartLibcryptoDigest(context->evp, DigestKind::kSHA1);
    if (context->evp == nullptr) PortableSHA1Init(context);
}

void SHA1Update(SHA1Context* context, const void* data, size_t length) {
    using namespace Vexmoor::Hash::Detail;
    if (context->evp != nullptr)
        UpdateLibcryptoDigest(context->evp, data, length);
    else
        PortableSHA1Update(context, data, length);
}

void SHA1UpdateString(SHA1Context* context, const char* text) {
    // Skipping null leaves the running digest as it was, the same as feeding zero bytes.
    if (text != nullptr) SHA1Update(context, text, std::strlen(text));
}

void SHA1Final(uint8_t digest[20], SHA1Context* context) {
    using namespace Vexmoor::Hash::Detail;
    if (context->evp != nullptr)
        FinishLibcryptoDigest(context->evp, digest);
    else
        PortableSHA1Final(digest, context);
}

void SHA1Digest(const void* data, size_t length, uint8_t digest[20]) {
    using namespace Vexmoor::Hash::Detail;
    if (LibcryptoDigest(DigestKind::kSHA1, data, length, digest)) return;
    // Its destructor hands any libcrypto context it obtained to FreeLibcryptoDigest.
    SHA1Context context;
    SHA1Init(&context);
    SHA1Update(&context, data, length);
    SHA1Final(digest, &context);
}

void SHA1DigestString(const char* text, uint8_t digest[20]) {
    if (text == nullptr) text = "";
    SHA1Digest(text, std::strlen(text), digest);
}
