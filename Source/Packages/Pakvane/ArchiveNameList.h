// The name list of an archive with a classic hash table: every name the
// archive knows (its special files and its listfile's names) paired with the
// block the name leads to, and whether every used hash entry got a name.
#pragma once

namespace Vexmoor::Pakvane {

struct ArchiveRecord;

// Fills the archive's name list from its hash entries and the names already
// loaded into its name pool. Never fails: a listfile name that matches no
// entry, and entries that no name reaches, are reported on standard error
// ("Listfile references unknown file ..." and "... has an incomplete
// listfile!"); the second clears the list's completeness flag.
void BuildArchiveNameList(ArchiveRecord* archive);

}  // namespace Vexmoor::Pakvane
