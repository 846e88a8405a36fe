/*
 * Turns the attributes of folder creations and deletions into entries of the conflict journal.
 * Setters reached through an attribute table store the values, with symbols mostly expanded at
 * that moment; validation then looks at the combination, and the conflict check joins the path to
 * the current target or source folder and passes it to the journal under the current pass. Nothing
 * is changed on disk here. "Optional" softens the outcome in both operations, but by different
 * means: a creation is tried and its status lowered, a deletion may not be journaled at all.
 */
#include "Agent/AgentInstaller/Source/Operations/FolderOperations.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/KeywordTable.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"

using InstallerUtil::FormatLocalized;

namespace {

// Expansion happens when the attribute is set, so a symbol replaced later in the script does not
// change a stored value. A null value counts as empty text.
std::string Expanded(const char* value) {
    return GetSymbols().Expand(value ? value : "");
}

// Reads a number, not a word: "1" and "-1" are true, while "0", "yes" and empty text are false.
// The value may come from a symbol.
bool Flag(const char* value) {
    return std::atoi(Expanded(value).c_str()) != 0;
}

}  // namespace

// ---- create_folder ----

const AttributeParser<CreateFolder>& CreateFolder::Attributes() {
    // Built on first use and shared by all operations of the class. An attribute must be listed
    // here for its setter to be reached.
    static const AttributeParser<CreateFolder> table{
        {"path", &CreateFolder::SetPath},
        {"conflict", &CreateFolder::SetConflict},
        {"uninstall", &CreateFolder::SetUninstall},
        {"option_message", &CreateFolder::SetOptionMessage},
        {"grant_everyone", &CreateFolder::SetGrantEveryone},
        {"optional", &CreateFolder::SetOptional},
    };
    return table;
}

InstallerStatus CreateFolder::Create(FileOperation** out, const char** attributes) {
    return CreateOperation<CreateFolder>(out, attributes);
}

// Kept without the target folder, which is added in the conflict check.
InstallerStatus CreateFolder::SetPath(const char* value) {
    path = Expanded(value);
    return {};
}

InstallerStatus CreateFolder::SetConflict(const char* value) {
    return conflict.Parse(Expanded(value).c_str());
}

InstallerStatus CreateFolder::SetUninstall(const char* value) {
    return uninstall.SetType(Expanded(value).c_str());
}

// Stored whatever the uninstall type is, because the type may follow later in the attribute list;
// Validate checks the pair once both are known.
InstallerStatus CreateFolder::SetOptionMessage(const char* value) {
    uninstall.message = Expanded(value);
    return {};
}

InstallerStatus CreateFolder::SetGrantEveryone(const char* value) {
    grantEveryone = Flag(value);
    return {};
}

InstallerStatus CreateFolder::SetOptional(const char* value) {
    optional = Flag(value);
    return {};
}

InstallerStatus CreateFolder::ConflictCheck() {
    InstallerState& state = GetInstallerState();
    // The two parts are joined as written, with no separator added.
    InstallerStatus status = GetConflictManager().AddFolder(state.currentPass, state.targetPath + path,
                                                            uninstall, conflict, grantEveryone);
    // Anything worse than a note becomes a success without an error code, but the message is kept
    // so the reason is not lost. An error "x" is returned as an ok status saying "x".
    if (optional && status.Severity() > kSeverityNote)
        status = InstallerStatus(kSeverityOk, status.Message(), {kCodeNone, {}});
    return status;
}

// ---- delete ----

const AttributeParser<DeleteFile>& DeleteFile::Attributes() {
    static const AttributeParser<DeleteFile> table{
        {"type", &DeleteFile::SetType},
        {"path", &DeleteFile::SetPath},
        {"warning", &DeleteFile::SetWarning},
        {"optional", &DeleteFile::SetOptional},
        {"__use_source_path__", &DeleteFile::SetUseSourcePath},
    };
    return table;
}

InstallerStatus DeleteFile::Create(FileOperation** out, const char** attributes) {
    return CreateOperation<DeleteFile>(out, attributes);
}

// The keyword is taken literally; unlike the other attributes it is not expanded, so a symbol is
// refused as an unknown type. `type` changes only after a successful lookup.
InstallerStatus DeleteFile::SetType(const char* value) {
    static const KeywordTable kTypes("file", kFile, "folder", kFolder, "recursive_folder", kRecursiveFolder,
                                     nullptr);
    int32_t found = type;
    if (!kTypes.Lookup(value ? value : "", &found))
        return InstallerStatus::Error(InstallerUtil::FormatString(
            "Unrecognized delete type \"%s\". (DeleteFile::SetType)", value ? value : ""));
    type = found;
    return {};
}

InstallerStatus DeleteFile::SetPath(const char* value) {
    path = Expanded(value);
    return {};
}

// Kept until the conflict check, which uses it as the starting point of its result.
InstallerStatus DeleteFile::SetWarning(const char* value) {
    warning.Merge(InstallerStatus(kSeverityWarning, Expanded(value), {kCodeNone, {}}));
    return {};
}

InstallerStatus DeleteFile::SetOptional(const char* value) {
    optional = Flag(value);
    return {};
}

InstallerStatus DeleteFile::SetUseSourcePath(const char* value) {
    useSourcePath = Flag(value);
    return {};
}

// Only a file needs a path here. A recursive deletion without one names the scope's root and is
// turned down in the conflict check instead.
InstallerStatus DeleteFile::Validate() {
    if (!path.empty() || type != kFile) return {};
    return InstallerStatus::Error(
        FormatLocalized("Path not specified. {ContactTechSupport} (DeleteFile::Validate)"));
}

// A deletion claims no disk space and a fixed duration, whatever the type or size of the object.
InstallerStatus DeleteFile::CalculateDiskSpaceAndInstallDuration() {
    diskSpace = 0;
    duration = 1024.0f;
    return {};
}

namespace {

// Whether two paths name one folder, read as written ("Data\.." is its parent; either separator).
bool IsSameFolder(const std::string& a, const std::string& b) {
    // Works on the text alone, without reading the disk, so links are not followed and case
    // matters. "C\Game\Data\.." becomes "C/Game/Data/..", then "C/Game/", and finally "C/Game".
    const auto normal = [](std::string path) {
        // Must come first: where the platform's separator is "/", a backslash would count as part
        // of a name and ".." would not be resolved.
        std::replace(path.begin(), path.end(), '\\', '/');
        std::string text = std::filesystem::path(path).lexically_normal().generic_string();
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        return text;
    };
    return !b.empty() && normal(a) == normal(b);
}

}  // namespace

InstallerStatus DeleteFile::ConflictCheck() {
    InstallerState& state = GetInstallerState();
    ConflictManager& journal = GetConflictManager();
    const int32_t pass = state.currentPass;
    const std::string full = (useSourcePath ? state.sourcePath : state.targetPath) + path;
    // Starting from the script's own warning returns it even when the journal has no objection.
    InstallerStatus result = warning;
    // Shared by both folder types. An optional deletion is journaled only if the journal expects a
    // folder at the path after this pass; a file there counts as nothing to delete.
    auto deleteFolder = [&] {
        if (optional && journal.GetKindAfterPass(pass, full) != ConflictManager::kFolder)
            result.Merge(InstallerStatus());
        else
            result.MergeIfWorse(journal.DeleteFolder(pass, full));
    };
    switch (type) {
        case kFile:
            // A folder of the same name is not a match, so an optional file deletion leaves it
            // alone.
            if (optional && journal.GetKindAfterPass(pass, full) != ConflictManager::kFile) {
                result.Merge(InstallerStatus());
                break;
            }
            result.MergeIfWorse(journal.DeleteFile(pass, full));
            break;
        case kFolder: {
            bool empty = true;
            result.MergeIfWorse(journal.CheckFolderEmpty(pass, full, &empty));
            // The limit is a warning because `result` may already hold the script's own one, which
            // must not prevent the deletion.
            if (result.Severity() <= kSeverityWarning && empty) {
                deleteFolder();
            } else if (optional) {
                result.Merge(InstallerStatus());
            } else if (!empty) {
                // Reached only when the folder is known to have contents. If the check itself
                // failed, its status was merged above and no second error is added.
                result.Merge(InstallerStatus(
                    kSeverityError,
                    FormatLocalized(
                        "{ErrorDeletingFolder%s} {ContactTechSupport} (DeleteFile::ConflictCheck/not empty)",
                        InstallerUtil::ToPosixPath(full)),
                    {103, {}}));
            }
            break;
        }
        case kRecursiveFolder:
            // The scope's own root is the install (or source) folder itself, never a folder of it:
            // emptying it would take every file of the product and more with it.
            if (IsSameFolder(full, useSourcePath ? state.sourcePath : state.targetPath)) {
                result.Merge(InstallerStatus(
                    kSeverityError,
                    FormatLocalized(
                        "{ErrorDeletingFolder%s} {ContactTechSupport} (DeleteFile::ConflictCheck/scope root)",
                        InstallerUtil::ToPosixPath(full)),
                    {103, {}}));
                break;
            }
            // No test for emptiness here: the contents are meant to go with the folder.
            deleteFolder();
            break;
        // SetType stores only the three known types, so a script cannot lead here.
        default:
            break;
    }
    return result;
}
