// The sections of a patch script that come from no single list file: header,
// migration setup, the signed patch archives, patch notes, delete markers and end.
#include <strings.h>

#include <cstring>
#include <set>

#include "Agent/AgentInstaller/Source/Base/InstallerDataFiles.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LineWriter.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/PKVFile.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/ProductSpecific/PatchArchiveKey.h"
#include "Agent/ProductSpecific/PatchOptions.h"
#include "Agent/ProductSpecific/PatchScript.h"
#include "Packages/Pakvane/SFile.h"
#include "System/File/File.h"

namespace {

using InstallerUtil::FormatString;

constexpr const char kBanner[] =
    "  <!-- ======================================================================== -->";
constexpr size_t kPathLimit = 1023;

std::string Escaped(std::string text) {
    return InstallerUtil::XMLEscape(text);
}

std::set<std::string> LanguageSet(const LanguageTable& languages) {
    std::set<std::string> codes;
    for (int i = 0; i < LanguageTable::kEntries && languages.codes[i][0] != 0; ++i)
        codes.emplace(languages.codes[i], strnlen(languages.codes[i], 4));
    return codes;
}

// The size of a file of the open archives; false when it does not open or has no 32-bit size.
bool SizeInArchives(const std::string& name, uint32_t& size) {
    PKVFile file;
    if (file.OpenFromArchiveEx(name.c_str(), PKVFile::MD5{}).IsFailure()) return false;
    return !file.GetFileSize(&size).IsFailure();
}

}  // namespace

InstallerStatus PatcherSpecific::WriteScriptHeader(LineWriter& writer, const PatchOptions& options,
                                                   const std::string& installFolder) {
    // The installer's own temporary data folder is the only place its loader takes a loose script from.
    const std::string folder = GetInstallerDataFolders().temporaryFolder;
    if (folder.empty())
        return InstallerStatus::Error(
            InstallerUtil::FormatLocalized(
                "{CouldntCreateFile%s} {ContactTechSupport} (PatcherSpecific::WriteScriptHeader)",
                "InstallerFileList.xml"),
            {kCodeFileFailure, {}});
    InstallerStatus status = writer.Create(InstallerUtil::ToPosixPath(folder + "InstallerFileList.xml"));
    if (status.Severity() > kSeverityWarning) return status;

    status.MergeIfWorse(writer.WriteLine("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
    status.MergeIfWorse(writer.WriteLine("<install>"));
    status.MergeIfWorse(writer.WriteLine(""));
    status.MergeIfWorse(writer.WriteLine(kBanner));
    status.MergeIfWorse(writer.WriteLine("  <!-- Setup -->"));
    status.MergeIfWorse(writer.WriteLine(kBanner));
    status.MergeIfWorse(writer.WriteLine("  <pad_install_size megabytes=\"50\" />"));
    status.MergeIfWorse(
        writer.WriteLine(FormatString("  <log message=\"%s\" />", Escaped(options.patchVersion).c_str())));
    status.MergeIfWorse(writer.WriteLine(FormatString("  <replace symbol=\"PublicKey\" with=\"%s\" />",
                                                      Escaped(GetPatchArchiveKey()).c_str())));
    status.MergeIfWorse(writer.WriteLine(FormatString(
        "  <replace symbol=\"OriginalInstallPath\" with=\"%s\" />", Escaped(installFolder).c_str())));
    return status;
}

InstallerStatus PatcherSpecific::WriteMigrationSetup(LineWriter& writer, const std::string& installFolder,
                                                     const LanguageTable& languages, int32_t contentLevel) {
    InstallerStatus status;
    if (migrateList.empty()) return status;
    const std::set<std::string> selected = LanguageSet(languages);

    if (!reuseList.empty()) {
        status.MergeIfWorse(writer.WriteLine("  <!-- Add in the reuse Archives for migration -->"));
        for (const auto& [number, entry] : reuseList) {
            if (selected.count(entry.language) == 0) continue;
            const char* encrypted =
                entry.archive.find(".pkve") != std::string::npos ? "encrypted=\"yes\" " : "";
            status.MergeIfWorse(writer.WriteLine(FormatString("  <reuse_archive %spath=\"%s\" />", encrypted,
                                                              Escaped(entry.archive).c_str())));
        }
    }
    status.MergeIfWorse(writer.WriteLine(""));

    // An undefined symbol would expand to its own name in braces: that is no archive.
    Symbols& symbols = GetSymbols();
    std::string primers = symbols.Contains("InternalArchive") ? symbols.Expand("{InternalArchive}") : "";
    if (!primers.empty()) {
        status.MergeIfWorse(
            writer.WriteLine("  <!-- Add in the migration patch path for reading primers -->"));
        primers = InstallerUtil::ToInstallerPath(primers).substr(0, kPathLimit);
        // Only a leading install folder is dropped: cutting a match further in would leave a wrong path.
        if (!installFolder.empty() && primers.size() >= installFolder.size() &&
            strncasecmp(primers.c_str(), installFolder.c_str(), installFolder.size()) == 0)
            primers.erase(0, installFolder.size());
        status.MergeIfWorse(
            writer.WriteLine(FormatString("  <reuse_archive path=\"%s\" />", Escaped(primers).c_str())));
        status.MergeIfWorse(writer.WriteLine(""));
    }

    status.MergeIfWorse(writer.WriteLine("  <!-- Add in the streaming install tags for migration -->"));
    status.MergeIfWorse(writer.WriteLine("  <target location=\"user\">"));
    const char* type = migrationMode == 1 ? "migratepkv" : "streampkv";
    for (const auto& [number, entry] : migrateList) {
        if (selected.count(entry.language) == 0 || entry.minimumContentLevel > contentLevel) continue;
        // The reader takes the leading number of a size, and a trailing "?" marks it as an estimate.
        status.MergeIfWorse(writer.WriteLine(FormatString(
            "  <repack_into options=\"type_and_creator/D!kvDRV!\" conflict=\"replace\" container=\"%s\" "
            "%stype=\"%s\" streamingoptional=\"1\" size=\"%ud?\" />",
            Escaped(InstallerUtil::ToPosixPath(entry.archive)).c_str(), entry.copy ? "pkvcopy=\"true\" " : "",
            type, uint32_t(uint64_t(entry.size)))));
    }
    status.MergeIfWorse(writer.WriteLine("  </target>"));
    return status;
}

InstallerStatus PatcherSpecific::WritePatchArchives(LineWriter& writer,
                                                    const std::vector<OpenedPatchArchive>& archives,
                                                    int32_t& openArchives) {
    InstallerStatus status;
    status.MergeIfWorse(writer.WriteLine(""));
    status.MergeIfWorse(writer.WriteLine(kBanner));
    status.MergeIfWorse(writer.WriteLine("  <!-- Patching -->"));
    status.MergeIfWorse(writer.WriteLine(kBanner));
    status.MergeIfWorse(writer.WriteLine("  <!-- Open patch archives -->"));
    if (archives.empty()) return status;

    auto open = [&](const std::string& path) {
        ++openArchives;
        status.MergeIfWorse(writer.WriteLine(
            FormatString("  <archive origin=\"root\" channel=\"1\" path=\"%s\" signature=\"{PublicKey}\">",
                         Escaped(path).c_str())));
    };
    auto nameOf = [](uint64_t archive) {
        char name[1024] = {};
        Vexmoor::Pakvane::SFileGetArchiveName(archive, name, sizeof name);
        return std::string(name);
    };

    // The partial archives lie beside the first patch archive, numbered from 1 without a gap.
    const std::string first = InstallerUtil::ToInstallerPath(nameOf(archives.front().handle));
    const size_t split = first.rfind('\\');
    const std::string folder = split == std::string::npos ? std::string() : first.substr(0, split + 1);
    const std::string fileName = split == std::string::npos ? first : first.substr(split + 1);
    std::string firstBuild = "0";
    std::string secondBuild = "0";
    ParsePatchArchiveName(fileName.c_str(), firstBuild, secondBuild);
    for (int32_t n = 1;; ++n) {
        const std::string path = folder + GetPartialArchiveName(n, firstBuild.c_str(), secondBuild.c_str());
        if (!Vexmoor::File::IsFile(InstallerUtil::ToPosixPath(path).c_str())) break;
        open(path);
    }
    for (const OpenedPatchArchive& archive : archives)
        open(InstallerUtil::ToInstallerPath(nameOf(archive.handle)));
    return status;
}

InstallerStatus PatcherSpecific::WritePatchNotes(LineWriter& writer, const std::string& installFolder,
                                                 std::vector<NoteCopy>& notes,
                                                 const LanguageTable& languages) {
    for (const char* name : {"Patch.html", "Patch.txt"}) {
        uint32_t size = 0;
        if (SizeInArchives(name, size)) notes.push_back({name, installFolder + name, size});
    }
    for (int i = 0; i < LanguageTable::kEntries && languages.codes[i][0] != 0; ++i) {
        const char* language = languages.codes[i];
        const std::string source = FormatString("patch-%s.txt", language);
        const std::string destination = GetPatchNotesName(language);
        uint32_t size = 0;
        // A product without notes for the language names none: the install folder is no note's place.
        if (!destination.empty() && SizeInArchives(source, size))
            notes.push_back({source, installFolder + destination, size});
    }

    InstallerStatus status;
    status.MergeIfWorse(writer.WriteLine("    <!-- patch notes -->"));
    status.MergeIfWorse(writer.WriteLine("    <repack_into type=\"file\" conflict=\"replace\">"));
    for (const NoteCopy& note : notes)
        status.MergeIfWorse(writer.WriteLine(
            FormatString("     <nonfatal><repack input0_channel1=\"%s\" to=\"%s\" size=\"%u\" /></nonfatal>",
                         Escaped(note.source).c_str(), Escaped(note.destination).c_str(), note.size)));
    status.MergeIfWorse(writer.WriteLine("    </repack_into>"));
    notes.clear();
    return status;
}

void PatcherSpecific::WriteDeleteMarkers(LineWriter& writer, PatchMap& map, const char* language,
                                         InstallerStatus& status) {
    status.MergeIfWorse(writer.WriteLine("     <!-- write delete markers -->"));
    for (auto it = map.begin(); it != map.end();) {
        if (!it->second.deleteMarker || std::strncmp(it->second.group, language, 4) != 0) {
            ++it;
            continue;
        }
        status.MergeIfWorse(writer.WriteLine(FormatString(
            "     <repack type=\"deletemarker\" to=\"%s\" size=\"0\" />", Escaped(it->first).c_str())));
        it = map.erase(it);
    }
}

InstallerStatus PatcherSpecific::WriteScriptEnd(LineWriter& writer, int32_t openArchives) {
    InstallerStatus status;
    for (int32_t i = 0; i < openArchives; ++i) status.MergeIfWorse(writer.WriteLine("  </archive>"));
    status.MergeIfWorse(writer.WriteLine(""));
    status.MergeIfWorse(writer.WriteLine("</install>"));
    status.MergeIfWorse(writer.Close());
    return status;
}
