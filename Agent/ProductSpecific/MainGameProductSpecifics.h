// The main game's product rules by product code: "t2", "t2t" and "t2b" make the full-install rules,
// "tx2_lp" those of a language pack; null for any other code.
#pragma once

#include <memory>
#include <string>

#include "Agent/AgentInstaller/Source/ProductRules.h"

std::unique_ptr<BaseProductSpecific> CreateMainGameProductSpecific(const std::string& productCode);
