// The key that patch archives' signatures are checked against, one per
// process. Its text form is the one the install script's archive element reads
// through "{PublicKey}": the RSA modulus as 512 hexadecimal digits (2048 bits),
// least significant byte first, "/", the public exponent as 8 hexadecimal
// digits, least significant byte first, and "/ARCHIVE", the text that is hashed
// after the archive's bytes. The Agent sets it at start from its local setting;
// until then, and in programs that never set it, the built-in key holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct PatchArchiveKey {
    std::vector<uint8_t> modulus;   // 256 bytes, least significant first
    std::vector<uint8_t> exponent;  // 4 bytes, least significant first
    std::string signedText;         // hashed after the archive's bytes
};

// The project's own public key. Its private half is not kept in the tree.
const char* BuiltInPatchArchiveKey();

// True for "<512 hexadecimal digits>/<8 hexadecimal digits>/ARCHIVE" with a full 2048-bit
// modulus and a non-zero exponent; the key (optional) gets the parts as the archive element reads them.
bool ParsePatchArchiveKey(std::string_view text, PatchArchiveKey* key = nullptr);

// The process's key text.
std::string GetPatchArchiveKey();
// Replaces the process's key; an empty text restores the built-in key. A text that is not a key
// leaves the key as it was and gives false.
bool SetPatchArchiveKey(std::string_view text);

// True when the open archive's signature verifies against the process's key.
bool VerifyPatchArchiveSignature(uint64_t archive);
