/*
 * Turns tagged text into key and value pairs on a report. Reading a file means opening and
 * measuring it, loading the measured bytes into one buffer, closing it and then handing the buffer
 * to the pair loop. That loop calls the parser until it returns false. The parser keeps no state
 * of its own, so the cursor carries the position from call to call. Keys and values are pointers
 * into the caller's buffer, which must stay alive and unchanged while they are used.
 */
#include "Reporters/VexmoorError/Report/TaggedReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Reporters/VexmoorError/Report/Report.h"

namespace {

bool IsKeyChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

const char* SkipBlanks(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    return p;
}

// The start of the next line: to the next CR or LF, past one CR, past one LF.
const char* NextLine(const char* p, const char* end) {
    while (p < end && *p != '\r' && *p != '\n') ++p;
    // CR LF counts as one break, while LF CR counts as two, so "\n\r" holds an empty line.
    if (p < end && *p == '\r') ++p;
    if (p < end && *p == '\n') ++p;
    return p;
}

const char* LineEnd(const char* p, const char* end) {
    while (p < end && *p != '\r' && *p != '\n') ++p;
    return p;
}

// True when the line at `p` (after blanks) is "<:" key ">"; *after is behind the '>'.
bool IsClosingLine(const char* p, const char* end, const char* key, size_t keyLength, const char** after) {
    p = SkipBlanks(p, end);
    // The length test comes first so that the reads after it stay inside the buffer: for the key
    // "K" the tag "<:K>" needs 1 + 3 = 4 bytes.
    if (end - p < ptrdiff_t(keyLength + 3) || p[0] != '<' || p[1] != ':') return false;
    if (std::memcmp(p + 2, key, keyLength) != 0 || p[2 + keyLength] != '>') return false;
    *after = p + keyLength + 3;
    return true;
}

}  // namespace

bool ParseKeyValuePair(const char*& cursor, const char* end, const char*& key, size_t& keyLength,
                       const char*& value, size_t& valueLength, bool& isBlock) {
    key = nullptr;
    keyLength = 0;
    value = nullptr;
    valueLength = 0;
    isBlock = false;
    // The cursor may stand in the middle of a line: after a block it is right behind the closing
    // tag, so in "<:K> <L>1" the pair L is still found.
    for (const char* line = cursor; line < end; line = NextLine(line, end)) {
        const char* p = SkipBlanks(line, end);
        if (p >= end || *p != '<') continue;
        ++p;
        const char* keyStart = p;
        while (p < end && IsKeyChar(*p)) ++p;
        // A stray closing tag such as "<:K>" is skipped here too, since ':' is no key character.
        if (p == keyStart) continue;
        const size_t length = size_t(p - keyStart);
        bool block = false;
        if (p < end && *p == ':') {
            block = true;
            ++p;
        }
        if (p >= end || *p != '>') continue;
        ++p;
        if (!block) {
            const char* valueStart = SkipBlanks(p, end);
            const char* valueEnd = LineEnd(valueStart, end);
            key = keyStart;
            keyLength = length;
            value = valueStart;
            valueLength = size_t(valueEnd - valueStart);
            cursor = valueEnd;
            return true;
        }
        // A block: the closing tag must begin one of the following lines.
        const char* valueStart = p;
        // The search starts one line down, so a closing tag on the opening line is body text, as
        // are other tags before the matching one.
        for (const char* next = NextLine(p, end); next < end; next = NextLine(next, end)) {
            const char* after = nullptr;
            if (!IsClosingLine(next, end, keyStart, length, &after)) continue;
            // The value ends at the line break before the closing line.
            const char* valueEnd = next;
            // Takes off one break, LF before CR, so CR LF goes as a pair and further empty lines
            // stay in the value.
            if (valueEnd > valueStart && valueEnd[-1] == '\n') --valueEnd;
            if (valueEnd > valueStart && valueEnd[-1] == '\r') --valueEnd;
            if (valueEnd < valueStart) valueEnd = valueStart;
            const char* begin = valueStart;
            if (begin < valueEnd && *begin == '\r') ++begin;
            if (begin < valueEnd && *begin == '\n') ++begin;
            key = keyStart;
            keyLength = length;
            value = begin;
            valueLength = size_t(valueEnd - begin);
            isBlock = true;
            cursor = after;
            return true;
        }
        // Moving to the end gives up the rest of the buffer, including whole pairs after the open
        // block.
        cursor = end;
        return false;
    }
    cursor = end;
    return false;
}

size_t AddTaggedPairs(CReport& report, const char* data, size_t size) {
    const char* cursor = data;
    const char* end = data + size;
    size_t added = 0;
    const char* key;
    const char* value;
    size_t keyLength, valueLength;
    bool isBlock;
    while (ParseKeyValuePair(cursor, end, key, keyLength, value, valueLength, isBlock)) {
        // Matters for blocks, since a line value holds no CR or LF: "\n\na\n" becomes "a".
        while (valueLength > 0 && (value[valueLength - 1] == '\r' || value[valueLength - 1] == '\n'))
            --valueLength;
        while (valueLength > 0 && (*value == '\r' || *value == '\n')) {
            ++value;
            --valueLength;
        }
        report.AddKeyValuePair(key, keyLength, value, valueLength);
        ++added;
    }
    return added;
}

TaggedFileStatus ReadTaggedReportFile(CReport& report, const char* path) {
    if (path == nullptr) return TaggedFileStatus::kCannotRead;
    // O_NONBLOCK: a FIFO in the report's place must not hold the open until a writer comes.
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno == ELOOP ? TaggedFileStatus::kNotAFile : TaggedFileStatus::kCannotRead;
    struct stat info {};
    TaggedFileStatus status = TaggedFileStatus::kRead;
    // fstat asks about the open descriptor, not the path, so the file measured is the one read
    // even if the path is renamed meanwhile. Exactly 64 MiB still passes.
    if (::fstat(fd, &info) != 0)
        status = TaggedFileStatus::kCannotRead;
    else if (!S_ISREG(info.st_mode))
        status = TaggedFileStatus::kNotAFile;
    else if (info.st_size == 0)
        status = TaggedFileStatus::kEmpty;
    else if (uint64_t(info.st_size) > kMaxTaggedReportSize)
        status = TaggedFileStatus::kTooLarge;
    std::vector<char> data;
    if (status == TaggedFileStatus::kRead) {
        data.resize(size_t(info.st_size));
        size_t done = 0;
        // read may give fewer bytes than asked, and a signal may interrupt it. Bytes appended
        // after the measuring are not read.
        while (done < data.size()) {
            const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        // A file that shrank while it was read is not the one that was measured.
        if (done != data.size()) status = TaggedFileStatus::kCannotRead;
    }
    ::close(fd);
    if (status == TaggedFileStatus::kRead) AddTaggedPairs(report, data.data(), data.size());
    return status;
}
