#include "Agent/ProductSpecific/VersionChecks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/ProductSpecific/PatcherSpecific.h"
#include "Packages/Version/ComponentRegistry.h"
#include "Packages/Version/FileVersion.h"

namespace {

constexpr const char kInstallPathPrefix[] = "$(InstallPath)\\";
constexpr size_t kInstallPathPrefixLength = sizeof kInstallPathPrefix - 1;

// -1 installed older, 0 equal, 1 installed newer.
int Compare(const FourPartVersion& installed, const FourPartVersion& expected) {
    for (int i = 0; i < 4; ++i) {
        if (installed.parts[i] < expected.parts[i]) return -1;
        if (installed.parts[i] > expected.parts[i]) return 1;
    }
    return 0;
}

InstallerStatus Failed(const char* key, const std::string& name, const FourPartVersion& expected,
                       const FourPartVersion& installed) {
    const int32_t* e = expected.parts;
    const int32_t* i = installed.parts;
    return InstallerStatus::Error(
        InstallerUtil::FormatLocalized(key, name, e[0], e[1], e[2], e[3], i[0], i[1], i[2], i[3]));
}

uint32_t ParseNumber(const char* text) {
    return uint32_t(std::strtoul(text, nullptr, 0));
}

}  // namespace

bool ReadFileVersionParts(const char* path, int32_t* parts) {
    return Version::GetFileVersionParts(path, parts);
}

bool ReadBundleVersionParts(const char* path, int32_t* parts) {
    int32_t read[4];
    if (!Version::TryReadBundleVersion(path, read)) return false;
    std::memcpy(parts, read, sizeof read);
    return true;
}

InstallerStatus VersionNotEqualTo(const std::string& name, const FourPartVersion& installed,
                                  const FourPartVersion& expected) {
    if (Compare(installed, expected) != 0) return InstallerStatus::Ok();
    return Failed("{%sNotExpectingVersion%d.%d.%d.%d}", name, expected, installed);
}

InstallerStatus VersionEqualTo(const std::string& name, const FourPartVersion& installed,
                               const FourPartVersion& expected) {
    const int order = Compare(installed, expected);
    if (order == 0) return InstallerStatus::Ok();
    return Failed(order < 0 ? "{%sExpectedVersion%d.%d.%d.%dExactlyButYouHaveOlder%d.%d.%d.%d}"
                            : "{%sExpectedVersion%d.%d.%d.%dExactlyButYouHaveNewer%d.%d.%d.%d}",
                  name, expected, installed);
}

InstallerStatus VersionLessThan(const std::string& name, const FourPartVersion& installed,
                                const FourPartVersion& expected) {
    if (Compare(installed, expected) < 0) return InstallerStatus::Ok();
    return Failed("{%sExpectedVersion%d.%d.%d.%dOrOlderButYouHave%d.%d.%d.%d}", name, expected, installed);
}

InstallerStatus VersionGreaterThanEqual(const std::string& name, const FourPartVersion& installed,
                                        const FourPartVersion& expected) {
    if (Compare(installed, expected) >= 0) return InstallerStatus::Ok();
    return Failed("{%sExpectedVersion%d.%d.%d.%dOrNewerButYouHave%d.%d.%d.%d}", name, expected, installed);
}

InstallerStatus SetLanguage(const char* value, std::string& language) {
    language.clear();
    char code[5] = {};
    const int items = std::sscanf(value, " %4s", code);
    language = code;
    if (items == 1 && std::strlen(code) == 4) return InstallerStatus::Ok();
    return InstallerStatus::Error(InstallerUtil::FormatLocalized(
        "Locale code not recognized: \"%s\". {ContactTechSupport} (SetLanguage)", value));
}

InstallerStatus CompareVersion(PatcherSpecific& patcher, const std::string& installFolder, const char* value,
                               VersionReader reader, VersionRule rule) {
    char path[256] = {};
    char fields[8][32] = {};
    int read = 0;
    if (value[0] == '"')
        read = std::sscanf(value + 1, "%255[^\"]\" %31[^.].%31[^.].%31[^.].%31s %31[^.].%31[^.].%31[^.].%31s",
                           path, fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6],
                           fields[7]);
    else
        read = std::sscanf(value, "%255s %31[^.].%31[^.].%31[^.].%31s %31[^.].%31[^.].%31[^.].%31s", path,
                           fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6],
                           fields[7]);
    if (read < 9)
        return InstallerStatus::Error(InstallerUtil::FormatLocalized(
            "Unrecognized version parameters: \"%s\". {ContactTechSupport}", value));

    std::string name = path;
    if (name.compare(0, kInstallPathPrefixLength, kInstallPathPrefix) == 0)
        name.erase(0, kInstallPathPrefixLength);
    std::string fullPath = installFolder;
    if (fullPath.empty() || fullPath.back() != '\\') fullPath += '\\';
    fullPath += name;

    int32_t parts[4] = {-1, -1, -1, -1};
    const std::string diskPath = InstallerUtil::ToPosixPath(fullPath);
    if (!reader(diskPath.c_str(), parts))
        return InstallerStatus(kSeverityWarning,
                               InstallerUtil::FormatLocalized(
                                   "{ErrorReading%s} {ContactTechSupport} (CompareVersion)", diskPath),
                               InstallerErrorCode::None());

    FourPartVersion installed;
    FourPartVersion expected;
    for (int i = 0; i < 4; ++i) {
        installed.parts[i] = int32_t(uint32_t(parts[i]) & ParseNumber(fields[4 + i]));
        expected.parts[i] = int32_t(ParseNumber(fields[i]));
    }
    patcher.sourceVersion = InstallerUtil::FormatString("%d.%d.%d.%d", installed.parts[0], installed.parts[1],
                                                        installed.parts[2], installed.parts[3]);
    return rule(name, installed, expected);
}

InstallerStatus CompareComponentVersion(PatcherSpecific& patcher, const std::string& installFolder,
                                        const char* value, VersionRule rule) {
    Version::ComponentRegistry* layout = patcher.GetGameDataLayout();
    return CompareComponentVersion(layout ? layout->Blueprints() : std::vector<Version::ComponentBlueprint>(),
                                   installFolder, value, rule);
}

InstallerStatus CompareComponentVersion(const std::vector<Version::ComponentBlueprint>& blueprints,
                                        const std::string& installFolder, const char* value,
                                        VersionRule rule) {
    std::vector<std::string> pieces;
    InstallerUtil::SplitString(value, ' ', pieces);
    std::string program;
    std::string component;
    FourPartVersion expected;
    if (!pieces.empty()) {
        std::vector<std::string> quoted;
        InstallerUtil::SplitString(pieces[0], '"', quoted);
        std::vector<std::string> codes;
        if (!quoted.empty()) InstallerUtil::SplitString(quoted[0], '.', codes);
        if (codes.size() >= 2) {
            program = codes[0];
            component = codes[1];
        }
    }
    if (pieces.size() >= 2) {
        std::vector<std::string> fields;
        InstallerUtil::SplitString(pieces[1], '.', fields);
        if (!fields.empty()) expected.parts[0] = int32_t(std::strtol(fields.back().c_str(), nullptr, 10));
    }
    if (component == "{Platform}") component = "Mac";

    const Version::FourCC programCode(program.c_str());
    const Version::FourCC componentCode(component.c_str());
    FourPartVersion installed;
    for (const Version::ComponentBlueprint& blueprint : blueprints) {
        if (!(blueprint.program() == programCode) || !(blueprint.component() == componentCode)) continue;
        std::unique_ptr<Version::ComponentRecord> record;
        if (!blueprint.FindComponent(&record) || !record)
            return InstallerStatus::Error(
                InstallerUtil::FormatLocalized("{ErrorReading%s} {ContactTechSupport} (CompareVersion)",
                                               InstallerUtil::ToPosixPath(installFolder)));
        installed.parts[0] = int32_t(std::strtol(record->version.c_str(), nullptr, 10));
        break;
    }
    return rule(installFolder, installed, expected);
}
