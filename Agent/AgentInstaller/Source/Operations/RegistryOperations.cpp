/*
 * Writes and deletes registry values for script elements, using a registry that is kept in
 * preference files. Attribute setters only collect expanded text, Validate refuses incomplete
 * operations with an error, and Postflight does the actual work, where a failure is just a
 * warning. The two operations are linked: validating a creation adds a remove_registry_key element
 * to the uninstall entries of the installer state, and its attributes are the ones the removing
 * operation parses. Target-relative values also need the target folder of the enclosing scope to
 * be set during Postflight.
 */
#include "Agent/AgentInstaller/Source/Operations/RegistryOperations.h"

#include <cstdlib>

#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/KeywordTable.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Platform/Foundation/Alias.h"
#include "System/Prefs/Registry.h"

using InstallerUtil::FormatLocalized;

namespace {

// A null attribute value is treated as an empty string.
std::string Expanded(const char* value) {
    return GetSymbols().Expand(value ? value : "");
}

InstallerStatus Unspecified(const char* what, const char* step) {
    return InstallerStatus::Error(FormatLocalized(
        (std::string(what) + " left unspecified. {ContactTechSupport} (" + step + ")").c_str()));
}

// The numbers are the registry's own root flags, so a lookup result can go straight into the flags
// of the later registry calls.
const KeywordTable& Destinations() {
    static const KeywordTable table = [] {
        KeywordTable t;
        t.Add("user", Vexmoor::Registry::RootCurrentUser);
        t.Add("orvalis", Vexmoor::Registry::RootService);
        t.Add("machine", Vexmoor::Registry::RootLocalMachine);
        return t;
    }();
    return table;
}

}  // namespace

// Both Validate methods use this check, so a key that can be created can also be named for
// removal.
InstallerStatus CheckRegistryKeyPath(const std::string& keyName, const char* step) {
    if (Vexmoor::Registry::IsStorableKeyPath(keyName)) return {};
    // The first component names the preference file: it must stay a name within its folder.
    std::string shown = keyName.substr(0, keyName.find('\0'));
    // The name is shown up to its first NUL character; without one, find gives npos and substr
    // keeps the whole name.
    return InstallerStatus::Error(FormatLocalized(
        (std::string("Registry key name \"%s\" does not name a preference file. {ContactTechSupport} (") +
         step + ")")
            .c_str(),
        shown));
}

// ---- registry_key ----

const AttributeParser<CreateRegistryKey>& CreateRegistryKey::Attributes() {
    // The attributes string, dword, target_path and target_alias each set the type, so the one
    // parsed last decides what is stored.
    static const AttributeParser<CreateRegistryKey> table{
        {"key_name", &CreateRegistryKey::SetKeyName},
        {"value_name", &CreateRegistryKey::SetValueName},
        {"where", &CreateRegistryKey::SetRegistryDestination},
        {"string", &CreateRegistryKey::SetString},
        {"dword", &CreateRegistryKey::SetDword},
        {"target_path", &CreateRegistryKey::SetTargetPath},
        {"target_alias", &CreateRegistryKey::SetTargetAlias},
    };
    return table;
}

InstallerStatus CreateRegistryKey::Create(FileOperation** out, const char** attributes) {
    return CreateOperation<CreateRegistryKey>(out, attributes);
}

InstallerStatus CreateRegistryKey::SetKeyName(const char* value) {
    keyName = Expanded(value);
    return {};
}

InstallerStatus CreateRegistryKey::SetValueName(const char* value) {
    valueName = Expanded(value);
    return {};
}

// An unknown keyword leaves flags as they were and reports the text it was given.
InstallerStatus CreateRegistryKey::SetRegistryDestination(const char* value) {
    int32_t found = 0;
    if (Destinations().Lookup(value ? value : "", &found)) {
        flags = uint32_t(found);
        return {};
    }
    return InstallerStatus::Error(
        FormatLocalized("Unknown registry key destination \"%s\"! {ContactTechSupport} "
                        "(CreateRegistryKey::SetRegistryDestination)",
                        std::string(value ? value : "")));
}

// Setting the type is what marks the value as specified: Validate looks at the type and not at the
// data, so an empty string can be stored.
InstallerStatus CreateRegistryKey::SetString(const char* value) {
    type = kString;
    data = Expanded(value);
    return {};
}

// Symbols are expanded before the conversion, so a symbol may supply the number. "12" gives 12;
// text that does not begin with a number gives 0.
InstallerStatus CreateRegistryKey::SetDword(const char* value) {
    type = kDword;
    dwordValue = std::atoi(Expanded(value).c_str());
    return {};
}

// Holds only the part below the target folder; Postflight puts the folder in front.
InstallerStatus CreateRegistryKey::SetTargetPath(const char* value) {
    type = kTargetPath;
    data = Expanded(value);
    return {};
}

InstallerStatus CreateRegistryKey::SetTargetAlias(const char* value) {
    type = kTargetAlias;
    data = Expanded(value);
    return {};
}

// All checks come before the uninstall entry is added, so a refused operation leaves no removal
// behind.
InstallerStatus CreateRegistryKey::Validate() {
    static const char* const kStep = "CreateRegistryKey::Validate";
    if (flags == 0) return Unspecified("Registry key flags", kStep);
    if (type == kUnset) return Unspecified("Registry key type", kStep);
    if (keyName.empty()) return Unspecified("Registry key name", kStep);
    if (valueName.empty()) return Unspecified("Registry value name", kStep);
    if (InstallerStatus refused = CheckRegistryKeyPath(keyName, kStep); refused.IsFailure()) return refused;
    // Escaped copies are used because Postflight needs the names in their raw form.
    std::string key = keyName, value = valueName;
    InstallerUtil::XMLEscape(key);
    InstallerUtil::XMLEscape(value);
    // The flags are written as a decimal number and not as the keyword, since
    // RemoveRegistryKey::SetFlags reads a number: flags of 5 travel as "5" and come back as 5.
    GetInstallerState().uninstallEntries.push_back(InstallerUtil::FormatString(
        "<remove_registry_key key=\"%s\" value=\"%s\" flags=\"%u\" />", key.c_str(), value.c_str(), flags));
    return {};
}

// Flat figures, whatever the type and length of the data.
InstallerStatus CreateRegistryKey::CalculateDiskSpaceAndInstallDuration() {
    diskSpace = 256;
    duration = 1024.0f;
    return {};
}

// Stores the value in the form its type asks for. The two target types read the target folder of
// the installer state at this moment, so the enclosing target element must have run its own
// Postflight first.
InstallerStatus CreateRegistryKey::Postflight() {
    // The tag names the step that failed; the key and value names fill the two placeholders of the
    // message.
    auto failed = [this](const char* tag) {
        return InstallerStatus::Warning(FormatLocalized(
            (std::string("{CouldntCreateRegistryKey%s%s} (") + tag + ")").c_str(), keyName, valueName));
    };
    const char* key = keyName.c_str();
    const char* value = valueName.c_str();
    switch (type) {
        case kDword:
            if (!Vexmoor::Registry::SetInt(key, value, flags, dwordValue))
                return failed("CreateRegistryKey::Postflight");
            return {};
        case kTargetPath:
            // No separator is inserted between folder and data, so the target folder has to end
            // with one.
            data = InstallerUtil::ToPosixPath(GetInstallerState().targetPath) + data;
            // Once the path is complete it is stored like any other string.
            [[fallthrough]];
        case kString:
            if (!Vexmoor::Registry::SetString(key, value, flags, data.c_str()))
                return failed("CreateRegistryKey::Postflight");
            return {};
        case kTargetAlias: {
            // The alias is made from the full path, then stored as the raw bytes of its record.
            data = InstallerUtil::ToPosixPath(GetInstallerState().targetPath) + data;
            Vexmoor::Platform::Foundation::AliasRecord record;
            if (!Vexmoor::Platform::Foundation::MakeAliasRecord(data.c_str(), &record))
                return failed("CreateRegistryKey::Postflight/MakeAlias");
            const std::vector<uint8_t> alias = Vexmoor::Platform::Foundation::GetAliasData(record);
            // Reported before the write, so that no empty binary value is stored in place of an
            // alias.
            if (alias.empty()) return failed("CreateRegistryKey::Postflight/alias data");
            if (!Vexmoor::Registry::SetBinary(key, value, flags, alias.data(), alias.size()))
                return failed("CreateRegistryKey::Postflight/SRegSaveData");
            return {};
        }
        // A type of kUnset, which Validate refuses, writes nothing here.
        default:
            return {};
    }
}

// ---- remove_registry_key ----

const AttributeParser<RemoveRegistryKey>& RemoveRegistryKey::Attributes() {
    // The names key, value and flags must match the element that CreateRegistryKey::Validate
    // writes, or recorded entries could not be read back.
    static const AttributeParser<RemoveRegistryKey> table{
        {"key", &RemoveRegistryKey::SetKey},
        {"value", &RemoveRegistryKey::SetValue},
        {"flags", &RemoveRegistryKey::SetFlags},
        {"optional", &RemoveRegistryKey::SetOptional},
    };
    return table;
}

InstallerStatus RemoveRegistryKey::Create(FileOperation** out, const char** attributes) {
    return CreateOperation<RemoveRegistryKey>(out, attributes);
}

InstallerStatus RemoveRegistryKey::SetKey(const char* value) {
    keyName = Expanded(value);
    return {};
}

InstallerStatus RemoveRegistryKey::SetValue(const char* value) {
    valueName = Expanded(value);
    return {};
}

// Text that is not a number gives 0, which Validate then reports as unspecified flags.
InstallerStatus RemoveRegistryKey::SetFlags(const char* value) {
    flags = std::atoi(Expanded(value).c_str());
    return {};
}

// Any non-zero number means true; "0" and text without a leading number mean false.
InstallerStatus RemoveRegistryKey::SetOptional(const char* value) {
    optional = std::atoi(Expanded(value).c_str()) != 0;
    return {};
}

// The same demands as for a creation, apart from the type, but nothing is recorded for
// uninstalling.
InstallerStatus RemoveRegistryKey::Validate() {
    static const char* const kStep = "RemoveRegistryKey::Validate";
    if (flags == 0) return Unspecified("Registry key flags", kStep);
    if (keyName.empty()) return Unspecified("Registry key name", kStep);
    if (valueName.empty()) return Unspecified("Registry value name", kStep);
    return CheckRegistryKeyPath(keyName, kStep);
}

InstallerStatus RemoveRegistryKey::Postflight() {
    // The emulation only empties values it holds in memory: reading the value first brings in its
    // file, so that a value stored by an earlier run is removed from it too.
    size_t unused = 0;
    // No buffer is passed because only the loading matters; the result and the size are ignored.
    Vexmoor::Registry::GetBinary(keyName.c_str(), valueName.c_str(), uint32_t(flags), nullptr, 0, &unused);
    // The deletion is tried in either case; optional only keeps a failure, such as a value that is
    // already gone, from becoming a warning.
    if (!Vexmoor::Registry::DeleteValue(keyName.c_str(), valueName.c_str(), uint32_t(flags)) && !optional)
        return InstallerStatus::Warning(
            FormatLocalized("{ErrorRemovingRegistryKey%s%s}", keyName, valueName));
    return {};
}
