/*
 * Loads a whole file into a string, refusing whatever is not a regular file within the size cap.
 * The path is opened first and the descriptor examined afterwards, so the checks apply to the very
 * object that is read, even if the path is replaced meanwhile. A refusal leaves `bytes` empty and
 * a message in `why`; success leaves `why` untouched.
 */
#include "Agent/BitTorrent/TorrentFile.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace Shared::BitTorrent {

bool ReadTorrentFile(const std::string& path, std::string* bytes, std::string* why) {
    bytes->clear();
    if (path.empty()) {
        *why = "No torrent file";
        return false;
    }
    // Non-blocking, so that opening a pipe with no writer does not hang the task; cleared for the
    // read, which only happens on a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *why = "Could not read torrent file " + path + ": " + strerror(errno);
        return false;
    }
    // Closes the descriptor on every way out below; the messages are built first, so close cannot
    // change the errno they report.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        *why = "Could not read torrent file " + path + ": " + strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *why = "Could not read torrent file " + path + ": not a regular file";
        return false;
    }
    if (info.st_size < 0 || uint64_t(info.st_size) > kMaxTorrentFileSize) {
        *why = "Could not read torrent file " + path + ": larger than " +
               std::to_string(kMaxTorrentFileSize) + " bytes";
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    try {
        // The file may grow while it is read: the cap holds for what is read, not for what fstat saw.
        bytes->resize(size_t(info.st_size) + 1);
        size_t done = 0;
        while (true) {
            // The buffer starts one byte longer than the file: a 9-byte file gets 10, and its end
            // shows as a zero read without growth. Growth doubles up to the cap plus one; filling
            // that last byte proves the file too large, while one exactly at the cap still passes.
            if (done == bytes->size()) {
                if (bytes->size() > kMaxTorrentFileSize) {
                    *why = "Could not read torrent file " + path + ": larger than " +
                           std::to_string(kMaxTorrentFileSize) + " bytes";
                    bytes->clear();
                    return false;
                }
                bytes->resize(std::min(bytes->size() * 2, kMaxTorrentFileSize + 1));
            }
            const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                *why = "Could not read torrent file " + path + ": " + strerror(errno);
                bytes->clear();
                return false;
            }
            if (n == 0) break;
            done += size_t(n);
        }
        // Drops the unused tail; a file that shrank meanwhile yields fewer bytes and still
        // succeeds.
        bytes->resize(done);
    } catch (const std::bad_alloc&) {
        *why = "Could not read torrent file " + path + ": out of memory";
        bytes->clear();
        return false;
    }
    return true;
}

}  // namespace Shared::BitTorrent
