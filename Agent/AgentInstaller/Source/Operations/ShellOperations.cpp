/*
 * Turns the attributes of the shell integration elements into fields, expanding names in the
 * values on the way. Each Attributes table ties an attribute name to a setter, and Create passes
 * the element's attributes to the shared CreateOperation for that class. The setters accept
 * whatever they are given, so the only refusal comes from WindowsFirewallAddApp::Validate.
 * Elements influence each other in one place: a registration writes its identifier to the
 * installer state, and tasks created afterwards copy it from there.
 */
#include "Agent/AgentInstaller/Source/Operations/ShellOperations.h"

#include <cstdlib>

#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"

using InstallerUtil::FormatLocalized;

namespace {

// A null value is read as empty text, because a std::string must not be built from a null pointer.
std::string Expanded(const char* value) {
    return GetSymbols().Expand(value ? value : "");
}

// Looks the text up in up to three tables, each time starting from the raw value and not from the
// previous result. A text that the symbols change only in part is therefore final: with only A
// defined as x, "{A} {B}" becomes "x {B}", and the other tables are not asked about B.
std::string TaskText(const char* value) {
    const std::string raw = value ? value : "";
    std::string text = GetSymbols().Expand(raw);
    // An unchanged text is the sign that the symbols had no answer, since they leave an unknown
    // name standing.
    if (text == raw) text = GetInstallerProductData().Expand(raw);
    // The product data answer nothing for a name they lack; a table that leaves the name standing
    // has not answered either.
    if (text.empty() || text == raw) text = GetPageLocalization().Expand(raw);
    return text;
}

}  // namespace

// ---- register_file_association ----

RegisterFileAssociation::RegisterFileAssociation() {
    // The order of the defaults is fixed by these indexes. They are copied before any setter runs,
    // so an attribute left out keeps its default, while one that is present replaces it even if it
    // expands to nothing.
    const auto& defaults = GetInstallerState().fileAssociationDefaults;
    extension = defaults[0];
    fileType = defaults[1];
    executable = defaults[2];
    iconIndex = defaults[3];
}

const AttributeParser<RegisterFileAssociation>& RegisterFileAssociation::Attributes() {
    // Built once, on the first call, and kept for the life of the program, so the returned
    // reference stays valid. The tables below work the same way.
    static const AttributeParser<RegisterFileAssociation> table{
        {"extension", &RegisterFileAssociation::SetExtension},
        {"file_type", &RegisterFileAssociation::SetFileType},
        {"executable", &RegisterFileAssociation::SetExecutable},
        {"icon_index", &RegisterFileAssociation::SetIconIndex},
    };
    return table;
}

InstallerStatus RegisterFileAssociation::Create(FileOperation** out, const char** attributes) {
    return CreateOperation<RegisterFileAssociation>(out, attributes);
}

InstallerStatus RegisterFileAssociation::SetExtension(const char* value) {
    extension = Expanded(value);
    return {};
}

InstallerStatus RegisterFileAssociation::SetFileType(const char* value) {
    fileType = Expanded(value);
    return {};
}

InstallerStatus RegisterFileAssociation::SetExecutable(const char* value) {
    executable = Expanded(value);
    return {};
}

InstallerStatus RegisterFileAssociation::SetIconIndex(const char* value) {
    // Kept as text; nothing here checks that it is a number.
    iconIndex = Expanded(value);
    return {};
}

// ---- register_games_explorer ----

const AttributeParser<RegisterInGamesExplorer>& RegisterInGamesExplorer::Attributes() {
    static const AttributeParser<RegisterInGamesExplorer> table{
        {"guid", &RegisterInGamesExplorer::SetGuid},
        {"executable", &RegisterInGamesExplorer::SetExecutable},
    };
    return table;
}

InstallerStatus RegisterInGamesExplorer::Create(FileOperation** out, const char** attributes) {
    return CreateOperation<RegisterInGamesExplorer>(out, attributes);
}

InstallerStatus RegisterInGamesExplorer::SetGuid(const char* value) {
    // Goes to the shared installer state and not to a field, so it takes effect while attributes
    // are being read and before any stage runs. A later registration overwrites it, but tasks
    // already created keep the copy they took.
    GetInstallerState().gamesExplorerText = Expanded(value);
    return {};
}

InstallerStatus RegisterInGamesExplorer::SetExecutable(const char* value) {
    executable = Expanded(value);
    return {};
}

// ---- play_task, support_task ----

GamesExplorerTask::GamesExplorerTask() : gameId(GetInstallerState().gamesExplorerText) {}

InstallerStatus GamesExplorerTask::SetName(const char* value) {
    name = TaskText(value);
    return {};
}

InstallerStatus GamesExplorerTask::SetFile(const char* value) {
    file = TaskText(value);
    return {};
}

InstallerStatus GamesExplorerTask::SetAllUsers(const char* value) {
    // Any non-zero number means yes. Text that does not start with a number counts as 0, so "true"
    // gives false; an element without the attribute keeps the default of true.
    allUsers = std::atoi(Expanded(value).c_str()) != 0;
    return {};
}

const AttributeParser<GamesExplorerPlayTask>& GamesExplorerPlayTask::Attributes() {
    // The setters for name, file and all_users are inherited; a pointer to a base class member
    // converts to one of the derived class, so they can stand in this table.
    static const AttributeParser<GamesExplorerPlayTask> table{
        {"name", &GamesExplorerPlayTask::SetName},
        {"file", &GamesExplorerPlayTask::SetFile},
        {"args", &GamesExplorerPlayTask::SetArgs},
        {"working_dir", &GamesExplorerPlayTask::SetWorkingDir},
        {"all_users", &GamesExplorerPlayTask::SetAllUsers},
    };
    return table;
}

InstallerStatus GamesExplorerPlayTask::Create(FileOperation** out, const char** attributes) {
    return CreateOperation<GamesExplorerPlayTask>(out, attributes);
}

InstallerStatus GamesExplorerPlayTask::SetArgs(const char* value) {
    // Unlike the name and file, the arguments and working directory are expanded from the symbols
    // alone, so a name known only to the product data is not replaced.
    args = Expanded(value);
    return {};
}

InstallerStatus GamesExplorerPlayTask::SetWorkingDir(const char* value) {
    workingDir = Expanded(value);
    return {};
}

const AttributeParser<GamesExplorerSupportTask>& GamesExplorerSupportTask::Attributes() {
    // A support task takes no arguments or working directory; only the attributes shared with the
    // play task are listed.
    static const AttributeParser<GamesExplorerSupportTask> table{
        {"name", &GamesExplorerSupportTask::SetName},
        {"file", &GamesExplorerSupportTask::SetFile},
        {"all_users", &GamesExplorerSupportTask::SetAllUsers},
    };
    return table;
}

InstallerStatus GamesExplorerSupportTask::Create(FileOperation** out, const char** attributes) {
    return CreateOperation<GamesExplorerSupportTask>(out, attributes);
}

// ---- windows_firewall_add_app ----

const AttributeParser<WindowsFirewallAddApp>& WindowsFirewallAddApp::Attributes() {
    static const AttributeParser<WindowsFirewallAddApp> table{
        {"display_name", &WindowsFirewallAddApp::SetDisplayName},
        {"executable", &WindowsFirewallAddApp::SetExecutable},
    };
    return table;
}

InstallerStatus WindowsFirewallAddApp::Create(FileOperation** out, const char** attributes) {
    return CreateOperation<WindowsFirewallAddApp>(out, attributes);
}

InstallerStatus WindowsFirewallAddApp::SetDisplayName(const char* value) {
    displayName = Expanded(value);
    return {};
}

InstallerStatus WindowsFirewallAddApp::SetExecutable(const char* value) {
    executable = Expanded(value);
    return {};
}

// The fields are checked after expansion, so an attribute that is present but expands to nothing
// counts as unspecified. When both are empty, only the executable is reported.
InstallerStatus WindowsFirewallAddApp::Validate() {
    if (executable.empty())
        return InstallerStatus::Error(FormatLocalized(
            "Executable left unspecified. {ContactTechSupport} (WindowsFirewallAddApp::Validate)"));
    if (displayName.empty())
        return InstallerStatus::Error(FormatLocalized(
            "Display name left unspecified. {ContactTechSupport} (WindowsFirewallAddApp::Validate)"));
    return {};
}
