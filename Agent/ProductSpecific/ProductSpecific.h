// The product rules of each product, all built on the installer's
// BaseProductSpecific (Agent/AgentInstaller/Source/ProductRules.h): what a
// caller of this room may use.
#pragma once

#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/ProductSpecific/LauncherProductSpecifics.h"
#include "Agent/ProductSpecific/M3ProductSpecific.h"
#include "Agent/ProductSpecific/ProductSpecificsFactory.h"

// Patch runs: the patcher rules, their options and version checks.
#include "Agent/ProductSpecific/M3PatcherSpecific.h"
#include "Agent/ProductSpecific/PatchOptions.h"
#include "Agent/ProductSpecific/VersionChecks.h"

// The main game: its data layout, full installs and language packs.
#include "Agent/ProductSpecific/MainGameProductSpecifics.h"
#include "Agent/ProductSpecific/TX2LPProductSpecific.h"
#include "Agent/ProductSpecific/TX2Layout.h"
#include "Agent/ProductSpecific/TX2PatchRules.h"
#include "Agent/ProductSpecific/TX2PatcherSpecific.h"
#include "Agent/ProductSpecific/TX2ProductSpecific.h"

// The online role-playing game: its data layout, installs, language packs and patches.
#include "Agent/ProductSpecific/DravothPatcherSpecific.h"
#include "Agent/ProductSpecific/DravothProductSpecific.h"
#include "Agent/ProductSpecific/DravothLayout.h"
