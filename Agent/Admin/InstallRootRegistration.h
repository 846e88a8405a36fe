// How the Agent tells its administrator Agent which folders are its products' install folders:
// a post to /admin of {"register_install_roots": {"folders": [<path>, ...]}}. The administrator
// Agent takes each folder through the same checks as its own (AdminPaths.h), so a parent cannot
// make a system folder or another user's home an install folder.
#pragma once

#include <string>
#include <vector>

#include "Shared/Json/Json.h"

namespace Agent::Admin {

inline constexpr const char* kRegisterInstallRootsName = "register_install_roots";

// The registration's text.
std::string FormatInstallRootsRegistration(const std::vector<std::string>& folders);

// When the object is a registration, registers each folder and answers true, with *allAccepted
// false when one was refused (or an entry was no text); false when the object is no registration.
bool ApplyInstallRootsRegistration(const ::Json::Object& body, bool* allAccepted);

}  // namespace Agent::Admin
