#include "Agent/AgentInstaller/Source/Base/PKVFile.h"

#include <algorithm>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Packages/Pakvane/PakvaneSettings.h"
#include "System/File/File.h"

using InstallerUtil::FormatLocalized;
using namespace Vexmoor::Pakvane;

namespace {

constexpr uint32_t kSearchAllArchives = 0x1;

const uint8_t* MD5OrNull(const PKVFile::MD5& md5) {
    return std::all_of(md5.begin(), md5.end(), [](uint8_t b) { return b == 0; }) ? nullptr : md5.data();
}

InstallerStatus SizeCheck(int64_t size, const std::string& name, const char* step, uint32_t* out) {
    if (size < 0)
        return InstallerStatus::Error(FormatLocalized(
            (std::string("{Error%dGettingSizeOf%s} (") + step + ")").c_str(), SFileGetLastError(), name));
    if (uint64_t(size) >> 32)
        return InstallerStatus::Error(
            FormatLocalized((std::string("{File%sIsOver4GB} (") + step + ")").c_str(), name));
    if (out) *out = uint32_t(size);
    return {};
}

}  // namespace

std::string PKVFile::GetName() const {
    if (!file_) return {};
    const char* name = SFileGetFileName(file_);
    return name ? std::string(name).substr(0, 1023) : std::string();
}

std::string PKVFile::GetArchiveName() const {
    if (!archive_) return "<unknown>";
    return InstallerUtil::GetArchiveDisplayName(archive_).substr(0, 1023);
}

PKVFile::MD5 PKVFile::GetMD5() const {
    MD5 md5{};
    if (file_) SFileGetFileMD5(file_, md5.data());
    return md5;
}

uint32_t PKVFile::GetFlags() const {
    return file_ ? SFileGetFileFlags(file_) : 0;
}

InstallerStatus PKVFile::GetArchiveOffset(uint64_t* offset) const {
    if (offset) *offset = file_ ? SFileGetFileArchiveOffset(file_) : 0;
    return {};
}

InstallerStatus PKVFile::GetFileSize(uint32_t* size) const {
    return SizeCheck(file_ ? SFileGetFileSize(file_) : -1, GetName(), "PKVFile::GetFileSize", size);
}

InstallerStatus PKVFile::GetCompressedFileSize(uint32_t* size) const {
    return SizeCheck(file_ ? SFileGetFileCompressedSize(file_) : -1, GetName(),
                     "PKVFile::GetCompressedFileSize", size);
}

InstallerStatus PKVFile::OpenFromArchive(const char* name, const MD5& expectedMD5, uint64_t archive,
                                         uint32_t flags, SFileHandle* file, int64_t expectedStoredSize) {
    if (archive == 0) flags |= kSearchAllArchives;
    if (SFileOpenFileEx(archive, name, MD5OrNull(expectedMD5), flags, file, nullptr, expectedStoredSize))
        return {};
    return InstallerStatus::Error(
        FormatLocalized("{Error%dOpening%sInArchive%s} {ContactTechSupport} (PKVFile::OpenFromArchive)",
                        SFileGetLastError(), InstallerUtil::ToPosixPath(name ? name : ""),
                        InstallerUtil::ToPosixPath(InstallerUtil::GetArchiveDisplayName(archive))),
        {kCodeFileFailure, {}});
}

InstallerStatus PKVFile::OpenFromArchive(const char* name, const MD5& expectedMD5, uint64_t archive,
                                         int64_t expectedStoredSize) {
    Close();
    InstallerStatus result = OpenFromArchive(name, expectedMD5, archive, 0, &file_, expectedStoredSize);
    if (!result.IsFailure()) archive_ = archive ? archive : (file_ ? GetOwnerArchive(file_) : 0);
    return result;
}

InstallerStatus PKVFile::OpenFromArchive(const char* name, uint64_t archive) {
    return OpenFromArchive(name, MD5{}, archive, -1);
}

InstallerStatus PKVFile::OpenFromArchiveEx(const char* name, const MD5& expectedMD5) {
    return OpenFromArchive(name, expectedMD5, 0, -1);
}

InstallerStatus PKVFile::Locate(const char* name, const MD5& expectedMD5, uint64_t archive) {
    uint64_t found = 0;
    if (!SFileLocateFile(archive, name, MD5OrNull(expectedMD5), 0, &found, nullptr, -1))
        return InstallerStatus(kSeverityError, "", {kCodeFileFailure, {}});
    archive_ = found ? found : archive;
    return {};
}

InstallerStatus PKVFile::Read(uint32_t count, void* destination) {
    uint32_t got = 0;
    if (file_ && SFileReadFile(file_, destination, count, &got) && got == count) return {};
    const std::string archiveName = GetArchiveName();
    return InstallerStatus::Error(FormatLocalized(
        "{MediaError%dReading%sin%sonDisk%s} {ContactTechSupport} (PKVFile::Read)",
        Vexmoor::File::GetLastError(), GetName(), archiveName, InstallerUtil::GetPathVolume(archiveName)));
}

InstallerStatus PKVFile::Close() {
    if (file_) SFileCloseFile(file_);
    file_ = nullptr;
    archive_ = 0;
    return {};
}

InstallerStatus LoadPKVFileInto(const char* name, uint64_t archive,
                                const std::function<uint8_t*(uint32_t size)>& place) {
    PKVFile file;
    InstallerStatus result = file.OpenFromArchive(name, archive);
    if (result.Severity() <= kSeverityWarning) {
        uint32_t size = 0;
        result.MergeIfWorse(file.GetFileSize(&size));
        if (result.Severity() <= kSeverityWarning) {
            uint8_t* const bytes = place(size);
            if (size) result.MergeIfWorse(file.Read(size, bytes));
        }
    }
    return result;
}

InstallerStatus LoadPKVFile(const char* name, uint64_t archive, std::vector<uint8_t>& buffer) {
    const InstallerStatus result = LoadPKVFileInto(name, archive, [&](uint32_t size) {
        buffer.resize(size);
        return buffer.data();
    });
    if (result.Severity() > kSeverityWarning || result.IsFailure()) buffer.clear();
    return result;
}
