// Where the Agent keeps the record file of each install run (one per product folder), so that a
// run killed half-way is finished or undone before its product is used again.
#pragma once

#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

// The folder of the record files; empty (the default): runs keep no record file.
void SetInstallJournalFolder(const std::string& folder);
std::string GetInstallJournalFolder();
// The record file of runs into the product folder; empty when no journal folder is set.
std::string InstallJournalPathFor(const std::string& productFolder);
// Finishes or undoes every run the journal folder still records; false when one could not be put
// right (its record stays for the next try).
bool RecoverInstallJournals(std::vector<InstallerStatus>& statuses);
// Before a run into the product folder: puts right what a killed run there left and names the
// run's record file to the conflict journal. False when the earlier run could not be put right.
bool PrepareInstallJournal(const std::string& productFolder, std::vector<InstallerStatus>& statuses);
