// System folders by the kind numbers the Agent's callers pass.
#pragma once

#include <string>

namespace Agent::Util {

// Kinds 4 and 5: the user's desktop folder (both give it on this platform); 9: "/Applications/".
// Empty for any other kind or when the folder cannot be found.
std::string GetFolderPath(int kind);

}  // namespace Agent::Util
