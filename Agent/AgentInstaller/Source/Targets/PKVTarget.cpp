/*
 * Repacks files into a Pakvane archive, which is opened or created on first need and shared by
 * later calls through archive_. Open, Write and Close carry one file into it, DoPKVCopy takes a
 * file straight from another archive, and OpenCompressor hands out a handle for compressed
 * writing. ConflictCheckTarget registers the archive path, and GetPKVArchive later asks the
 * conflict manager for the path to use in the current pass. ReleaseTarget commits and closes the
 * archive, adds its growth to the bytes written and deletes the target, so it has to be the last
 * call.
 */
#include "Agent/AgentInstaller/Source/Targets/PKVTarget.h"

#include <strings.h>

#include <iterator>

#include "Agent/AgentInstaller/Source/Base/InstallerJobWait.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/KeywordTable.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/PKVFile.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "System/File/File.h"
#include "System/File/FileError.h"

using namespace Vexmoor::Pakvane;
using InstallerUtil::FormatLocalized;
using InstallerUtil::ToPosixPath;

namespace {

constexpr int kParameterNonDestructive = 7;
constexpr int kParameterDirectWrites = 8;
constexpr uint32_t kOpenReadWrite = 4;
constexpr uint32_t kOpenReadWriteCached = 196;
constexpr uint32_t kOpenArchiveForWriting = 16;
constexpr uint32_t kArchivePriority = 2000;
constexpr uint32_t kSectorSize = 16384;
constexpr int32_t kChecksumChunkSize = 16384;
constexpr uint32_t kCreateReplace = 1;
constexpr uint32_t kCreateLooseFile = 2;
constexpr uint32_t kCompress = 0x200;
constexpr uint32_t kCopyStored = 512;
constexpr uint32_t kCompressorWrite = 4;

InstallerStatus FileFailure(std::string message) {
    return InstallerStatus::Error(std::move(message), {kCodeFileFailure, {}});
}

// Looks for a path component that is exactly "..", with either separator. "a\..\b" and "a/.."
// match, while "a..b" and "..a" don't. The loop allows start to equal the length, so an empty last
// component ends it without reading past the string.
bool HasParentReference(const std::string& name) {
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos) end = name.size();
        if (end - start == 2 && name.compare(start, 2, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

// Dots in folder names don't count: "Art/Icon.PNG" gives "PNG", and "v1.2/readme" gives an empty
// string. The dot itself isn't returned, so extension lists are written without it.
std::string Extension(const std::string& name) {
    const size_t slash = name.find_last_of("\\/");
    const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    const size_t dot = file.rfind('.');
    return dot == std::string::npos ? std::string() : file.substr(dot + 1);
}

}  // namespace

bool PKVTarget::HasExtension(const std::string& name, const char* const* extensions, size_t count) {
    const std::string extension = Extension(name);
    for (size_t i = 0; i < count; ++i)
        if (::strcasecmp(extension.c_str(), extensions[i]) == 0) return true;
    return false;
}

// Works on copies, because ToLower changes its argument in place.
bool PKVTarget::ContainsIgnoringCase(const std::string& name, const char* text) {
    std::string lower = name;
    std::string wanted = text;
    InstallerUtil::ToLower(lower);
    InstallerUtil::ToLower(wanted);
    return lower.find(wanted) != std::string::npos;
}

// Nothing is opened here, so constructing a target touches no archive and can't report a failure.
// The first call to GetPKVArchive does the opening.
PKVTarget::PKVTarget(const std::string& archivePath, int32_t pkvVersion, const ConflictResolution& conflict,
                     const UninstallInfo* uninstall, const std::string& options)
    : RepackTarget(conflict, uninstall), archivePath_(archivePath), pkvVersion_(pkvVersion) {
    // The options are read for their shape only; no setting is taken from them.
    (void)OptionPairs(options);
}

PKVTarget::~PKVTarget() {
    // A target dropped without release writes nothing back.
    if (archive_) SFileCloseArchiveNoFlush(archive_);
}

// Names a file inside the archive for messages, as "archive : file". A null name is taken as
// empty, so a handle without a name can still be reported.
std::string PKVTarget::FileText(const char* name) const {
    return ToPosixPath(archivePath_ + " : " + (name ? name : ""));
}

InstallerStatus PKVTarget::ConflictCheckTarget() {
    return GetConflictManager().AddFile(GetInstallerState().currentPass, archivePath_, Uninstall(), conflict_,
                                        false);
}

// Decides whether a new file is compressed. The listed extensions and shader paths get the flags
// back unchanged, so a compress bit the caller has set survives for them; only the non-destructive
// mode takes it away. For example, "Art/a.txt" gains the bit and "Art/a.PNG" doesn't.
uint32_t PKVTarget::AdjustCreateFlags(const std::string& name, uint32_t flags) {
    // The non-destructive mode writes nothing compressed (an empty sector compression list would
    // mean the library's default, zlib).
    if (*GetInstallerParameter(kParameterNonDestructive) != '\0') return flags & ~kCompress;
    static const char* const kStored[] = {"pkv", "wav", "smk", "bik", "avi", "gif",  "jpg", "mp3",
                                          "ogg", "ogv", "dcc", "w3m", "png", "wav_", "bls"};
    if (HasExtension(name, kStored, std::size(kStored)) || ContainsIgnoringCase(name, "OpenGLShaders"))
        return flags;
    return flags | kCompress;
}

// Opens the archive once and returns the same handle afterwards. The lock covers both the check
// and the opening, so two threads can't each open it. archive_ is set only at the very end, so
// after a failure the next call tries again from the start.
InstallerStatus PKVTarget::GetPKVArchive(uint64_t* archive) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (archive_) {
        *archive = archive_;
        return {};
    }
    *archive = 0;
    // The path for the current pass can differ from archivePath_, which is what the messages show.
    const std::string path =
        GetConflictManager().GetCurrentPath(GetInstallerState().currentPass, archivePath_);
    const std::string posix = ToPosixPath(path);
    const bool nonDestructive = *GetInstallerParameter(kParameterNonDestructive) != '\0';
    // The non-destructive mode implies direct writes, even when that parameter isn't given.
    const bool direct = nonDestructive || *GetInstallerParameter(kParameterDirectWrites) != '\0';
    FileObject* object = SFileOpenIOUnit(posix.c_str(), direct ? kOpenReadWrite : kOpenReadWriteCached,
                                         nullptr, nullptr, nullptr);
    if (!object)
        return FileFailure(FormatLocalized(
            "{CouldntOpenFile%s} {ContactTechSupport} (PKVTarget::Open/IOUnit)", ToPosixPath(archivePath_)));
    FileCell cell{object};
    const int64_t size = SFileGetFileSize(&cell);
    if (size < 0) {
        SFileReleaseFileObject(object);
        return FileFailure(FormatLocalized("{Error%dGettingSizeOf%s} {ContactTechSupport} (PKVTarget::Open)",
                                           Vexmoor::File::GetLastError(), ToPosixPath(archivePath_)));
    }
    // The baseline for ReleaseTarget, which counts only the difference. A new archive starts at 0,
    // so its whole final size is counted.
    knownSize_ = size;
    uint64_t handle = 0;
    bool opened = false;
    // An empty file can't be opened as an archive, so size 0 means that one is created on it. An
    // existing archive keeps its own format, and pkvVersion_ matters only for a new one.
    if (size > 0) {
        opened =
            SFileOpenArchiveFromFile(&cell, posix.c_str(), kArchivePriority, kOpenArchiveForWriting, &handle);
    } else {
        ArchiveCreateInfo info;
        info.sectorSize = kSectorSize;
        info.reserved = 0;
        info.compressTables = 0;
        // Only version 3 gets a chunk size; other versions pass 0.
        info.chunkSize = pkvVersion_ == 3 ? kChecksumChunkSize : 0;
        opened = SFileCreateArchiveOnFile(&cell, posix.c_str(), int32_t(kArchivePriority), 0, &handle, &info);
    }
    // The archive keeps its own reference to the file.
    SFileReleaseFileObject(object);
    // A call that reports success but leaves the handle at zero also counts as a failure.
    if (!opened || !handle)
        return FileFailure(FormatLocalized("{CouldntOpenFile%s} {ContactTechSupport} (PKVTarget::Open/SFile)",
                                           ToPosixPath(archivePath_)));
    if (nonDestructive) {
        SFileSetArchiveFileFlags(handle, 1);
        SFileSetArchiveLocaleList(handle, 0, nullptr);
    } else {
        static const uint16_t kZlib[] = {2};
        SFileSetArchiveFileFlags(handle, 5);
        SFileSetArchiveLocaleList(handle, 1, kZlib);
    }
    archive_ = handle;
    *archive = handle;
    return {};
}

InstallerStatus PKVTarget::Open(const std::string& name, const std::string&, uint32_t size,
                                const std::string& options, uint32_t flags, FileHandle* handle) {
    *handle = nullptr;
    uint64_t archive = 0;
    // A failure here doesn't return at once. It stays in the result, and the creation below then
    // adds its own error for the file, so the caller learns of both.
    InstallerStatus result = GetPKVArchive(&archive);
    // Files go into the archive, never beside it as loose disk files.
    uint32_t createFlags = (flags | kCreateReplace) & ~kCreateLooseFile;
    if (result.Severity() <= kSeverityNote) {
        createFlags = AdjustCreateFlags(name, createFlags);
        static const KeywordTable kMarker("delete_marker", 1, nullptr);
        // Only an option's key is compared; its value plays no part.
        for (const auto& [option, value] : OptionPairs(options)) {
            int32_t found = 0;
            if (kMarker.Lookup(option.c_str(), &found)) SFileCreateDeleteMarker(archive, name.c_str());
        }
    }
    if (name.empty()) {
        result.Merge(FileFailure(
            FormatLocalized("{CouldntOpenFile%s} {ContactTechSupport} (PKVTarget::Open/path)", "<unknown>")));
        return result;
    }
    // Names stay inside the archive's own tree.
    if (HasParentReference(name)) {
        result.Merge(FileFailure(FormatLocalized(
            "{CouldntOpenFile%s} {ContactTechSupport} (PKVTarget::Open/path)", FileText(name.c_str()))));
        return result;
    }
    SFileHandle file = nullptr;
    // Without an archive the creation fails as it would in the library, without asking it.
    if (!archive || !SFileCreateFile(archive, name.c_str(), size, createFlags, &file) || !file) {
        result.Merge(FileFailure(
            FormatLocalized("{Error%dOpening%s} {ContactTechSupport} (PKVTarget::Write/SFileCreateFile)",
                            int(SFileGetLastError()), FileText(name.c_str()))));
        return result;
    }
    *handle = file;
    return result;
}

// The offset is ignored, so a caller can't place data at a chosen position through this method.
InstallerStatus PKVTarget::Write(FileHandle handle, const void* data, uint32_t count, int64_t) {
    if (SFileWriteFile(handle, data, count)) return {};
    return FileFailure(
        FormatLocalized("{ErrorWriting%s} {ContactTechSupport} (PKVTarget::Write/SFileWriteFile)",
                        FileText(SFileGetFileName(handle))));
}

InstallerStatus PKVTarget::Close(FileHandle handle) {
    if (!handle) return {};
    // The text is built before the file is closed, since the handle can't be asked for its name
    // afterwards.
    const std::string text = FileText(SFileGetFileName(handle));
    if (SFileCloseFile(handle)) return {};
    return FileFailure(FormatLocalized("{Error%dClosing%s} {ContactTechSupport} (PKVTarget::Close)",
                                       int(SFileGetLastError()), text));
}

// Removes a partly written file by closing it first and then deleting it by name. It reports
// success whatever happens, so a failed clean-up doesn't hide the error that led here. A null
// handle or an unnamed file deletes nothing.
InstallerStatus PKVTarget::Discard(FileHandle handle) {
    const char* stored = handle ? SFileGetFileName(handle) : nullptr;
    // A copy is taken because the name has to outlast the handle it came from.
    const std::string name = stored ? stored : "";
    if (handle) SFileCloseFile(handle);
    uint64_t archive = 0;
    if (!name.empty() && GetPKVArchive(&archive).Severity() <= kSeverityWarning)
        SFileDeleteFile(archive, name.c_str(), 0);
    return {};
}

InstallerStatus PKVTarget::OpenCompressor(uint32_t size, uint32_t flags, FileHandle* file) {
    *file = nullptr;
    uint64_t archive = 0;
    InstallerStatus result = GetPKVArchive(&archive);
    if (result.Severity() > kSeverityWarning) return result;
    // The write bit is added here, so callers needn't pass it. On failure the caller gets a null
    // file together with the error.
    if (!SFileOpenPakvaneCompressor(archive, size, flags | kCompressorWrite, file) || !*file) {
        *file = nullptr;
        result.Merge(
            FileFailure(FormatLocalized("{Error%dOpening%s} {ContactTechSupport} (PKVTarget::OpenCompressor)",
                                        int(SFileGetLastError()), ToPosixPath(archivePath_))));
    }
    return result;
}

// Copies a file from one archive to another in a single library call, so Open, Write and Close
// aren't involved.
InstallerStatus PKVTarget::DoPKVCopy(PKVFile& source, const std::string& name) {
    uint64_t archive = 0;
    InstallerStatus result = GetPKVArchive(&archive);
    if (result.Severity() > kSeverityWarning) return result;
    uint32_t size = 0;
    // The size itself isn't used. Asking for it makes a source that can't be read fail here, with
    // its own error, before the target archive is changed.
    result.MergeIfWorse(source.GetFileSize(&size));
    if (result.Severity() > kSeverityWarning) return result;
    if (SFileCopyFileToArchive(source.GetFile(), archive, name.c_str(), kCopyStored, 0, 0)) return result;
    // Read right after the failed copy, before another library call can replace it. The value
    // picks the message: 2002 is reported as a read error on the source, 2003 as a write error on
    // the target, and others by number.
    const uint32_t error = SFileGetLastError();
    if (error == 2002)
        return FileFailure(
            FormatLocalized("{MediaError%dReading%sin%sonDisk%s} {ContactTechSupport} (PKVTarget::DoPKVCopy)",
                            2002, ToPosixPath(source.GetName()), ToPosixPath(archivePath_),
                            InstallerUtil::GetPathVolume(ToPosixPath(archivePath_))));
    if (error == 2003)
        return FileFailure(FormatLocalized("{ErrorWriting%s} {ContactTechSupport} (PKVTarget::DoPKVCopy)",
                                           FileText(name.c_str())));
    return FileFailure(FormatLocalized("{Error%dWriting%s} {ContactTechSupport} (PKVTarget::DoPKVCopy)",
                                       int(error), FileText(name.c_str())));
}

// Finishes the archive and deletes the target, whatever the outcome, so it must have been made
// with new and mustn't be used afterwards. If no archive was ever opened, only the delete is left
// to do. The order is fixed: wait for jobs, commit, close, then measure.
InstallerStatus PKVTarget::ReleaseTarget() {
    InstallerStatus result;
    if (archive_) {
        const uint64_t archive = archive_;
        // Cleared first, so the destructor run by the delete below doesn't close the archive a
        // second time.
        archive_ = 0;
        // Jobs have to finish before the archive is committed or closed under them.
        result.MergeIfWorse(WaitForInstallerJobs());
        const std::string posix = ToPosixPath(archivePath_);
        SFileHandle file = nullptr;
        if (BaseProductSpecific::IsHaltRequested()) {
            // Nothing pending is written; the next open puts the old archive back.
            SFileCloseArchiveNoFlush(archive);
        } else if (!SFileGetArchiveFile(archive, &file) || !file) {
            result.Merge(FileFailure(FormatLocalized(
                "Unable to retrieve the IOUnit for \"%s\". {ContactTechSupport} (PKVTarget::ReleaseTarget)",
                posix)));
            SFileCloseArchive(archive);
        } else {
            // The commit stands on the left, so it runs even when an earlier error exists; its own
            // failure is added only if nothing worse than a warning has been recorded.
            if (!SFileCommitArchiveFile(archive) && result.Severity() <= kSeverityWarning)
                result.Merge(FileFailure(FormatLocalized("{ErrorVerifying%sonDisk%s} {ContactTechSupport}",
                                                         posix, InstallerUtil::GetPathVolume(posix))));
            // The archive is closed even when the commit failed, so the handle isn't left open.
            const bool closed = SFileCloseArchive(archive);
            if (closed || result.Severity() <= kSeverityWarning) {
                if (!closed)
                    result.Merge(FileFailure(FormatLocalized("{Error%dClosing%s} {ContactTechSupport}",
                                                             int(SFileGetLastError()), posix)));
                // The halt is checked again, since it can be requested while the commit and close
                // are running. After an error or a halt nothing is added to the count.
                if (result.Severity() <= kSeverityWarning && !BaseProductSpecific::IsHaltRequested()) {
                    const int64_t size = SFileGetFileSize(file);
                    if (size < 0) {
                        result.MergeIfWorse(
                            FileFailure(FormatLocalized("{Error%dGettingSizeOf%s} {ContactTechSupport} "
                                                        "(PKVTarget::ReportConsumedDiskSpace)",
                                                        Vexmoor::File::GetLastError(), posix)));
                    } else {
                        // Signed: an archive that shrank gives bytes back.
                        GetInstallerState().bytesWritten += uint64_t(size - knownSize_);
                        knownSize_ = size;
                    }
                }
            }
            SFileCloseFile(file);
        }
    }
    delete this;
    return result;
}
