#include "Reporters/VexmoorError/Report/TaggedReport.h"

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
    for (const char* line = cursor; line < end; line = NextLine(line, end)) {
        const char* p = SkipBlanks(line, end);
        if (p >= end || *p != '<') continue;
        ++p;
        const char* keyStart = p;
        while (p < end && IsKeyChar(*p)) ++p;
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
        for (const char* next = NextLine(p, end); next < end; next = NextLine(next, end)) {
            const char* after = nullptr;
            if (!IsClosingLine(next, end, keyStart, length, &after)) continue;
            // The value ends at the line break before the closing line.
            const char* valueEnd = next;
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

bool ReadTaggedReportFile(CReport& report, const char* path) {
    FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (file == nullptr) return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    ok = ok && size >= 0 && uint64_t(size) <= kMaxTaggedReportSize && std::fseek(file, 0, SEEK_SET) == 0;
    std::vector<char> data;
    if (ok) {
        data.resize(size_t(size));
        ok = data.empty() || std::fread(data.data(), 1, data.size(), file) == data.size();
    }
    std::fclose(file);
    if (!ok) return false;
    AddTaggedPairs(report, data.data(), data.size());
    return true;
}
