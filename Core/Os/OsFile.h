// The Core's OS layer for files and folders.
#pragma once

#include <cstdint>
#include <cstdio>

class CPath;

// Makes the folder of the path (its file name part left out; a path ending in '/' names the folder
// itself), with parents when asked: 0, 0x2001000D for a path that fails the path check, else
// 0x20010000.
uint32_t OsCreateDirectory(const CPath& path, bool parents);
// fopen of the path, nothing more.
FILE* OsOpenFile(const CPath& path, const char* mode);
