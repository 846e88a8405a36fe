/*
 * Overwrites severity and message unconditionally, even with a milder result, while the first code
 * other than 100 stays with its detail.
 */
#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

InstallerStatus& InstallerStatus::Merge(const InstallerStatus& other) {
    if (this == &other) return *this;
    severity_ = other.severity_;
    message_ = other.message_;
    stopsInNonfatal_ = other.stopsInNonfatal_;
    if (code_ == kCodeNone) {
        code_ = other.code_;
        detail_ = other.detail_;
    }
    return *this;
}
