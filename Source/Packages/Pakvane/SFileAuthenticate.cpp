/*
 * Checks the RSA signature behind an archive's bytes and keeps a hash table of per-file digests.
 * Signed data runs through a streaming verifier that is created, updated piece by piece and
 * finished; it holds back the newest bytes as the possible signature and compares them with a
 * padded SHA-1 of the rest. SFileAuthenticateArchiveEx feeds it from the host file, with a key
 * from its arguments, from SFileSetAuthenticationKey or built in; g_keyLock guards the set key.
 * Separately, names hash to 64-bit keys in a linearly probed table, and SetFileSignature stores a
 * digest there and marks the file's block.
 */
#include "Packages/Pakvane/SFileAuthenticate.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/WordArrayMath.h"
#include "System/Hash/Hash.h"

namespace Vexmoor::Pakvane {
namespace {

namespace WM = Vexmoor::Util::WordMath;

// The library's public key: a 2048-bit modulus (little-endian) and a 4-byte
// exponent. The private half is the publisher's and is kept elsewhere.
const uint8_t kBuiltInKey[256 + 4] = {
    0x07, 0x75, 0xB1, 0x95, 0x52, 0x7E, 0x1C, 0x41, 0x71, 0x2D, 0x96, 0x1E, 0x0F, 0xDE, 0xC5, 0x6C, 0x47,
    0x26, 0x15, 0x97, 0x79, 0xB5, 0x33, 0x2C, 0x89, 0xDE, 0xC8, 0x94, 0x4A, 0xD3, 0x71, 0xF3, 0x37, 0xD0,
    0x6B, 0x0D, 0x61, 0x26, 0x42, 0x39, 0x30, 0x0B, 0x43, 0xF1, 0x17, 0x0B, 0xB8, 0x55, 0xE1, 0x97, 0x74,
    0x0A, 0x13, 0x7D, 0x62, 0x32, 0x9F, 0x68, 0x9D, 0x23, 0xDC, 0x5D, 0xF7, 0x79, 0x7C, 0xD4, 0xAD, 0x64,
    0xC7, 0xC0, 0xDE, 0x5D, 0x1B, 0xFB, 0x8D, 0x1C, 0xC7, 0x8B, 0x39, 0x67, 0x5C, 0x51, 0xD6, 0x57, 0xE1,
    0x33, 0x8F, 0x0A, 0x88, 0xB1, 0xF0, 0x9D, 0xE8, 0x51, 0xFB, 0x8B, 0x5A, 0xC1, 0xEF, 0x85, 0x4A, 0x03,
    0x6E, 0x5B, 0x5E, 0xFE, 0xD3, 0x2A, 0x45, 0x7B, 0x2A, 0xDA, 0x40, 0xCF, 0x90, 0xA9, 0xE0, 0xB1, 0xBB,
    0x29, 0xDC, 0x41, 0xAD, 0xA7, 0x77, 0x27, 0xE4, 0xDD, 0x26, 0x99, 0x06, 0x2F, 0x2E, 0x48, 0x5C, 0x4F,
    0x2C, 0x01, 0x86, 0x69, 0x46, 0xA0, 0x46, 0xA1, 0xA1, 0x78, 0xA8, 0x35, 0x5B, 0x67, 0x33, 0xAA, 0x96,
    0x8D, 0x4A, 0xEC, 0xD3, 0x91, 0xD2, 0xD4, 0xC8, 0x6B, 0x73, 0xDC, 0xD5, 0x8C, 0xE3, 0x29, 0x37, 0x49,
    0xBC, 0x60, 0x32, 0xF4, 0x90, 0x74, 0x5F, 0x1E, 0x48, 0xA0, 0x9E, 0x4C, 0x26, 0x78, 0xB8, 0xD8, 0xD8,
    0x42, 0x74, 0x53, 0x80, 0x61, 0xF0, 0xA0, 0x07, 0x87, 0xB0, 0x3F, 0x1D, 0xE2, 0x2F, 0x8D, 0x9E, 0xED,
    0x9E, 0xCA, 0x2C, 0xC7, 0x7E, 0x31, 0xDF, 0x4B, 0x6A, 0xCC, 0x59, 0x54, 0xD4, 0x6A, 0x4E, 0xE8, 0x4F,
    0x64, 0xF4, 0x62, 0xC1, 0x73, 0xD3, 0x60, 0xE9, 0x16, 0x28, 0xB3, 0x25, 0x88, 0x20, 0xD9, 0x0F, 0x1B,
    0x89, 0xFF, 0xF9, 0x18, 0x6F, 0x81, 0x1C, 0xD2, 0x29, 0x96, 0x1F, 0xBD, 0xB1, 0xC3, 0x32, 0x21, 0x7D,
    0xD8, 0x01, 0x00, 0x01, 0x00,
};

std::mutex g_keyLock;
std::vector<uint8_t> g_modulus, g_exponent;  // empty: the built-in key

constexpr uint32_t kPiece = 65536;
// The digest takes 20 bytes and the end byte one; below this length the n - 21 in PaddedBlock
// would wrap around.
constexpr size_t kMinimumKeyLength = 21;

// The expected block: digest, fill bytes, end byte.
void PaddedBlock(const uint8_t digest[20], uint8_t* block, size_t n) {
    std::memcpy(block, digest, 20);
    std::memset(block + 20, kSignatureFill, n - 21);
    block[n - 1] = kSignatureEnd;
}

// x^e mod m over n little-endian bytes in place; false for an unusable key.
bool ApplyKey(uint8_t* bytes, size_t n, const uint8_t* modulus, const uint8_t* exponent,
              size_t exponentLength) {
    RsaKey key;
    WM::FromBytes(&key.modulus, modulus, modulus ? n : 0);
    WM::FromBytes(&key.exponent, exponent, exponent ? exponentLength : 0);
    return key.Apply(bytes, n);
}

// A short read can return true with a smaller count in done, so callers check both.
bool HostRead(FileObject* host, int64_t position, void* buffer, uint32_t count, uint32_t* done) {
    System_Pakvane::IORequest r;
    r.operation = System_Pakvane::kIORead;
    r.file = host;
    r.buffer = buffer;
    r.offset = position;
    r.count = count;
    const bool ok = System_Pakvane::IOSend(&r);
    *done = ok ? r.count : 0;
    return ok;
}

}  // namespace

void SFileSetAuthenticationKey(const uint8_t* modulus, uint32_t modulusLength, const uint8_t* exponent,
                               uint32_t exponentLength) {
    std::lock_guard<std::mutex> lock(g_keyLock);
    // Copies the key, so the caller's buffers may go afterwards. Null pointers leave the vectors
    // empty, and with both empty SFileAuthenticateArchiveEx goes back to the built-in key.
    g_modulus.assign(modulus, modulus + (modulus ? modulusLength : 0));
    g_exponent.assign(exponent, exponent + (exponent ? exponentLength : 0));
}

// The tail holds a 4-byte magic value and a signature as long as the key: 260 bytes for a 256-byte
// key. The caller owns the result until SignatureVerifierFinish or FreeSignatureVerifier takes it;
// null means the allocation failed.
SignatureVerifier* CreateSignatureVerifier(int32_t keyLength, int32_t exponentLength) {
    auto v = new (std::nothrow) SignatureVerifier;
    if (!v) return nullptr;
    v->keyLength = keyLength;
    v->exponentLength = exponentLength;
    v->tailSize = keyLength + 4;
    v->tail.assign(size_t(v->tailSize), 0);
    SHA1Init(&v->sha1);
    return v;
}

// Hashes everything except the newest tailSize bytes. Where the data ends is unknown until the
// last call, so those bytes may be the signature, which must not go into the digest.
void SignatureVerifierUpdate(SignatureVerifier* v, const void* bytes, size_t length) {
    if (!v || !length) return;
    const auto* p = static_cast<const uint8_t*>(bytes);
    const size_t tail = size_t(v->tailSize);
    v->fed += length;
    if (length < tail) {
        size_t held = size_t(v->held);
        // Makes room by hashing the oldest held bytes: with a full 260-byte tail, a 100-byte piece
        // pushes out 100 bytes and moves 160 to the front before it is appended.
        if (held + length > tail) {
            const size_t out = held + length - tail;
            SHA1Update(&v->sha1, v->tail.data(), out);
            std::memmove(v->tail.data(), v->tail.data() + out, held - out);
            held -= out;
        }
        std::memcpy(v->tail.data() + held, p, length);
        v->held = int32_t(held + length);
        return;
    }
    // A piece at least as long as the tail proves the held bytes to be data. With a 260-byte tail,
    // a 300-byte piece adds its first 40 bytes to the hash and its last 260 become the tail.
    SHA1Update(&v->sha1, v->tail.data(), size_t(v->held));
    SHA1Update(&v->sha1, p, length - tail);
    std::memcpy(v->tail.data(), p + length - tail, tail);
    v->held = int32_t(tail);
}

void FreeSignatureVerifier(SignatureVerifier* v) {
    delete v;
}

// Consumes v in every outcome, so the pointer must not be used or freed afterwards.
bool SignatureVerifierFinish(SignatureVerifier* v, const uint8_t* modulus, const uint8_t* exponent) {
    if (!v) return false;
    std::unique_ptr<SignatureVerifier> owned(v);
    const size_t n = size_t(v->keyLength);
    if (v->fed < uint64_t(v->tailSize) || v->held != v->tailSize ||
        LoadLE32(v->tail.data()) != kSignatureMagic)
        return false;
    // A modulus too short for the padded block, or zero, cannot verify.
    if (n < kMinimumKeyLength || !modulus) return false;
    uint8_t digest[20];
    SHA1Final(digest, &v->sha1);
    std::vector<uint8_t> expected(n), signature(v->tail.begin() + 4, v->tail.end());
    PaddedBlock(digest, expected.data(), n);
    // Applying the public exponent in place turns a matching signature back into the padded block,
    // which must then agree byte for byte, fill included.
    if (!ApplyKey(signature.data(), n, modulus, exponent, size_t(v->exponentLength))) return false;
    return signature == expected;
}

bool VerifySignedBuffer(const uint8_t* bytes, size_t length, const uint8_t* modulus, uint32_t modulusLength,
                        const uint8_t* exponent, uint32_t exponentLength) {
    SignatureVerifier* v = CreateSignatureVerifier(int32_t(modulusLength), int32_t(exponentLength));
    SignatureVerifierUpdate(v, bytes, length);
    return SignatureVerifierFinish(v, modulus, exponent);
}

bool CreateSignature(const uint8_t digest[20], const uint8_t* modulus, uint32_t keyLength,
                     const uint8_t* privateExponent, uint32_t privateExponentLength,
                     std::vector<uint8_t>* out) {
    const size_t n = keyLength;
    // A key that is too short is refused before out is touched; otherwise out gets the layout of
    // the verifier's tail, magic value first.
    if (n < kMinimumKeyLength) return false;
    out->assign(n + 4, 0);
    StoreLE32(out->data(), kSignatureMagic);
    PaddedBlock(digest, out->data() + 4, n);
    ApplyKey(out->data() + 4, n, modulus, privateExponent, privateExponentLength);
    return true;
}

bool SFileAuthenticateArchiveEx(uint64_t handle, uint32_t* resultOut, const uint8_t* modulus,
                                uint32_t modulusLength, const uint8_t* exponent, uint32_t exponentLength,
                                const char* text) {
    std::vector<uint8_t> keyModulus, keyExponent;
    // The set or built-in key is used when both halves are absent. If just one half is passed, the
    // other stays empty, so caller and library keys are not mixed.
    if ((!modulus || !modulusLength) && (!exponent || !exponentLength)) {
        std::lock_guard<std::mutex> lock(g_keyLock);
        if (g_modulus.empty() && g_exponent.empty()) {
            keyModulus.assign(kBuiltInKey, kBuiltInKey + 256);
            keyExponent.assign(kBuiltInKey + 256, kBuiltInKey + 260);
        } else {
            keyModulus = g_modulus;
            keyExponent = g_exponent;
        }
    } else {
        if (modulus) keyModulus.assign(modulus, modulus + modulusLength);
        if (exponent) keyExponent.assign(exponent, exponent + exponentLength);
    }
    uint32_t local = 0;
    uint32_t& result = resultOut ? *resultOut : local;
    result = SFILE_AUTH_UNCHECKED;
    ArchiveRecord* a = GetArchivePtr(handle, true);
    if (!a) return false;
    struct Release {
        ArchiveRecord* a;
        ~Release() { SFileReleaseArchive(a); }
    } release{a};
    // A directory archive, or one with a pending write-back, leaves the result at unchecked.
    if (!a->hostFile || a->writeBack) return false;
    const size_t n = keyModulus.size();
    SignatureVerifier* v = CreateSignatureVerifier(int32_t(n), int32_t(keyExponent.size()));
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kPiece]);
    if (!v || !buffer) {
        FreeSignatureVerifier(v);
        return false;
    }
    const uint64_t size = a->archiveEnd - a->archiveStart;
    for (uint64_t at = 0; at < size;) {
        const uint32_t want = uint32_t(std::min<uint64_t>(kPiece, size - at));
        uint32_t got = 0;
        if (!HostRead(a->hostFile, int64_t(at), buffer.get(), want, &got) || got != want) break;
        SignatureVerifierUpdate(v, buffer.get(), want);
        at += want;
    }
    // The text is hashed after the archive bytes and before the signature, so it must equal the
    // text used for signing.
    if (text) SignatureVerifierUpdate(v, text, std::strlen(text));
    // The signature is read from directly behind the archive's bytes. If its n + 4 bytes cannot be
    // read in full, the result stays unchecked, which separates an absent signature from a bad
    // one.
    std::vector<uint8_t> block(n + 4);
    uint32_t got = 0;
    if (!HostRead(a->hostFile, int64_t(size), block.data(), uint32_t(block.size()), &got) ||
        got != block.size()) {
        FreeSignatureVerifier(v);
        return false;
    }
    SignatureVerifierUpdate(v, block.data(), block.size());
    if (SignatureVerifierFinish(v, keyModulus.empty() ? nullptr : keyModulus.data(), keyExponent.data())) {
        result = SFILE_AUTH_SIGNATURE_OK;
        return true;
    }
    result = SFILE_AUTH_SIGNATURE_BAD;
    ReportArchiveError(SFILE_ERROR_NOT_AUTHENTICATED,
                       "SFileAuthenticateArchiveEx - SFILE_ERROR_NOT_AUTHENTICATED");
    return false;
}

bool SFileAuthenticateArchiveCrypto(uint64_t, uint32_t* result) {
    if (result) *result = SFILE_AUTH_UNCHECKED;
    ReportArchiveError(SFILE_ERROR_NOT_AUTHENTICATED,
                       "SFileAuthenticateArchiveCrypto - SFILE_ERROR_NOT_AUTHENTICATED");
    return false;
}

bool SFileAuthenticateArchive(uint64_t handle, uint32_t* resultOut) {
    uint32_t result = SFILE_AUTH_UNCHECKED;
    if (SFileAuthenticateArchiveEx(handle, &result, nullptr, 0, nullptr, 0, "")) {
        if (resultOut) *resultOut = result;
        return true;
    }
    // A signature that is there but does not verify is a failed check, not a
    // missing one: it is never reported as unchecked.
    if (result == SFILE_AUTH_SIGNATURE_BAD) {
        if (resultOut) *resultOut = result;
        return false;
    }
    // Reached when the first check came to no verdict, for example with no signature block; the
    // caller then gets false with unchecked in resultOut.
    return SFileAuthenticateArchiveCrypto(handle, resultOut);
}

// ---- File signatures ----

uint64_t MakeFileSignatureKey(const char* name) {
    // Keys use at most the first 259 characters with A to Z lowered, so names that differ in case
    // or after that point share one key. Slashes and backslashes stay distinct.
    char copy[260];
    size_t n = 0;
    for (; name && n < 259 && name[n]; ++n) {
        char c = name[n];
        copy[n] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    uint32_t primary = 2, secondary = 1;
    Vexmoor::Hash::hashlittle2(copy, n, &primary, &secondary);
    // The bits set here keep keyLow above zero, so no name's key can look like an empty slot,
    // whose halves are both zero.
    return uint64_t(primary | 0x3F) | uint64_t(secondary) << 32;
}

namespace {

// Returns the slot holding the key or, failing that, the empty slot where it belongs. The mask
// needs a power-of-two size, and the search for a missing key ends because AddEntry keeps some
// slots free.
size_t Probe(const FileSignatureTable& t, uint32_t low, uint32_t high) {
    const size_t mask = t.slots.size() - 1;
    size_t i = low & mask;
    while (!(t.slots[i].keyLow == 0 && t.slots[i].keyHigh == 0) &&
           !(t.slots[i].keyLow == low && t.slots[i].keyHigh == high))
        i = (i + 1) & mask;
    return i;
}

void Rebuild(FileSignatureTable* t, size_t capacity) {
    std::vector<FileSignatureSlot> old = std::move(t->slots);
    t->slots.assign(capacity, FileSignatureSlot{});
    // Places are looked up again because the mask changes with the size.
    for (const auto& s : old)
        if (s.keyLow || s.keyHigh) t->slots[Probe(*t, s.keyLow, s.keyHigh)] = s;
}

}  // namespace

void AddEntry(FileSignatureTable* t, const char* name, const uint8_t digest[16]) {
    // Grows at three quarters full: with 8 slots and 6 entries, 24 >= 24 doubles the table to 16.
    // An empty table starts at 8. It must come before Probe, because a rebuild would invalidate
    // the slot reference.
    if (t->count * 4 >= t->capacity() * 3) Rebuild(t, std::max<size_t>(8, t->slots.size() * 2));
    const uint64_t key = MakeFileSignatureKey(name);
    const uint32_t low = uint32_t(key), high = uint32_t(key >> 32);
    FileSignatureSlot& s = t->slots[Probe(*t, low, high)];
    if (!(s.keyLow == low && s.keyHigh == high)) {
        s.keyLow = low;
        s.keyHigh = high;
        ++t->count;
    }
    std::memcpy(s.digest, digest, 16);
}

bool FindEntry(const FileSignatureTable& t, const char* name, uint8_t digestOut[16]) {
    // With no slots, Probe would have no element to read.
    if (t.slots.empty()) return false;
    const uint64_t key = MakeFileSignatureKey(name);
    const FileSignatureSlot& s = t.slots[Probe(t, uint32_t(key), uint32_t(key >> 32))];
    if (s.keyLow == 0 && s.keyHigh == 0) return false;
    if (digestOut) std::memcpy(digestOut, s.digest, 16);
    return true;
}

bool DelEntry(FileSignatureTable* t, const char* name, uint8_t digestOut[16]) {
    if (t->slots.empty()) return false;
    const uint64_t key = MakeFileSignatureKey(name);
    size_t i = Probe(*t, uint32_t(key), uint32_t(key >> 32));
    FileSignatureSlot& s = t->slots[i];
    if (s.keyLow == 0 && s.keyHigh == 0) return false;
    if (digestOut) std::memcpy(digestOut, s.digest, 16);
    s = FileSignatureSlot{};
    --t->count;
    // Halves a sparse table: 5 entries in 16 slots give 40 < 48 and move to 8. Rebuilding closes
    // the gap by itself, so the loop below is not needed then.
    if (t->count * 8 < t->capacity() * 3 && t->capacity() >= 9) {
        Rebuild(t, std::max<size_t>(8, t->slots.size() / 2));
        return true;
    }
    // Entries after the freed slot in the same run move to their first free probe place.
    const size_t mask = t->slots.size() - 1;
    // A cleared slot could cut a probe run and hide later entries. If slot 2 is freed and the
    // entry in 3 belongs at 2, it moves there; one that belongs at 3 is lifted out and lands in 3
    // again.
    for (size_t j = (i + 1) & mask; t->slots[j].keyLow || t->slots[j].keyHigh; j = (j + 1) & mask) {
        FileSignatureSlot moved = t->slots[j];
        t->slots[j] = FileSignatureSlot{};
        t->slots[Probe(*t, moved.keyLow, moved.keyHigh)] = moved;
    }
    return true;
}

bool SetFileSignature(const char* name, const uint8_t digest[16]) {
    ArchiveRecord* a = nullptr;
    int32_t block = -1;
    const int where = GetFileBlockEntry(0, name, nullptr, 0, nullptr, &a, &block, nullptr, -1);
    if (where != kFoundInArchive || !a) {
        Detail::AddErrorInfoF(0, kArchiveErrorLevel, "%s - GetFileBlockEntry returns %d", "SetFileSignature",
                              where);
        if (a) SFileReleaseArchive(a);
        return false;
    }
    // Digest and marks go to the record that owns the tables, while the reference to give back is
    // still the one on a.
    ArchiveRecord* t = TableOwner(a);
    AddEntry(&t->signatures, name, digest);
    {
        std::lock_guard<std::recursive_mutex> lock(t->lock);
        if (size_t(block) < t->blockEntries.size()) t->blockEntries[size_t(block)].signatureMark = 1;
        if (t->bet && t->bet->signatureMarks && block < t->bet->signatureMarks->bitCount)
            SetBitField(t->bet->signatureMarks.get(), uint64_t(block), 1, 1);
    }
    SFileReleaseArchive(a);
    return true;
}

}  // namespace Vexmoor::Pakvane
