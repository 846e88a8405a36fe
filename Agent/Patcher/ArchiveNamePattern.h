// A compiled archive-name pattern (a product's "update_regex" or its final-archive pattern) and the
// named groups of its last match. Patterns come with downloaded data: they search under bounds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Agent/Util/Regex.h"

namespace Agent {

class ArchiveNamePattern {
public:
    // Compiled ignoring case; a pattern that does not compile leaves none, and every match fails.
    explicit ArchiveNamePattern(const std::string& pattern);
    bool IsCompiled() const { return expression_ != nullptr; }
    // Searches the name from its start; the groups are kept for GetText and GetNumber.
    bool Match(const std::string& name);
    // The named group of the last successful match; false when absent or empty. At most 1023
    // characters are kept, as the group buffer of the name pattern holds.
    bool GetText(const char* group, std::string* out) const;
    // Whether the pattern defines a group of that name (whether or not it took part).
    bool HasGroup(const char* group) const;
    // The group's text read as a decimal number.
    bool GetNumber(const char* group, int32_t* out) const;

private:
    std::unique_ptr<Util::Regex> expression_;
    std::string subject_;
    bool matched_ = false;
    std::vector<std::optional<std::string>> groups_;
};

}  // namespace Agent
