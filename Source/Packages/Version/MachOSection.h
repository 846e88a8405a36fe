// Named sections of executables: Mach-O files (thin or universal, either byte order, either
// word size) and, as the twin for this system's own Linux programs, ELF files. The readers work
// on a caller's stdio stream opened "rb" and write their complaints to standard error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace Version {

// Finds section `sectionName` of segment `segmentName`. A universal file is read at its 32-bit
// x86 slice when it has one, else at its first slice. On success the offset is absolute in the
// file and the section lies wholly inside the file.
bool FindMachOSection(std::FILE* stream, const char* segmentName, const char* sectionName,
                      uint64_t* sectionOffset, uint32_t* sectionSize);
// Appends the section's bytes, less trailing NUL bytes, to `text`.
bool ReadMachOSectionText(std::string* text, std::FILE* stream, const char* segmentName,
                          const char* sectionName);

// True when the stream begins with the ELF magic (the position is left at 0).
bool IsElfFile(std::FILE* stream);
// Finds the ELF section named `sectionName` (32- or 64-bit, either byte order); a section
// without file bytes (SHT_NOBITS) has size 0. The section lies wholly inside the file.
bool FindElfSection(std::FILE* stream, const char* sectionName, uint64_t* sectionOffset,
                    uint32_t* sectionSize);
// Appends the ELF section's bytes, less trailing NUL bytes, to `text`.
bool ReadElfSectionText(std::string* text, std::FILE* stream, const char* sectionName);

}  // namespace Version

// Puts a component description into the running program's own component section, where
// ReadMachOComponentSection finds it in the installed executable. Use once per program, at
// namespace scope: VEXMOOR_COMPONENT_DESCRIPTION(myComponent, "<components>...</components>");
#define VEXMOOR_COMPONENT_DESCRIPTION(identifier, text) \
    extern "C" __attribute__((section("VEXMOORCOMPONENT"), used, retain)) const char identifier[] = text
