/*
 * Prepares the process for an installer run: it chooses the product's rules, settles the temporary
 * and bootstrap folders, opens the installer archive, loads the definition tables and derives
 * symbols and conditions from them. InitializeInstaller drives the sequence and returns false when
 * a step fails. Results go into process-wide tables and state, so the order carries meaning:
 * bootstrap paths are needed to find the archive, the archive to fill the tables, and the tables
 * to choose the locale and check requirements. The archive and its path symbols last only for that
 * call, while the other symbols stay for the run. Two hooks, for the preferred language and for
 * local patches, are supplied by the host and guarded by one lock.
 */
#include "Agent/AgentInstaller/Source/Engine/InstallerInitialize.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallLocation.h"
#include "Agent/AgentInstaller/Source/Base/InstallerDataFiles.h"
#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerMessageLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerStreaming.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTemporaryData.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/PKVArchive.h"
#include "Agent/AgentInstaller/Source/Base/ProductDefinitionTables.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Data/InstallerDataArchives.h"
#include "Agent/AgentInstaller/Source/Data/InstallerVolumes.h"
#include "Agent/AgentInstaller/Source/Data/SymbolTableParser.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerEngine.h"
#include "Agent/AgentInstaller/Source/Engine/ProductKinds.h"
#include "Agent/AgentInstaller/Source/Operations/StreamingManifest.h"
#include "Agent/AgentInstaller/Source/Script/Conditions.h"
#include "Agent/AgentInstaller/Source/Script/SystemChecks.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "System/File/File.h"

namespace {

constexpr int32_t kCodeInvalidProduct = 111;
constexpr int32_t kCodeNoArchiveFile = 807;
constexpr int32_t kCodeArchiveFailed = 2140;
constexpr uint32_t kArchivePriority = 1000;
// Added to the open flags of a product template. Archives named by a parameter are opened with
// flags 0.
constexpr uint32_t kTemplateOpenFlag = 0x1000;

// Guards both hooks. Readers copy the hook under the lock and call the copy after releasing it, so
// a slow hook blocks nobody and a hook may itself set a new one without a deadlock.
std::mutex g_hookLock;

std::function<std::string()>& PreferredSource() {
    static std::function<std::string()> source;
    return source;
}

LocalPatchFinder& PatchFinder() {
    static LocalPatchFinder finder;
    return finder;
}

std::string Parameter(int index) {
    return GetInstallerParameter(index);
}

// Paths are held with backslashes, so they are converted before the file system is asked. An empty
// path and a folder both give false.
bool IsFile(const std::string& path) {
    return !path.empty() &&
           Vexmoor::File::Exists(InstallerUtil::ToPosixPath(path).c_str()) == Vexmoor::File::KindFile;
}

bool IsFolder(const std::string& path) {
    return !path.empty() &&
           Vexmoor::File::Exists(InstallerUtil::ToPosixPath(path).c_str()) == Vexmoor::File::KindDirectory;
}

// Brings a folder into the form the run stores: installer separators and exactly one trailing
// backslash, however many the input had. Callers rely on this when they append a file name
// directly.
std::string WithBackslash(const std::string& path) {
    std::string folder = InstallerUtil::ToInstallerPath(path);
    InstallerUtil::RemoveTrailingSeparators(folder);
    return folder + "\\";
}

// Empty fields are kept: "a,,b" gives "a", "" and "b". Empty text gives one empty field, so the
// result is never empty and callers may use front() without a check.
std::vector<std::string> SplitFields(const std::string& text, char separator) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        fields.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return fields;
        start = end + 1;
    }
}

// The whole of a file of the archive, or false when the archive does not hold it.
bool ReadArchiveFile(uint64_t archive, const char* name, std::string& text) {
    void* buffer = nullptr;
    uint32_t size = 0;
    if (!Vexmoor::Pakvane::LoadArchiveFile(archive, name, &buffer, &size, 1, 0) || !buffer) return false;
    // The size is passed along because the contents may hold NUL bytes. InitializeInstaller cuts
    // the text of Launcher.db at the first one for that reason.
    text.assign(static_cast<const char*>(buffer), size);
    // The buffer came from the archive library, so it goes back through the library's own call
    // once the text has been copied.
    Vexmoor::Pakvane::SFileUnloadFile(buffer);
    return true;
}

// Loads a definition table from a loose file (when named) or from the installer archive. A file the
// archive lacks is an error when required, else nothing happens.
InstallerStatus LoadTable(SymbolTable& table, const char* element, bool clear, const std::string& looseFile,
                          uint64_t archive, const char* name, bool required) {
    SymbolTableParser parser(&table, element, clear);
    // A named loose file settles the matter: if it fails to load, the archive's copy is not tried
    // here, and a caller that wants that fallback makes a second call.
    if (!looseFile.empty()) return parser.LoadFile(InstallerUtil::ToPosixPath(looseFile));
    std::string text;
    if (!ReadArchiveFile(archive, name, text)) {
        if (!required) return {};
        return InstallerStatus::Error(
            InstallerUtil::FormatLocalized("{Error%dOpening%s} {ContactTechSupport}", 2, name),
            {kCodeFileFailure, name});
    }
    return parser.LoadXMLFromMemory(text.data(), text.size());
}

// The status replaces the accumulated one: its severity and message, its code only while none is set.
void Replace(InstallerStatus& accumulated, const InstallerStatus& status) {
    accumulated.Merge(status);
}

void Report(const InstallerStatus& status) {
    ReportInstallerStatuses({status});
}

void ReportReadError(const char* file, const InstallerStatus& status) {
    // The note that names the file goes first, so the reader knows which file the status after it
    // is about.
    ReportInstallerStatuses(
        {InstallerStatus(kSeverityNote, InstallerUtil::FormatLocalized("{ErrorReading%s}", file)), status});
}

// A run's own temporary data folder, made when the host gave none.
void EnsureTemporaryFolder() {
    InstallerDataFolders folders = GetInstallerDataFolders();
    if (!folders.temporaryFolder.empty()) return;
    // The installer's own form: made exclusively, mode 0700, under a random name.
    std::string made = InstallerUtil::ToPosixPath(InstallerTemporaryDataFolder());
    // When no folder could be made, the settings stay untouched and the temporary folder remains
    // empty, a case InitializeStreamingFromManifest checks for.
    if (made.empty()) return;
    InstallerUtil::AddTrailingCharacter(made, '/');
    folders.temporaryFolder = made;
    // The struct is a local copy, so the new folder takes effect only when the copy is set back.
    SetInstallerDataFolders(folders);
    // Marks the folder as made by this run, as opposed to one the host supplied.
    GetInstallerRunPaths().madeTemporaryFolder = true;
}

// Carries what the caller needs to explain a failure: the last path considered, even if it was
// never opened, and how many of the attempted paths were files. A count of 0 means no archive was
// found, anything higher that one was there but did not open.
struct ArchiveResult {
    std::string path;
    int32_t existing = 0;
};

// Tries one source out of three: the archive in parameter 27, else the first one in parameter 20,
// else the product's templates. The first two return whatever happens, so a named archive that
// fails is not replaced by a template.
ArchiveResult OpenInstallerArchive(PKVArchive& archive, InstallerTomeSymbolTable& symbols) {
    ArchiveResult result;
    const std::string bootstrap = GetInstallerRunPaths().bootstrapFolder;
    auto open = [&](const std::string& path, uint32_t flags) {
        result.path = path;
        const std::string posix = InstallerUtil::ToPosixPath(path);
        if (IsFile(posix)) ++result.existing;
        return archive.Open(posix.c_str(), kArchivePriority, flags);
    };
    if (!Parameter(27).empty()) {
        open(bootstrap + Parameter(27), 0);
        std::string ignored;
        // An archive named by parameter 27 counts only if it holds Localization.xml. Closing it
        // makes the caller see a failure, and as the file was counted as existing, it is reported
        // as one that failed and not as missing.
        if (archive.IsOpen() && !ReadArchiveFile(archive.GetArchive(), "Localization.xml", ignored))
            archive.Close();
        return result;
    }
    if (!Parameter(20).empty()) {
        // Only the first name of a comma-separated list is the installer archive: "a,b" opens "a"
        // beside the bootstrap.
        open(bootstrap + SplitFields(Parameter(20), ',').front(), 0);
        return result;
    }
    for (const InstallerArchiveTemplate& entry : GetProductSpecifics()->GetInstallerArchives()) {
        const std::string path = symbols.Expand(entry.path);
        // A template that still holds a question mark after expansion is passed over and does not
        // become the reported path.
        if (path.find('?') != std::string::npos) continue;
        // Only a file can be the installer archive: the archive library would read a folder (the
        // Agent's own, when no bootstrap was given) as loose files.
        if (!IsFile(path)) {
            // Remembered without raising the count, so that if no template leads to a file the
            // error can name the last candidate.
            result.path = path;
            continue;
        }
        // The first archive that opens with less than an error ends the search, so the order of
        // the templates is their priority. A warning is good enough, and an error moves on to the
        // next.
        if (open(path, uint32_t(entry.openFlags) | kTemplateOpenFlag).Severity() < kSeverityError) break;
    }
    return result;
}

// Starts streaming storage; false when it could not start or was up already (then it belongs to
// whoever started it, and this run's shutdown leaves it alone).
bool StartStreaming(const std::string& manifest, const std::string& dataFolder) {
    if (Vexmoor::Streaming::IsInitialized()) return false;
    const std::string data = InstallerUtil::ToPosixPath(dataFolder);
    // An empty data folder is passed as null and not as an empty string.
    return Vexmoor::Streaming::InitializeStreaming(InstallerUtil::ToPosixPath(manifest).c_str(),
                                                   data.empty() ? nullptr : data.c_str(), nullptr, nullptr);
}

}  // namespace

InstallerRunPaths& GetInstallerRunPaths() {
    static InstallerRunPaths paths;
    return paths;
}

// Gives each disc a template mentions a symbol with the folder of its volume, so that the
// templates can be expanded afterwards. It must therefore run before OpenInstallerArchive.
void SetDiscArchiveSymbols(const BaseProductSpecific& specifics, SymbolTable& symbols) {
    const std::vector<std::string>& discs = specifics.GetDiscNames();
    for (const InstallerArchiveTemplate& entry : specifics.GetInstallerArchives()) {
        int disc = -1;
        char file[256] = {};
        // Both parts must match: "{CD1}\Setup.dat?x" gives disc 1 and the file "\Setup.dat", while
        // a template without the disc prefix is skipped. The width of 255 leaves room for the
        // terminator in the 256-byte buffer.
        if (std::sscanf(entry.path.c_str(), "{CD%d}%255[^?]", &disc, file) != 2) continue;
        // The number indexes the list of disc names from 0. Negative values are ruled out first,
        // because the cast would turn them into huge ones.
        if (disc < 0 || size_t(disc) >= discs.size()) continue;
        const std::string name = "CD" + std::to_string(disc);
        // The first volume found for a disc stays. If none was found the symbol is still unset, so
        // a later template for the same disc searches again with its own file.
        if (symbols.Contains(name.c_str())) continue;
        const std::string volume = FindEjectableVolume(discs[size_t(disc)], file);
        if (!volume.empty()) symbols.Set(name.c_str(), volume.c_str());
    }
}

// An empty function is accepted: GetSystemPreferredLocale then goes by "English", which gives
// enUS.
void SetPreferredLocalisationSource(std::function<std::string()> source) {
    std::lock_guard<std::mutex> lock(g_hookLock);
    PreferredSource() = std::move(source);
}

// With no finder set, a needed streaming patch counts as not found, just as when the finder
// returns an empty path.
void SetLocalPatchFinder(LocalPatchFinder finder) {
    std::lock_guard<std::mutex> lock(g_hookLock);
    PatchFinder() = std::move(finder);
}

void SetBootstrapPaths(const std::string& path) {
    InstallerRunPaths& paths = GetInstallerRunPaths();
    const bool exists = !path.empty() && Vexmoor::File::Exists(InstallerUtil::ToPosixPath(path).c_str()) !=
                                             Vexmoor::File::KindNone;
    // A path that is not on disk is kept when parameter 21 is set, because InitializeInstaller
    // then looks for the patch itself. In other cases the application folder takes its place, so
    // paths.applicationFolder has to be filled before this call.
    const std::string chosen = exists || !Parameter(21).empty() ? path : paths.applicationFolder;
    paths.bootstrapExecutable = InstallerUtil::ToInstallerPath(chosen);
    paths.bootstrapFolder = InstallerUtil::GetDirectoryPart(paths.bootstrapExecutable);
    CollectStaleBootstrapFolders(InstallerUtil::ToPosixPath(paths.applicationFolder));
}

InstallerStatus InitializeStreamingFromManifest() {
    InstallerRunPaths& paths = GetInstallerRunPaths();
    // Storage that is already up counts as success, but startedStreaming stays as it is, so this
    // run does not claim storage it did not start.
    if (Vexmoor::Streaming::IsInitialized()) return {};
    std::string manifest = paths.bootstrapFolder + "Installer.mfil";
    if (!IsFile(manifest)) {
        // Without a manifest beside the bootstrap, the patch service names the product's: its text
        // becomes the run's own "Installer.mfil" in the temporary folder.
        std::string folder = GetInstallerDataFolders().temporaryFolder;
        // Without a patch address or a temporary folder there is nothing to start, and the result
        // is still a success. Callers must therefore not read a good status as proof that
        // streaming is running.
        if (!GetSymbols().Contains("LdapPatchUrl") || folder.empty()) return {};
        if (folder.back() != '/') folder += '/';
        manifest = folder + "Installer.mfil";
        std::string text;
        InstallerStatus status = CreateStreamingManifest::GetStreamingManifestContents(text);
        // The file is written only when the text arrived with no more than a warning. A failed
        // write is merged in and stopped by the check that follows.
        if (status.Severity() <= kSeverityWarning)
            status.MergeIfWorse(WriteManifestFile(manifest, text, true));
        if (status.Severity() >= kSeverityError) return status;
    }
    const std::string found = GetInstallerEngine().foundInstallPath;
    // Streaming works on the earlier installation when one is known and otherwise on the temporary
    // folder.
    const std::string data = found.empty() ? GetInstallerDataFolders().temporaryFolder : found;
    if (StartStreaming(manifest, data)) {
        paths.startedStreaming = true;
        return {};
    }
    return InstallerStatus::Error(
        InstallerUtil::FormatLocalized(
            "{UnableToInitializeStreaming} {ContactTechSupport} (InitializeStreaming)"),
        InstallerErrorCode::None());
}

std::string GetSystemPreferredLocale() {
    std::function<std::string()> source;
    {
        std::lock_guard<std::mutex> lock(g_hookLock);
        source = PreferredSource();
    }
    const std::string name = source ? source() : std::string("English");
    // Names are compared whole and by case, so "German" gives deDE, while "English" and each name
    // not listed fall through to enUS.
    static const std::pair<const char*, const char*> kNames[] = {
        {"Korean", "koKR"},  {"French", "frFR"},     {"German", "deDE"},  {"Spanish", "esES"},
        {"Russian", "ruRU"}, {"Portuguese", "ptBR"}, {"Italian", "itIT"}, {"pt_PT", "ptPT"},
        {"zh_TW", "zhTW"},   {"zh_CN", "zhCN"},      {"en_GB", "enGB"},   {"es_MX", "esMX"}};
    for (const auto& [known, code] : kNames)
        if (name == known) return code;
    return "enUS";
}

InstallerStatus CheckUIRequiredSpace() {
    InstallerProductData& data = GetInstallerProductData();
    if (!data.Contains("UIRequiredSpace")) return {};
    // Base 0 lets the data give the size in decimal or, with a 0x prefix, in hexadecimal:
    // "0x100000" is 1048576. Text that is not a number counts as 0.
    const uint64_t required = uint32_t(std::strtoul(data.Expand("{UIRequiredSpace}").c_str(), nullptr, 0));
    const uint64_t free = GetInstallFreeSpace(GetInstallerDataFolders().temporaryFolder);
    // Free space must exceed the requirement, so an exact fit fails with "0" missing. Past this
    // point required is at least free, so the subtraction cannot wrap: 1000 required and 400 free
    // reports "600".
    if (free > required) return {};
    char missing[32];
    std::snprintf(missing, sizeof missing, "%lld", static_cast<long long>(required - free));
    return InstallerStatus::Error(
        InstallerUtil::FormatLocalized("{DiskIsTooFullFor%s}", data.Expand("{ProductName}")),
        {kCodeDiskFull, missing});
}

InstallerStatus RequestInstallCD(const char* name, int mode, uint32_t flags) {
    InstallerStatus status;
    // A run without installer data (a script handed over as it stands) has nothing to unpack.
    if (!GetInstallerProductData().Contains("MacOS_InstallerData") &&
        !GetSymbols().Contains("InternalArchive"))
        return status;
    std::string folder = std::string("InstallCD\\") + name + "\\";
    std::vector<std::string> prefixes;
    Symbols& symbols = GetSymbols();
    prefixes.push_back(symbols.Contains("ProductCode") ? symbols.Expand("\\{ProductCode}") : std::string());
    if (mode != 1) prefixes.emplace_back("\\ALL");
    InstallerProductDefs& defs = GetInstallerProductDefs();
    for (const std::string& prefix : prefixes) {
        if (defs.Contains("LocCode")) {
            folder = defs.Expand("InstallCD" + prefix + "\\{LocCode}\\" + name + "\\");
            status = ExtractInstallerFolder(folder.c_str(), true, mode, flags);
            if (status.Severity() <= kSeverityWarning)
                folder = defs.Expand("InstallCD" + prefix + "\\Global\\" + name + "\\");
        }
        if (status.Severity() <= kSeverityWarning)
            status.MergeIfWorse(ExtractInstallerFolder(folder.c_str(), true, mode, flags));
    }
    return status;
}

// Looks for the locale of an earlier installation, first through the registry key of the product
// definitions or else of the product data, then in parameter 14. The answer is empty when nothing
// is found or the list does not offer it.
std::string FindInstalledLocale(const std::string& list) {
    InstallerProductDefs& defs = GetInstallerProductDefs();
    std::string key;
    if (defs.Contains("OriginalInstallPathRegistryKey"))
        key = defs.Expand("{OriginalInstallPathRegistryKey}");
    else if (GetInstallerProductData().Contains("OriginalInstallPathRegistryKey"))
        key = GetInstallerProductData().Expand("{OriginalInstallPathRegistryKey}");
    auto offered = [&list](const std::string& code) {
        return list.find(code) != std::string::npos ? code : "";
    };
    if (!key.empty()) {
        const std::string folder = InstallerUtil::ReadRegistryPath(key, 0);
        if (!folder.empty()) {
            std::string code = InstallerUtil::ReadInstalledLocale(InstallerUtil::ToPosixPath(folder));
            code = code.substr(0, code.find('\0'));
            // A locale read from the installation is final: if the list does not offer it the
            // result is empty, and parameter 14 is not consulted. The caller then goes on to the
            // system's language.
            if (!code.empty()) return offered(code);
        }
    }
    if (!Parameter(14).empty()) return offered(Parameter(14));
    return "";
}

void LoadLocaleCodeList() {
    // Only this run's product: the names of an earlier product never carry over.
    std::vector<std::string>& allowed = GetInstallerState().allowedNames;
    allowed.clear();
    InstallerProductDefs& defs = GetInstallerProductDefs();
    if (!defs.Contains("LocCodeList")) return;
    // "enUS/deDE" allows two names. A product without the definition returned above and is left
    // with an empty list.
    for (const std::string& piece : SplitFields(defs.Expand("{LocCodeList}"), '/')) allowed.push_back(piece);
}

bool InitializeInstaller(const std::string& productCode) {
    InstallerEngine& engine = GetInstallerEngine();
    InstallerRunPaths& paths = GetInstallerRunPaths();
    InstallerState& state = GetInstallerState();
    InstallerProductDefs& defs = GetInstallerProductDefs();
    InstallerProductData& data = GetInstallerProductData();
    Symbols& symbols = GetSymbols();
    InstallerTomeSymbolTable& tome = GetInstallerTomeSymbols();
    // The process's mask, working folder and archive base stay as they are: every path the run
    // uses is absolute.
    PKVArchive archive;
    // Runs on each return below, early ones included, so no exit has to close the archive or drop
    // its path symbols. It is declared after the archive and is therefore destroyed before it.
    struct Release {
        PKVArchive& archive;
        InstallerTomeSymbolTable& tome;
        ~Release() {
            archive.Close();
            tome.Clear();
        }
    } release{archive, tome};

    // An unknown product code yields null, which is stored first and then caught by the check
    // below.
    SetProductSpecifics(CreateProductSpecifics(productCode));
    BaseProductSpecific* specifics = GetProductSpecifics();
    if (!specifics) {
        Report(InstallerStatus::Error("Invalid product type specified.", {kCodeInvalidProduct, productCode}));
        return false;
    }
    // Comes first because the manifest, the streaming data and the free-space check further down
    // all fall back on or use the temporary folder.
    EnsureTemporaryFolder();
    paths.applicationFolder = GetInstallerDataFolders().applicationFolder.substr(0, 1024);
    SetBootstrapPaths(Parameter(1));
    // Parameter 25 replaces the folder but leaves the path of the bootstrap executable as it was.
    paths.bootstrapFolder = WithBackslash(Parameter(25).empty() ? paths.bootstrapFolder : Parameter(25));
    state.installerSourcePath = paths.bootstrapFolder;

    InstallerStatus status;
    if (!Parameter(21).empty()) {
        std::string located;
        std::string extra;
        // The installed product has to be located before streaming starts, because its folder is
        // handed over as the data folder.
        status.MergeIfWorse(specifics->LocateInstalledProduct(located, extra, false));
        if (status.Severity() >= kSeverityError) {
            Report(status);
            return false;
        }
        // False is no error here, as it also stands for storage that somebody else had already
        // started. The run then goes on without the patch search.
        if (StartStreaming(Parameter(21), located)) {
            paths.startedStreaming = true;
            // Only a streaming install whose bootstrap is not on disk needs the host's finder. The
            // patch it returns becomes the new bootstrap, and without one the run cannot go on.
            if (specifics->IsStreamingInstall() && !IsFile(paths.bootstrapExecutable)) {
                LocalPatchFinder finder;
                {
                    std::lock_guard<std::mutex> lock(g_hookLock);
                    finder = PatchFinder();
                }
                const std::string found =
                    finder ? finder(InstallerUtil::ToPosixPath(paths.bootstrapExecutable), 0) : std::string();
                if (found.empty()) {
                    Report(InstallerStatus::Error("No streaming patch file found to apply.",
                                                  {kCodeInvalidProduct, paths.bootstrapExecutable}));
                    return false;
                }
                SetBootstrapPaths(found);
            }
        }
    }
    if (!paths.startedStreaming && IsFile(paths.bootstrapFolder + "Installer.mfil")) {
        status.MergeIfWorse(InitializeStreamingFromManifest());
        if (status.Severity() >= kSeverityError) {
            Report(status);
            return false;
        }
    }

    // These symbols have to be in place before OpenInstallerArchive, which expands the templates
    // with them.
    tome.Set("BootstrapInstLauncher",
             (paths.bootstrapExecutable + "\\Contents\\MacOSClassic\\InstallerLauncher").c_str());
    tome.Set("Bundle", (paths.bootstrapExecutable + "\\Contents\\Resources\\").c_str());
    tome.Set("BootstrapEXE", paths.bootstrapExecutable.c_str());
    tome.Set("BootstrapPath", paths.bootstrapFolder.c_str());
    SetDiscArchiveSymbols(*specifics, tome);
    symbols.Set("Bundle", (paths.bootstrapExecutable + "\\Contents\\Resources\\").c_str());
    // The installer data named by the product data lie beside the bootstrap; that lookup runs long
    // after the archive-path symbols are gone, so the main table keeps the folder for the run.
    symbols.Set("BootstrapPath", paths.bootstrapFolder.c_str());
    if (!Parameter(14).empty()) defs.Set("patchLocale", Parameter(14).c_str());

    const ArchiveResult opened = OpenInstallerArchive(archive, tome);
    if (!archive.IsOpen()) {
        GetInstallerMessages().SetErrorMessage(opened.existing == 0 ? kCodeNoArchiveFile : kCodeArchiveFailed,
                                               opened.path);
        return false;
    }
    // The handle is good only while the archive is open, and the table loads below use it. For
    // this reason the archive stays open until the product's own step near the end.
    const uint64_t tomeHandle = archive.GetArchive();
    engine.installerArchivePath = InstallerUtil::ToPosixPath(opened.path);

    if (specifics->LoadsProductDefinitions()) {
        InstallerStatus loaded;
        // A streaming run prefers the ProductDefs.xml beside the bootstrap. If that gives even a
        // warning, the archive's copy is loaded with the clear flag set, so the two do not mix.
        if (IsStreamingStorageActive() || paths.startedStreaming)
            loaded = LoadTable(defs, "product_defs", true, paths.bootstrapFolder + "ProductDefs.xml", 0,
                               nullptr, false);
        if (!(IsStreamingStorageActive() || paths.startedStreaming) || loaded.Severity() >= kSeverityWarning)
            loaded = LoadTable(defs, "product_defs", true, "", tomeHandle, "ProductDefs.xml", true);
        Replace(status, loaded);
        // Parameter 31 wins over the code in the definitions. RequestInstallCD later builds its
        // folder names from this symbol.
        if (!Parameter(31).empty())
            symbols.Set("ProductCode", Parameter(31).c_str());
        else if (defs.Contains("ProductCode"))
            symbols.Set("ProductCode", defs.Expand("{ProductCode}").c_str());
        std::string launcher;
        // The file is optional. Its text up to the first NUL replaces a locale code set by
        // ProductDefs.xml, so it must be read after that table.
        if (ReadArchiveFile(tomeHandle, "Launcher.db", launcher)) {
            launcher = launcher.substr(0, launcher.find('\0'));
            if (!launcher.empty()) defs.Set("LocCode", launcher.c_str());
        }
        LoadLocaleCodeList();
        if (status.Severity() >= kSeverityError) {
            Report(status);
            return false;
        }
        state.rebaselineInstall = defs.Contains("Rebaseline") && defs.Expand("{Rebaseline}") == "1";
    }

    // A list with one entry is taken as it stands. With more, the installed locale comes first,
    // then the system's if offered, then the first entry: for "enUS/deDE" with nothing installed
    // and a French system, frFR is not in the list and enUS is chosen.
    if (defs.Contains("UseInstalledLocale") && defs.Contains("LocCodeList")) {
        const std::string list = defs.Expand("{LocCodeList}");
        const std::vector<std::string> fields = SplitFields(list, '/');
        std::string code = list;
        if (fields.size() > 1) {
            code = FindInstalledLocale(list);
            if (code.empty()) {
                code = GetSystemPreferredLocale();
                if (list.find(code) == std::string::npos) code = fields.front();
            }
        }
        defs.Set("LocCode", code.c_str());
        state.localeFromList = true;
    }

    Replace(status, LoadTable(GetInstallerLocalization(), "localization", true, Parameter(11), tomeHandle,
                              "Localization.xml", true));
    if (status.Severity() >= kSeverityWarning) {
        // The text is fixed because the table that would translate it is the one that did not load
        // properly. A warning is reported and the run goes on, while an error ends it.
        Report(InstallerStatus::Error("The file \"Localization.xml\" could not be loaded.",
                                      InstallerErrorCode::Generic()));
        if (status.Severity() >= kSeverityError) return false;
    }
    Replace(status,
            LoadTable(data, "product_data", true, Parameter(13), tomeHandle, "ProductVariant.xml", false));
    if (status.Severity() >= kSeverityWarning) {
        ReportReadError("ProductVariant.xml", status);
        if (status.Severity() >= kSeverityError) return false;
    }
    // Loaded without the clear flag, so that it adds to the variant's entries read just before.
    // The variant load has to stay first, because that one clears the table.
    Replace(status,
            LoadTable(data, "product_data", false, Parameter(12), tomeHandle, "ProductData.xml", true));
    state.installFolder = InstallerUtil::GetDefaultInstallLocation();
    state.productFolder = specifics->GetInstallFolder();
    if (status.Severity() >= kSeverityWarning) {
        ReportReadError("ProductData.xml", status);
        if (status.Severity() >= kSeverityError) return false;
    }

    // Needs the product data loaded above for the required size and for the product name in the
    // message.
    if (const InstallerStatus space = CheckUIRequiredSpace(); space.IsFailure()) {
        Report(space);
        return false;
    }

    // A parameter wins over the product data, and with neither the symbol stays unset. This has to
    // precede the later streaming start, which asks the patch service only if LdapPatchUrl is
    // present.
    const std::pair<int, const char*> ldap[] = {
        {33, "LdapPatchUrl"}, {34, "LdapProductCode"}, {35, "LdapProductVariant"}};
    for (const auto& [index, name] : ldap) {
        if (!Parameter(index).empty())
            symbols.Set(name, Parameter(index).c_str());
        else if (data.Contains(name))
            symbols.Set(name, data.Expand(std::string("{") + name + "}").c_str());
    }
    // Its presence also tells RequestInstallCD that the run has installer data to unpack.
    symbols.Set("InternalArchive", opened.path.c_str());
    if (data.Contains("ProductLocaleCode"))
        symbols.Set("ProductLocaleCode", data.Expand("{ProductLocaleCode}").c_str());

    std::string registryKey;
    if (defs.Contains("OriginalInstallPathRegistryKey"))
        registryKey = defs.Expand("{OriginalInstallPathRegistryKey}");
    else if (data.Contains("OriginalInstallPathRegistryKey"))
        registryKey = data.Expand("{OriginalInstallPathRegistryKey}");
    const std::string previous = Parameter(17);
    // An existing folder in parameter 17 comes first, then the path recorded in the registry. The
    // parameter is used without an existing folder only when no registry key is named.
    if (!previous.empty() && IsFolder(previous)) {
        symbols.Set("OriginalInstallPath", WithBackslash(previous).c_str());
    } else if (!registryKey.empty()) {
        std::string recorded = InstallerUtil::ReadRegistryPath(registryKey, 0);
        // A recorded path may lead into the game's bundle, so it is cut back to the folder around
        // it before it is stored.
        InstallerUtil::TrimAtGameBundle(recorded);
        if (!recorded.empty()) symbols.Set("OriginalInstallPath", WithBackslash(recorded).c_str());
    } else if (!previous.empty()) {
        symbols.Set("OriginalInstallPath", WithBackslash(previous).c_str());
    }

    SetSystemConditions();
    specifics->SetInstallConditions();

    if (!previous.empty()) {
        std::string absolute = InstallerUtil::ToInstallerPath(previous);
        // A relative path is taken from the bootstrap folder: "Old\Game" with the bootstrap in
        // "\Vol\Setup\" becomes "\Vol\Setup\Old\Game\".
        if (absolute.empty() || absolute[0] != '\\') absolute = paths.bootstrapFolder + absolute;
        engine.foundInstallPath = WithBackslash(absolute);
    }
    // Placed after foundInstallPath is set, so that storage started here works on the earlier
    // installation when there is one.
    if (specifics->UsesStreamingInstallerData() && !paths.startedStreaming) {
        status.MergeIfWorse(InitializeStreamingFromManifest());
        if (status.Severity() >= kSeverityError) {
            Report(status);
            return false;
        }
    }
    if (!CheckSystemRequirements()) return false;

    // Adds a load to the running status, reports from a warning upwards and asks the caller to
    // stop only at an error.
    auto step = [&status](const InstallerStatus& loaded) {
        Replace(status, loaded);
        if (status.Severity() >= kSeverityWarning) Report(status);
        return status.Severity() < kSeverityError;
    };
    if (!step(LoadTable(GetPageLocalization(), "localization", true, "", tomeHandle, "PageLocalization.xml",
                        false)))
        return false;
    // Product data goes into the page texts as well, without clearing them, so pages can use the
    // product's symbols.
    if (!step(LoadTable(GetPageLocalization(), "product_data", false, Parameter(12), tomeHandle,
                        "ProductData.xml", true)))
        return false;
    Conditions& conditions = GetConditions();
    // The value itself becomes the name of the condition: a LanguageCode of "enUS" sets a
    // condition called enUS.
    if (GetPageLocalization().Contains("LanguageCode"))
        conditions.SetSystem(GetPageLocalization().Expand("{LanguageCode}").c_str(), true);
    conditions.SetSystem(data.Expand("{LanguageCode}").c_str(), true);
    conditions.SetSystem(data.Expand("{ProductLocaleCode}").c_str(), true);
    if (!step(LoadTable(GetPageVisuals(), "metrics", true, "", tomeHandle, "PageVisuals.xml", false)))
        return false;

    if (Parameter(27).empty()) {
        // The product's step still reads from the archive, so the archive is closed after it. A
        // run with parameter 27 skips the step and leaves the closing to the scoped release.
        Replace(status, specifics->Execute(&archive));
        archive.Close();
        // A halt ends the start-up without a report from here, unlike a warning or an error.
        if (status.Severity() == kSeverityHalted) return false;
        if (status.Severity() >= kSeverityWarning) Report(status);
        if (status.Severity() >= kSeverityError) return false;
        // Empty fields are skipped, so "A,,B" sets both Install-A and Install-B. The options of a
        // run behave differently and end at the first empty field.
        for (const std::string& name : SplitFields(Parameter(15), ','))
            if (!name.empty()) conditions.SetSystem(("Install-" + name).c_str(), true);
    }
    return true;
}
