// The installer's public face: what the Agent's tasks and the installer's own
// later pieces use. Statuses and files; localised texts and symbol tables; XML
// loading; the parameters and the message record of a run; the engine's halt
// and cancel flags; uninstall records, attributes, conditions and conflict
// resolutions; the product rules and the seams to the system; the operation
// base, the script reader and executor, the installer state, the archive
// wrappers and the install log.
#pragma once

#include "Agent/AgentInstaller/Source/AttributeParser.h"
#include "Agent/AgentInstaller/Source/BaseProductSpecific.h"
#include "Agent/AgentInstaller/Source/CheckedFormat.h"
#include "Agent/AgentInstaller/Source/Conditions.h"
#include "Agent/AgentInstaller/Source/ConflictResolution.h"
#include "Agent/AgentInstaller/Source/FileListParser.h"
#include "Agent/AgentInstaller/Source/FileOperation.h"
#include "Agent/AgentInstaller/Source/InstallLog.h"
#include "Agent/AgentInstaller/Source/InstallProgress.h"
#include "Agent/AgentInstaller/Source/InstallScript.h"
#include "Agent/AgentInstaller/Source/InstallerDataFiles.h"
#include "Agent/AgentInstaller/Source/InstallerElevation.h"
#include "Agent/AgentInstaller/Source/InstallerEngine.h"
#include "Agent/AgentInstaller/Source/InstallerFile.h"
#include "Agent/AgentInstaller/Source/InstallerJobWait.h"
#include "Agent/AgentInstaller/Source/InstallerLog.h"
#include "Agent/AgentInstaller/Source/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/InstallerPatchList.h"
#include "Agent/AgentInstaller/Source/InstallerState.h"
#include "Agent/AgentInstaller/Source/InstallerStatus.h"
#include "Agent/AgentInstaller/Source/InstallerStreaming.h"
#include "Agent/AgentInstaller/Source/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/KeywordTable.h"
#include "Agent/AgentInstaller/Source/LineReader.h"
#include "Agent/AgentInstaller/Source/LineWriter.h"
#include "Agent/AgentInstaller/Source/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/MessageOperations.h"
#include "Agent/AgentInstaller/Source/PKVArchive.h"
#include "Agent/AgentInstaller/Source/PKVFile.h"
#include "Agent/AgentInstaller/Source/PatchIndex.h"
#include "Agent/AgentInstaller/Source/ProductTypeCode.h"
#include "Agent/AgentInstaller/Source/RepackTarget.h"
#include "Agent/AgentInstaller/Source/StructureOperations.h"
#include "Agent/AgentInstaller/Source/SymbolTable.h"
#include "Agent/AgentInstaller/Source/SymbolTableParser.h"
#include "Agent/AgentInstaller/Source/SystemChecks.h"
#include "Agent/AgentInstaller/Source/UninstallInfo.h"
#include "Agent/AgentInstaller/Source/XMLParser.h"
