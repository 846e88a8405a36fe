/*
 * Reads MD5 digests from text and files, and checks text against downloaded patterns and file
 * names against forbidden characters. ExtractMD5 finds the digits and leaves their conversion to
 * HexToBytes; FileHasMD5 compares what ComputeFileMD5 wrote.
 */
#include "Agent/Util/Regex.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "System/File/File.h"
#include "System/Hash/MD5.h"
#include "System/String/String.h"

namespace Agent::Util {

void HexToBytes(uint8_t (&out)[16], const char* text) {
    if (text == nullptr) return;
    // The text must hold at least 32 characters. Each pair makes one byte: "a7" is 10 * 16 + 7 =
    // 167.
    for (int i = 0; i < 32; i += 2)
        out[i / 2] = uint8_t(Vexmoor::String::HexDigitValue(text[i]) * 16 +
                             Vexmoor::String::HexDigitValue(text[i + 1]));
}

bool ExtractMD5(const char* text, uint8_t (&out)[16]) {
    // Unanchored, so a longer run of digits gives its first 32.
    static const Regex digits("[A-Fa-f0-9]{32}");
    std::vector<std::optional<std::string>> groups;
    if (text == nullptr || !digits.Search(text, &groups) || !groups[0]) return false;
    HexToBytes(out, groups[0]->c_str());
    return true;
}

bool MatchDownloadedPattern(const std::string& pattern, const std::string& text,
                            std::vector<std::optional<std::string>>* groups) {
    try {
        // The constructor throws for a pattern that does not compile; the handler turns that into
        // "no match".
        const Regex regex(pattern.c_str(), kDownloadedPatternLimits);
        return regex.Search(text, groups);
    } catch (const Exception&) {
        return false;
    }
}

bool ComputeFileMD5(uint8_t (&out)[16], const char* path) {
    MD5Context context;
    MD5Init(&context);
    Vexmoor::File::Handle* handle = nullptr;
    if (!Vexmoor::File::Open(path, 0x1005, &handle)) {
        MD5Final(out, &context);
        return false;
    }
    bool ok = true;
    Vexmoor::File::FileInfo info;
    if (!Vexmoor::File::GetFileInfo(handle, &info)) {
        ok = false;
    } else {
        uint8_t buffer[4096];
        for (uint64_t offset = 0; offset < info.size; offset += sizeof buffer) {
            // The last piece may be shorter: 10000 bytes are read as 4096, 4096 and 1808.
            const uint32_t count = uint32_t(std::min<uint64_t>(sizeof buffer, info.size - offset));
            if (!Vexmoor::File::ReadBytesAt(handle, buffer, int64_t(offset), count)) {
                ok = false;
                break;
            }
            MD5Update(&context, buffer, count);
        }
    }
    // Runs after a failed read too, so the output is written even when the answer is false.
    MD5Final(out, &context);
    Vexmoor::File::Close(handle);
    if (!ok) return false;
    for (uint8_t byte : out)
        if (byte != 0) return true;
    return false;
}

bool FileHasMD5(const uint8_t (&expected)[16], uint8_t (&out)[16], const char* path) {
    return ComputeFileMD5(out, path) && std::memcmp(expected, out, 16) == 0;
}

bool IsValidFileName(const char* name) {
    static const char kInvalid[] = "<>|?*\";%";
    // strlen must not be given a null name, so its length is passed as 0.
    return Vexmoor::String::FindAnyChar(name, kInvalid, name ? ptrdiff_t(std::strlen(name)) : 0) == nullptr;
}

}  // namespace Agent::Util
