/*
 * Selects game data through a filter built anew for each call, so no names carry over between
 * calls.
 */
#include "Agent/Products/GameData.h"

#include "Agent/Products/InstructionsFilter.h"

namespace Agent {

::Json::Object SelectGameData(const std::vector<std::string>& names, const ::Json::Object& document) {
    return InstructionsFilter(names).Filter(document);
}

}  // namespace Agent
