// The installer's public face: what the Agent's tasks and the installer's own
// later pieces use. Statuses and files; localised texts and symbol tables; XML
// loading; the parameters and the message record of a run; the engine's halt
// and cancel flags; uninstall records, attributes, conditions and conflict
// resolutions; the product rules and the seams to the system.
#pragma once

#include "AgentInstaller/Source/AttributeParser.h"
#include "AgentInstaller/Source/BaseProductSpecific.h"
#include "AgentInstaller/Source/CheckedFormat.h"
#include "AgentInstaller/Source/Conditions.h"
#include "AgentInstaller/Source/ConflictResolution.h"
#include "AgentInstaller/Source/InstallerElevation.h"
#include "AgentInstaller/Source/InstallerEngine.h"
#include "AgentInstaller/Source/InstallerFile.h"
#include "AgentInstaller/Source/InstallerLog.h"
#include "AgentInstaller/Source/InstallerMessages.h"
#include "AgentInstaller/Source/InstallerParameters.h"
#include "AgentInstaller/Source/InstallerStatus.h"
#include "AgentInstaller/Source/InstallerUtil.h"
#include "AgentInstaller/Source/KeywordTable.h"
#include "AgentInstaller/Source/LineReader.h"
#include "AgentInstaller/Source/LineWriter.h"
#include "AgentInstaller/Source/LocalizationTable.h"
#include "AgentInstaller/Source/LocalizedFormat.h"
#include "AgentInstaller/Source/SymbolTable.h"
#include "AgentInstaller/Source/SymbolTableParser.h"
#include "AgentInstaller/Source/SystemChecks.h"
#include "AgentInstaller/Source/UninstallInfo.h"
#include "AgentInstaller/Source/XMLParser.h"
