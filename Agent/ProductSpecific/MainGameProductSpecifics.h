// The main game's product rules by the product kind of the installer's code table: the game's
// full installs ("t2", "t2t", "t2b") and its language packs ("tx2_lp"); null for any other kind.
#pragma once

#include <memory>

#include "Agent/AgentInstaller/Source/Engine/ProductKinds.h"

std::unique_ptr<BaseProductSpecific> MakeMainGameProductSpecifics(ProductKind kind);
