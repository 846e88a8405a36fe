// The manifest items: their attributes and the lines they write.

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Packages/Streaming/Manifest.h"

namespace Vexmoor::Streaming::Manifests {

namespace {

bool Is(const char* attribute, const char* name) {
    return ::strcasecmp(attribute, name) == 0;
}

std::int32_t ToInt(const char* value) {
    return static_cast<std::int32_t>(std::strtol(value, nullptr, 10));
}

// Appends one formatted line, cutting the text at the capacity.
void AppendLine(char* out, std::size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void AppendLine(char* out, std::size_t capacity, const char* format, ...) {
    const std::size_t used = std::strlen(out);
    if (used + 1 >= capacity) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(out + used, capacity - used, format, args);
    va_end(args);
}

void Start(char* out, std::size_t capacity) {
    if (capacity) out[0] = '\0';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char* Trim(char* text) {
    while (IsBlank(*text)) ++text;
    char* end = text + std::strlen(text);
    while (end > text && IsBlank(end[-1])) *--end = '\0';
    return text;
}

}  // namespace

bool ManifestItem::ParseAttribute(const char*, const char*) {
    return false;
}

void ManifestItem::Write(char* out, std::size_t capacity) const {
    Start(out, capacity);
}

bool FileItem::ParseAttribute(const char* attribute, const char* value) {
    if (Is(attribute, "name")) {
        fileName = value;
    } else if (Is(attribute, "size")) {
        size = std::strtoll(value, nullptr, 10);
    } else if (Is(attribute, "fileversion")) {
        fileVersion = ToInt(value);
    } else if (Is(attribute, "flags")) {
        flags = ToInt(value);
    } else if (Is(attribute, "path")) {
        path = value;
    } else if (Is(attribute, "transportitem")) {
        transportItem = value;
    } else if (Is(attribute, "validserver")) {
        validServers.emplace_back(value);
    } else if (Is(attribute, "priority")) {
        priority = ToInt(value);
    } else if (Is(attribute, "tag")) {
        tags.emplace_back(value);
    } else {
        return false;
    }
    return true;
}

void FileItem::Write(char* out, std::size_t capacity) const {
    Start(out, capacity);
    if (size <= 0) return;
    AppendLine(out, capacity, "file=%s\r\n", name.c_str());
    AppendLine(out, capacity, "\tname=%s\r\n", fileName.c_str());
    AppendLine(out, capacity, "\tsize=%lld\r\n", static_cast<long long>(size));
    AppendLine(out, capacity, "\tfileversion=%d\r\n", fileVersion);
    AppendLine(out, capacity, "\tflags=%d\r\n", flags);
    AppendLine(out, capacity, "\tpath=%s\r\n", path.c_str());
    if (!transportItem.empty()) AppendLine(out, capacity, "\ttransportitem=%s\r\n", transportItem.c_str());
    if (priority >= 0) AppendLine(out, capacity, "\tpriority=%d\r\n", priority);
    for (const std::string& tag : tags) AppendLine(out, capacity, "\ttag=%s\r\n", tag.c_str());
}

ServerItem::ServerItem(std::string itemName) : ManifestItem(std::move(itemName)) {
    schedule.push_back({Time::ParseTimeOfDay("0:00"), 100});
}

bool ServerItem::ParseAttribute(const char* attribute, const char* value) {
    if (Is(attribute, "location")) {
        location = value;
    } else if (Is(attribute, "timeslotid")) {
        timeslotIds.emplace_back(value);
    } else if (Is(attribute, "maxretry")) {
        maxRetry = ToInt(value);
    } else if (Is(attribute, "candeactivate")) {
        canDeactivate = ToInt(value);
    } else {
        return false;
    }
    return true;
}

void ServerItem::Write(char* out, std::size_t capacity) const {
    Start(out, capacity);
    AppendLine(out, capacity, "server=%s\r\n", name.c_str());
    AppendLine(out, capacity, "\tlocation=%s\r\n", location.c_str());
}

bool ServerPathItem::ParseAttribute(const char* attribute, const char* value) {
    if (!Is(attribute, "path")) return false;
    path = value;
    return true;
}

void ServerPathItem::Write(char* out, std::size_t capacity) const {
    Start(out, capacity);
    AppendLine(out, capacity, "serverpath=%s\r\n", name.c_str());
    AppendLine(out, capacity, "\tpath=%s\r\n", path.c_str());
}

bool TransportItem::ParseAttribute(const char* attribute, const char* value) {
    if (Is(attribute, "md5size")) {
        md5Size = ToInt(value);
    } else if (Is(attribute, "splitsize")) {
        splitSize = ToInt(value);
    } else {
        return false;
    }
    return true;
}

void TransportItem::Write(char* out, std::size_t capacity) const {
    Start(out, capacity);
    AppendLine(out, capacity, "transport=%s\r\n", name.c_str());
    AppendLine(out, capacity, "\tmd5size=%d\r\n", md5Size);
    AppendLine(out, capacity, "\tsplitsize=%d\r\n", splitSize);
}

bool TimeslotItem::ParseAttribute(const char* attribute, const char* value) {
    if (Is(attribute, "starttime")) {
        startTime = Time::ParseTimeOfDay(value);
    } else if (Is(attribute, "endtime")) {
        endTime = Time::ParseTimeOfDay(value);
    } else if (Is(attribute, "usage")) {
        usage = ToInt(value);
    } else {
        return false;
    }
    return true;
}

bool ParameterItem::ParseAttribute(const char* attribute, const char* value) {
    if (!Is(attribute, "value")) return false;
    this->value = value;
    return true;
}

SplitLine SplitItemLine(char* text, std::size_t length) {
    SplitLine line;
    char* valueStart = nullptr;
    std::size_t i = 0;
    while (i < length && text[i] && text[i] != '\r' && text[i] != '\n') {
        if (text[i] == '=') {
            text[i] = '\0';
            valueStart = text + i + 1;
        }
        ++i;
    }
    const std::size_t lineEnd = i;
    while (i < length && (text[i] == '\r' || text[i] == '\n')) text[i++] = '\0';
    line.consumed = i;
    if (!valueStart) {
        for (std::size_t k = 0; k < lineEnd; ++k) {
            if (!IsBlank(text[k])) {
                line.ok = false;
                break;
            }
        }
        return line;
    }
    line.tag = Trim(text);
    line.value = Trim(valueStart);
    return line;
}

}  // namespace Vexmoor::Streaming::Manifests
