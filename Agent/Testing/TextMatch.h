// Test support: whole-text matches, for the tests that need nothing else of the Agent's support.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Agent/Util/Regex.h"

namespace AgentTest {

// Whole-text match (PCRE, as the Agent's own patterns; std::regex trips GCC 12 warnings).
inline bool FullMatch(const std::string& pattern, const std::string& text,
                      std::vector<std::optional<std::string>>* groups = nullptr) {
    return Agent::Util::Regex(("^(?:" + pattern + ")\\z").c_str()).Search(text, groups);
}

}  // namespace AgentTest
