// The files Faultmark shows: only regular files are read, and of a large one only its end, so a
// log path that names a FIFO, a device or a file of gigabytes can neither stall the window nor
// fill the memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Faultmark {

// The most a shown file contributes: a crash log's cause sits at its end, and the whole text is
// sent at 20 KiB a second, so a megabyte is already close to a minute of sending.
inline constexpr size_t kMaxTextFileBytes = size_t(1) << 20;

struct TextFile {
    enum class Status {
        kRead,        // `text` holds the file (or its end)
        kMissing,     // no path, or the file could not be opened or read
        kAbsent,      // there is no such file
        kNotRegular,  // a FIFO, device, socket or folder: not read
        kNotUtf8,     // read, but not valid UTF-8
    };
    Status status = Status::kMissing;
    std::string text;  // valid UTF-8, without zero bytes
    uint64_t cut = 0;  // bytes left out before `text` when the file is larger than the limit
};

// Reads at most `limit` bytes of a regular file: the whole of a small one, else its end starting
// at a whole line (or at least a whole character).
TextFile ReadTextFile(const std::string& path, size_t limit = kMaxTextFileBytes);

}  // namespace Faultmark
