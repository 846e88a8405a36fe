// MD5 message digest (RFC 1321). The archive library, streaming meta files,
// patches and version components all checksum through these functions.
#pragma once

#include <cstddef>
#include <cstdint>

struct evp_md_ctx_st;

// Running state of one digest: libcrypto's context, or the portable state
// where libcrypto lacks MD5. Copies digest on independently. Zero-initialise
// nothing by hand: call MD5Init.
struct MD5Context {
    MD5Context() = default;
    MD5Context(const MD5Context& other);  // throws std::bad_alloc when libcrypto cannot copy
    MD5Context& operator=(const MD5Context& other);
    ~MD5Context();

    evp_md_ctx_st* evp = nullptr;  // null: the portable fields below hold the digest
    uint32_t state[4] = {};        // A, B, C, D
    uint64_t bitCount = 0;         // message length so far, in bits
    uint8_t buffer[64] = {};       // bytes of the current, unfinished block
};

// Starts a new digest in the context.
void MD5Init(MD5Context* context);
// Feeds length bytes of data; a null data pointer with length 0 is allowed.
void MD5Update(MD5Context* context, const void* data, size_t length);
// Feeds a zero-terminated text without its terminator; null counts as empty.
void MD5UpdateString(MD5Context* context, const char* text);
// Pads, writes the 16-byte digest and wipes the digest state (MD5Init starts again).
void MD5Final(uint8_t digest[16], MD5Context* context);
// Runs the compression function over one 64-byte block.
void MD5Transform(uint32_t state[4], const uint8_t block[64]);

// One-shot digest of a buffer into 16 bytes.
void MD5Digest(const void* data, size_t length, uint8_t digest[16]);
// One-shot digest of a zero-terminated text (null counts as empty).
void MD5DigestString(const char* text, uint8_t digest[16]);
