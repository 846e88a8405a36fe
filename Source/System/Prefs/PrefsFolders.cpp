/*
 * Chooses the two base folders for preference files, taking the folder given to SetFolders when
 * there is one and asking the File layer otherwise.
 */
#include "System/Prefs/PrefsFolders.h"

#include "System/File/File.h"
#include "System/Prefs/Registry.h"

namespace Vexmoor::Registry {
namespace {

std::string& PreferencesOverride() {
    static std::string folder;
    return folder;
}

std::string& SharedOverride() {
    static std::string folder;
    return folder;
}

}  // namespace

// An empty argument removes that override. Nothing here locks, so call it while no other thread
// uses the registry.
void SetFolders(const std::string& preferencesFolder, const std::string& sharedUsersFolder) {
    PreferencesOverride() = preferencesFolder;
    SharedOverride() = sharedUsersFolder;
}

namespace Detail {

std::string PreferencesFolder() {
    if (!PreferencesOverride().empty()) return PreferencesOverride();
    return File::GetPreferencesFolder();
}

std::string SharedUsersFolder() {
    if (!SharedOverride().empty()) return SharedOverride();
    return File::GetSharedUsersFolder();
}

}  // namespace Detail
}  // namespace Vexmoor::Registry
