// Line-by-line reading of text files through the file layer, and a folder test.
#pragma once

#include <cstddef>

#include "System/File/File.h"

// Receives one line (C text) and the context; 0 stops the reading.
using TextLineCallback = int (*)(const char* line, void* context);

// Size of the buffer ReadTextLines reads each line into: longer lines arrive in pieces of at most
// kTextLineBufferSize - 1 bytes.
inline constexpr size_t kTextLineBufferSize = 2000;

// Hands every line of the file to the callback (the line feed kept unless `stripLineEnd`, which
// cuts each line at its first line feed). True when the file could not be opened or was read to
// its end; false when the callback stopped the reading.
bool ReadTextLines(const char* path, TextLineCallback callback, void* context, bool stripLineEnd);

// The next line of the open file into the buffer: bytes up to and including a line feed, or
// size - 1 bytes, always terminated. Null at the end of the file.
char* ReadTextLine(char* buffer, size_t size, Vexmoor::File::Handle* file);

// True when the path names a folder.
bool IsExistingFolder(const char* path);
