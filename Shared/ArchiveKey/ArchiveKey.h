// The publisher's key that patch and setup archives are signed with. Its text form is the one the
// install script's archive element reads through "{PublicKey}": the RSA modulus as 512
// hexadecimal digits (2048 bits), least significant byte first, "/", the public exponent as 8
// hexadecimal digits, least significant byte first, and "/ARCHIVE", the text that is hashed after
// the archive's bytes. The built-in key holds unless the local settings file names another one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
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

// True when the open archive carries a signature block that verifies against the key.
bool VerifyArchiveSignature(uint64_t archive, const PatchArchiveKey& key);

namespace ArchiveKey {

// The name of the setting that names the key, in the Agent's "Agent.settings".
inline constexpr const char* kSettingName = "archive_signature_key";
inline constexpr const char* kSettingsFileName = "Agent.settings";

// The "name=value" entries of a local settings file, in file order, blank lines and lines
// starting with "#" skipped and spaces around names and values dropped. The file is read only
// when it is a regular file (not a link) of at most 64 KiB owned by the process's user or root
// that neither group nor others may write, in a folder of which the same holds: whoever else
// could write it would choose the key. True when it was read; false when it is missing (`why`
// empty) or refused or unreadable (the reason in `why`).
bool ReadTrustedSettingsFile(const std::string& path,
                             std::vector<std::pair<std::string, std::string>>* entries,
                             std::string* why = nullptr);

// The key text that the settings file names, else the built-in key; `why` (optional) gets the
// reason when a file was there and was refused or names no key.
std::string ReadKeySetting(const std::string& settingsPath, std::string* why = nullptr);

}  // namespace ArchiveKey
