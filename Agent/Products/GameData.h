// The game-data document of a product: per-section "config" objects, of which a product reads the
// sections that apply to it.
#pragma once

#include <string>
#include <vector>

#include "Shared/Json/Json.h"

namespace Agent {

// When the document has a member "all": the "config" objects of its object members named "all",
// "media", "platform" or one of `names`, merged in document order (a later member of a name
// replaces an earlier one). Otherwise the document's own "config" object; empty when there is none.
::Json::Object SelectGameData(const std::vector<std::string>& names, const ::Json::Object& document);

}  // namespace Agent
