// The patch-script driver: from the patch archives of a run to "InstallerFileList.xml".
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallLocation.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LineWriter.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/PKVArchive.h"
#include "Agent/AgentInstaller/Source/Base/PKVFile.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerInitialize.h"
#include "Agent/ProductSpecific/PatchArchiveKey.h"
#include "Agent/ProductSpecific/PatchOptions.h"
#include "Agent/ProductSpecific/PatchScript.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Streaming/StreamingLayer.h"

namespace {

using InstallerUtil::FormatLocalized;
using InstallerUtil::ToPosixPath;
using Vexmoor::Pakvane::SFileCloseArchive;

// Data archives open at 10000 plus their row and earlier patch archives at 20000 plus theirs. The
// two bands stay apart as long as the data table has fewer than 10000 rows.
constexpr uint32_t kPatchArchivePriority = 1000;
constexpr uint32_t kPatchArchiveFlags = 0x8000;
// An executable carries its archive behind the program: the last archive in the file is the patch.
constexpr uint32_t kLastArchiveFlag = 0x20;
constexpr uint32_t kDataArchivePriority = 10000;
constexpr uint32_t kEarlierPatchPriority = 20000;
// With this mode the enumerator reports delete markers next to files; CollectLanguagePatches needs
// both to carry over an earlier patch in full.
constexpr uint32_t kListFilesAndMarkers = 11;
// Tested by its first character alone, so any non-empty text switches it on, even "0".
constexpr int kParameterSignatureOnlyWarns = 16;
constexpr int kParameterStreamingSource = 21;
constexpr size_t kMaximumInstallerPath = 1023;
constexpr const char kBanner[] =
    "   <!-- ======================================================================== -->";

// The archive's signature against the run's key, read the way the script's archive elements
// will read it. Unverified is an error unless installer parameter 16 lets it pass as a warning.
InstallerStatus CheckSignature(uint64_t archive, const std::string& path) {
    // A default status is a success, so an archive that checks out adds nothing when the caller
    // merges it.
    if (VerifyPatchArchiveSignature(archive)) return {};
    const std::string message = FormatLocalized("{File%sIsCorrupt} {TryDownloadingAgain}", path);
    if (*GetInstallerParameter(kParameterSignatureOnlyWarns)) return InstallerStatus::Warning(message);
    return InstallerStatus::Error(message, {kCodeFileFailure, {}});
}

// Zeroing the handles makes a second call harmless. That matters because the section after
// WritePatchArchives already closes them, and Execute calls this again once WriteFileList is back.
void CloseAll(std::vector<OpenedPatchArchive>& archives) {
    for (OpenedPatchArchive& archive : archives) {
        if (archive.handle != 0) SFileCloseArchive(archive.handle);
        archive.handle = 0;
    }
}

// A dot before the last separator belongs to a folder: "exe.d/Patch" has its dot at 3 and its
// separator at 5, so it has no extension here. "Patch.EXE" does, since case is ignored.
bool HasExeExtension(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    const size_t separator = name.find_last_of("\\/");
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return false;
    return strcasecmp(name.c_str() + dot + 1, "exe") == 0;
}

// Either kind of slash separates: "Data\missing.PKV" gives "missing.PKV". A path that ends in a
// separator gives an empty name.
std::string FileNamePart(const std::string& path) {
    const size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// The numbered pattern with its number: every "%d" becomes the number, "%%" a percent sign.
std::string Numbered(const char* pattern, int32_t number) {
    // "Data\patch-%d.PKV" with 2 becomes "Data\patch-2.PKV". Any other percent sign is copied as
    // it stands, and one at the very end is no problem, because at[1] is then the terminator. The
    // pattern must not be null.
    std::string out;
    for (const char* at = pattern; *at != 0; ++at) {
        if (at[0] == '%' && at[1] == 'd') {
            out += std::to_string(number);
            ++at;
        } else if (at[0] == '%' && at[1] == '%') {
            out += '%';
            ++at;
        } else {
            out += *at;
        }
    }
    return out;
}

// Both ends are included, so a row from 1 to 4 takes levels 1, 2, 3 and 4.
bool LevelFits(int32_t level, int32_t minimum, int32_t maximum) {
    return level >= minimum && level <= maximum;
}

// An opened earlier patch archive. The tag is its interned name, or null when the pool had no
// room; carries says whether its files go into the new patch archive.
struct EarlierPatch {
    std::unique_ptr<PKVArchive> archive;
    const char* tag = nullptr;
    bool carries = false;
};

}  // namespace

// Locates the product, opens the patch archives, checks all signatures, reads all options, and
// then has WriteFileList turn lists and options into the script. Streaming storage starts last,
// after a script without errors. Warnings are merged and let the run go on; an error ends it, and
// from the moment archives are open each early return closes them first.
InstallerStatus PatcherSpecific::Execute(PKVArchive*) {
    InstallerStatus status;
    InstallerProductData& data = GetInstallerProductData();
    if (data.Contains("SubNameRegistryKey")) {
        const std::string subName = data.Expand("{SubNameRegistryKey}");
        if (!subName.empty()) ApplySubNameRegistryKey(subName.c_str());
    }

    std::string installFolder;
    // Fills both folders. Nothing of the run is published in the installer state until this has
    // worked, since the later steps build their paths on them.
    status.MergeIfWorse(LocateInstalledProduct(installFolder, baseVersionFolder, true));
    if (status.Severity() >= kSeverityError) return status;

    InstallerState& state = GetInstallerState();
    state.installFolder = installFolder;
    state.productFolder = baseVersionFolder;
    const int32_t expansionCount = GetInstalledExpansionCount(installFolder);

    const std::string& sourceFolder = GetInstallerSourcePath();
    std::vector<std::string> names = GetInstallerParameterList();
    // The internal archive is a fallback: one name in the parameter list is enough to leave the
    // symbol unread.
    if (names.empty() && GetSymbols().Contains("InternalArchive")) {
        // The path is cut to 1023 characters before the source folder is taken off. With a source
        // folder "\x\boot\", the value "\X\BOOT\Internal.pkv" leaves "Internal.pkv", which is then
        // looked for under the source folder in its own spelling.
        std::string internal = InstallerUtil::ToInstallerPath(GetSymbols().Expand("{InternalArchive}"))
                                   .substr(0, kMaximumInstallerPath);
        // The installer archive is named in full; the patch archives are named from the source folder.
        if (!sourceFolder.empty() &&
            strncasecmp(internal.c_str(), sourceFolder.c_str(), sourceFolder.size()) == 0)
            internal.erase(0, sourceFolder.size());
        // A symbol that holds just the source folder leaves nothing to open and adds no name.
        if (!internal.empty()) names.push_back(internal);
    }

    PatchOptions options;
    std::vector<OpenedPatchArchive> archives;
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        // A name given in full (the installer archive outside the source folder) is taken as it stands.
        const bool full = name[0] == '\\' || name[0] == '/';
        const std::string path = ToPosixPath(full ? name : sourceFolder + name);
        const uint32_t flags = kPatchArchiveFlags | (HasExeExtension(name) ? kLastArchiveFlag : 0);
        uint64_t handle = 0;
        // An archive that does not open is passed over without a status, so the names after it
        // still get their turn.
        if (!Vexmoor::Pakvane::SFileOpenArchive(path.c_str(), kPatchArchivePriority, flags, &handle) ||
            !handle)
            continue;
        // Handle and path are added together, which keeps the two lists parallel; the signature
        // check below takes its path by the same index.
        archives.push_back({handle});
        paths.push_back(path);
    }

    // Nothing of a patch archive is read before its signature holds: its options and lists decide
    // what is deleted and replaced, where, and which program runs at the end.
    for (size_t i = 0; i < archives.size(); ++i) {
        // This loop runs to its end before the options loop starts, so a bad second archive also
        // keeps the first one's options unread. A failure that parameter 16 turned into a warning
        // passes.
        status.MergeIfWorse(CheckSignature(archives[i].handle, paths[i]));
        if (status.Severity() > kSeverityWarning) {
            CloseAll(archives);
            return status;
        }
    }

    InstallerProductDefs& defs = GetInstallerProductDefs();
    // All archives read into the same options object, in the order they were named.
    for (const OpenedPatchArchive& archive : archives) {
        std::string optionsFile = "patch.cmd";
        if (defs.Contains("patchLocale")) {
            const std::string localised = defs.Expand("{patchLocale}\\patch.cmd");
            // The localised file is used when this archive itself holds it. With patchLocale
            // "deDE" and an archive that has just "frFR\patch.cmd", the plain "patch.cmd" is read.
            if (Vexmoor::Pakvane::SFileHasFile(archive.handle, localised.c_str(), 0, nullptr) ==
                Vexmoor::Pakvane::kFoundInArchive)
                optionsFile = localised;
        }
        status.MergeIfWorse(ReadPatchOptions(installFolder, archive.handle, options, optionsFile.c_str()));
        if (status.Severity() > kSeverityWarning) {
            CloseAll(archives);
            return status;
        }
    }

    // The install folder is passed twice: as the place to look for the product, and as the target
    // the disk patches go to.
    status.MergeIfWorse(WriteFileList(expansionCount, installFolder, options, installFolder, archives));
    // After a full run the handles are already zero; this closes them when WriteFileList stopped
    // before its archive section was done.
    CloseAll(archives);
    if (status.Severity() > kSeverityWarning) return status;

    // The parameter wins over a manifest path that is already set, for example by the patch
    // options. With neither, storage is not touched.
    if (*GetInstallerParameter(kParameterStreamingSource))
        manifestPath = GetInstallerParameter(kParameterStreamingSource);
    if (!manifestPath.empty()) {
        // Storage gets the install folder in full; the process's working folder belongs to the
        // Agent's other threads and stays as it is.
        std::error_code error;
        std::filesystem::path data = std::filesystem::absolute(ToPosixPath(installFolder), error);
        if (error) data = ToPosixPath(installFolder);
        // Has to be asked before the start below: afterwards storage is running in either case,
        // and the run could no longer tell whether stopping it is its own business.
        const bool wasRunning = Vexmoor::Streaming::IsInitialized();
        const std::string manifest = ToPosixPath(manifestPath);
        if (Vexmoor::Streaming::InitializeStreaming(manifest.c_str(), data.string().c_str(), nullptr,
                                                    nullptr)) {
            // Started here, so the end of the run stops it.
            if (!wasRunning) GetInstallerRunPaths().startedStreaming = true;
        } else {
            // The script is already on disk at this point, yet the run still ends in an error.
            status.MergeIfWorse(InstallerStatus(
                kSeverityError, FormatLocalized("{UnableToInitializeStreaming} {ContactTechSupport}"),
                {kCodeStreamingFailure, {}}));
        }
    }
    return status;
}

// Works in two phases: first it gathers the patch map, languages, earlier patches and backup
// contents, then it writes the sections from them. An error in the first phase returns before the
// writer exists. The options are a copy, so a change made here does not reach the caller.
InstallerStatus PatcherSpecific::WriteFileList(int32_t expansionCount, const std::string& installFolder,
                                               PatchOptions options, const std::string& targetFolder,
                                               std::vector<OpenedPatchArchive>& archives) {
    InstallerStatus status;
    auto failed = [&status] { return status.Severity() > kSeverityWarning; };
    PatchMap map;
    HardDiskFileList hardDiskFiles;
    BaseVersionNames baseNames;
    // The lists of all archives go into one map, which has to be complete before the languages are
    // picked from it.
    for (const OpenedPatchArchive& archive : archives) {
        status.MergeIfWorse(ReadListFiles(expansionCount, map, hardDiskFiles, baseNames, archive));
        if (failed()) return status;
    }

    LanguageTable languages;
    status.MergeIfWorse(SelectPatchLanguages(languages, installFolder, map));
    if (failed()) return status;
    // Adds the files of earlier patches to the map, so it has to run before the sections that read
    // the map.
    if (!toolsPatch) {
        status.MergeIfWorse(CollectPreviousPatches(installFolder, map, options));
        if (failed()) return status;
    }

    auto lists = std::make_unique<PatchScriptLists>();
    if (!ignoreBackupArchives) {
        for (int i = 0; i < LanguageTable::kEntries; ++i) {
            const char* language = languages.codes[i];
            // An empty code skips its slot and the loop goes on, which keeps i the same index for
            // the language and for its record in the lists.
            if (language[0] == 0 || !IsRootLanguage(language)) continue;
            const std::string folder =
                GetBackupSourceFolder(language, options.sourceBaseBuildNumber.c_str(), options.patchType);
            // No folder means that this language has no backup archive to read.
            if (folder.empty()) continue;
            bool hasBackup = false;
            status.MergeIfWorse(
                ReadBackupArchive(installFolder, installFolder + folder, language, hasBackup, hardDiskFiles));
            // The folder was appended to installFolder directly, so installFolder has to end in a
            // separator.
            lists->backupOpened[size_t(i)] = hasBackup;
            if (failed()) return status;
        }
    }

    // Flushed and closed when the writing ends, also after an error.
    LineWriter writer;
    // Shared by the section that opens the archive elements and the one that ends the script, so
    // it lives outside both.
    int32_t openArchives = 0;
    std::vector<NoteCopy> notes;
    // Nothing runs while this array is built; the loop below calls the entries from first to last,
    // and that order is the layout of the script. The lambdas hold references to the locals above,
    // which outlive them.
    const std::function<InstallerStatus()> sections[] = {
        [&] { return WriteScriptHeader(writer, options, installFolder); },
        [&] { return WriteHardDiskFileRemoval(writer, options, installFolder); },
        [&] { return WritePreallocatedFiles(writer, options.patchVersion, languages); },
        [&] { return WriteTemporaryFileCleanup(writer, installFolder, languages); },
        [&] { return WriteMigrationSetup(writer, installFolder, languages, expansionCount); },
        [&] {
            // The sections after this one must do without the archive handles, which are zero once
            // it returns.
            InstallerStatus written = WritePatchArchives(writer, archives, openArchives);
            // The script opens them itself, each checked again against the key.
            CloseAll(archives);
            return written;
        },
        [&] { return WritePatchNotes(writer, installFolder, notes, languages); },
        [&] {
            return WriteDiskPatching(writer, installFolder, languages, targetFolder, map, hardDiskFiles,
                                     *lists, options);
        },
        [&] {
            // The target element opened here stays open across the backup, patch archive and
            // post-patch sections. The entry that writes the closing tag has to stay behind them.
            InstallerStatus written;
            written.MergeIfWorse(writer.WriteLine(""));
            written.MergeIfWorse(writer.WriteLine(kBanner));
            written.MergeIfWorse(writer.WriteLine("   <!-- Patching to files in archives -->"));
            written.MergeIfWorse(writer.WriteLine(kBanner));
            written.MergeIfWorse(writer.WriteLine("   <target location=\"user\">"));
            return written;
        },
        [&] { return WriteBackupRebuild(writer, languages, installFolder, options, *lists); },
        [&] { return WritePatchArchiveUpdates(writer, installFolder, languages, options, map); },
        [&] { return WritePostPatchActions(writer, options); },
        [&] { return writer.WriteLine("   </target>"); },
        [&] { return WriteScriptEnd(writer, openArchives); },
    };
    // After an error the remaining sections are left out, including the closing tags, so the
    // script ends where the failed section stopped.
    for (const auto& section : sections) {
        status.MergeIfWorse(section());
        if (failed()) break;
    }
    return status;
}

// Picks the languages from the map as it stands. With no entry that names a language there is
// nothing to collect, and the result is a success.
InstallerStatus PatcherSpecific::CollectPreviousPatches(const std::string& installFolder, PatchMap& map,
                                                        const PatchOptions& options) {
    InstallerStatus status;
    LanguageTable languages;
    status.MergeIfWorse(SelectPatchLanguages(languages, installFolder, map));
    if (status.Severity() > kSeverityWarning) return status;
    // Here the first empty code ends the list. The languages share one map, where entries are told
    // apart by key and language.
    for (int i = 0; i < LanguageTable::kEntries && languages.codes[i][0] != 0; ++i) {
        status.MergeIfWorse(CollectLanguagePatches(languages.codes[i], installFolder, map, options));
        if (status.Severity() > kSeverityWarning) break;
    }
    return status;
}

// Opens the installed data archives, locates the patch sources in them, opens the earlier patch
// archives, locates again, and finally carries files over. The order matters: both lookups see the
// map before carried files are added to it.
InstallerStatus PatcherSpecific::CollectLanguagePatches(const char* language,
                                                        const std::string& installFolder, PatchMap& map,
                                                        const PatchOptions& options) {
    InstallerStatus status;
    // The installation's data level, 1 to 4, by the common archives in its data folder.
    const int32_t level = InstallerUtil::CountCommonArchives(installFolder);

    // The installed data archives, open while the patch entries look for their sources in them.
    std::vector<std::unique_ptr<PKVArchive>> dataArchives;
    // The build number goes through atoi, so text that does not start with a number counts as 0.
    const std::vector<DataArchiveRow>& dataRows = GetDataArchiveTable(
        installFolder, std::atoi(options.sourceBaseBuildNumber.c_str()), options.patchType);
    for (size_t row = 0; row < dataRows.size(); ++row) {
        const DataArchiveRow& entry = dataRows[row];
        if (entry.pattern == nullptr || !LevelFits(level, entry.minimumLevel, entry.maximumLevel) ||
            !LanguageFitsSelection(entry.selector, language))
            continue;
        std::string name;
        // For the language "base" the pattern "Data\*-speech.PKV" becomes "Data\base-speech.PKV".
        // Data archives are expanded with the destination build number, earlier patch archives
        // with the source one.
        ExpandLanguagePattern(name, entry.pattern, language, options.destBaseBuildNumber.c_str());
        if (fixFonts && entry.checkFonts) PrefetchFonts(installFolder + name);
        auto archive = std::make_unique<PKVArchive>();
        const std::string path = ToPosixPath(installFolder + name);
        // An optional archive that does not open is skipped; a required one ends the collection
        // before the map has been changed for this language.
        if (archive->Open(path.c_str(), kDataArchivePriority + uint32_t(row), 0).IsFailure()) {
            if (!entry.required) continue;
            return InstallerStatus::Error(
                FormatLocalized("{CouldntOpenFile%s} {ContactTechSupport}", FileNamePart(name)),
                {kCodeFileFailure, {}});
        }
        // A name the pool has no room for leaves the archive untagged: its files get no container.
        if (const char* tag = InternName(name.c_str()))
            Vexmoor::Pakvane::SFileSetArchiveTag(archive->GetArchive(), tag);
        // Keeps the archive open beyond this round, for the lookups that follow the loop.
        dataArchives.push_back(std::move(archive));
    }

    // A universal patch stops after this pass over the data archives and takes nothing from
    // earlier patches.
    status.MergeIfWorse(LocatePatchSources(language, installFolder, map, false));
    if (status.Severity() > kSeverityWarning || options.universal) return status;

    // The patch archives of earlier patches; those that carry have their files taken into the new one.
    std::vector<EarlierPatch> earlier;
    // Counts opened archives, not table rows; a negative count gives no room at all.
    const size_t room = size_t(std::max<int32_t>(GetPatchArchiveCount(), 0));
    const PatchArchiveRow* patchRows = GetPatchArchiveTable(options.patchType);
    const int32_t patchRowCount = patchRows ? GetPatchArchiveTableSize(options.patchType) : 0;
    // An earlier patch archive that is missing is normal and leaves no status. The order of the
    // calls is the order of age, oldest first, which the backward walk below relies on.
    auto openEarlier = [&](const char* pattern, uint32_t priority, bool carries) {
        if (earlier.size() >= room) return;  // no room left: the table asks for more than the product has
        std::string name;
        ExpandLanguagePattern(name, pattern, language, options.sourceBaseBuildNumber.c_str());
        auto archive = std::make_unique<PKVArchive>();
        const std::string path = ToPosixPath(installFolder + name);
        if (archive->Open(path.c_str(), priority, 0).Severity() > kSeverityWarning) return;
        const char* tag = InternName(name.c_str());
        if (tag != nullptr) Vexmoor::Pakvane::SFileSetArchiveTag(archive->GetArchive(), tag);
        earlier.push_back({std::move(archive), tag, carries});
    };
    for (int32_t row = 0; row < patchRowCount; ++row) {
        const PatchArchiveRow& entry = patchRows[row];
        if (entry.pattern == nullptr || !LevelFits(level, entry.minimumLevel, entry.maximumLevel) ||
            !LanguageFitsSelection(entry.selector, language))
            continue;
        const uint32_t priority = kEarlierPatchPriority + uint32_t(row);
        // The unnumbered archive carries at index 0 alone. At index 1 numbers 2 and up carry; at
        // index 2 number 2 is opened for the lookup but does not carry, and number 3 does.
        openEarlier(entry.pattern, priority, options.patchIndex == 0);
        if (entry.numberedPattern == nullptr) continue;
        for (int32_t n = 2; n <= GetPatchArchiveCount(); ++n)
            openEarlier(Numbered(entry.numberedPattern, n).c_str(), priority, n >= options.patchIndex + 1);
    }

    status.MergeIfWorse(LocatePatchSources(language, installFolder, map, true));
    if (status.Severity() > kSeverityWarning) return status;

    // Goes from the archive opened last to the first, and ends at the first one that does not
    // carry, even if older ones would.
    for (auto it = earlier.rbegin(); it != earlier.rend() && it->carries; ++it) {
        PKVEnumerator enumerator;
        status.MergeIfWorse(enumerator.Open(it->archive->GetArchive(), "", kListFilesAndMarkers));
        if (status.Severity() > kSeverityWarning) return status;
        for (;;) {
            std::string name;
            bool marked = false;
            status.MergeIfWorse(enumerator.Enumerate(name, marked));
            if (status.Severity() > kSeverityWarning) return status;
            if (name.empty()) break;
            const std::string key = ToPosixPath(name);
            // The first entry for a file and language stays. Entries of the new patch therefore
            // win over carried ones, and a newer archive wins over an older one.
            if (FindPatchEntry(map, key, language) != map.end()) continue;
            // The deletion itself is carried over, so the rebuilt archive still hides the file.
            if (marked) {
                map.emplace(key, PatchEntry::DeleteMarker(language));
                continue;
            }
            PKVFile file;
            status.MergeIfWorse(file.OpenFromArchive(name.c_str(), it->archive->GetArchive()));
            if (status.Severity() > kSeverityWarning) return status;
            uint32_t size = 0;
            // A size that cannot be read becomes 0 and does not stop the collection.
            if (file.GetFileSize(&size).IsFailure()) size = 0;
            // The map outlives the archives opened here, so the entry gets the interned tag and
            // not a pointer into a local name.
            map.emplace(key, PatchEntry::CarryOver(it->tag, size, language));
        }
    }
    return status;
}

// The default is a product without installed data archives to search. The list is static because
// the caller keeps a reference to it.
const std::vector<DataArchiveRow>& PatcherSpecific::GetDataArchiveTable(const std::string&, int32_t,
                                                                        int32_t) {
    static const std::vector<DataArchiveRow> none;
    return none;
}

// Null goes together with the table size 0 below; a product that overrides one has to override the
// other.
const PatchArchiveRow* PatcherSpecific::GetPatchArchiveTable(int32_t) {
    return nullptr;
}

int32_t PatcherSpecific::GetPatchArchiveTableSize(int32_t) {
    return 0;
}
