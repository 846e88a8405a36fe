/*
 * Resolves the folders that path scope elements stand for and stores them in the installer state,
 * where the operations inside the scope find them. A location keyword becomes a number while
 * attributes are parsed; the number becomes a folder again in each stage, so a changed install
 * folder is picked up. The closing operations empty the same state fields, so within a stage the
 * operations have to run in script order. The base folder takes expanded text instead of a
 * keyword. The end of a repack scope hands back the status of the released target.
 */
#include "Agent/AgentInstaller/Source/Operations/PathOperations.h"

#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/KeywordTable.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "System/File/File.h"
#include "System/SysInfo/SysInfo.h"

using InstallerUtil::FormatLocalized;

namespace {

// Built once, on first use. The match is case-sensitive: "user" is found, "User" is not.
const KeywordTable& Locations() {
    static const KeywordTable table(
        "root", kLocationRoot, "user", kLocationUser, "uninstall", kLocationUninstall, "desktop",
        kLocationDesktop, "start_menu", kLocationStartMenu, "start_menu_root", kLocationStartMenuRoot,
        "start_menu_user", kLocationStartMenuUser, "start_menu_user_root", kLocationStartMenuUserRoot,
        "my_documents_user", kLocationMyDocumentsUser, "appdata_user", kLocationAppDataUser, "appdata_common",
        kLocationAppDataCommon, nullptr);
    return table;
}

// A looked-up folder in slash form with a backslash appended, or the fallback when the lookup failed.
std::string LookedUp(const std::string& found, const std::string& fallback) {
    // The fallback is returned as it is, so it has to bring its own trailing separator.
    if (found.empty()) return fallback;
    return InstallerUtil::ToPosixPath(found) + "\\";
}

// For elements that take no attributes at all; step names the caller in the message.
InstallerStatus NoAttributes(const char** attributes, const char* step) {
    if (!HasAttributes(attributes)) return {};
    return InstallerStatus::Error(FormatLocalized(
        (std::string("Unrecognized attribute. {ContactTechSupport} (") + step + ")").c_str()));
}

template <class T>
InstallerStatus CreateBare(FileOperation** out, const char** attributes, const char* step) {
    *out = new T();
    // The operation is already in *out when the attributes are checked, so the caller receives it
    // even with an error status.
    return NoAttributes(attributes, step);
}

}  // namespace

// Unlike LookedUp, this gives installer form and has no fallback. The backslash is added only to a
// folder that was found, as a lone backslash would no longer be an empty folder.
std::string GetDesktopFolder() {
    // Not created when missing; an empty folder makes the paths inside complete by themselves.
    const std::string desktop =
        Vexmoor::System::FindFolder(Vexmoor::System::kUserDomain, Vexmoor::System::FourCC("desk"), false);
    return desktop.empty() ? std::string() : InstallerUtil::ToInstallerPath(desktop) + "\\";
}

std::string GetInstallFolderText() {
    return GetInstallerState().installFolder;
}

// Writes *folder only when it returns true; an unknown location leaves the caller's string
// untouched.
bool GetLocationFolder(int32_t location, std::string* folder) {
    const InstallerState& state = GetInstallerState();
    switch (location) {
        // Root means no prefix: the paths inside the scope are taken as complete.
        case kLocationRoot:
            folder->clear();
            return true;
        case kLocationUninstall:
            *folder = state.uninstallFolder;
            return true;
        case kLocationDesktop:
            *folder = GetDesktopFolder();
            return true;
        case kLocationMyDocumentsUser: {
            // The user's application-data folder stands in for the application-support folder.
            *folder = LookedUp(Vexmoor::File::StandardFolderPath(Vexmoor::File::StandardFolder::Library),
                               state.installFolder);
            return true;
        }
        case kLocationAppDataCommon:
            *folder =
                LookedUp(Vexmoor::File::StandardFolderPath(Vexmoor::File::StandardFolder::SharedUserData),
                         state.installFolder);
            return true;
        // These keywords keep separate numbers but share one result, the install folder.
        case kLocationUser:
        case kLocationStartMenu:
        case kLocationStartMenuRoot:
        case kLocationStartMenuUser:
        case kLocationStartMenuUserRoot:
        case kLocationAppDataUser:
            *folder = GetInstallFolderText();
            return true;
        // kLocationNone (0) ends here too, which is how an element without a location fails in a
        // stage after Validate.
        default:
            return false;
    }
}

// Both names lead to one setter, so the attribute parsed last decides.
const AttributeParser<OpenSourceOrTargetPath>& OpenSourceOrTargetPath::Attributes() {
    static const AttributeParser<OpenSourceOrTargetPath> table{
        {"location", &OpenSourceOrTargetPath::SetLocation},
        {"destination", &OpenSourceOrTargetPath::SetLocation}};
    return table;
}

InstallerStatus OpenSourceOrTargetPath::SetLocation(const char* value) {
    int32_t location = 0;
    if (!Locations().Lookup(value, &location))
        return InstallerStatus::Error(
            FormatLocalized("Unrecognized location \"%s\". (OpenSourceOrTargetPath::SetLocation)", value));
    // Reached only after a successful lookup, so an unknown keyword does not change the stored
    // location.
    location_ = location;
    return {};
}

// A missing location gets its own message before the lookup can fail with a vaguer one. After
// that, validation does the same work as the later stages, so operations inside the scope already
// see the folder while they validate.
InstallerStatus OpenSourceOrTargetPath::Validate() {
    if (location_ == kLocationNone)
        return InstallerStatus::Error(FormatLocalized(
            "Location not specified. {ContactTechSupport} (OpenSourceOrTargetPath::Validate)"));
    return InternalExecute();
}

// Looks the folder up again on each call; the SetPath override picks the source or the target
// field. On failure neither field is changed.
InstallerStatus OpenSourceOrTargetPath::InternalExecute() {
    std::string folder;
    if (!GetLocationFolder(location_, &folder))
        return InstallerStatus::Error(
            FormatLocalized("Unknown target location. (OpenSourceOrTargetPath::InternalExecute)"));
    SetPath(folder);
    return {};
}

InstallerStatus OpenSourcePath::Create(FileOperation** out, const char** attributes) {
    return CreateOperation<OpenSourcePath>(out, attributes);
}

void OpenSourcePath::SetPath(const std::string& folder) {
    GetInstallerState().sourcePath = folder;
}

InstallerStatus OpenTargetPath::Create(FileOperation** out, const char** attributes) {
    return CreateOperation<OpenTargetPath>(out, attributes);
}

void OpenTargetPath::SetPath(const std::string& folder) {
    GetInstallerState().targetPath = folder;
}

InstallerStatus CloseSourcePath::Create(FileOperation** out, const char** attributes) {
    return CreateBare<CloseSourcePath>(out, attributes, "CloseSourcePath::Create");
}

void CloseSourcePath::ClearPath() {
    GetInstallerState().sourcePath.clear();
}

InstallerStatus CloseTargetPath::Create(FileOperation** out, const char** attributes) {
    return CreateBare<CloseTargetPath>(out, attributes, "CloseTargetPath::Create");
}

void CloseTargetPath::ClearPath() {
    GetInstallerState().targetPath.clear();
}

const AttributeParser<OpenBasePath>& OpenBasePath::Attributes() {
    static const AttributeParser<OpenBasePath> table{{"path", &OpenBasePath::SetPathAttribute}};
    return table;
}

InstallerStatus OpenBasePath::Create(FileOperation** out, const char** attributes) {
    return CreateOperation<OpenBasePath>(out, attributes);
}

// Symbols are expanded here, once, and not in the stages: a symbol changed afterwards does not
// alter path_. With Data set to "Data\Base", the text "{Data}\" is kept as "Data\Base\".
InstallerStatus OpenBasePath::SetPathAttribute(const char* value) {
    path_ = GetSymbols().Expand(value ? value : "");
    return {};
}

InstallerStatus OpenBasePath::Set() {
    GetInstallerState().basePath = path_;
    return {};
}

InstallerStatus CloseBasePath::Create(FileOperation** out, const char** attributes) {
    return CreateBare<CloseBasePath>(out, attributes, "CloseBasePath::Create");
}

InstallerStatus CloseBasePath::Clear() {
    GetInstallerState().basePath.clear();
    return {};
}

InstallerStatus CloseRepackTarget::Create(FileOperation** out, const char** attributes) {
    return CreateBare<CloseRepackTarget>(out, attributes, "CloseRepackTarget::Create");
}

// Closing the scope costs neither time nor space, but the target still has to be released, so that
// it does not stay current for whatever is estimated next. A failed release therefore fails the
// estimate.
InstallerStatus CloseRepackTarget::CalculateDiskSpaceAndInstallDuration() {
    duration = 0.0f;
    diskSpace = 0;
    return Release();
}

// The backup path is cleared first, so it is forgotten even when the release reports an error.
// With no current target the call succeeds, which lets every stage end the scope in the same way.
InstallerStatus CloseRepackTarget::Release() {
    InstallerState& state = GetInstallerState();
    state.writeCacheBackupPath.clear();
    return state.ReleaseRepackTarget();
}
