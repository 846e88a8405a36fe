// SHA-1 message digest (FIPS 180-1): machine identity and the signature block
// stored after an archive.
#pragma once

#include <cstddef>
#include <cstdint>

struct evp_md_ctx_st;

// Running state of one digest: libcrypto's context, or the portable state
// where libcrypto lacks SHA-1. Copies digest on independently. Call SHA1Init
// before use.
struct SHA1Context {
    SHA1Context() = default;
    SHA1Context(const SHA1Context& other);  // throws std::bad_alloc when libcrypto cannot copy
    SHA1Context& operator=(const SHA1Context& other);
    ~SHA1Context();

    evp_md_ctx_st* evp = nullptr;  // null: the portable fields below hold the digest
    uint32_t state[5] = {};
    uint64_t bitCount = 0;
    uint8_t buffer[64] = {};
};

// Starts a new digest in the context.
void SHA1Init(SHA1Context* context);
// Feeds length bytes; a null data pointer with length 0 is allowed.
void SHA1Update(SHA1Context* context, const void* data, size_t length);
// Feeds a zero-terminated text without its terminator; null counts as empty.
void SHA1UpdateString(SHA1Context* context, const char* text);
// Pads, writes the 20-byte digest and wipes the digest state (SHA1Init starts again).
void SHA1Final(uint8_t digest[20], SHA1Context* context);
// Runs the compression function over one 64-byte block.
void SHA1Transform(uint32_t state[5], const uint8_t block[64]);

// One-shot digest of a buffer into 20 bytes.
void SHA1Digest(const void* data, size_t length, uint8_t digest[20]);
// One-shot digest of a zero-terminated text (null counts as empty).
void SHA1DigestString(const char* text, uint8_t digest[20]);
