/*
 * Gives a patch run's default answers to the installer and supplies helpers for languages, stored
 * names and parts of the install script. The script writers merge the status of each line into one
 * result and carry on, so the caller gets the worst outcome. Language selection combines the
 * product's installed languages with those named by the patch map and migrateList, so both must be
 * filled before it is called. Names handed out by the pool are pointers into this object and last
 * as long as it does.
 */
#include "Agent/ProductSpecific/PatcherSpecific.h"

#include <strings.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "Agent/AgentInstaller/Source/Base/CheckedFormat.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LineWriter.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerEngine.h"
#include "Agent/ProductSpecific/PatchOptions.h"
#include "Packages/Streaming/StreamingLayer.h"

namespace {

constexpr int32_t kPatcherProductNumber = 8;
constexpr int kTemporaryWalkDepth = 15;

}  // namespace

int LanguageTable::Count() const {
    int n = 0;
    while (n < kEntries && codes[n][0] != 0) ++n;
    return n;
}

// An empty code returns true but leaves Count() unchanged, because an empty entry is what ends the
// table.
bool LanguageTable::Append(const char* code) {
    const int n = Count();
    if (n >= kEntries) return false;
    std::memset(codes[n], 0, 5);
    // Copies at most four characters; the fifth byte stays 0 from the memset, so "deDE_x" is
    // stored as "deDE" with its NUL.
    std::strncpy(codes[n], code, 4);
    return true;
}

// Names that differ only in letter case count as equal, so a set with this order keeps one of them
// and a multimap groups them. Slash and backslash still differ.
bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

PatcherSpecific::PatcherSpecific() = default;

PatcherSpecific::~PatcherSpecific() = default;

bool PatcherSpecific::IsComponentIncluded(const std::vector<std::string>&) {
    return false;
}

std::string PatcherSpecific::GetInstallFolder() {
    return baseVersionFolder;
}

int32_t PatcherSpecific::QueryProductNumber() {
    return kPatcherProductNumber;
}

bool PatcherSpecific::IsStreamingInstall() {
    return Vexmoor::Streaming::IsInitialized();
}

bool PatcherSpecific::SkipsSystemCheck() {
    return true;
}

bool PatcherSpecific::QueryPatcherFlag() {
    return false;
}

bool PatcherSpecific::FinishInstall() {
    // A patch publishes its installation notes ("InstallCD\Notes\" or the archive's "patch.html")
    // before the install thread starts, so that the client shows them while it runs.
    return ExtractInstallNotes();
}

std::string PatcherSpecific::GetDisplayName() {
    const InstallerProductData& data = GetInstallerProductData();
    if (toolsPatch) {
        // Expand fills in the product name and leaves %s for CheckedFormat, which puts in the
        // version.
        const std::string format = data.Expand("{ProductName} Tools (<span class=\"ver\">%s</span>)");
        return CheckedFormat(format, {targetVersion});
    }
    const std::string format =
        data.Expand("{ProductName} (<span class=\"ver\">%s</span> - <span class=\"ver\">%s</span>)");
    return CheckedFormat(format, {sourceVersion, targetVersion});
}

bool PatcherSpecific::LoadsProductDefinitions() {
    return false;
}

InstallerStatus PatcherSpecific::CheckProductCode(const std::string&, const std::string&) {
    return InstallerStatus::Ok();
}

InstallerStatus PatcherSpecific::WritePostPatchActions(LineWriter& writer, const PatchOptions& options) {
    InstallerStatus status;
    status.MergeIfWorse(writer.WriteLine(""));
    status.MergeIfWorse(writer.WriteLine(
        "   <!-- ======================================================================== -->"));
    status.MergeIfWorse(writer.WriteLine("   <!-- Post-patch actions -->"));
    status.MergeIfWorse(writer.WriteLine(
        "   <!-- ======================================================================== -->"));
    if (!options.launcherPath.empty()) {
        std::string path = options.launcherPath;
        // Escaped because a character such as & or a quote in the path would break the XML
        // attribute.
        status.MergeIfWorse(writer.WriteLine(InstallerUtil::FormatString(
            "    <launch_on_shutdown path=\"%s\" />", InstallerUtil::XMLEscape(path).c_str())));
    }
    return status;
}

bool PatcherSpecific::DropAfterBackup(bool, const char*) {
    return true;
}

namespace {

// Looks at the last extension only: "a.txt.Temporary" matches, "a.Temporary.txt" does not. A file
// named just ".Trash" does not match either, since std::filesystem gives such a name no extension.
bool IsTemporaryFileName(const std::filesystem::path& path) {
    const std::string extension = path.extension().string();
    return strcasecmp(extension.c_str(), ".Temporary") == 0 || strcasecmp(extension.c_str(), ".Trash") == 0;
}

// Writes delete elements and removes nothing itself. At depth 0 a folder's files are still listed
// but its subfolders are not entered. Each level has its own error code, so a subfolder that
// cannot be read ends its own walk, not its parent's.
void WriteTemporaryFileLines(LineWriter& writer, const std::filesystem::path& folder, int depth,
                             InstallerStatus& status) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::path full = it->path();
        if (it->is_symlink(error)) continue;  // a link may lead out of the install folder
        if (it->is_directory(error)) {
            if (depth > 0) WriteTemporaryFileLines(writer, full, depth - 1, status);
            continue;
        }
        if (!IsTemporaryFileName(full)) continue;
        const uintmax_t size = std::filesystem::file_size(full, error);
        // A file whose size cannot be read, for instance because it has just vanished, gets no
        // line and does not affect the status.
        if (error) {
            error.clear();
            continue;
        }
        std::string path = InstallerUtil::ToInstallerPath(full.string());
        // %.0s prints no characters of its argument, so a size of 123 appears as "<!--  123 -->".
        // The size is only a remark in the script; the path attribute names the file.
        status.MergeIfWorse(writer.WriteLine(
            InstallerUtil::FormatString("   <delete path=\"%s\" /><!-- %.0s %u -->",
                                        InstallerUtil::XMLEscape(path).c_str(), "", unsigned(size))));
    }
}

}  // namespace

InstallerStatus PatcherSpecific::WriteTemporaryFileCleanup(LineWriter& writer,
                                                           const std::string& installFolder,
                                                           const LanguageTable&) {
    InstallerStatus status;
    const std::string folder = InstallerUtil::ToPosixPath(installFolder);
    std::error_code error;
    // Without a usable folder the whole section is left out and the status stays a success. The
    // error_code overload keeps is_directory from throwing.
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) return status;
    status.MergeIfWorse(writer.WriteLine("  <!-- deleting left-over temporary files -->"));
    status.MergeIfWorse(writer.WriteLine("  <target location=\"root\">"));
    WriteTemporaryFileLines(writer, folder, kTemporaryWalkDepth, status);
    status.MergeIfWorse(writer.WriteLine("  </target>"));
    return status;
}

InstallerStatus PatcherSpecific::SelectPatchLanguages(LanguageTable& table, const std::string& installFolder,
                                                      const PatchMap& map) {
    InstallerStatus result;
    LanguageTable installed;
    result.MergeIfWorse(GetInstalledLanguages(installFolder, installed));
    // On anything worse than a warning the caller's table is left as it was.
    if (result.Severity() > kSeverityWarning) return result;
    std::set<std::string> groups;
    for (const auto& [key, entry] : map) groups.insert(entry.Group());
    // Languages that occur only in the migrate list count too. With enUS, deDE and frFR installed,
    // map entries for base and deDE and a migrate entry for frFR, the table becomes deDE, frFR.
    for (const auto& [line, entry] : migrateList) groups.insert(entry.language);
    int out = 0;
    for (int i = 0; i < LanguageTable::kEntries && installed.codes[i][0] != 0; ++i) {
        if (!groups.count(std::string(installed.codes[i]))) continue;
        std::memcpy(table.codes[out++], installed.codes[i], 5);
    }
    // Clears what the table held before; a stale code after the last one copied would otherwise be
    // read as selected.
    for (int i = out; i < LanguageTable::kEntries; ++i) std::memset(table.codes[i], 0, 5);
    return result;
}

void PatcherSpecific::ApplySubNameRegistryKey(const char*) {}

// The pool is a row of NUL-ended names: "ab" takes bytes 0 to 2 and the next name starts at 3. The
// scan compares exact bytes, so names that differ in letter case get separate copies, while equal
// names share one address. Stored names never move, which keeps earlier pointers valid.
const char* PatcherSpecific::InternName(const char* name) {
    const size_t length = std::strlen(name);
    size_t at = 0;
    while (at < kNamePoolSize && namePool_[at] != 0) {
        const size_t stored = strnlen(namePool_ + at, kNamePoolSize - at);
        if (stored == length && std::memcmp(namePool_ + at, name, length) == 0) return namePool_ + at;
        at += stored + 1;
    }
    // The first empty entry ends the pool, so an empty name cannot be stored; and a name must
    // keep its NUL and leave room for the ending empty entry.
    if (length == 0 || at + length + 2 > kNamePoolSize) return nullptr;
    // Copies the NUL as well. The byte after it is still 0 from the array's initialization and
    // serves as the new ending entry.
    std::memcpy(namePool_ + at, name, length + 1);
    return namePool_ + at;
}

bool PatcherSpecific::HasLanguage(const char* code, const LanguageTable& table) {
    for (int i = 0; i < LanguageTable::kEntries && table.codes[i][0] != 0; ++i)
        if (std::strncmp(table.codes[i], code, 4) == 0) return true;
    return false;
}

// The flags count as zero or non-zero. "base" fits only when both are zero, "orvl" only when the
// first is zero and the second is not, and another group whenever the first is set, whatever the
// second. A null or empty group fits every selection.
bool PatcherSpecific::LanguageFitsSelection(const char flags[2], const char* group) {
    if (group == nullptr || group[0] == 0) return true;
    const bool isBase = std::strcmp(group, "base") == 0;
    const bool isOrvl = std::strcmp(group, "orvl") == 0;
    if ((isBase || isOrvl) && flags[0] != 0) return false;
    if (!isBase && !isOrvl && flags[0] == 0) return false;
    if (isOrvl && flags[1] == 0) return false;
    if (isBase) return flags[1] == 0;
    return true;
}

// Compares four characters, so a group that goes on after its language still counts. An empty map,
// or one whose entries for the language are all on disk, gives false.
bool PatcherSpecific::HasNonHardDiskEntry(const PatchMap& map, const char* language) {
    for (const auto& [key, entry] : map)
        if (std::strncmp(entry.group, language, 4) == 0 && !entry.onDisk) return true;
    return false;
}
