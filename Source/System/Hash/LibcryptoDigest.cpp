/*
 * Runs MD5 and SHA-1 through libcrypto's EVP calls, either in one call or on a context that is
 * started, updated and finished. Started and copied contexts belong to the caller, who releases
 * them with FreeLibcryptoDigest.
 */
#include "System/Hash/LibcryptoDigest.h"

#include <openssl/evp.h>

namespace Vexmoor::Hash::Detail {

namespace {

// Fetched once: an implicit fetch by name on every start costs a lookup
// under libcrypto's lock. The objects live until the process ends.
const EVP_MD* Fetched(DigestKind kind) {
    static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return kind == DigestKind::kMD5 ? md5 : sha1;
}

}  // namespace

// Takes over reuse: on failure it is freed and null is returned, so the caller must replace its
// old pointer with the result.
evp_md_ctx_st* StartLibcryptoDigest(evp_md_ctx_st* reuse, DigestKind kind) {
    const EVP_MD* md = Fetched(kind);
    EVP_MD_CTX* context = reuse;
    if (md != nullptr && context == nullptr) context = EVP_MD_CTX_new();
    if (md == nullptr || context == nullptr || EVP_DigestInit_ex(context, md, nullptr) != 1) {
        EVP_MD_CTX_free(context);
        return nullptr;
    }
    return context;
}

void UpdateLibcryptoDigest(evp_md_ctx_st* context, const void* data, size_t length) {
    if (length != 0) EVP_DigestUpdate(context, data, length);
}

// The digest buffer needs room for 16 bytes of MD5 or 20 of SHA-1.
void FinishLibcryptoDigest(evp_md_ctx_st* context, uint8_t* digest) {
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
}

// Returns null if either the allocation or the copy fails.
evp_md_ctx_st* CopyLibcryptoDigest(const evp_md_ctx_st* context) {
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    if (copy != nullptr && EVP_MD_CTX_copy_ex(copy, context) != 1) {
        EVP_MD_CTX_free(copy);
        copy = nullptr;
    }
    return copy;
}

void FreeLibcryptoDigest(evp_md_ctx_st* context) {
    EVP_MD_CTX_free(context);
}

bool LibcryptoDigest(DigestKind kind, const void* data, size_t length, uint8_t* digest) {
    const EVP_MD* md = Fetched(kind);
    unsigned int written = 0;
    // With length 0 the data pointer is not passed on, so it may be null.
    return md != nullptr && EVP_Digest(length != 0 ? data : "", length, digest, &written, md, nullptr) == 1;
}

}  // namespace Vexmoor::Hash::Detail
