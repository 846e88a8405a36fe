// The installer's jobs and the data they pass along. A job reads its inputs (JobData subclasses
// below), stores its result with SetOutput and answers true; on failure it answers false after
// reporting once, either as a status (ReportStatus) or, for a streamed target, as a warning line
// of the install log (LogWarning). A job whose input failed never runs, so only the first failure
// of a chain is reported.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"
#include "Agent/AgentInstaller/Source/Base/TransformJobData.h"
#include "Packages/Pakvane/SFile.h"
#include "System/Jobs/Job.h"
#include "System/Jobs/ThreadSafeQueue.h"

// The queue the jobs report through; the engine drains it while it waits for the jobs.
using InstallerStatusQueue = Vexmoor::Util::ThreadSafeQueue<InstallerStatus>;

// Job type keys.
inline constexpr int32_t kJobTypeRead = Vexmoor::Jobs::MakeJobType('r', 'e', 'a', 'd');
inline constexpr int32_t kJobTypeMigrationRead = Vexmoor::Jobs::MakeJobType('m', 'i', 'r', 'd');
inline constexpr int32_t kJobTypeBlockEntry = Vexmoor::Jobs::MakeJobType('b', 'l', 'k', 'e');
inline constexpr int32_t kJobTypeWrite = Vexmoor::Jobs::MakeJobType('w', 'r', 'i', 't');
inline constexpr int32_t kJobTypeZeroWrite = Vexmoor::Jobs::MakeJobType('z', 'w', 'r', 't');
inline constexpr int32_t kJobTypeDecompress = Vexmoor::Jobs::MakeJobType('d', 'c', 'm', 'p');
inline constexpr int32_t kJobTypeCompress = Vexmoor::Jobs::MakeJobType('c', 'm', 'p', 'r');
inline constexpr int32_t kJobTypeOggToWav = Vexmoor::Jobs::MakeJobType('o', 'g', 'w', 'a');
inline constexpr int32_t kJobTypePatch = Vexmoor::Jobs::MakeJobType('p', 't', 'c', 'h');
inline constexpr int32_t kJobTypePatchSetup = Vexmoor::Jobs::MakeJobType('p', 's', 'u', 'p');
inline constexpr int32_t kJobTypePatchStore = Vexmoor::Jobs::MakeJobType('p', 's', 's', 't');
inline constexpr int32_t kJobTypeCopyPatch = Vexmoor::Jobs::MakeJobType('c', 'p', 'p', 't');

// The process's status queue: the one the process's job controller drains, and the one a job
// reports through unless it is given another.
InstallerStatusQueue& GetInstallerStatusQueue();

class InstallerJob : public Vexmoor::Jobs::Job {
public:
    // Reports go to the queue given, or to the process's status queue when null.
    InstallerJob(int32_t inputCount, uint32_t line, InstallerStatusQueue* statusQueue = nullptr);
    ~InstallerJob() override;

    // Line of the install-script element that caused the job; 0 for repack jobs.
    uint32_t GetLine() const { return line_; }
    // Pushes a copy of the status onto the status queue; a line number is appended to failures.
    void ReportStatus(const InstallerStatus& status);
    // Drops the consumer (nothing later in the chain runs or reports) and writes the text to the
    // install log.
    void LogWarning(const std::string& text);

private:
    InstallerStatusQueue* statusQueue_;
    uint32_t line_;
};

// A block of file data (the bytes other jobs read as JobBytes). The optional file reference names
// the archive file whose block entry describes the bytes; the buffer owns that handle and closes it
// when it is deleted.
template <unsigned long Tag = 0ul>
class ManagedBuffer : public JobBytes {
public:
    explicit ManagedBuffer(uint32_t size, Vexmoor::Pakvane::SFileHandle file = nullptr)
        : JobBytes(std::vector<uint8_t>(size)), file_(file) {}
    ~ManagedBuffer() override {
        if (file_) Vexmoor::Pakvane::SFileCloseFile(file_);
    }

    uint32_t GetSize() const { return static_cast<uint32_t>(bytes.size()); }
    uint8_t* GetData() { return bytes.empty() ? nullptr : bytes.data(); }
    const uint8_t* GetData() const { return bytes.empty() ? nullptr : bytes.data(); }
    void Resize(uint32_t size) { bytes.resize(size); }
    Vexmoor::Pakvane::SFileHandle GetFile() const { return file_; }
    void SetFile(Vexmoor::Pakvane::SFileHandle file) {
        if (file_ && file_ != file) Vexmoor::Pakvane::SFileCloseFile(file_);
        file_ = file;
    }

private:
    Vexmoor::Pakvane::SFileHandle file_;
};
using InstallerBuffer = ManagedBuffer<0ul>;

// An archive file opened for a job; closed when the data object is deleted.
class HSFileJobData : public Vexmoor::Jobs::JobData {
public:
    explicit HSFileJobData(Vexmoor::Pakvane::SFileHandle file = nullptr) : file_(file) {}
    ~HSFileJobData() override {
        if (file_) Vexmoor::Pakvane::SFileCloseFile(file_);
    }
    Vexmoor::Pakvane::SFileHandle GetFile() const { return file_; }
    // Hands the handle to the caller, who closes it. (Not named Release: that is the reference
    // count's, which a counted pointer to this class calls.)
    Vexmoor::Pakvane::SFileHandle TakeFile() {
        Vexmoor::Pakvane::SFileHandle file = file_;
        file_ = nullptr;
        return file;
    }

private:
    Vexmoor::Pakvane::SFileHandle file_;
};

// The name passed to a patch application, a value it does not use, and the new file's MD5 when
// the patch index or the new archive records it (the patch job checks its output against it).
class PatchJobParams : public Vexmoor::Jobs::JobData {
public:
    explicit PatchJobParams(std::string name, int32_t value = 0) : name(std::move(name)), value(value) {}
    std::string name;
    int32_t value;
    std::optional<std::array<uint8_t, 16>> expectedMd5;
};

// The input of a job of the type, or null when the slot is empty or holds other data (the
// placeholder of a failed producer, for one).
template <class T>
T* GetJobInput(const Vexmoor::Jobs::Job& job, int32_t slot) {
    return dynamic_cast<T*>(job.GetInput(slot));
}
