#include "Agent/AgentInstaller/Source/Operations/AddRemovePrograms.h"

#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"

using InstallerUtil::FormatLocalized;

namespace {

UninstallEntryObservers& Observers() {
    static UninstallEntryObservers observers;
    return observers;
}

std::string FromSymbols(const char* value) {
    return GetSymbols().Expand(value ? value : "");
}

std::string FromProductData(const char* value) {
    return GetInstallerProductData().Expand(value ? value : "");
}

InstallerStatus Unspecified(const char* what) {
    return InstallerStatus::Error(
        FormatLocalized((std::string(what) +
                         " left unspecified. {ContactTechSupport} (CreateAddRemoveProgramsEntry::Validate)")
                            .c_str()));
}

}  // namespace

InstallerStatus CreateUninstallEntry(const UninstallEntryTexts& entry) {
    if (Observers().created) Observers().created(entry);
    return {};
}

InstallerStatus UpdateUninstallEntryVersion(const std::string& version, const std::string& product) {
    if (Observers().versionUpdated) Observers().versionUpdated(version, product);
    return {};
}

void SetUninstallEntryObserversForTesting(UninstallEntryObservers observers) {
    Observers() = std::move(observers);
}

// ---- add_remove_programs ----

const AttributeParser<CreateAddRemoveProgramsEntry>& CreateAddRemoveProgramsEntry::Attributes() {
    using C = CreateAddRemoveProgramsEntry;
    static const AttributeParser<C> table{
        {"product", &C::SetProduct},
        {"icon_path", &C::SetIconPath},
        {"uninstaller_path", &C::SetUninstallerPath},
        {"comment", &C::SetComment},
        {"contact", &C::SetContact},
        {"helplink", &C::SetHelpLink},
        {"support", &C::SetSupport},
    };
    return table;
}

InstallerStatus CreateAddRemoveProgramsEntry::Create(FileOperation** out, const char** attributes) {
    return CreateOperation<CreateAddRemoveProgramsEntry>(out, attributes);
}

InstallerStatus CreateAddRemoveProgramsEntry::SetProduct(const char* value) {
    product = FromProductData(value);
    return {};
}

InstallerStatus CreateAddRemoveProgramsEntry::SetIconPath(const char* value) {
    iconPath = FromSymbols(value);
    return {};
}

InstallerStatus CreateAddRemoveProgramsEntry::SetUninstallerPath(const char* value) {
    uninstallerPath = FromSymbols(value);
    return {};
}

InstallerStatus CreateAddRemoveProgramsEntry::SetComment(const char* value) {
    comment = FromProductData(value);
    return {};
}

InstallerStatus CreateAddRemoveProgramsEntry::SetContact(const char* value) {
    contact = FromProductData(value);
    return {};
}

InstallerStatus CreateAddRemoveProgramsEntry::SetHelpLink(const char* value) {
    helpLink = FromProductData(value);
    return {};
}

InstallerStatus CreateAddRemoveProgramsEntry::SetSupport(const char* value) {
    support = FromProductData(value);
    return {};
}

InstallerStatus CreateAddRemoveProgramsEntry::Validate() {
    if (product.empty()) return Unspecified("Product name");
    if (iconPath.empty()) return Unspecified("Path to icon file");
    if (uninstallerPath.empty()) return Unspecified("Path to uninstaller");
    std::string escaped = product;
    InstallerUtil::XMLEscape(escaped);
    GetInstallerState().uninstallEntries.push_back(
        InstallerUtil::FormatString("<uninstall_add_remove_programs product=\"%s\" />", escaped.c_str()));
    return {};
}

InstallerStatus CreateAddRemoveProgramsEntry::CalculateDiskSpaceAndInstallDuration() {
    diskSpace = 1024;
    duration = 32768.0f;
    return {};
}

InstallerStatus CreateAddRemoveProgramsEntry::Postflight() {
    const InstallerState& state = GetInstallerState();
    UninstallEntryTexts entry;
    entry.product = product;
    entry.uninstallerPath = state.uninstallFolder + uninstallerPath;
    entry.iconPath = state.targetPath + iconPath;
    entry.targetFolder = state.targetPath;
    const SymbolTable& data = GetInstallerProductData();
    if (data.Contains("DisplayedInstallerVersion"))
        entry.displayedVersion = data.Expand("{DisplayedInstallerVersion}");
    entry.comment = comment;
    entry.contact = contact;
    entry.helpLink = helpLink;
    entry.support = support;
    return CreateUninstallEntry(entry);
}

// ---- update_add_remove_programs_version ----

const AttributeParser<UpdateAddRemoveProgramsVersion>& UpdateAddRemoveProgramsVersion::Attributes() {
    static const AttributeParser<UpdateAddRemoveProgramsVersion> table{
        {"product", &UpdateAddRemoveProgramsVersion::SetProduct},
        {"version", &UpdateAddRemoveProgramsVersion::SetVersion},
    };
    return table;
}

InstallerStatus UpdateAddRemoveProgramsVersion::Create(FileOperation** out, const char** attributes) {
    return CreateOperation<UpdateAddRemoveProgramsVersion>(out, attributes);
}

InstallerStatus UpdateAddRemoveProgramsVersion::SetVersion(const char* value) {
    version = FromSymbols(value);
    return {};
}

InstallerStatus UpdateAddRemoveProgramsVersion::SetProduct(const char* value) {
    product = FromSymbols(value);
    return {};
}

InstallerStatus UpdateAddRemoveProgramsVersion::Postflight() {
    return UpdateUninstallEntryVersion(version, product);
}

// ---- rename_add_remove_programs_entry ----

const AttributeParser<RenameAddRemoveProgramsEntry>& RenameAddRemoveProgramsEntry::Attributes() {
    static const AttributeParser<RenameAddRemoveProgramsEntry> table{
        {"bad_product", &RenameAddRemoveProgramsEntry::SetBadProduct},
        {"product", &RenameAddRemoveProgramsEntry::SetProduct},
    };
    return table;
}

InstallerStatus RenameAddRemoveProgramsEntry::Create(FileOperation** out, const char** attributes) {
    return CreateOperation<RenameAddRemoveProgramsEntry>(out, attributes);
}

InstallerStatus RenameAddRemoveProgramsEntry::SetProduct(const char* value) {
    product = FromSymbols(value);
    return {};
}

InstallerStatus RenameAddRemoveProgramsEntry::SetBadProduct(const char* value) {
    badProduct = FromSymbols(value);
    return {};
}
