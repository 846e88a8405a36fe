/*
 * Reads a "strategy/message" attribute into a record and later turns that record into a status for
 * a file that already exists. Parse reports a bad strategy but still leaves a usable record, and
 * ReplaceFile answers with ok, a warning or an error without touching the file.
 */
#include "Agent/AgentInstaller/Source/Base/ConflictResolution.h"

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/KeywordTable.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"

using InstallerUtil::FormatLocalized;

// record may be null, in which case the text is only checked.
InstallerStatus ConflictResolution::Parse(ConflictResolution* record, const char* text) {
    static const KeywordTable kStrategies("warn", kWarn, "already_installed", kAlreadyInstalled, "replace",
                                          kReplace, "overlay_folders", kOverlayFolders, nullptr);
    const std::string name = InstallerUtil::GetDelimitedField(text, '/', 0);
    int32_t value = kWarn;
    const bool known = kStrategies.Lookup(name.c_str(), &value);
    if (record) {
        // An unknown name overwrites an earlier strategy with warn, so the record never keeps a
        // stale one.
        record->strategy = known ? uint32_t(value) : kWarn;
        record->message = InstallerUtil::GetDelimitedField(text, '/', 1);
    }
    if (known) return {};
    return InstallerStatus::Error(FormatLocalized(
        "Unrecognized conflict resolution \"%s\". {ContactTechSupport} (ConflictResolution::Parse)",
        text ? text : ""));
}

InstallerStatus ConflictResolution::ReplaceFile(const std::string& path, bool readOnly) const {
    const std::string posix = InstallerUtil::ToPosixPath(path);
    if (strategy == kAlreadyInstalled) {
        const std::string product = GetInstallerProductData().Expand("{DisplayProductName}");
        // A message from the attribute is itself a template, and here its argument is the product
        // name; in the warning at the end it is the path.
        const std::string text = message.empty() ? FormatLocalized("{%sAlreadyInstalled}", product)
                                                 : FormatLocalized(message.c_str(), product);
        return InstallerStatus::Error(text, {kCodeFileFailure, {}});
    }
    if (strategy == kOverlayFolders)
        return InstallerStatus::Error(
            FormatLocalized("Folder-overlay isn't a valid file conflict resolution strategy. "
                            "{ContactTechSupport} (ConflictResolution::ReplaceFile)"));
    // Tested before replace, so even "replace" does not get past a read-only file.
    if (readOnly)
        return InstallerStatus::Error(FormatLocalized("{File%sIsReadOnly}", posix), {kCodeFileFailure, {}});
    if (strategy == kReplace) return {};
    // strategy is a plain public number, so a value outside the enum also ends here and warns.
    return InstallerStatus::Warning(message.empty() ? FormatLocalized("{File%sWillBeOverwritten}", posix)
                                                    : FormatLocalized(message.c_str(), posix));
}
