// The patcher's jobs, one result each: a patched file copied into a cache archive, an Ogg Vorbis
// file converted to WAV into a sound cache, a loose file extracted into the install folder, or a
// loose file deleted. Jobs have no inputs, so they are ready when made; the type key picks the
// worker pool. Data is copied through a bounded buffer and hashed as it goes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Agent/Patcher/ArchiveHelper.h"
#include "System/Jobs/Job.h"

namespace Agent {

// The copy buffer of the jobs and the verify hash.
inline constexpr uint32_t kPatcherCopyBufferSize = 1048576;

class ArchiveJob : public Vexmoor::Jobs::Job {
public:
    ArchiveJob(AutocloseFile* source, const std::string& outputName);
    const std::string& GetOutputName() const { return outputName_; }
    AutocloseFile* GetSource() const { return source_.get(); }

protected:
    Vexmoor::Pakvane::SFileHandle Source() const { return source_ ? source_->GetHandle() : nullptr; }

private:
    Vexmoor::Jobs::RefPtr<AutocloseFile> source_;
    std::string outputName_;
};

// Copies the source into the destination archive under the output name; the copy must carry the
// source's recorded MD5, else it is removed again.
class PatchJob : public ArchiveJob {
public:
    static constexpr int32_t kType = Vexmoor::Jobs::MakeJobType('p', 't', 'c', 'h');
    PatchJob(AutocloseFile* source, const std::string& outputName, uint64_t destination)
        : ArchiveJob(source, outputName), destination_(destination) {}
    bool Run() override;
    int32_t GetType() const override { return kType; }

private:
    uint64_t destination_;
};

// Converts the source's Ogg Vorbis stream into a WAV file of the destination archive.
class OggJob : public ArchiveJob {
public:
    static constexpr int32_t kType = Vexmoor::Jobs::MakeJobType('o', 'g', 'g', '\0');
    static constexpr uint32_t kChunkSize = 16384;
    // outputName: the logical name with its extension replaced by "wav".
    OggJob(AutocloseFile* source, const std::string& outputName, uint64_t destination)
        : ArchiveJob(source, outputName), destination_(destination) {}
    bool Run() override;
    int32_t GetType() const override { return kType; }

private:
    uint64_t destination_;
};

// Writes the source as the loose file at the output path (absolute), keeping the previous file as
// "<path>.temp" until the new one is whole.
class ExtractJob : public ArchiveJob {
public:
    static constexpr int32_t kType = Vexmoor::Jobs::MakeJobType('e', 'x', 't', 'r');
    using CompletionCheck = std::function<bool()>;
    ExtractJob(AutocloseFile* source, const std::string& outputPath) : ArchiveJob(source, outputPath) {}
    bool Run() override;
    int32_t GetType() const override { return kType; }
    // True when the loose file is missing or differs from the source in size or MD5.
    bool NeedsExtract() const;
    // Decides the answer of a successful extraction (the launch executable's check).
    void SetCompletionCheck(CompletionCheck check) { completionCheck_ = std::move(check); }
    bool HasCompletionCheck() const { return static_cast<bool>(completionCheck_); }
    const std::string& GetBackupPath() const { return backupPath_; }

private:
    bool Extract();

    CompletionCheck completionCheck_;
    std::string backupPath_;
};

// Deletes the loose file at the path (absolute); a missing file or a folder is left alone.
class DeleteJob : public Vexmoor::Jobs::Job {
public:
    static constexpr int32_t kType = Vexmoor::Jobs::MakeJobType('d', 'l', 't', 'e');
    explicit DeleteJob(const std::string& path) : Job(0), path_(path) {}
    bool Run() override;
    int32_t GetType() const override { return kType; }
    const std::string& GetPath() const { return path_; }

private:
    std::string path_;
};

}  // namespace Agent
