/*
 * Opens the archive that holds the installer's own data and copies files from it into the
 * temporary data folder. A request picks a descriptor by kind, finds the archive in the bootstrap
 * folder or on a disc, strips the unpack folder from the name and writes the file below the
 * temporary folder. The unpack table behind that stripping is shared by the process and is built
 * from the preload archive on first use. Files and kind 3 names that were extracted are noted, so
 * that repeated requests cost little.
 */
#include "Agent/AgentInstaller/Source/Data/InstallerDataArchives.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallLocation.h"
#include "Agent/AgentInstaller/Source/Base/InstallerBundle.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTemporaryData.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/PKVArchive.h"
#include "Agent/AgentInstaller/Source/Base/PKVFile.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Data/InstallDiscLayout.h"
#include "Agent/AgentInstaller/Source/Data/InstallerDisc.h"
#include "Agent/AgentInstaller/Source/Data/InstallerOgg.h"
#include "Agent/AgentInstaller/Source/Data/InstallerVolumes.h"
#include "System/File/File.h"

using InstallerUtil::FormatLocalized;

namespace {

// The names below a folder of the archive, relative to it.
std::vector<std::string> ListFolder(uint64_t archive, const std::string& folder) {
    // A folder that cannot be opened gives an empty list, which CollectTree takes as "try the next
    // one". A failure part way keeps the names read so far.
    std::vector<std::string> names;
    PKVEnumerator walk;
    if (walk.Open(archive, folder.c_str(), 3).IsFailure()) return names;
    for (;;) {
        std::string name;
        if (walk.Enumerate(name).IsFailure() || name.empty()) break;
        names.push_back(name);
    }
    return names;
}

std::mutex g_tableLock;
std::unique_ptr<UnpackTable> g_table;

// Stops the install without an error text: callers see a severity at or above kSeverityError and
// no message to show.
InstallerStatus Halted() {
    return InstallerStatus(kSeverityHalted, "", {kCodeNone, {}});
}

bool EndsWithNoCase(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    // The length test comes first, since size() - n would wrap around for a text shorter than the
    // suffix.
    return text.size() >= n && ::strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

// Exactly "ogg" (in that case) after the last dot of the last component.
bool HasOggExtension(const std::string& path) {
    // A dot in a folder name does not count: "a.ogg/b" has no extension here.
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
           path.compare(dot + 1, std::string::npos, "ogg") == 0;
}

std::string ParentFolder(const std::string& posix) {
    // "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".", so the result can always be
    // handed to a folder check.
    const size_t slash = posix.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : posix.substr(0, slash);
}

// Writes the bytes to a fresh file beside the path, then renames it into place: nothing half
// written ever carries the name, and a link at the name is replaced, never followed.
bool WriteByRename(const std::string& path, const std::vector<uint8_t>& bytes) {
    // mkostemp overwrites the X's in place, so from then on the pattern holds the real name of the
    // working file for the rename and the unlink. It lies in the same folder because rename cannot
    // cross file systems.
    std::string pattern = path + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as a failure, otherwise the loop could run forever.
        if (put <= 0)
            ok = false;
        else
            done += size_t(put);
    }
    // close stands on the left so that it runs after a failed write too, and its result counts
    // because some write errors only show there.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(pattern.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(pattern.c_str());
    return ok;
}

InstallerStatus LeavesFolder(const std::string& name, const char* step) {
    return InstallerStatus::Error(
        FormatLocalized("The installer data name \"%s\" leads outside its folder. {ContactTechSupport} (%s)",
                        InstallerUtil::ToPosixPath(name), step),
        {kCodeFileFailure, {}});
}

}  // namespace

bool IsContainedArchiveName(const std::string& name) {
    if (name.empty() || name[0] == '\\' || name[0] == '/') return false;
    size_t start = 0;
    while (start <= name.size()) {
        // A start equal to the size is still a valid position, so "a\" ends with one empty
        // component and passes. In "A\b..c\d" no component is exactly "..", so that passes as
        // well.
        const size_t end = name.find_first_of("\\/", start);
        const std::string part =
            name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..") return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

InstallerStatus OpenInstallerDataArchive(PKVArchive& archive, int kind, uint32_t flags) {
    InstallerProductData& data = GetInstallerProductData();
    std::string descriptor;
    if (kind == kPreloadUIData && data.Contains("MacOS_PreloadUIData"))
        descriptor = data.Expand("{MacOS_PreloadUIData}");
    else if (kind == kMainUIData && data.Contains("MacOS_MainUIData"))
        descriptor = data.Expand("{MacOS_MainUIData}");
    // Reached for kind 3, for a kind without a descriptor of its own and for one whose descriptor
    // expands to nothing.
    if (descriptor.empty() && data.Contains("MacOS_InstallerData"))
        descriptor = data.Expand("{MacOS_InstallerData}");

    std::string path;
    if (descriptor.empty()) {
        path = GetSymbols().Expand("{InternalArchive}");
    } else {
        // "Disc 1:VOL:Data.pkv" gives the name to ask the user for, the volume to look for and the
        // file on it.
        const std::string discName = InstallerUtil::GetDelimitedField(descriptor.c_str(), ':', 0);
        const std::string volumeName = InstallerUtil::GetDelimitedField(descriptor.c_str(), ':', 1);
        const std::string file = InstallerUtil::ToInstallerPath(
            GetSymbols().Expand(InstallerUtil::GetDelimitedField(descriptor.c_str(), ':', 2)));
        // Checked after the symbols are expanded, so a ".." that comes from a symbol's value is
        // refused too.
        if (!IsContainedArchiveName(file)) return LeavesFolder(file, "OpenInstallerDataArchive");
        path = GetBootstrapFolder() + file;
        if (InstallerUtil::IsOnEjectableMedia(path)) {
            // These installs have no disc to wait for, so they stop before any volume is searched.
            if (data.Contains("Web_Install") || data.Contains("Discless_Install")) return Halted();
            std::string root = FindEjectableVolume(volumeName, file);
            // Volumes already mounted are tried first; the wait starts only when none of them has
            // the file.
            if (root.empty()) root = WaitForInstallDisc(volumeName, file, discName);
            if (root.empty()) return Halted();
            InstallerUtil::AddTrailingCharacter(root, '\\');
            path = root + file;
        }
    }
    return archive.OpenWithParameters(InstallerUtil::ToPosixPath(path).c_str(), 2000, flags);
}

InstallerStatus ExtractPKVFile(uint64_t archive, const char* name, const std::string& destination) {
    std::string written = InstallerUtil::ToPosixPath(destination);
    const bool ogg = HasOggExtension(written);
    // "Sounds/click.ogg" is written as "Sounds/click.wav". The name changes before the check
    // below, because files are noted under the name they were written with.
    if (ogg) written = written.substr(0, written.find_last_of('.') + 1) + "wav";
    struct stat st;
    // Both tests are needed: a noted file may have been deleted since, and an existing file may
    // come from elsewhere. lstat looks at the name itself, not at the target of a link.
    if (::lstat(written.c_str(), &st) == 0 && WasExtractedThisRun(written)) return {};

    std::vector<uint8_t> bytes;
    // The bytes are loaded before the folder is made, so a name missing from the archive leaves no
    // empty folder behind.
    InstallerStatus result = LoadPKVFile(name, archive, bytes);
    if (result.Severity() >= kSeverityError) return result;

    const std::string folder = ParentFolder(written);
    if (Vexmoor::File::Exists(folder.c_str()) != Vexmoor::File::KindDirectory &&
        !Vexmoor::File::CreateDirectory(folder.c_str(), true, false))
        return InstallerStatus::Error(
            FormatLocalized("{CouldntCreateFolder%s} {ContactTechSupport} (ExtractPKVFile)", folder),
            {kCodeWriteFailure, {}});

    if (ogg) {
        // Decoded before anything is created: a sound that cannot be decoded leaves no file behind.
        std::vector<uint8_t> decoded;
        result.MergeIfWorse(InstallerDecompressOgg(bytes.data(), uint32_t(bytes.size()), decoded));
        if (result.Severity() >= kSeverityError) return result;
        bytes.swap(decoded);
    }
    if (!WriteByRename(written, bytes))
        return InstallerStatus::Error(
            FormatLocalized("{Error%dWriting%s} {ContactTechSupport} (ExtractPKVFile)", errno, written),
            {kCodeWriteFailure, {}});
    // Noted only after the rename, so a failed write is not taken for an extracted file next time.
    NoteExtractedFile(written);
    return result;
}

std::string MapExtractedName(UnpackTable& table, const std::string& name, bool insertPrefix) {
    const std::string key = InstallerUtil::ToInstallerPath(name);
    size_t cut = 0;
    // Each folder found in the name overwrites the cut, so the last match decides. With
    // "InstallCD\ALL\Unpack\" registered, "InstallCD\ALL\Unpack\shared.png" is cut at 21 and
    // leaves "shared.png". A folder that is not found leaves the earlier cut alone.
    auto consider = [&](const std::string& prefix) {
        if (prefix.empty() || prefix.size() > key.size()) return;
        // Case ignored; the cut goes to the end of the folder wherever the name holds it.
        for (size_t at = 0; at + prefix.size() <= key.size(); ++at)
            if (::strncasecmp(key.c_str() + at, prefix.c_str(), prefix.size()) == 0) {
                cut = at + prefix.size();
                return;
            }
    };
    consider(MadeInstallerTemporaryDataFolder());
    for (const std::string& prefix : table.Prefixes()) consider(InstallerUtil::ToInstallerPath(prefix));
    std::string result = key.substr(cut);
    InstallerUtil::ReplaceExtension(result, "wav", "ogg");
    // The table holds the names as the archive lists them, so the lookup must come after the
    // change from ".wav" to ".ogg".
    if (insertPrefix) table.InsertPrefix(result);
    return result;
}

InstallerStatus ExtractInstallerData(const char* name, bool folder, int kind, uint32_t flags) {
    std::string wanted = name ? name : "";
    // Answered before the archive is opened, so a repeated request needs neither the archive nor
    // its disc.
    if (kind == kInstallerData && IsInstallerDataNameExtracted(wanted)) return {};
    PKVArchive archive;
    InstallerStatus result = OpenInstallerDataArchive(archive, kind, flags);
    if (result.Severity() >= kSeverityError) return result;
    const std::string temporary = InstallerTemporaryDataFolder();
    if (temporary.empty())
        return InstallerStatus::Error(
            FormatLocalized("{CouldntCreateFolder%s} {ContactTechSupport} (ExtractPKVFile)",
                            std::string("Vexmoor Installer Temporary Data")),
            {kCodeWriteFailure, {}});
    const uint64_t handle = archive.GetArchive();

    if (folder) {
        std::string prefix = InstallerUtil::ToInstallerPath(wanted);
        if (!prefix.empty()) InstallerUtil::AddTrailingCharacter(prefix, '\\');
        PKVEnumerator walk;
        result.MergeIfWorse(walk.Open(handle, wanted.c_str(), 3));
        // The entries are relative to the folder asked for: for "Pages" the entry "Sub\b.html" is
        // read as "Pages\Sub\b.html" and written to "Sub\b.html" below the temporary folder. An
        // empty entry ends the walk.
        while (result.Severity() < kSeverityError) {
            std::string entry;
            result.MergeIfWorse(walk.Enumerate(entry));
            if (result.Severity() >= kSeverityError || entry.empty()) break;
            if (!IsContainedArchiveName(entry)) {
                result.MergeIfWorse(LeavesFolder(entry, "ExtractInstallerData"));
                break;
            }
            result.MergeIfWorse(ExtractPKVFile(handle, (prefix + entry).c_str(), temporary + entry));
        }
    } else {
        // The sound is read as ".ogg", and the ".ogg" destination in turn makes ExtractPKVFile
        // decode it and write a ".wav".
        if (EndsWithNoCase(wanted, ".wav")) InstallerUtil::ReplaceExtension(wanted, "wav", "ogg");
        const std::string mapped = MapExtractedName(GetUnpackTable(), wanted, false);
        if (!IsContainedArchiveName(mapped)) return LeavesFolder(mapped, "ExtractInstallerData");
        result.MergeIfWorse(ExtractPKVFile(handle, wanted.c_str(), temporary + mapped));
    }
    // Noted once the extraction worked, so that a failed one is tried again.
    if (kind == kInstallerData && result.Severity() < kSeverityError)
        NoteInstallerDataNameExtracted(name ? name : "");
    return result;
}

void UnpackTable::Register(const std::string& prefix, const std::vector<std::string>& names) {
    std::lock_guard<std::mutex> guard(lock_);
    prefixes_.push_back(prefix);
    // Names store an index into prefixes_, so folders may only be appended, and Clear has to empty
    // both containers together.
    for (const std::string& name : names) names_[name] = prefixes_.size() - 1;
}

bool UnpackTable::InsertPrefix(std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = names_.find(name);
    if (it == names_.end()) return false;
    name = prefixes_[it->second] + name;
    return true;
}

void UnpackTable::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    prefixes_.clear();
    names_.clear();
}

// The order of registration sets the priority: the global folder goes in first, so a locale file
// of the same name replaces it in the table. lock_ must not be held here, as Register takes it for
// each folder.
void UnpackTable::CollectTree(uint64_t archive, const std::string& tree) {
    const std::string language = GetBundleLanguageName();
    // The global group: the first folder that lists anything.
    const std::string global = tree + "\\Global";
    for (const std::string& folder :
         {global + "\\Unpack\\" + language + "\\", global + "\\Unpack\\", tree + "\\"}) {
        const std::vector<std::string> names = ListFolder(archive, folder);
        if (names.empty()) continue;
        Register(folder, names);
        break;
    }
    // The locale group.
    const std::string base = InstallCDLocaleBase(tree);
    const std::string own = base + "\\Unpack\\" + language + "\\";
    // A folder for the bundle's language stands alone: the plain unpack folder and the EULA folder
    // are then not registered.
    if (std::vector<std::string> names = ListFolder(archive, own); !names.empty()) {
        Register(own, names);
        return;
    }
    for (const std::string& folder : {base + "\\Unpack\\", base + "\\EULA\\"})
        if (std::vector<std::string> names = ListFolder(archive, folder); !names.empty())
            Register(folder, names);
}

void UnpackTable::Build(int kind) {
    PKVArchive archive;
    if (OpenInstallerDataArchive(archive, kind, 0).Severity() >= kSeverityError) return;
    CollectTree(archive.GetArchive(), "InstallCD\\ALL");
    // The product's tree comes second, so its files win over those for every product.
    CollectTree(archive.GetArchive(), GetProductInstallCDTree());
}

UnpackTable& GetUnpackTable() {
    std::lock_guard<std::mutex> guard(g_tableLock);
    if (!g_table) {
        // The table is stored before it is filled, so one whose archive could not be opened stays
        // empty until ResetUnpackTable. Build runs under g_tableLock and must not call
        // GetUnpackTable.
        g_table = std::make_unique<UnpackTable>();
        g_table->Build(1);
    }
    return *g_table;
}

void ResetUnpackTable() {
    std::lock_guard<std::mutex> guard(g_tableLock);
    g_table.reset();
}
