/*
 * Supplies the answers of a target that is no archive: archive and bit-field requests fail with an
 * error naming the method, ignoring their arguments and leaving output parameters untouched.
 */
#include "Agent/AgentInstaller/Source/RepackTarget.h"

namespace {
InstallerStatus NotSupported(const char* text) {
    return InstallerStatus::Error(text);
}
}  // namespace

InstallerStatus RepackTarget::OpenCompressor(uint32_t, uint32_t, FileHandle*) {
    return NotSupported("Current target is not an PKV archive. (RepackTarget::OpenCompressor)");
}

InstallerStatus RepackTarget::DoPKVCopy(PKVFile&, const std::string&) {
    return NotSupported("Current target is not an PKV archive. (RepackTarget::DoPKVCopy)");
}

InstallerStatus RepackTarget::GetPKVArchive(uint64_t*) {
    return NotSupported("Current target is not an PKV archive. (RepackTarget::GetPKVArchive)");
}

InstallerStatus RepackTarget::SetPKVVersion(int32_t) {
    return NotSupported("Current target is not a streamed PKV archive. (RepackTarget::SetPKVVersion)");
}

InstallerStatus RepackTarget::SetBitField() {
    return NotSupported("Current target does not support BitFields. (RepackTarget::SetBitField)");
}

// Without a record, the reference is to one shared default that lives until the program ends;
// otherwise it lasts as long as the object uninstall_ points to.
const UninstallInfo& RepackTarget::Uninstall() const {
    static const UninstallInfo none;
    return uninstall_ ? *uninstall_ : none;
}
