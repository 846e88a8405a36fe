// SHA-1 message digest (FIPS 180-1): machine identity and the signature block
// stored after an archive.
#pragma once

#include <cstddef>
#include <cstdint>

struct SHA1Context {
    uint32_t state[5];
    uint64_t bitCount;
    uint8_t buffer[64];
};

// Starts a new digest in the context.
void SHA1Init(SHA1Context* context);
// Feeds length bytes; a null data pointer with length 0 is allowed.
void SHA1Update(SHA1Context* context, const void* data, size_t length);
// Feeds a zero-terminated text without its terminator; null counts as empty.
void SHA1UpdateString(SHA1Context* context, const char* text);
// Pads, writes the 20-byte digest and wipes the context.
void SHA1Final(uint8_t digest[20], SHA1Context* context);
// Runs the compression function over one 64-byte block.
void SHA1Transform(uint32_t state[5], const uint8_t block[64]);

// One-shot digest of a buffer into 20 bytes.
void SHA1Digest(const void* data, size_t length, uint8_t digest[20]);
// One-shot digest of a zero-terminated text (null counts as empty).
void SHA1DigestString(const char* text, uint8_t digest[20]);
