// The main game's product rules by the product kind of the installer's code table: kind 1 (the
// codes "t2", "t2t" and "t2b") makes the full-install rules, kind 11 ("tx2_lp") those of a
// language pack; null for any other kind.
#pragma once

#include <cstdint>
#include <memory>

#include "Agent/AgentInstaller/Source/ProductRules.h"

namespace TX2 {
inline constexpr int32_t kProductKindGame = 1;
inline constexpr int32_t kProductKindLanguagePack = 11;
}  // namespace TX2

std::unique_ptr<BaseProductSpecific> MakeMainGameProductSpecifics(int32_t productKind);
