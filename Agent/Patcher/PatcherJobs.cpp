/*
 * Does the work of the patcher's jobs, each of which reports plain success or failure. Patching
 * and extracting read the source in chunks and compare a digest of the bytes with the recorded
 * MD5, and output that misses it is removed. An extraction first checks whether the loose file
 * already matches, then moves the old file aside, writes the new one, and finally deletes the
 * backup or moves it back. Converting leaves the whole result to the converter, and deleting
 * touches no archive.
 */
#include "Agent/Patcher/PatcherJobs.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Agent/Log/AgentLog.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Shared/OggConverter/OggConverter.h"
#include "System/File/File.h"
#include "System/Hash/MD5.h"

namespace Agent {

namespace P = Vexmoor::Pakvane;
namespace F = Vexmoor::File;

namespace {

constexpr uint32_t kPatchFileFlags = 0x200;
constexpr uint32_t kWriteMode = 0x407;
constexpr uint32_t kReadMode = 0x1005;
constexpr uint32_t kSmallCopySize = 2048;

// The recorded MD5 of a file, all zero when none is recorded.
void RecordedMD5(P::SFileHandle file, uint8_t (&out)[16]) {
    // After a failed lookup the caller still compares against defined bytes rather than leftover
    // stack contents.
    if (!P::SFileGetFileMD5(file, out)) std::memset(out, 0, sizeof out);
}

// Clamps to 1 through 1048576: an empty file gets 1 byte, so the buffer is never empty, and a file
// of 3145851 bytes gets 1048576 and is read in four chunks, the last of 123 bytes.
uint32_t BufferSizeFor(uint64_t size) {
    return uint32_t(std::max<uint64_t>(1, std::min<uint64_t>(size, kPatcherCopyBufferSize)));
}

bool ReadBelowStreaming(F::LayerCell* stack, F::Handle* handle, void* buffer, int64_t offset,
                        uint32_t count) {
    F::FileRequest request(F::SlotReadAt);
    request.handle = handle;
    request.buffer = buffer;
    request.offset = offset;
    request.count = count;
    // count goes in as the wanted length and is compared again afterwards, so a short read counts
    // as a failure.
    return F::Dispatch(stack, &request) && request.count == count;
}

}  // namespace

ArchiveJob::ArchiveJob(AutocloseFile* source, const std::string& outputName)
    : Job(0), source_(source), outputName_(outputName) {}

bool PatchJob::Run() {
    P::SFileHandle source = Source();
    if (!source || destination_ == 0) return false;
    const int64_t size = P::SFileGetFileSize(source);
    // Must come before the casts to uint64_t, which would turn a negative answer into a huge size.
    if (size < 0) return false;
    // Files of an archive are 32-bit long; a larger source cannot be copied into one.
    if (uint64_t(size) > UINT32_MAX) {
        LogOut(kAgentErrorsLog, "Archive file '%s' is too large for a cache archive.\n",
               P::SFileGetFileName(source));
        return false;
    }
    uint8_t expected[16];
    RecordedMD5(source, expected);
    P::SFileHandle out = nullptr;
    // Up to here a failure leaves nothing to undo. Once the file is created, every path runs on to
    // the end, where it is closed and, unless its digest matches, removed.
    if (!P::SFileCreateFile(destination_, GetOutputName().c_str(), uint32_t(size), kPatchFileFlags, &out))
        return false;
    // Small files, the most of a patch, go through the stack.
    uint8_t small[kSmallCopySize];
    std::vector<uint8_t> heap;
    uint8_t* buffer = small;
    uint32_t capacity = kSmallCopySize;
    // 2048 bytes still fit the stack buffer; 2049 bytes allocate exactly that much, and larger
    // files at most 1048576.
    if (uint64_t(size) > kSmallCopySize) {
        heap.resize(BufferSizeFor(uint64_t(size)));
        buffer = heap.data();
        capacity = uint32_t(heap.size());
    }
    bool ok = true;
    // Steps by capacity, not by count, so the last, shorter chunk carries the offset to or past
    // size and ends the loop. An empty source skips the loop and is judged by its digest alone.
    for (int64_t at = 0; ok && at < size; at += capacity) {
        const uint32_t count = uint32_t(std::min<int64_t>(capacity, size - at));
        uint32_t got = 0;
        ok = P::SFileReadFileAt(source, buffer, at, count, &got) && got == count &&
             P::SFileWriteFile(out, buffer, count);
    }
    // The archive digests every byte written on its way in: the written digest is that of the
    // bytes read, so one comparison checks both the read and the copy.
    uint8_t written[16] = {};
    // Asked for while the handle is still open, as the close on the next line gives it up.
    ok = ok && P::SFileGetFileMD5(out, written);
    P::SFileCloseFile(out);
    // A copy whose bytes miss the source's digest does not stay.
    const bool matches = ok && std::memcmp(written, expected, 16) == 0;
    if (!matches) P::SFileRemoveFile(destination_, GetOutputName().c_str(), 0);
    return matches;
}

bool OggJob::Run() {
    P::SFileHandle source = Source();
    // A file without a source archive, such as a plain disk file, is refused before anything is
    // made in the destination.
    if (!source || P::SFileGetFileSourceArchive(source) == 0) return false;
    // The recorded MD5 belongs to the Ogg bytes and not to the WAV, so the converter's answer is
    // the only check.
    return DecodeOggVorbisFileToArchive(source, destination_, GetOutputName().c_str(), {}, kChunkSize);
}

// Asks the cheap questions first: presence, then size, then a hash of the whole file. Any failure
// to find out answers true, so doubt leads to a fresh extraction. The source is not checked for
// null here; Run does that before it calls.
bool ExtractJob::NeedsExtract() const {
    P::SFileHandle source = Source();
    const std::string& path = GetOutputName();
    F::StackRef below;
    // Lookups and reads use the layers below streaming, so the streaming layer takes no part in
    // the answer.
    F::GetStackBelowStreaming(below.cell());
    F::FileInfo info;
    if (!F::GetFileInfoOnStack(below.cell(), path.c_str(), &info)) return true;
    const int64_t size = P::SFileGetFileSize(source);
    if (size < 0 || info.size != uint64_t(size)) return true;
    F::Handle* handle = nullptr;
    if (!F::OpenOnStack(below.cell(), path.c_str(), kReadMode, &handle)) return true;
    std::vector<uint8_t> buffer(BufferSizeFor(info.size));
    MD5Context context;
    MD5Init(&context);
    bool ok = true;
    for (uint64_t at = 0; ok && at < info.size; at += buffer.size()) {
        const uint32_t count = uint32_t(std::min<uint64_t>(buffer.size(), info.size - at));
        ok = ReadBelowStreaming(below.cell(), handle, buffer.data(), int64_t(at), count);
        if (ok) MD5Update(&context, buffer.data(), count);
    }
    // Closes the handle before ok is examined, so a failed read does not leak it.
    F::CloseOnStack(below.cell(), handle);
    uint8_t digest[16];
    MD5Final(digest, &context);
    if (!ok) return true;
    return std::memcmp(digest, P::SFileGetFileMD5Ptr(source), 16) != 0;
}

// Writes straight to the output path, which is why Run moves the old file away first. A failed
// copy is deleted here, and that clears the path for Run to move the backup back.
bool ExtractJob::Extract() {
    P::SFileHandle source = Source();
    const std::string& output = GetOutputName();
    const int64_t size = P::SFileGetFileSize(source);
    if (size < 0) {
        LogOut(kAgentErrorsLog, "Failed to read archive file '%s'.\n", P::SFileGetFileName(source));
        return false;
    }
    if (!F::EnsureParentDirectory(output.c_str())) {
        LogOut(kAgentErrorsLog, "Failed to create folder for output file '%s'.\n", output.c_str());
        return false;
    }
    F::Handle* out = nullptr;
    if (!F::Open(output.c_str(), kWriteMode, &out)) {
        LogOut(kAgentErrorsLog, "Failed to create output file '%s'.\n", output.c_str());
        return false;
    }
    std::vector<uint8_t> buffer(BufferSizeFor(uint64_t(size)));
    MD5Context context;
    MD5Init(&context);
    bool ok = true;
    for (int64_t at = 0; ok && at < size; at += int64_t(buffer.size())) {
        const uint32_t count = uint32_t(std::min<int64_t>(int64_t(buffer.size()), size - at));
        uint32_t got = 0;
        if (!P::SFileReadFileAt(source, buffer.data(), at, count, &got) || got != count) {
            LogOut(kAgentErrorsLog, "Failed to read archive file '%s'.\n", P::SFileGetFileName(source));
            ok = false;
            break;
        }
        // The digest covers the bytes read from the archive, so it vouches for the source; a
        // failed write is noticed only through the result of WriteBytesAt.
        MD5Update(&context, buffer.data(), count);
        if (!F::WriteBytesAt(out, buffer.data(), at, count)) {
            LogOut(kAgentErrorsLog, "Failed to write output file '%s'.\n", output.c_str());
            ok = false;
        }
    }
    uint8_t digest[16];
    MD5Final(digest, &context);
    // Testing ok first keeps a copy that broke off from being logged as a digest mismatch as well.
    if (ok && std::memcmp(digest, P::SFileGetFileMD5Ptr(source), 16) != 0) {
        LogOut(kAgentErrorsLog, "MD5 Mismatch while reading archive file '%s'.\n",
               P::SFileGetFileName(source));
        ok = false;
    }
    F::Close(out);
    // Bytes that did not arrive whole, or miss the digest, are not left as the loose file.
    if (!ok) F::Delete(output.c_str());
    return ok;
}

bool ExtractJob::Run() {
    // The resolver gives an empty path for a name that would leave the install folder.
    if (!Source() || GetOutputName().empty() || GetOutputName()[0] != '/') return false;
    // A file that already matches stays untouched: no backup is made and the completion check is
    // not asked.
    if (!NeedsExtract()) return true;
    const std::string& output = GetOutputName();
    bool backupMade = false;
    if (F::Exists(output.c_str()) == 1) {
        // Set even when the move then fails, so backupMade, not a non-empty path, tells whether
        // the backup is this job's own.
        backupPath_ = output + ".temp";
        backupMade = F::Move(output.c_str(), backupPath_.c_str());
        // A failed backup is only logged; the extraction still goes ahead.
        if (!backupMade)
            LogOut(kAgentErrorsLog, "Failed to back up '%s' as '%s'.\n", output.c_str(), backupPath_.c_str());
    }
    const bool extracted = Extract();
    if (extracted) {
        // Only the backup this job made goes; whatever else sits at that path stays.
        if (backupMade && F::Exists(backupPath_.c_str()) == 1 && !F::Delete(backupPath_.c_str()))
            LogOut(kAgentErrorsLog, "Failed to cleanup backup file '%s'.\n", backupPath_.c_str());
    } else if (backupMade && F::Exists(backupPath_.c_str()) == 1 &&
               !F::Move(backupPath_.c_str(), output.c_str())) {
        LogOut(kAgentErrorsLog, "Failed to revert backup file '%s'.\n", backupPath_.c_str());
    }
    // Asked once the new file is in place and the backup dealt with. A false answer fails the job
    // but leaves the extracted file where it is.
    if (extracted && completionCheck_) return completionCheck_();
    return extracted;
}

bool DeleteJob::Run() {
    // An empty or relative path is a failure, unlike a missing file, which counts as done.
    if (path_.empty() || path_[0] != '/') return false;
    F::StackRef below;
    F::GetStackBelowStreaming(below.cell());
    // Only the answer 1 leads to a delete; a missing path and a folder answer otherwise and both
    // count as success.
    if (F::ExistsOnStack(below.cell(), path_.c_str()) != 1) return true;
    // A delete that reports failure still succeeds if the file is gone by now, for instance
    // because something else removed it.
    if (F::Delete(path_.c_str()) || F::ExistsOnStack(below.cell(), path_.c_str()) == 0) return true;
    LogOut(kAgentErrorsLog, "Failed to delete file '%s'\n", path_.c_str());
    return false;
}

}  // namespace Agent
