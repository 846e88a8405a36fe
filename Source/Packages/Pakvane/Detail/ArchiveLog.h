// The archive log (SFileSetArchiveLogFile): where every archive record is destroyed, with the
// destroying thread's callers, so that a stray last release can be traced.
#pragma once

namespace Vexmoor::Pakvane {
struct ArchiveRecord;
}

namespace Vexmoor::Pakvane::Detail {

// Appends "Deleting archive '%s'\n", one line per caller (at most 16, the nearest left out) and a
// rule to the archive log file; nothing when no log is set or the file cannot be opened.
void LogArchiveDeletion(const ArchiveRecord* archive);

}  // namespace Vexmoor::Pakvane::Detail
