#include "Shared/Permissions/RepairNameFilter.h"

#include <strings.h>

#include <cstring>

namespace Permissions {

bool IsRepairSkippedName(const char* name, bool streamingActive) {
    if (name == nullptr) return false;
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr) return false;
    const char* extension = dot + 1;
    if (::strcasecmp(extension, "DS_Store") == 0 || ::strcasecmp(extension, "log") == 0) return true;
    return streamingActive && ::strcasecmp(extension, "lock") == 0;
}

}  // namespace Permissions
