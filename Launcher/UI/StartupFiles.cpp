#include "Launcher/UI/StartupFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Kestrin {

namespace {

bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] - 'A' + 'a') : text[i];
        if (c != lower[i]) return false;
    }
    return true;
}

// The leading decimal number of the text, as the C library reads it (blanks, a sign); 0 when none.
int32_t DecimalValue(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    if (at < text.size() && text[at] == '+') ++at;
    int64_t value = 0;
    const char* first = text.data() + at;
    const auto [end, failure] = std::from_chars(first, text.data() + text.size(), value);
    if (failure == std::errc::result_out_of_range) return value < 0 ? INT32_MIN : INT32_MAX;
    if (failure != std::errc() || end == first) return 0;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int32_t(value);
}

uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
uint16_t Be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

// The resource file's flags of a node.
constexpr uint16_t kCompressed = 0x01;
constexpr uint16_t kDirectory = 0x02;
constexpr uint16_t kCompressedZstd = 0x04;
// zlib cannot shrink data more than about 1032 to 1: a larger claim is a lie Qt would allocate for.
constexpr uint64_t kMaxZlibRatio = 1032;
// A zstd block holds at most 128 KiB and the smallest (run-length) block takes 4 bytes.
constexpr uint64_t kMaxZstdRatio = 32768;

// The content size a zstd frame's header claims (what Qt allocates), 0 when the frame does not
// say; false when the bytes are no zstd frame header.
bool ZstdContentSize(const uint8_t* frame, uint64_t length, uint64_t* size) {
    if (length < 5 || frame[0] != 0x28 || frame[1] != 0xb5 || frame[2] != 0x2f || frame[3] != 0xfd)
        return false;
    const uint8_t descriptor = frame[4];
    const bool singleSegment = descriptor & 0x20;
    const uint64_t dictionaryBytes[] = {0, 1, 2, 4};
    const uint64_t contentBytes[] = {singleSegment ? 1u : 0u, 2, 4, 8};
    const uint64_t at = 5 + (singleSegment ? 0 : 1) + dictionaryBytes[descriptor & 3];
    const uint64_t width = contentBytes[descriptor >> 6];
    if (at + width > length) return false;
    uint64_t value = 0;
    for (uint64_t i = 0; i < width; ++i) value |= uint64_t(frame[at + i]) << (8 * i);
    if (width == 2) value += 256;
    *size = value;
    return true;
}

}  // namespace

bool ParseSettingsLine(std::string_view line, int32_t* expansion) {
    // A line read in text mode keeps its end; the value runs to it.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    const size_t equals = line.rfind('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    if (!EqualsIgnoringCase(key, "expansion") || value.empty()) return false;
    if (expansion) *expansion = DecimalValue(value);
    return true;
}

bool CheckResourceData(const uint8_t* data, size_t size, std::string* error) {
    auto fail = [error](const char* reason) {
        if (error) *error = reason;
        return false;
    };
    if (!data || size < 20) return fail("too short for a resource header");
    if (data[0] != 'q' || data[1] != 'r' || data[2] != 'e' || data[3] != 's')
        return fail("no \"qres\" header");
    const uint32_t version = Be32(data + 4);
    if (version < 1 || version > 3) return fail("unknown resource format version");
    if (version >= 3 && size < 24) return fail("too short for a resource header");
    const uint64_t tree = Be32(data + 8), payload = Be32(data + 12), names = Be32(data + 16);
    const uint64_t nodeSize = version >= 2 ? 22 : 14;
    const uint64_t total = size;
    if (tree >= total || payload > total || names > total) return fail("a section lies outside the file");

    // Every node inside the file; the nodes the tree reaches, each once, children after parents
    // as rcc writes them, so that the walk is bounded by the file.
    const uint64_t nodeCount = (total - tree) / nodeSize;
    if (nodeCount == 0) return fail("no root node");
    std::vector<bool> seen(size_t(nodeCount), false);
    std::vector<uint64_t> pending{0};
    seen[0] = true;
    while (!pending.empty()) {
        const uint64_t index = pending.back();
        pending.pop_back();
        const uint8_t* node = data + tree + index * nodeSize;
        const uint16_t flags = Be16(node + 4);
        if (flags & ~(kCompressed | kDirectory | kCompressedZstd)) return fail("unknown node flags");
        if (index != 0) {
            const uint64_t name = names + Be32(node);
            if (name + 6 > total) return fail("a name lies outside the file");
            const uint64_t length = Be16(data + name);
            if (name + 6 + length * 2 > total) return fail("a name runs past the file");
            // Paths are names joined by '/': an empty name, "." or ".." would make a folder its own
            // child or parent, and one with a '/' would name another path.
            const uint8_t* text = data + name + 6;
            auto unit = [text](uint64_t i) { return uint16_t(text[2 * i] << 8 | text[2 * i + 1]); };
            if (length == 0) return fail("a node without a name");
            if (unit(0) == '.' && (length == 1 || (length == 2 && unit(1) == '.')))
                return fail("a node named . or ..");
            for (uint64_t i = 0; i < length; ++i)
                if (unit(i) == '/') return fail("a name with a '/'");
        }
        if (flags & kDirectory) {
            if (flags != kDirectory) return fail("a compressed folder");
            const uint64_t count = Be32(node + 6), first = Be32(node + 10);
            if (count == 0) continue;
            if (first <= index || first + count > nodeCount)
                return fail("a folder's children lie outside the tree");
            for (uint64_t child = first; child < first + count; ++child) {
                if (seen[size_t(child)]) return fail("a node is reached twice");
                seen[size_t(child)] = true;
                pending.push_back(child);
            }
        } else {
            if (index == 0) return fail("the root is not a folder");
            if ((flags & kCompressed) && (flags & kCompressedZstd))
                return fail("two compressions on one file");
            const uint64_t entry = payload + Be32(node + 10);
            if (entry + 4 > total) return fail("a file's data lies outside the file");
            const uint64_t length = Be32(data + entry);
            if (entry + 4 + length > total) return fail("a file's data runs past the file");
            if (flags & kCompressed) {
                // qUncompress's own header: the size it will allocate.
                if (length < 4) return fail("compressed data without its size");
                if (Be32(data + entry + 4) > (length - 4) * kMaxZlibRatio + 64)
                    return fail("compressed data claims an impossible size");
            }
            if (flags & kCompressedZstd) {
                uint64_t claimed = 0;
                if (!ZstdContentSize(data + entry + 4, length, &claimed))
                    return fail("compressed data without its frame");
                if (claimed > length * kMaxZstdRatio)
                    return fail("compressed data claims an impossible size");
            }
        }
    }
    return true;
}

bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string* contents, std::string* error) {
    auto fail = [error](const std::string& reason) {
        if (error) *error = reason;
        return false;
    };
    // Not blocking: opening a FIFO for reading would wait for a writer that may never come.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) return fail(kMissingFile);
    if (fd < 0) return fail(std::string("cannot be opened: ") + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail("cannot be examined");
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");
    if (info.st_size < 0 || uint64_t(info.st_size) > maxBytes) return fail("larger than the launcher reads");
    std::string data;
    data.resize(size_t(info.st_size));
    size_t got = 0;
    // The file may grow while it is read: what lies past the size it had is not read.
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("cannot be read");
        if (n == 0) break;
        got += size_t(n);
    }
    data.resize(got);
    if (contents) *contents = std::move(data);
    return true;
}

}  // namespace Kestrin
