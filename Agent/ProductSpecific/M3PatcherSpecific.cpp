/*
 * Answers the questions a patch run asks about the third game, mostly with fixed strings, numbers
 * and flags. The constructor fills the language list that GetInstalledLanguages later walks; that
 * method probes the disk and keeps the table and its status together, so both stay consistent on
 * later calls. Patch archive names are built on request and interned, so the pointer handed out
 * does not depend on a local string. The simple patcher runs the same constructor first and then
 * replaces what differs, such as the tag, the layout kind and the language search.
 */
#include "Agent/ProductSpecific/M3PatcherSpecific.h"

#include <sys/stat.h>

#include <cstring>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "System/Prefs/Registry.h"

namespace {

constexpr int32_t kThirdGameKind = 4;
constexpr int32_t kSimplePatchKind = 5;
constexpr uint32_t kInstallPathFlags = 4;
// ExpandLanguagePattern reads at most 512 pattern characters and stops growing its result at 511.
constexpr size_t kPatternLimit = 512;
constexpr size_t kResultLimit = 511;
// Indexed by patch index: 3 gives 6080 and 4 gives 8874. The first three slots hold 0, which is
// also the answer for an index outside the table.
constexpr int32_t kExpectedBuilds[] = {0, 0, 0, 6080, 8874};

// The paths built here use backslashes, so they are converted before stat sees them. A folder of
// that name counts as existing too, and any stat failure counts as absent.
bool FileExists(const std::string& path) {
    struct stat info;
    return ::stat(InstallerUtil::ToPosixPath(path).c_str(), &info) == 0;
}

}  // namespace

M3PatcherSpecific::M3PatcherSpecific() {
    applicationName_ = "Morrik III.app";
    for (const char* path : {"{BootstrapEXE}", "{Bundle}standalone.PKV", "{BootstrapPath}m3-patch.PKV",
                             "{BootstrapPath}m3-final.PKV"})
        archives_.push_back({path, 0});
    // The order matters: GetInstalledLanguages reports what it finds in this sequence, whatever
    // order the files have on disk.
    static const char* const kLanguages[] = {"base", "orvl", "enUS", "enGB", "deDE", "esES",
                                             "esMX", "frFR", "itIT", "koKR", "plPL", "ptBR",
                                             "ruRU", "zhCN", "enCN", "zhTW", "enTW"};
    for (size_t i = 0; i < std::size(kLanguages); ++i) knownLanguages[i] = kLanguages[i];
    ignoreBackupArchives = true;
}

M3PatcherSpecific::~M3PatcherSpecific() {
    ignoreBackupArchives = false;
}

bool M3PatcherSpecific::StoreInstallPath(const std::string& path) {
    // A failed alias returns before the flush, so this call writes nothing to the registry files
    // in that case.
    if (!Vexmoor::Registry::SetAliasPath("Morrik III", "InstallPath", kInstallPathFlags, path.c_str()))
        return false;
    Vexmoor::Registry::Flush();
    return true;
}

std::string M3PatcherSpecific::GetProductTag() {
    return "M3";
}

Version::ComponentRegistry* M3PatcherSpecific::GetGameDataLayout() {
    // The kind counts only when this call creates the process-wide layout; one that already exists
    // is returned whatever kind it was made for.
    return ProcessGameDataLayout(kThirdGameKind);
}

const char* M3PatcherSpecific::GetVirtualStoreKey() {
    return "Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\Vexmoor Entertainment\\Morrik III";
}

InstallerStatus M3PatcherSpecific::GetInstalledLanguages(const std::string& installFolder,
                                                         LanguageTable& table) {
    // A failed search is kept as well, so a language installed after the first call is not noticed
    // by this object.
    if (!installedLanguages_) {
        InstalledLanguages found;
        found.table.Append("base");
        for (int i = 0; i < LanguageTable::kEntries; ++i) {
            const char* language = knownLanguages[i];
            if (language == nullptr) continue;
            // Nothing is inserted between folder and name, so installFolder must end in a
            // separator: "C:\G\" with deDE gives "C:\G\Data_M3\PC\PKVs\deDE_Audio.PKV".
            const std::string audio = InstallerUtil::FormatString("%sData_M3\\PC\\PKVs\\%s_Audio.PKV",
                                                                  installFolder.c_str(), language);
            const std::string text = InstallerUtil::FormatString("%sData_M3\\PC\\PKVs\\%s_Text.PKV",
                                                                 installFolder.c_str(), language);
            if (FileExists(audio) && FileExists(text)) found.table.Append(language);
        }
        // "base" was appended without looking at the disk, so a count of 1 means that no language
        // was found.
        if (found.table.Count() < 2)
            found.status = InstallerStatus(
                kSeverityError,
                InstallerUtil::FormatLocalized("{NoLanguagesInstalled} {ContactTechSupport} (SetLanguage)"),
                InstallerErrorCode{kCodeFileFailure, {}});
        installedLanguages_ = found;
    }
    // The caller's table is overwritten on failure too and then holds just "base"; the status has
    // to be checked, not the table.
    table = installedLanguages_->table;
    return installedLanguages_->status;
}

// Replaces each '*' by the first four characters of language, so language must hold at least four.
// "locale-*.PKV" with koKR becomes "locale-koKR.PKV". The last parameter is not used.
void M3PatcherSpecific::ExpandLanguagePattern(std::string& result, const char* pattern, const char* language,
                                              const char*) {
    result.clear();
    for (size_t i = 0; i < kPatternLimit && pattern[i] != 0 && result.size() < kResultLimit; ++i) {
        if (pattern[i] != '*') {
            result += pattern[i];
            continue;
        }
        // The limit is tested per character, so a code can be cut at the end: 127 stars give 508
        // characters and the next one adds only three.
        for (int c = 0; c < 4 && result.size() < kResultLimit; ++c) result += language[c];
    }
}

std::string M3PatcherSpecific::GetPatchNotesName(const char* language) {
    return InstallerUtil::FormatString("patch-%s.txt", language);
}

// The number in the name is index + 1, and index 0 has none: for deDE, index 0 gives
// "patch-deDE.PKV" and index 2 gives "patch-deDE-3.PKV". Base archives ignore the language, and at
// most four characters of it are used otherwise.
const char* M3PatcherSpecific::GetPatchArchiveName(bool base, int32_t index, const char* language,
                                                   const char*, int32_t) {
    const int32_t n = index + 1;
    std::string name;
    if (base)
        name = index != 0 ? InstallerUtil::FormatString("Data_M3\\PC\\PKVs\\patch-%d.PKV", n)
                          : std::string("Data_M3\\PC\\PKVs\\patch.PKV");
    else
        name = index != 0 ? InstallerUtil::FormatString("Data_M3\\PC\\PKVs\\patch-%.4s-%d.PKV", language, n)
                          : InstallerUtil::FormatString("Data_M3\\PC\\PKVs\\patch-%.4s.PKV", language);
    // The local string ends with this call, so the interned copy is returned. InternName can
    // refuse a name, and its null is passed on to the caller.
    return InternName(name.c_str());
}

std::string M3PatcherSpecific::GetBackupSourceFolder(const char*, const char*, int32_t) {
    return {};
}

std::string M3PatcherSpecific::GetBackupArchiveName(const char*, const char*, int32_t) {
    return {};
}

std::string M3PatcherSpecific::GetBaseArchiveName() {
    return "Data_M3\\PC\\PKVs\\\\base-OSX.pkv";
}

// Puts the patch index first and the build last: index 3 gives "{Morrik
// IIIExpectedVersion3.0.0.6080}". An index out of range keeps its own number but gets build 0.
InstallerStatus M3PatcherSpecific::GetExpectedVersionError(int32_t patchIndex) {
    const int32_t build =
        patchIndex >= 0 && patchIndex < int32_t(std::size(kExpectedBuilds)) ? kExpectedBuilds[patchIndex] : 0;
    return InstallerStatus(kSeverityError,
                           InstallerUtil::FormatLocalized("{%sExpectedVersion%d.%d.%d.%d}", "Morrik III",
                                                          patchIndex, 0, 0, build),
                           InstallerErrorCode{kCodeFileFailure, {}});
}

int32_t M3PatcherSpecific::GetInstalledExpansionCount(const std::string&) {
    return installedExpansionCount_;
}

std::string M3PatcherSpecific::GetPartialArchiveName(int32_t number, const char*, const char*) {
    return InstallerUtil::FormatString("m3-partial-%d.PKV", number);
}

// Accepts any name and leaves both build strings as the caller passed them.
bool M3PatcherSpecific::ParsePatchArchiveName(const char*, std::string&, std::string&) {
    return true;
}

int32_t M3PatcherSpecific::GetInstalledDataLevel(const std::string&) {
    return installedDataLevel_;
}

// Index 0 is the one valid index, in step with the count of 1 from GetOptionalListCount; any other
// gets null.
const char* M3PatcherSpecific::GetOptionalListName(int32_t index) {
    return index == 0 ? "" : nullptr;
}

const char* M3PatcherSpecific::GetManifestName() {
    return "Morrik III.mfil";
}

int32_t M3PatcherSpecific::GetPatchArchiveCount() {
    return 0;
}

int32_t M3PatcherSpecific::QueryPatchNumber() {
    return 0;
}

int32_t M3PatcherSpecific::GetOptionalListCount() {
    return 1;
}

bool M3PatcherSpecific::IsRootLanguage(const char*) {
    return true;
}

bool M3PatcherSpecific::IsLanguageInstalled(const std::string&, const char*) {
    return true;
}

bool M3PatcherSpecific::UsesBaseArchive(const char*, bool) {
    return true;
}

bool M3PatcherSpecific::MatchesProductLocale(const std::string&, std::string&) {
    return true;
}

// The base constructor has already run, so the archive list, the known languages and
// ignoreBackupArchives stay as it set them; only the application name is dropped.
SimplePatcherSpecific::SimplePatcherSpecific() {
    applicationName_.clear();
}

bool SimplePatcherSpecific::StoreInstallPath(const std::string&) {
    return false;
}

std::string SimplePatcherSpecific::GetProductTag() {
    return "clnt";
}

Version::ComponentRegistry* SimplePatcherSpecific::GetGameDataLayout() {
    return ProcessGameDataLayout(kSimplePatchKind);
}

const char* SimplePatcherSpecific::GetVirtualStoreKey() {
    return nullptr;
}

InstallerStatus SimplePatcherSpecific::GetInstalledLanguages(const std::string&, LanguageTable& table) {
    // Starting from a fresh table drops whatever the caller had in it, so "base" is the sole
    // entry.
    table = LanguageTable();
    table.Append("base");
    return InstallerStatus::Ok();
}
