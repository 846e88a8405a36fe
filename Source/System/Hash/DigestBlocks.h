// The portable digests, used where libcrypto lacks one: the block handling
// that MD5 and SHA-1 share (bytes gathered into 64-byte blocks for the
// compression function, and the final padding of 0x80, zeros and the 8-byte
// message length), and the whole digests on the contexts' portable fields
// (`state`, `bitCount` and a 64-byte `buffer`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct MD5Context;
struct SHA1Context;

namespace Vexmoor::Hash::Detail {

void PortableMD5Init(MD5Context* context);
void PortableMD5Update(MD5Context* context, const void* data, size_t length);
void PortableMD5Final(uint8_t digest[16], MD5Context* context);
void PortableSHA1Init(SHA1Context* context);
void PortableSHA1Update(SHA1Context* context, const void* data, size_t length);
void PortableSHA1Final(uint8_t digest[20], SHA1Context* context);

// Runs every completed block through transform(state, block); the rest waits in the buffer.
template <typename Context, typename Transform>
void FeedBlocks(Context* context, const void* data, size_t length, Transform transform) {
    if (length == 0) return;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    const size_t used = size_t(context->bitCount >> 3) & 63;
    context->bitCount += uint64_t(length) << 3;

    if (used != 0) {
        const size_t room = 64 - used;
        if (length < room) {
            std::memcpy(context->buffer + used, in, length);
            return;
        }
        std::memcpy(context->buffer + used, in, room);
        transform(context->state, context->buffer);
        in += room;
        length -= room;
    }
    for (; length >= 64; in += 64, length -= 64) transform(context->state, in);
    if (length != 0) std::memcpy(context->buffer, in, length);
}

// Pads the message and appends its length, already in the digest's byte order.
template <typename Context, typename Transform>
void FinishBlocks(Context* context, const uint8_t lengthBytes[8], Transform transform) {
    static const uint8_t kPadding[64] = {0x80};
    const size_t used = size_t(context->bitCount >> 3) & 63;
    FeedBlocks(context, kPadding, used < 56 ? 56 - used : 120 - used, transform);
    FeedBlocks(context, lengthBytes, 8, transform);
}

}  // namespace Vexmoor::Hash::Detail
