/*
 * Reads text a byte at a time through the file layer, so the file position stays just behind the
 * last byte returned and an overlong line continues on the next call.
 */
#include "Agent/AgentInstaller/Source/Base/TextLines.h"

#include <cstring>

namespace {

constexpr uint32_t kOpenForReading = 0x1001;
constexpr int32_t kExistsFolder = 2;

}  // namespace

char* ReadTextLine(char* buffer, size_t size, Vexmoor::File::Handle* file) {
    if (buffer == nullptr || size == 0) return nullptr;
    size_t stored = 0;
    // One byte is kept back for the terminator: a 2000-byte buffer takes at most 1999 bytes a
    // call.
    while (stored + 1 < size) {
        char byte = 0;
        if (!Vexmoor::File::ReadBytes(file, &byte, 1)) {
            // Null needs a failed read with nothing stored; bytes already gathered are returned as
            // a last line without a feed.
            if (stored == 0) return nullptr;
            break;
        }
        buffer[stored++] = byte;
        if (byte == '\n') break;
    }
    buffer[stored] = 0;
    return buffer;
}

bool ReadTextLines(const char* path, TextLineCallback callback, void* context, bool stripLineEnd) {
    Vexmoor::File::Handle* file = nullptr;
    if (path == nullptr || !Vexmoor::File::Open(path, kOpenForReading, &file)) return true;
    char line[kTextLineBufferSize];
    while (ReadTextLine(line, sizeof line, file)) {
        if (stripLineEnd) {
            if (char* feed = std::strchr(line, '\n')) *feed = 0;
        }
        if (callback(line, context) == 0) {
            Vexmoor::File::Close(file);
            return false;
        }
    }
    Vexmoor::File::Close(file);
    return true;
}

bool IsExistingFolder(const char* path) {
    return path != nullptr && Vexmoor::File::Exists(path) == kExistsFolder;
}
