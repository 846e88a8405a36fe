// The core's digests run on libcrypto's EVP digests, which use the
// processor's SHA and vector instructions. The algorithm objects are fetched
// once; where libcrypto lacks one (a configuration that disables MD5), the
// portable code of MD5.cpp / SHA1.cpp takes over, so the archive formats stay
// readable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

struct evp_md_ctx_st;

namespace Vexmoor::Hash::Detail {

enum class DigestKind { kMD5, kSHA1 };

// A context started on the digest, reusing `reuse` when it is one; null when
// libcrypto cannot give the digest (then `reuse` has been freed).
evp_md_ctx_st* StartLibcryptoDigest(evp_md_ctx_st* reuse, DigestKind kind);
void UpdateLibcryptoDigest(evp_md_ctx_st* context, const void* data, size_t length);
// Writes the digest; the context stays allocated for the next start.
void FinishLibcryptoDigest(evp_md_ctx_st* context, uint8_t* digest);
// A copy of a running context, or null when it cannot be made.
evp_md_ctx_st* CopyLibcryptoDigest(const evp_md_ctx_st* context);
void FreeLibcryptoDigest(evp_md_ctx_st* context);
// One-shot digest; false when libcrypto cannot give the digest.
bool LibcryptoDigest(DigestKind kind, const void* data, size_t length, uint8_t* digest);

// The copy of a context (MD5Context, SHA1Context): its own libcrypto
// context, or the portable fields.
template <typename Context>
void CopyDigestContext(Context* to, const Context& from) {
    if (to == &from) return;
    evp_md_ctx_st* copy = nullptr;
    if (from.evp != nullptr && (copy = CopyLibcryptoDigest(from.evp)) == nullptr) throw std::bad_alloc();
    FreeLibcryptoDigest(to->evp);
    to->evp = copy;
    std::memcpy(to->state, from.state, sizeof to->state);
    to->bitCount = from.bitCount;
    std::memcpy(to->buffer, from.buffer, sizeof to->buffer);
}

}  // namespace Vexmoor::Hash::Detail
