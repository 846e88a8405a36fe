/*
 * Chooses the public key for archive signatures and checks archives against it. ReadKeySetting
 * gets the entries from ReadTrustedSettingsFile, tests the named key with ParsePatchArchiveKey and
 * otherwise falls back to the built-in text. Its result is still text: ParsePatchArchiveKey has to
 * turn it into a PatchArchiveKey before VerifyArchiveSignature can use it. No state is kept
 * between calls, and the reason for a refusal travels back through the optional `why`.
 */
#include "Shared/ArchiveKey/ArchiveKey.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "Packages/Pakvane/SFileAuthenticate.h"

namespace {

// Counts of digits, not bytes: 512 digits give 256 bytes and 8 give 4. Both must stay even, since
// ReadHex takes the digits in pairs.
constexpr size_t kModulusDigits = 512;
constexpr size_t kExponentDigits = 8;
constexpr std::string_view kSignedText = "ARCHIVE";
// Kept below any sane settings file, so that a wrong file named here is not read whole.
constexpr off_t kMostSettingsBytes = 64 * 1024;

// Generated once for this project; only the public half was kept.
constexpr const char kBuiltInKey[] =
    "F1B842AEE64829ACB2DFABBBE99015672EC4BC1C26ED4479B1B9DE0FEF93DDBC"
    "8E9ECCCB1143C391865658A499B1A1F31B16B0BBF4DCA94041E21C36540E5A00"
    "A56785BA73289DDB103F79D8FC3BD8FAC5D2ECCB1CD5A13AAA1F2ABC416FB8EB"
    "DAF52F8852EE070E167461D4A928A4BB7B4D851469AF3990599A7212017A98CF"
    "349E290F3BDBEA92DA4550D725470F02D236AF79CE8423019FA3A29AA9F643F0"
    "25709ACEB34F98A4A73EF658B10AA72123C3B55EF111D83D6F710E8549446807"
    "8A9469F4AAA71AA92527E1A1A0B218ECB333F51836B23B918446231A92C2A271"
    "0A995ECD347E481D9D53287BEB474CA39F5AC6E73589989736E85C67A98548D3"
    "/01000100/ARCHIVE";

// Upper and lower case both count; -1 marks anything else, and ReadHex tests for it before
// shifting.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two digits a byte, in text order; false for anything but exactly that many digits.
bool ReadHex(std::string_view text, size_t digits, std::vector<uint8_t>& bytes) {
    // The loop below indexes `digits` characters without looking at the length again, so this test
    // has to come first.
    if (text.size() != digits) return false;
    bytes.clear();
    for (size_t i = 0; i < digits; i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        // "B8" becomes 11 << 4 | 8 = 184.
        bytes.push_back(uint8_t(high << 4 | low));
    }
    return true;
}

bool AllZero(const std::vector<uint8_t>& bytes) {
    for (uint8_t byte : bytes)
        if (byte != 0) return false;
    return true;
}

// The result is a view into the caller's text and must not outlive it.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // A carriage return is dropped at the end only, which lets files with CR LF line ends give the
    // same values as those with LF.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Empty when the user or root owns it and no one else may write it; else why not.
std::string Untrusted(const struct stat& info, const char* what) {
    if (info.st_uid != geteuid() && info.st_uid != 0)
        return std::string(what) + " belongs to user " + std::to_string(info.st_uid);
    // One write bit is enough to refuse: mode 0644 passes, 0664 and 0646 do not.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::string(what) + " may be written by others";
    return {};
}

// The answer is false in every case, so that a failed check can set the reason and return in one
// statement.
bool Refuse(const std::string& reason, std::string* why) {
    if (why != nullptr) *why = reason;
    return false;
}

}  // namespace

const char* BuiltInPatchArchiveKey() {
    return kBuiltInKey;
}

// The parts are collected in a local key and moved out at the very end, so a failure leaves the
// caller's key as it was. With a null key this is a pure format check.
bool ParsePatchArchiveKey(std::string_view text, PatchArchiveKey* key) {
    const size_t first = text.find('/');
    if (first == std::string_view::npos) return false;
    const size_t second = text.find('/', first + 1);
    if (second == std::string_view::npos) return false;
    PatchArchiveKey parsed;
    if (!ReadHex(text.substr(0, first), kModulusDigits, parsed.modulus)) return false;
    // With the slashes at 512 and 521, the middle part has 521 - 512 - 1 = 8 digits.
    if (!ReadHex(text.substr(first + 1, second - first - 1), kExponentDigits, parsed.exponent)) return false;
    // The whole rest is compared, case included, so even a blank or line break after the word
    // makes the text invalid.
    if (text.substr(second + 1) != kSignedText) return false;
    // The most significant byte comes last: a zero there is a shorter key in disguise.
    if (parsed.modulus.back() == 0 || AllZero(parsed.exponent)) return false;
    parsed.signedText = std::string(kSignedText);
    if (key) *key = std::move(parsed);
    return true;
}

bool VerifyArchiveSignature(uint64_t archive, const PatchArchiveKey& key) {
    uint32_t result = 0;
    // Both answers count: the call must succeed and must also report the OK code in `result`.
    return Vexmoor::Pakvane::SFileAuthenticateArchiveEx(
               archive, &result, key.modulus.data(), uint32_t(key.modulus.size()), key.exponent.data(),
               uint32_t(key.exponent.size()), key.signedText.c_str()) &&
           result == Vexmoor::Pakvane::SFILE_AUTH_SIGNATURE_OK;
}

namespace ArchiveKey {

bool ReadTrustedSettingsFile(const std::string& path,
                             std::vector<std::pair<std::string, std::string>>* entries, std::string* why) {
    // Both outputs are cleared before the first check, so entries of an earlier call never survive
    // a false answer.
    if (why != nullptr) why->clear();
    if (entries != nullptr) entries->clear();
    // O_NOFOLLOW makes open fail with ELOOP when the last path component is a link. O_NONBLOCK
    // keeps the open from waiting on a pipe without a writer, which the regular file test below
    // then refuses.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A missing file is the normal case without local settings: `why` stays empty, and
        // ReadKeySetting reports nothing.
        if (errno == ENOENT || errno == ENOTDIR) return false;
        return Refuse(errno == ELOOP ? "it is a link" : std::strerror(errno), why);
    }
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat info {};
    // The checks ask the open descriptor, not the path, so they describe the very file that is
    // read below even if the name is given to another one meanwhile.
    if (fstat(fd, &info) != 0) return Refuse(std::strerror(errno), why);
    if (!S_ISREG(info.st_mode)) return Refuse("it is no regular file", why);
    std::string reason = Untrusted(info, "the file");
    if (!reason.empty()) return Refuse(reason, why);
    const size_t slash = path.rfind('/');
    // "Agent.settings" gives ".", "/Agent.settings" gives "/", and "/a/b/Agent.settings" gives
    // "/a/b".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat folderInfo {};
    if (stat(folder.c_str(), &folderInfo) != 0) return Refuse(std::strerror(errno), why);
    // Whoever may write the folder may put another file in this one's place.
    reason = Untrusted(folderInfo, "its folder");
    if (!reason.empty()) return Refuse(reason, why);
    // Exactly 65536 bytes still pass. The test stands before the buffer is allocated from the same
    // size.
    if (info.st_size > kMostSettingsBytes) return Refuse("it is larger than 64 KiB", why);

    std::string text(size_t(info.st_size), '\0');
    size_t done = 0;
    // One read may return less than was asked for, so the loop goes on until the buffer is full.
    // If the file has shrunk since fstat, read answers 0 and the resize below cuts the unused zero
    // bytes.
    while (done < text.size()) {
        const ssize_t n = read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    text.resize(done);

    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = Trimmed(std::string_view(text).substr(start, end - start));
        // For "a=1\nb=2" the first line ends at 3 and the next starts at 4; the last ends at 7,
        // and start = 8 stops the loop without a final line break.
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        // Only the first "=" splits, so "a = b=c" gives the name "a" and the value "b=c". Lines
        // without one are ignored, not refused.
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        if (entries != nullptr)
            entries->emplace_back(std::string(Trimmed(line.substr(0, equals))),
                                  std::string(Trimmed(line.substr(equals + 1))));
    }
    return true;
}

std::string ReadKeySetting(const std::string& settingsPath, std::string* why) {
    if (why != nullptr) why->clear();
    std::vector<std::pair<std::string, std::string>> entries;
    std::string reason;
    if (!ReadTrustedSettingsFile(settingsPath, &entries, &reason)) {
        if (why != nullptr && !reason.empty())
            *why = "the settings file " + settingsPath + " is not read: " + reason;
        return BuiltInPatchArchiveKey();
    }
    std::string named;
    // The last entry of the name wins. A later entry with an empty value therefore undoes an
    // earlier one and leads back to the built-in key, with no reason given.
    for (const auto& [name, value] : entries)
        if (name == kSettingName) named = value;
    if (named.empty()) return BuiltInPatchArchiveKey();
    if (!ParsePatchArchiveKey(named)) {
        if (why != nullptr)
            *why =
                std::string("the setting ") + kSettingName + " of " + settingsPath + " holds no archive key";
        return BuiltInPatchArchiveKey();
    }
    return named;
}

}  // namespace ArchiveKey
