#include "Agent/ProductSpecific/PatchPaths.h"

#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHigh = 0x8080808080808080ull;

// The high bit of each byte of the word that is `c`, the other bits clear.
inline uint64_t BytesEqual(uint64_t word, unsigned char c) {
    const uint64_t x = word ^ (kOnes * c);
    return ~(((x & ~kHigh) + ~kHigh) | x) & kHigh;
}

// Puts '/' for every '\\' of the text; true when no '/' is followed by '/' or '.' and the text
// does not start with '.': only then can no component be empty (but a last one), "." or "..".
// Eight bytes at a time, where the bytes of a word lie in memory order from its low end.
bool SlashFormIsPlain(std::string& text) {
    char* bytes = text.data();
    const size_t size = text.size();
    bool plain = size == 0 || bytes[0] != '.';
    bool slashBefore = false;  // the byte before the word is '/'
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= size; i += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            const uint64_t backslashes = BytesEqual(word, '\\');
            if (backslashes != 0) {
                word ^= (backslashes >> 7) * ('\\' ^ '/');
                std::memcpy(bytes + i, &word, 8);
            }
            const uint64_t slashes = BytesEqual(word, '/');
            const uint64_t afterSlash = slashes << 8 | (slashBefore ? 0x80 : 0);
            if (afterSlash & (slashes | BytesEqual(word, '.'))) plain = false;
            slashBefore = (slashes >> 63) != 0;
        }
    }
    for (; i < size; ++i) {
        if (bytes[i] == '\\') bytes[i] = '/';
        if (slashBefore && (bytes[i] == '/' || bytes[i] == '.')) plain = false;
        slashBefore = bytes[i] == '/';
    }
    return plain;
}

}  // namespace

bool NormaliseInstallRelativePath(std::string_view path, std::string& normalised) {
    normalised.clear();
    if (path.empty()) return true;
    if (path[0] == '/' || path[0] == '\\') return false;
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) return false;
    // Most paths have no empty, "." or ".." component: their form is the path itself with '/'
    // for '\\'. Every list line passes here once or twice.
    normalised.assign(path);
    if (SlashFormIsPlain(normalised)) return true;
    normalised.clear();

    // The kept components are built in place, joined by '/': a ".." drops the last one again, and
    // no list of components is allocated.
    size_t kept = 0;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && path[end] != '/' && path[end] != '\\') ++end;
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            if (kept == 0) {
                normalised.clear();
                return false;
            }
            --kept;
            const size_t slash = normalised.rfind('/');
            normalised.resize(slash == std::string::npos ? 0 : slash);
        } else if (!part.empty() && part != ".") {
            if (kept++) normalised += '/';
            normalised += part;
        }
        start = end + 1;
    }
    // A folder keeps its trailing separator.
    if (kept && (path.back() == '/' || path.back() == '\\')) normalised += '/';
    return true;
}

InstallerStatus RefusedPathError(const char* listName, int lineNumber, std::string_view path) {
    return InstallerStatus::Error(InstallerUtil::FormatString(
        "%s line %d names a path outside the install folder: \"%.*s\". {ContactTechSupport}", listName,
        lineNumber, int(path.size()), path.data()));
}

namespace {

bool IsBinaryByte(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n';
}

}  // namespace

bool LooksBinary(std::string_view text) {
    // Sixty-four bytes at a time, each block's bytes compared side by side: a list of half a
    // million lines is some 30 MB, and its line breaks are a control byte in every few words.
    using Bytes = unsigned char __attribute__((vector_size(16)));
    constexpr size_t kBlock = 64;
    size_t i = 0;
    for (; i + kBlock <= text.size(); i += kBlock) {
        Bytes binary = {};
        for (size_t at = 0; at < kBlock; at += sizeof(Bytes)) {
            Bytes v;
            std::memcpy(&v, text.data() + i + at, sizeof v);
            binary |= Bytes((v < 0x20) & (v != '\t') & (v != '\r') & (v != '\n'));
        }
        uint64_t words[2];
        std::memcpy(words, &binary, sizeof words);
        if ((words[0] | words[1]) != 0) return true;
    }
    for (; i < text.size(); ++i)
        if (IsBinaryByte(text[i])) return true;
    return false;
}

InstallerStatus BinaryListError(const char* listName) {
    return InstallerStatus::Error(
        InstallerUtil::FormatString("%s is not a text file. {ContactTechSupport}", listName));
}
