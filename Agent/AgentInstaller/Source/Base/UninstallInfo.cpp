/*
 * Turns the text of an uninstall type into its number, checks type and message against the kind of
 * object, and writes them as XML attributes. The checks only report and change nothing.
 * ToAttributeText does not call them, so it leaves out a message that does not go with the plain
 * recursive type instead of failing.
 */
#include "Agent/AgentInstaller/Source/Base/UninstallInfo.h"

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/KeywordTable.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"

using InstallerUtil::FormatLocalized;

InstallerStatus UninstallInfo::SetUninstallType(int32_t* type, const char* text) {
    // Built on the first call and shared by the later ones.
    static const KeywordTable kTypes("normal", kNormal, "skip", kSkip, "defer", kDefer, "recursive",
                                     kRecursive, "force_recursive", kForceRecursive, nullptr);
    int32_t value = kNormal;
    const bool known = kTypes.Lookup(text, &value);
    // The result is optional, and an unknown text replaces the earlier value: a type of skip
    // becomes normal.
    if (type) *type = known ? value : kNormal;
    if (known) return {};
    return InstallerStatus::Error(FormatLocalized(
        "Unrecognized uninstall type \"%s\". {ContactTechSupport} (UninstallInfo::SetUninstallType)",
        text ? text : ""));
}

InstallerStatus UninstallInfo::ValidateForFile() const {
    // Tested before the message, so a recursive type with a message gets this error and the
    // message test below sees just the other types.
    if (type == kRecursive || type == kForceRecursive)
        return InstallerStatus::Error(
            FormatLocalized("You can only use recursive uninstallation on folders. {ContactTechSupport} "
                            "(UninstallInfo::ValidateForFile)"));
    if (!message.empty())
        return InstallerStatus::Error(
            FormatLocalized("You can only assign a message (such as \"%s\") to a recursively uninstalled "
                            "folder. {ContactTechSupport} "
                            "(UninstallInfo::ValidateForFile)",
                            message));
    return {};
}

InstallerStatus UninstallInfo::ValidateForFolder() const {
    if (!message.empty() && type != kRecursive && type != kForceRecursive)
        return InstallerStatus::Error(
            FormatLocalized("You can only assign a message (such as \"%s\") to a recursively uninstalled "
                            "folder. {ContactTechSupport} "
                            "(UninstallInfo::ValidateForFolder)",
                            message));
    return {};
}

std::string UninstallInfo::ToAttributeText() const {
    switch (type) {
        case kSkip:
            return "type=\"skip\"";
        case kDefer:
            return "type=\"defer\"";
        case kRecursive: {
            if (message.empty()) return "type=\"recursive\"";
            // The message lands inside an XML attribute of the uninstall file.
            std::string escaped = message;
            // Escaping rewrites the string in place, hence the copy: the stored message keeps its
            // plain text, while a double quote in it cannot end the attribute early.
            InstallerUtil::XMLEscape(escaped);
            return CheckedFormat("type=\"recursive\" option_message=\"%s\"", {escaped});
        }
        case kForceRecursive:
            return "type=\"force_recursive\"";
        default:
            return {};
    }
}
