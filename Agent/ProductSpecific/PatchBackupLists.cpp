// The backup archives a patch run finds installed, and the preallocation
// section written from "preallocate.lst".
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LineReader.h"
#include "Agent/AgentInstaller/Source/Base/LineWriter.h"
#include "Agent/AgentInstaller/Source/Base/PKVArchive.h"
#include "Agent/AgentInstaller/Source/Base/PKVFile.h"
#include "Agent/ProductSpecific/PatchPaths.h"
#include "Agent/ProductSpecific/PatcherSpecific.h"

namespace {

constexpr uint32_t kBackupPriority = 10000;
constexpr uint32_t kEnumerateFiles = 3;
constexpr const char kBanner[] =
    "  <!-- ======================================================================== -->";

}  // namespace

InstallerStatus PatcherSpecific::ListArchiveFiles(const std::string& archivePath, const char* language) {
    std::map<std::string, uint32_t>& contents = backupContents[language];
    contents.clear();
    PKVArchive archive;
    InstallerStatus status =
        archive.Open(InstallerUtil::ToPosixPath(archivePath).c_str(), kBackupPriority, 0);
    if (status.IsFailure()) return status;
    PKVEnumerator enumerator;
    status = enumerator.Open(archive.GetArchive(), "", kEnumerateFiles);
    if (status.IsFailure()) return status;
    for (;;) {
        std::string name;
        status = enumerator.Enumerate(name);
        if (status.IsFailure() || name.empty()) break;
        PKVFile file;
        uint32_t size = 0;
        if (file.OpenFromArchive(name.c_str(), archive.GetArchive()).IsFailure()) continue;
        if (file.GetFileSize(&size).IsFailure()) continue;
        contents.emplace(InstallerUtil::ToPosixPath(name), size);
    }
    return status;
}

HardDiskFileList::iterator PatcherSpecific::FindLanguageEntry(HardDiskFileList& files,
                                                              const std::string& path, const char* language) {
    auto [it, end] = files.equal_range(path);
    for (; it != end; ++it)
        if (strncasecmp(it->second.language, language, 4) == 0 ||
            strncasecmp(it->second.language, "base", 4) == 0)
            return it;
    return files.end();
}

InstallerStatus PatcherSpecific::ReadBackupArchive(const std::string&, const std::string& archivePath,
                                                   const char* language, bool& hasBackup,
                                                   HardDiskFileList& backupFiles) {
    ListArchiveFiles(archivePath, language);
    for (const auto& [name, size] : backupContents[language]) {
        hasBackup = true;
        auto entry = FindLanguageEntry(backupFiles, name, language);
        if (entry == backupFiles.end()) entry = FindLanguageEntry(backupFiles, name, "base");
        if (entry == backupFiles.end()) {
            HardDiskFile file;
            std::strncpy(file.language, language, 4);
            entry = backupFiles.emplace(name, file);
        }
        entry->second.present = true;
        entry->second.size = size;
    }
    return InstallerStatus::Ok();
}

InstallerStatus PatcherSpecific::ReadPreallocateList(std::vector<PreallocatedFile>& files, const std::string&,
                                                     const LanguageTable& languages) {
    static constexpr const char* kList = "preallocate.lst";
    std::vector<uint8_t> bytes;
    InstallerStatus status = LoadPKVFile(kList, 0, bytes);
    if (status.IsFailure()) return status;
    if (LooksBinary(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        return BinaryListError(kList);
    LineReader reader;
    reader.Open(bytes.data(), uint32_t(bytes.size()));
    int number = 0;
    while (!reader.AtEnd()) {
        ++number;
        const std::string line = reader.ReadLine();
        if (line.size() < 2 || line[0] == '#') continue;
        const std::string language = InstallerUtil::GetDelimitedField(line.c_str(), ';', 0);
        const std::string path = InstallerUtil::GetDelimitedField(line.c_str(), ';', 1);
        std::string normalised;
        if (!NormaliseInstallRelativePath(path, normalised)) return RefusedPathError(kList, number, path);
        PreallocatedFile file{
            InstallerUtil::ToInstallerPath(normalised),
            std::strtoll(InstallerUtil::GetDelimitedField(line.c_str(), ';', 2).c_str(), nullptr, 10),
            int32_t(
                std::strtol(InstallerUtil::GetDelimitedField(line.c_str(), ';', 3).c_str(), nullptr, 10))};
        for (int i = 0; i < LanguageTable::kEntries && languages.codes[i][0] != 0; ++i)
            if (strcasecmp(languages.codes[i], language.c_str()) == 0) files.push_back(file);
    }
    return status;
}

InstallerStatus PatcherSpecific::WritePreallocatedFiles(LineWriter& writer, const std::string& patchVersion,
                                                        const LanguageTable& languages) {
    // Without the list the section is left out; a list that is there but refused stops the script.
    if (Vexmoor::Pakvane::SFileHasFile(0, "preallocate.lst", 0, nullptr) == 0) return InstallerStatus::Ok();
    std::vector<PreallocatedFile> files;
    InstallerStatus status = ReadPreallocateList(files, patchVersion, languages);
    if (status.Severity() > kSeverityWarning) return status;
    status.MergeIfWorse(writer.WriteLine(""));
    status.MergeIfWorse(writer.WriteLine(kBanner));
    status.MergeIfWorse(writer.WriteLine("  <!-- Preallocated files -->"));
    status.MergeIfWorse(writer.WriteLine(kBanner));
    status.MergeIfWorse(writer.WriteLine("  <target location=\"user\">"));
    for (PreallocatedFile& file : files)
        status.MergeIfWorse(writer.WriteLine(InstallerUtil::FormatString(
            "   <preallocate path=\"%s\" size=\"%lld\" numOfFiles=\"%d\"/>",
            InstallerUtil::XMLEscape(file.path).c_str(), (long long)file.size, file.files)));
    status.MergeIfWorse(writer.WriteLine("  </target>"));
    status.MergeIfWorse(writer.WriteLine(""));
    return status;
}
