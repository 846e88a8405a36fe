/*
 * Runs a file object's codec against memory instead of an archive. Each job sets a MemorySource as
 * the file's source, so that a plain SFileReadFile decodes the stored bytes of input 1, or a plain
 * SFileWriteFile leaves encoded bytes in a ByteArray. The result leaves through SetOutput as an
 * InstallerBuffer. Failed codec steps meet at the end of Run, which takes the last error to
 * MediaFailure; a missing or wrongly typed input returns false with no report.
 */
#include "Agent/AgentInstaller/Source/Jobs/CodecJobs.h"

#include <cstdio>
#include <utility>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Jobs/ArchiveJobCalls.h"
#include "Agent/AgentInstaller/Source/Jobs/FileJobs.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Pakvane/SectorReadHandler.h"
#include "System/File/FileError.h"

using namespace Vexmoor::Pakvane;
using InstallerUtil::FormatLocalized;
using InstallerUtil::ToPosixPath;

namespace {

std::string FileName(SFileHandle file) {
    const char* name = file ? SFileGetFileName(file) : nullptr;
    return ToPosixPath(name ? name : "");
}

// A memory file over the bytes, released when it goes out of scope (the file it feeds keeps its own
// reference).
class MemorySource {
public:
    explicit MemorySource(ByteArray* bytes) : file_(JobArchiveCalls::OpenMemoryFile(bytes)) {}
    ~MemorySource() { SFileCloseFile(file_); }
    MemorySource(const MemorySource&) = delete;
    MemorySource& operator=(const MemorySource&) = delete;
    SFileHandle Get() const { return file_; }

private:
    SFileHandle file_;
};

// A streamed target only logs; anywhere else the media error fails the install.
bool MediaFailure(InstallerJob& job, const std::string& warning, const std::string& error) {
    if (CurrentTargetIsStreamed())
        job.LogWarning(warning);
    else
        job.ReportStatus(InstallerStatus::Error(error, {kCodeFileFailure, {}}));
    // False in both cases, so Run can return this call directly and fails even where only a
    // warning was logged.
    return false;
}

}  // namespace

bool DecompressJob::Run() {
    auto* source = GetJobInput<HSFileJobData>(*this, 0);
    auto* stored = dynamic_cast<JobBytes*>(GetInput(1));
    SFileHandle file = source ? source->GetFile() : nullptr;
    if (!file || !stored) return false;
    const std::string name = FileName(file);
    // The stored bytes are handed to the memory file rather than copied; this job is their last user.
    ByteArray bytes;
    // The swap leaves input 1 empty, so the job cannot decode the same input a second time.
    bytes.bytes.swap(stored->bytes);
    bool ok = false;
    const int64_t size = SFileGetFileSize(file);
    Vexmoor::Jobs::RefPtr<InstallerBuffer> output;
    {
        MemorySource memory(&bytes);
        // The output is sized from the entry's claim: no codec expands one stored byte past the
        // archive's bound, so a larger claim is refused before it is allocated.
        const uint64_t most = uint64_t(bytes.bytes.size()) * System_Pakvane::kMaxSectorExpansion + 65536;
        // The sign is tested before the cast, since -1 would become 2^64 - 1 and pass for an
        // oversized claim. The constant in the bound leaves room when few or no bytes are stored:
        // with none, up to 65536 is still let through to the codec.
        if (size >= 0 && uint64_t(size) > most)
            Vexmoor::File::SetLastError(SFILE_ERROR_FILE_INVALID);
        else if (memory.Get() && JobArchiveCalls::SetFileSource(file, memory.Get(), 0) && size >= 0 &&
                 (uint64_t(size) >> 32) == 0) {
            // The high word is zero here, so the cast loses nothing; a size of exactly 4 GiB has
            // high word 1 and does not get this far.
            output = new InstallerBuffer(uint32_t(size));
            SFileSetFilePointer(file, 0, 0);
            uint32_t got = 0;
            // An empty file succeeds without a read. Otherwise a short read counts as a failure
            // even when the call returned true, so a partly filled buffer never becomes the
            // output.
            ok = size == 0 ||
                 (SFileReadFile(file, output->GetData(), uint32_t(size), &got) && got == uint32_t(size));
        }
    }
    if (ok) {
        SetOutput(output.get());
        InstallerTrace(" [Succeeded-Decompressjob] reading %s from data\n", name.c_str());
        return true;
    }
    const int error = Vexmoor::File::GetLastError();
    InstallerTrace(" [Failed-DecompressJob] error %d decompressing %s from data\n", error, name.c_str());
    char warning[2048];
    std::snprintf(warning, sizeof warning, "WARNING: error %d decompressing %s from disk ", error,
                  name.c_str());
    return MediaFailure(*this, warning,
                        FormatLocalized("{MediaError%dReading%sonDisk%s} : DecompressJob::Execute()", error,
                                        name, InstallerUtil::GetPathVolume(name)));
}

bool CompressJob::Run() {
    auto* compressor = GetJobInput<HSFileJobData>(*this, 0);
    auto* data = dynamic_cast<JobBytes*>(GetInput(1));
    SFileHandle file = compressor ? compressor->GetFile() : nullptr;
    if (!file || !data) return false;
    const std::string name = FileName(file);
    const uint64_t size = data->bytes.size();
    bool ok = false;
    ByteArray bytes;
    // The write below takes a 32-bit count, so larger data is refused first. The file size has to
    // be set before it is read back as the capacity.
    if ((size >> 32) == 0 && SFileSetFileSize(file, int64_t(size))) {
        const int64_t capacity = SFileGetFileSize(file);
        // Only room is set aside: the array's size stays 0, so the later check against it measures
        // what was written. A negative size becomes 0 rather than a huge size_t.
        bytes.bytes.reserve(size_t(capacity > 0 ? capacity : 0));
        MemorySource memory(&bytes);
        ok = memory.Get() && JobArchiveCalls::SetFileSource(file, memory.Get(), 0) &&
             SFileWriteFile(file, size ? data->bytes.data() : nullptr, uint32_t(size));
        // A file of no bytes is finished by its close; the compressor stays open for the write.
        if (ok && size == 0) ok = SFileFlushFile(file);
    }
    const int64_t storedSize = ok ? SFileGetFileCompressedSize(file) : -1;
    // A stored size above the array's would make the resize add zero bytes and pass them off as
    // stored data. A smaller one trims the array: 700 stored bytes in an array of 1024 leave 700.
    if (ok && storedSize >= 0 && uint64_t(storedSize) <= bytes.bytes.size()) {
        bytes.bytes.resize(size_t(storedSize));
        // The extra reference keeps the compressing file, and with it the block entry, available
        // to whoever takes the stored bytes.
        Vexmoor::Jobs::RefPtr<InstallerBuffer> output =
            new InstallerBuffer(0, JobArchiveCalls::AddFileRef(file));
        output->bytes.swap(bytes.bytes);
        SetOutput(output.get());
        InstallerTrace(" [Succeeded-CompressJob] compressing %s, size %llu\n", name.c_str(),
                       (unsigned long long)storedSize);
        return true;
    }
    const int error = Vexmoor::File::GetLastError();
    InstallerTrace(" [Failed-CompressJob] error %d compressing %s\n", error, name.c_str());
    char warning[2048];
    std::snprintf(warning, sizeof warning, "WARNING: error %d compressing %s ", error, name.c_str());
    return MediaFailure(*this, warning,
                        FormatLocalized("{MediaError%dReading%sonDisk%s} : CompressJob::Execute", error, name,
                                        InstallerUtil::GetPathVolume(name)));
}
