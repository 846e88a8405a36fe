// Component descriptions: the small XML document ("VexmoorComponent.xml") in which a component
// states its program code, component code and version, and the readers that fetch it from a
// bundle, an archive (or a folder inside one), an executable's section or a raw data file.
//
// Documents come from outside: they are bounded (kMaxDescriptionSize) and any entity
// declaration refuses the document, so no external or expanding entities are ever read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Packages/Version/FileVersion.h"

namespace Version {

// Largest description any reader hands to the parser; larger ones are refused.
inline constexpr size_t kMaxDescriptionSize = 1u << 20;
// The file name of a description inside bundles, archives and archive folders.
inline constexpr const char kComponentFileName[] = "VexmoorComponent.xml";
// Where executables carry their description (Mach-O segment and section; ELF section).
inline constexpr const char kComponentSegment[] = "__TEXT";
inline constexpr const char kComponentSection[] = "VEXMOORCOMPONENT";

// Appends one record per `component` element, with `location` as every record's location.
// True when the document is well-formed (also without any `component`); false on a parse
// error, a refused entity declaration or a document over kMaxDescriptionSize (records
// appended before the error stay).
bool ParseComponentDescription(std::vector<ComponentRecord>* records, const std::string& location,
                               std::string_view document);

// Readers: each clears the output first; every record's location is the located path given.
// Kinds 4 and 8: "<path>/Contents/Resources/VexmoorComponent.xml", opened for reading only.
bool ReadBundleComponentFile(const char* locatedPath, std::vector<ComponentRecord>* records);
// Kind 6: "<archive>[#<folder>]": "<folder>/VexmoorComponent.xml" of the archive.
bool ReadArchiveComponentFile(const char* locatedPath, std::vector<ComponentRecord>* records);
// Kind 9: the component section of a Mach-O or ELF executable.
bool ReadMachOComponentSection(const char* locatedPath, std::vector<ComponentRecord>* records);
// Kind 10: a data file holding a 4-byte little-endian length and that many description bytes.
bool ReadRawComponentFile(const char* locatedPath, std::vector<ComponentRecord>* records);

// Splits at the first "#": the text before it and the text after it (empty without "#").
// False, both outputs cleared, for an empty path.
bool SplitArchivePath(const std::string& path, std::string* archivePath, std::string* folder);
// The named file of an open archive up to its first NUL; empty when it is missing, unreadable,
// empty or larger than kMaxDescriptionSize.
std::string LoadArchiveFileText(uint64_t archive, const char* name);

}  // namespace Version
