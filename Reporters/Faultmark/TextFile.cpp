#include "Reporters/Faultmark/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTextCodec>
#include <algorithm>
#include <cerrno>

namespace Faultmark {

namespace {

// Reads up to `size` bytes at `offset`; the count read (short at the end of the file), -1 on error.
ssize_t ReadAt(int fd, char* data, size_t size, off_t offset) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size - done, offset + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += size_t(n);
    }
    return ssize_t(done);
}

}  // namespace

TextFile ReadTextFile(const std::string& path, size_t limit) {
    TextFile file;
    if (path.empty()) return file;
    // Without O_NONBLOCK opening a FIFO waits for a writer that may never come.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) file.status = TextFile::Status::kAbsent;
        return file;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return file;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        file.status = TextFile::Status::kNotRegular;
        return file;
    }
    const uint64_t size = uint64_t(info.st_size);
    // Above the limit one byte before the kept end is read too, to see whether it ends a line.
    const bool cut = size > limit;
    const uint64_t start = cut ? size - limit - 1 : 0;
    std::string bytes(cut ? limit + 1 : size_t(size), '\0');
    const ssize_t got = ReadAt(fd, bytes.data(), bytes.size(), off_t(start));
    ::close(fd);
    if (got < 0) return file;
    bytes.resize(size_t(got));
    if (cut && !bytes.empty()) {
        size_t from = 1;
        if (bytes[0] != '\n') {
            const size_t line = bytes.find('\n', 1);
            if (line != std::string::npos) {
                from = line + 1;
            } else {
                // One long line: start at least at a whole character.
                while (from < bytes.size() && (static_cast<unsigned char>(bytes[from]) & 0xC0) == 0x80)
                    ++from;
            }
        }
        bytes.erase(0, from);
        file.cut = start + from;
    }
    bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.data(), int(bytes.size()), &state);
    if (state.invalidChars > 0) {
        file.status = TextFile::Status::kNotUtf8;
        return file;
    }
    file.status = TextFile::Status::kRead;
    file.text = std::move(bytes);
    return file;
}

}  // namespace Faultmark
