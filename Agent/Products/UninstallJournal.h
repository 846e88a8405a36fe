// The uninstalls that have begun and not ended, kept in a small file beside agent.db
// ("<agent.db>.uninstalls", a JSON object of uid to install folder). An uninstall is written
// there, and the file synced, before anything of the product is deleted; it leaves the file once
// the product is gone from the tree. An Agent killed in between finds the entry at its next start
// and finishes the uninstall, or marks the product as broken until a repair or a new uninstall
// ends it.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Agent {

// Records that the product's uninstall begins; false (logged) when the file could not be
// written and synced. Without a database file nothing is recorded and the result is true.
bool RecordUninstallBegun(const std::string& uid, const std::string& installDir);
// Takes the product's entry out again (nothing when it has none).
void RecordUninstallEnded(const std::string& uid);
// The entries, as (uid, install folder), in the order they were recorded.
std::vector<std::pair<std::string, std::string>> ReadBegunUninstalls();

// Finishes, at the start of the Agent, each uninstall the file lists: a product still listed with
// that folder has the folder deleted and leaves /game; one whose folder cannot be deleted, or whose
// uninstall is a list of commands, stays, marked as an interrupted uninstall. Run once, after
// agent.db is loaded.
void FinishBegunUninstalls();

// Test seam: called with the uid once an uninstall is recorded, before anything is deleted.
void SetUninstallBegunHook(std::function<void(const std::string& uid)> hook);

}  // namespace Agent
