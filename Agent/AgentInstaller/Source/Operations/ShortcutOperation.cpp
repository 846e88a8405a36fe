/*
 * Reads the attributes of a shortcut element into fields through a table of setters, then takes
 * the shortcut through the install stages. Validate must run first: when the target folder is the
 * desktop it passes the values on as installer parameters and sets `handedToEngine`, which makes
 * the later stages do nothing. Otherwise ConflictCheck enters the shortcut in the conflict
 * manager's journal, and Postflight consults that journal before making the file. Folders and the
 * pass number come from the shared installer state at each call, so that state must describe this
 * element's target and pass whenever a stage runs.
 */
#include "Agent/AgentInstaller/Source/Operations/ShortcutOperation.h"

#include <strings.h>

#include <cstdlib>

#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/KeywordTable.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"
#include "Agent/AgentInstaller/Source/Operations/InstallerShortcut.h"
#include "Agent/AgentInstaller/Source/Operations/PathOperations.h"
#include "System/File/File.h"

using InstallerUtil::FormatLocalized;
using InstallerUtil::ToPosixPath;

namespace {

// A null value counts as empty, since a std::string must not be built from null. Symbols are
// replaced while the element is read, so symbols set later do not reach the field.
std::string Expanded(const char* value) {
    return GetSymbols().Expand(value ? value : "");
}

// Expansion comes first, so a symbol can supply the flag. Any non-zero number is true; "0", an
// empty value and a word such as "yes" are false.
bool Flag(const char* value) {
    return std::atoi(Expanded(value).c_str()) != 0;
}

// Trailing separators go first, or "Gone\" would give an empty name instead of "Gone". Without a
// separator find_last_of returns npos, and npos + 1 wraps to 0, which keeps the whole text.
std::string FileName(std::string path) {
    InstallerUtil::RemoveTrailingSeparators(path);
    return path.substr(path.find_last_of("/\\") + 1);
}

}  // namespace

const AttributeParser<CreateShortcut>& CreateShortcut::Attributes() {
    // Built once, on the first call, and shared by every element. A new attribute needs a setter
    // and a row here.
    static const AttributeParser<CreateShortcut> table{
        {"origin", &CreateShortcut::SetOrigin},
        {"path", &CreateShortcut::SetPath},
        {"shortcut_name", &CreateShortcut::SetShortcutName},
        {"tooltip", &CreateShortcut::SetTooltip},
        {"app_id", &CreateShortcut::SetAppId},
        {"is_desktop_shortcut", &CreateShortcut::SetIsDesktopShortcut},
        {"conflict", &CreateShortcut::SetConflict},
        {"uninstall", &CreateShortcut::SetUninstall},
        {"optional", &CreateShortcut::SetOptional},
    };
    return table;
}

InstallerStatus CreateShortcut::Create(FileOperation** out, const char** attributes) {
    return CreateOperation<CreateShortcut>(out, attributes);
}

// Unlike the other attributes, the origin is matched as written, with no symbol expansion. Case
// counts: "source" is accepted and "Source" is an error.
InstallerStatus CreateShortcut::SetOrigin(const char* value) {
    // Words and values alternate up to the closing nullptr, so a new pair goes before it.
    static const KeywordTable kOrigins("source", kOriginSource, "user", kOriginUser, "uninstall",
                                       kOriginUninstall, nullptr);
    if (!kOrigins.Lookup(value ? value : "", &origin))
        return InstallerStatus::Error(FormatLocalized(
            "Unrecognized shortcut origin \"%s\". {ContactTechSupport} (CreateShortcut::SetOrigin)",
            std::string(value ? value : "")));
    return {};
}

InstallerStatus CreateShortcut::SetPath(const char* value) {
    path = Expanded(value);
    return {};
}

InstallerStatus CreateShortcut::SetShortcutName(const char* value) {
    shortcutName = Expanded(value);
    return {};
}

InstallerStatus CreateShortcut::SetTooltip(const char* value) {
    tooltip = Expanded(value);
    return {};
}

InstallerStatus CreateShortcut::SetAppId(const char* value) {
    appId = Expanded(value);
    return {};
}

InstallerStatus CreateShortcut::SetIsDesktopShortcut(const char* value) {
    isDesktopShortcut = Flag(value);
    return {};
}

// The parser's status is returned unchanged, so a value it refuses is reported as this attribute's
// error. SetUninstall works the same way.
InstallerStatus CreateShortcut::SetConflict(const char* value) {
    return conflict.Parse(Expanded(value).c_str());
}

InstallerStatus CreateShortcut::SetUninstall(const char* value) {
    return uninstall.SetType(Expanded(value).c_str());
}

InstallerStatus CreateShortcut::SetOptional(const char* value) {
    optional = Flag(value);
    return {};
}

// Folder and path are joined with no separator between them, so the folder must end in one:
// "/games/x/" and "Game" give "/games/x/Game". The source origin is served by the default branch.
std::string CreateShortcut::SourcePath() const {
    const InstallerState& state = GetInstallerState();
    switch (origin) {
        case kOriginUser:
            return state.installFolder + path;
        case kOriginUninstall:
            return state.uninstallFolder + path;
        default:
            return state.sourcePath + path;
    }
}

std::string CreateShortcut::ShortcutPath() const {
    return GetInstallerState().targetPath + shortcutName;
}

// A shortcut handed to the engine is skipped here so that it is not made twice. One marked as a
// desktop shortcut also needs bit 0 of `desktopShortcuts`: 1 or 3 lets it through, 0 or 2 does
// not.
bool CreateShortcut::IsActive() const {
    if (handedToEngine) return false;
    return !isDesktopShortcut || (GetInstallerState().desktopShortcuts & 1) != 0;
}

InstallerStatus CreateShortcut::Validate() {
    if (path.empty())
        return InstallerStatus::Error(FormatLocalized(
            "Shortcut source path for \"%s\" not specified. {ContactTechSupport} (CreateShortcut::Validate)",
            ToPosixPath(shortcutName)));
    if (shortcutName.empty())
        return InstallerStatus::Error(FormatLocalized(
            "Shortcut path for \"%s\" not specified. {ContactTechSupport} (CreateShortcut::Validate)",
            ToPosixPath(path)));
    std::string desktop;
    // The target folder decides the handover, not the is_desktop_shortcut attribute. Case is
    // ignored, but the rest must match in full, including a trailing separator. An empty desktop
    // folder is ruled out, as it would equal an empty target.
    if (GetLocationFolder(kLocationDesktop, &desktop) && !desktop.empty() &&
        ::strcasecmp(desktop.c_str(), GetInstallerState().targetPath.c_str()) == 0) {
        // The name goes over as given, without the target folder, while parameter 41 gets the full
        // source path.
        SetInstallerParameter(shortcutName.c_str(), 39);
        SetInstallerParameter(SourcePath().c_str(), 41);
        SetInstallerParameter(tooltip.c_str(), 40);
        SetInstallerParameter(appId.c_str(), 42);
        handedToEngine = true;
    }
    return uninstall.ValidateForFile();
}

InstallerStatus CreateShortcut::CalculateDiskSpaceAndInstallDuration() {
    diskSpace = 2048;
    duration = 32768.0f;
    return {};
}

// The source is looked up in the journal's view of the pass, so one that an earlier element of
// this pass will make counts although it is not on disk yet. A folder is as good a source as a
// file.
InstallerStatus CreateShortcut::ConflictCheck() {
    if (!IsActive()) return {};
    ConflictManager& journal = GetConflictManager();
    const int32_t pass = GetInstallerState().currentPass;
    const std::string source = SourcePath();
    const std::string shortcut = ShortcutPath();
    InstallerStatus result;
    const int32_t kind = journal.GetKindAfterPass(pass, source);
    if (kind != ConflictManager::kFile && kind != ConflictManager::kFolder) {
        result = InstallerStatus::Error(FormatLocalized("{CouldntCreateShortcut%s}", ToPosixPath(shortcut)) +
                                        FormatLocalized(" {File%sNotFound}", FileName(source)));
    } else if (!journal.IsInsideRoots(source)) {
        // The entry runs its source: only what this install put in its own folders.
        result = InstallerStatus::Error(
            FormatLocalized("{CouldntCreateShortcut%s}", ToPosixPath(shortcut)) +
            FormatLocalized(" The path \"%s\" is outside the folders of this install. {ContactTechSupport} "
                            "(CreateShortcut::ConflictCheck)",
                            ToPosixPath(source)));
    } else {
        (void)journal.DeleteFile(pass, shortcut);
        // The journalled delete just before lets the new entry take the place of an existing
        // shortcut. Its status is dropped, so the outcome rests on this call alone.
        result = journal.AddFile(pass, shortcut, uninstall, conflict, optional);
    }
    // An optional shortcut must not stop the install, so anything worse than a note becomes a
    // plain ok without a message. The file may then be missing from the journal, which Postflight
    // has to check.
    if (optional && result.Severity() > kSeverityNote)
        result = InstallerStatus(kSeverityOk, "", {kCodeNone, {}});
    return result;
}

InstallerStatus CreateShortcut::Postflight() {
    if (!IsActive()) return {};
    ConflictManager& journal = GetConflictManager();
    const int32_t pass = GetInstallerState().currentPass;
    const std::string shortcut = ShortcutPath();
    // Two cases make nothing: an optional shortcut this pass did not create, and one that a later
    // pass changes. If pass 1 adds "Link" and pass 2 deletes it, making it here would bring it
    // back.
    if ((optional && !journal.IsCreatedFile(pass, shortcut)) || journal.ChangesInLaterPass(pass, shortcut))
        return {};
    const std::string source = SourcePath();
    // ConflictCheck went by the journal; this looks at the disk itself, where the source should be
    // by now.
    if (Vexmoor::File::Exists(ToPosixPath(source).c_str()) == Vexmoor::File::KindNone)
        return InstallerStatus(
            kSeverityWarning,
            FormatLocalized("{CouldntCreateShortcut%s} ", ToPosixPath(shortcutName)) +
                FormatLocalized("{File%sNotFound} {ContactTechSupport} (CreateShortcut::Postflight)",
                                ToPosixPath(source)),
            {kCodeNone, {}});
    InstallerStatus made = InstallerCreateShortcut(source, shortcut);
    // The files are already committed at this stage, so an error is lowered to a warning and keeps
    // its message.
    if (made.Severity() > kSeverityWarning)
        made = InstallerStatus(kSeverityWarning, made.Message(), {kCodeNone, {}});
    return made;
}
