// Where the registry's roots keep their files.
#pragma once

#include <string>

namespace Vexmoor::Registry::Detail {

// The user's preferences folder; empty when it cannot be found.
std::string PreferencesFolder();
// The folder shared by all users of the machine; empty when it cannot be found.
std::string SharedUsersFolder();

}  // namespace Vexmoor::Registry::Detail
