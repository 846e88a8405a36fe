// The archive-library calls the installer jobs make on single file objects: the memory files that
// stored bytes pass through, redirecting a file's stored bytes to such a source, detaching a file
// from its archive, extra references on a file, and copying a block entry onto a new file, as the
// archive library offers them.
#pragma once

#include <cstdint>

#include "Packages/Pakvane/SFile.h"

namespace JobArchiveCalls {

using Vexmoor::Pakvane::ByteArray;
using Vexmoor::Pakvane::SFileHandle;

// A file over the bytes (lent, not owned) with one reference; null on failure.
SFileHandle OpenMemoryFile(ByteArray* bytes);
// The file reads and writes its stored bytes through the source from the base offset on.
bool SetFileSource(SFileHandle file, SFileHandle source, int64_t baseOffset);
// Drops the file's references to its archives, so that its data come only from a source set later.
void DetachFileFromArchive(SFileHandle file);
// A new handle holding one more reference on the file object; null for none.
SFileHandle AddFileRef(SFileHandle file);
// Copies stored size, file size and flags (with the CRC, MD5 and time) of the source onto a file
// just created in an archive, which from then on takes its stored bytes as they are.
bool CopyBlockEntry(SFileHandle destination, SFileHandle source);
// Reopens the archive's host file, after the volume that holds it came back.
bool RefreshArchive(uint64_t archive);

}  // namespace JobArchiveCalls
