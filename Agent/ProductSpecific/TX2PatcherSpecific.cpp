/*
 * Answers the installer engine's questions about one product by adapting them to the free
 * functions of TX2Patch and TX2. Optional C strings are turned into empty strings before they are
 * passed on for pattern expansion and name building, and many other answers are fixed values that
 * ignore their arguments. The object's own state is two lookups about the install, the languages
 * and the expansion count. Each is filled by its first call and kept for the object's lifetime, so
 * a new run needs a new object from the factory at the end.
 */
#include "Agent/ProductSpecific/TX2PatcherSpecific.h"

#include <strings.h>

#include "Agent/ProductSpecific/TX2PatchRules.h"
#include "Agent/ProductSpecific/TX2ProductSpecific.h"

TX2PatcherSpecific::TX2PatcherSpecific() {
    applicationName_ = "TX2.app";
    // Drops whatever the base class may have listed, so that exactly these four paths remain, in
    // this order.
    archives_.clear();
    for (const char* path : {"{BootstrapEXE}", "{Bundle}standalone.PKV", "{BootstrapPath}tx2-patch.PKV",
                             "{BootstrapPath}tx2-final.PKV"})
        archives_.push_back({path, 0});
    // The table keeps bare pointers into the strings of this list, so the list must stay alive and
    // unchanged as long as they are used. Names beyond kEntries are left out.
    const std::vector<std::string>& languages = TX2Patch::KnownLanguages();
    for (size_t i = 0; i < languages.size() && i < LanguageTable::kEntries; ++i)
        knownLanguages[i] = languages[i].c_str();
}

TX2PatcherSpecific::~TX2PatcherSpecific() = default;

bool TX2PatcherSpecific::StoreInstallPath(const std::string& path) {
    return TX2::StoreInstallPath(path);
}

std::string TX2PatcherSpecific::GetProductTag() {
    return "T2";
}

Version::ComponentRegistry* TX2PatcherSpecific::GetGameDataLayout() {
    return ProcessGameDataLayout(TX2::kGameKind);
}

const char* TX2PatcherSpecific::GetVirtualStoreKey() {
    return "Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\Vexmoor Entertainment\\Tharvex II";
}

InstallerStatus TX2PatcherSpecific::GetInstalledLanguages(const std::string& installFolder,
                                                          LanguageTable& table) {
    // The status is kept with the table, so a failed search is not repeated either: later calls
    // return the same failure.
    if (!installedLanguages_) {
        InstalledLanguages found;
        TX2Patch::InstalledLanguages languages = TX2Patch::FindInstalledLanguages(installFolder);
        for (const std::string& language : languages.languages) found.table.Append(language.c_str());
        found.status = languages.status;
        installedLanguages_ = found;
    }
    // The caller's table is replaced as a whole, even when the status reports a failure.
    table = installedLanguages_->table;
    return installedLanguages_->status;
}

void TX2PatcherSpecific::ExpandLanguagePattern(std::string& result, const char* pattern, const char* language,
                                               const char* extra) {
    // Building a std::string from a null pointer is undefined, hence the empty string for each
    // missing argument.
    result =
        TX2Patch::ExpandLanguagePattern(pattern ? pattern : "", language ? language : "", extra ? extra : "");
}

std::string TX2PatcherSpecific::GetPatchNotesName(const char* language) {
    return TX2Patch::PatchNotesName(language ? language : "");
}

// The result outlives the local string because it points into the name pool, not into that string.
const char* TX2PatcherSpecific::GetPatchArchiveName(bool base, int32_t index, const char* language,
                                                    const char* destinationBuild, int32_t patchType) {
    const std::string name = TX2Patch::PatchArchiveName(base, index, language ? language : "",
                                                        destinationBuild ? destinationBuild : "", patchType);
    // The pool keeps no empty names.
    return name.empty() ? "" : InternName(name.c_str());
}

std::string TX2PatcherSpecific::GetBackupSourceFolder(const char*, const char*, int32_t) {
    return {};
}

std::string TX2PatcherSpecific::GetBackupArchiveName(const char*, const char*, int32_t) {
    return {};
}

std::string TX2PatcherSpecific::GetBaseArchiveName() {
    return TX2Patch::BaseArchiveName();
}

InstallerStatus TX2PatcherSpecific::GetExpectedVersionError(int32_t patchIndex) {
    return TX2Patch::ExpectedVersionError(patchIndex);
}

int32_t TX2PatcherSpecific::GetInstalledExpansionCount(const std::string& installFolder) {
    // The optional tells "not counted yet" from a count of zero, so zero is also counted just
    // once.
    if (!installedExpansions_) installedExpansions_ = TX2Patch::CountInstalledExpansions(installFolder);
    return *installedExpansions_;
}

std::string TX2PatcherSpecific::GetPartialArchiveName(int32_t number, const char*, const char*) {
    return TX2Patch::PartialArchiveName(number);
}

// Reports success without parsing: both output strings keep what the caller put in them.
bool TX2PatcherSpecific::ParsePatchArchiveName(const char*, std::string&, std::string&) {
    return true;
}

int32_t TX2PatcherSpecific::GetInstalledDataLevel(const std::string&) {
    return 1;
}

// Index 0 gives an empty name, 1 to 3 give the expansion lists, and anything else, negative
// included, gives null. The four entries must match GetOptionalListCount.
const char* TX2PatcherSpecific::GetOptionalListName(int32_t index) {
    static const char* const names[] = {"", "expansion1only.lst", "expansion2only.lst", "expansion3only.lst"};
    return index >= 0 && index < 4 ? names[index] : nullptr;
}

const char* TX2PatcherSpecific::GetManifestName() {
    return "T2.mfil";
}

int32_t TX2PatcherSpecific::GetPatchArchiveCount() {
    return 9;
}

int32_t TX2PatcherSpecific::QueryPatchNumber() {
    return 54;
}

int32_t TX2PatcherSpecific::GetOptionalListCount() {
    return 4;
}

// The comparison is exact: "base" matches, while "Base", "deDE" and null do not.
bool TX2PatcherSpecific::IsRootLanguage(const char* language) {
    return language && std::string(language) == "base";
}

// The folder is not looked at: "base" is the one language accepted here, and locales such as
// "deDE" are found through GetInstalledLanguages.
bool TX2PatcherSpecific::IsLanguageInstalled(const std::string&, const char* language) {
    return IsRootLanguage(language);
}

bool TX2PatcherSpecific::UsesBaseArchive(const char*, bool) {
    return true;
}

bool TX2PatcherSpecific::MatchesProductLocale(const std::string& locale, std::string& result) {
    return TX2Patch::MatchesProductLocale(locale, result);
}

void TX2PatcherSpecific::ApplySubNameRegistryKey(const char* subName) {
    TX2Patch::ApplySubNameRegistryKey(subName);
}

// The inherited baseVersionFolder is read at this moment, so it must be set before the tail is
// written.
InstallerStatus TX2PatcherSpecific::WriteScriptEnd(LineWriter& writer, int32_t openArchives) {
    return TX2Patch::WriteScriptEnd(writer, openArchives, baseVersionFolder);
}

std::unique_ptr<BaseProductSpecific> MakeTX2PatcherSpecific() {
    return std::make_unique<TX2PatcherSpecific>();
}
