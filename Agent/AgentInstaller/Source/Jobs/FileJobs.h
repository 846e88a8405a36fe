// The installer jobs that touch the disk: reads of a file's stored bytes out of its archive (on the
// read pool, or on the write pool for a migration), the attachment of a source's block entry to such
// bytes, the write of one finished file into the current repack target and the zero fill of a
// region of it. Reads and writes run one at a time on single-thread pools.
#pragma once

#include <cstdint>
#include <string>

#include "Agent/AgentInstaller/Source/Base/RepackTarget.h"
#include "Agent/AgentInstaller/Source/Jobs/InstallerJob.h"

// The retry policy of a failing read: the first failure retries at once, the second notes the time
// and logs "Error encountered. Retrying: " once, later ones retry (waiting a growing pause) until
// 60 seconds have passed since the second, relocating the installer's data when that is allowed.
class ReadRetry {
public:
    enum Decision { kRetry = 0, kTimedOut = 1, kGiveUp = 2 };
    static constexpr uint32_t kTimeLimitSeconds = 60;

    // The decision after one more failure; `message` is the job's status text for the log.
    Decision OnFailure(bool relocationAllowed, const std::string& message = std::string());
    // Set after a relocation: the archive is refreshed before the next read.
    bool TakeRefresh();
    uint32_t Attempts() const { return attempts_; }

    // Relocation is allowed unless the install upgrades or the product installs from the web.
    static bool RelocationAllowed();

private:
    bool Relocate(bool allowed);

    uint32_t attempts_ = 0;
    uint64_t noted_ = 0;  // milliseconds
    uint32_t pauseMs_ = 0;
    bool refresh_ = false;
};

// Input 0: HSFileJobData. Output: the file's stored bytes (InstallerBuffer).
class ReadJob : public InstallerJob {
public:
    explicit ReadJob(uint32_t line) : InstallerJob(1, line) {}
    bool Run() override;
    int32_t GetType() const override { return kJobTypeRead; }
};

// A read on the write pool, behind the writes of the archive it reads from.
class MigrationReadJob : public ReadJob {
public:
    using ReadJob::ReadJob;
    int32_t GetType() const override { return kJobTypeMigrationRead; }
};

// Input 0: the source file, 1: its stored bytes. Output: the bytes with the source attached, so
// that the write copies its block entry with them.
class BlockEntryJob : public InstallerJob {
public:
    explicit BlockEntryJob(uint32_t line) : InstallerJob(2, line) {}
    bool Run() override;
    int32_t GetType() const override { return kJobTypeBlockEntry; }
};

// The destination of a write job: the target (not owned) and the handle its Open gave.
class RepackTargetData : public Vexmoor::Jobs::JobData {
public:
    explicit RepackTargetData(RepackTarget* target) : target(target) {}
    RepackTarget* target;
    RepackTarget::FileHandle file = nullptr;
};

// Input 0: RepackTargetData, 1: the data. Writes the destination through the target, checking the
// expected size, appending the offset's chunk MD5s and the gap, and advancing the progress.
class WriteJob : public InstallerJob {
public:
    WriteJob(std::string destination, std::string input, std::string options, uint32_t line, float duration,
             int64_t offset, int32_t expectedSize, int32_t gap)
        : InstallerJob(2, line),
          destination_(std::move(destination)),
          input_(std::move(input)),
          options_(std::move(options)),
          duration_(duration),
          offset_(offset),
          expectedSize_(expectedSize),
          gap_(gap) {}
    bool Run() override;
    int32_t GetType() const override { return kJobTypeWrite; }

private:
    bool Fail(RepackTarget& target, const InstallerStatus& status);

    std::string destination_;
    std::string input_;
    std::string options_;
    float duration_;
    int64_t offset_;
    int32_t expectedSize_;
    int32_t gap_;
};

// Input 0: RepackTargetData. Writes `count` zero bytes at the offset, in chunks of 5 MiB.
class ZeroWriteJob : public InstallerJob {
public:
    static constexpr uint32_t kChunk = 5242880;

    ZeroWriteJob(std::string destination, uint64_t offset, uint32_t count, uint32_t line, float duration)
        : InstallerJob(1, line),
          destination_(std::move(destination)),
          offset_(offset),
          count_(count),
          duration_(duration) {}
    bool Run() override;
    int32_t GetType() const override { return kJobTypeZeroWrite; }

private:
    std::string destination_;
    uint64_t offset_;
    uint32_t count_;
    float duration_;
};

// The 5 MiB block of zeros the zero fills write from; made on first use.
const uint8_t* GetZeroBlock();
// Frees the block (the streamed target's release).
void ReleaseZeroBlock();

// Whether the current repack target is a streamed archive, whose failures are only logged.
bool CurrentTargetIsStreamed();
// A trace line: "Logs/AgentInstallDebug.log" and the standard output.
void InstallerTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
