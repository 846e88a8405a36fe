// Archive signatures: a block "NGIS" + signature right after the archive's
// end, checked against a public key with the library's own big numbers; and
// the per-archive table of file content digests (SetFileSignature).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "System/Hash/SHA1.h"

namespace Vexmoor::Pakvane {

inline constexpr uint32_t SFILE_AUTH_UNCHECKED = 0;
inline constexpr uint32_t SFILE_AUTH_SIGNATURE_BAD = 1;
inline constexpr uint32_t SFILE_AUTH_SIGNATURE_OK = 5;
inline constexpr uint32_t kSignatureMagic = 0x5349474E;  // "NGIS"
inline constexpr uint8_t kSignatureFill = 0xA5;
inline constexpr uint8_t kSignatureEnd = 0x5A;

// True only for a verified signature; *result (optional) gets 0, 1 or 5.
// Without modulus and exponent the library's key is used.
bool SFileAuthenticateArchiveEx(uint64_t archive, uint32_t* result, const uint8_t* modulus,
                                uint32_t modulusLength, const uint8_t* exponent, uint32_t exponentLength,
                                const char* text);
// With the library's key. An archive whose signature block does not verify
// stays reported as bad (1); only an archive that could not be checked falls
// through to SFileAuthenticateArchiveCrypto.
bool SFileAuthenticateArchive(uint64_t archive, uint32_t* result);
// This library has no second method: result 0, error 1244, false.
bool SFileAuthenticateArchiveCrypto(uint64_t archive, uint32_t* result);
// Replaces the library's key (null for both restores the built-in one).
void SFileSetAuthenticationKey(const uint8_t* modulus, uint32_t modulusLength, const uint8_t* exponent,
                               uint32_t exponentLength);

// One check: SHA-1 over everything fed except the last n + 4 bytes, which
// are the signature block.
struct SignatureVerifier {
    int32_t keyLength = 0;
    int32_t exponentLength = 0;
    int32_t held = 0;
    int32_t tailSize = 0;
    SHA1Context sha1;
    std::vector<uint8_t> tail;
    uint64_t fed = 0;
};
SignatureVerifier* CreateSignatureVerifier(int32_t keyLength, int32_t exponentLength);
void SignatureVerifierUpdate(SignatureVerifier* verifier, const void* bytes, size_t length);
// Frees the verifier in every case.
bool SignatureVerifierFinish(SignatureVerifier* verifier, const uint8_t* modulus, const uint8_t* exponent);
void FreeSignatureVerifier(SignatureVerifier* verifier);
// The signed data followed by its signature block.
bool VerifySignedBuffer(const uint8_t* bytes, size_t length, const uint8_t* modulus, uint32_t modulusLength,
                        const uint8_t* exponent, uint32_t exponentLength);
// The n + 4 byte signature block of a 20-byte SHA-1 digest (signing side).
bool CreateSignature(const uint8_t digest[20], const uint8_t* modulus, uint32_t keyLength,
                     const uint8_t* privateExponent, uint32_t privateExponentLength,
                     std::vector<uint8_t>* out);

// ---- File signatures ----
struct FileSignatureSlot {
    uint32_t keyLow = 0, keyHigh = 0;  // 0:0 = empty
    uint8_t digest[16] = {};
};
struct FileSignatureTable {
    std::vector<FileSignatureSlot> slots;
    int32_t count = 0;
    int32_t capacity() const { return int32_t(slots.size()); }
};
// Lower-cased first 259 characters, lookup3 with seeds 2 and 1; the low
// word has its six lowest bits set.
uint64_t MakeFileSignatureKey(const char* name);
void AddEntry(FileSignatureTable* table, const char* name, const uint8_t digest[16]);
bool DelEntry(FileSignatureTable* table, const char* name, uint8_t digestOut[16]);
bool FindEntry(const FileSignatureTable& table, const char* name, uint8_t digestOut[16]);
// Records the digest in the archive holding the name and marks its block.
bool SetFileSignature(const char* name, const uint8_t digest[16]);

}  // namespace Vexmoor::Pakvane
