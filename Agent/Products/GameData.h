// The game-data document of a product: per-section "config" objects, of which a product reads the
// sections that apply to it.
#pragma once

#include <string>
#include <vector>

#include "Shared/Json/Json.h"

namespace Agent {

// The configuration of the document that applies to the named data sets: the instructions filter
// over those words.
::Json::Object SelectGameData(const std::vector<std::string>& names, const ::Json::Object& document);

}  // namespace Agent
