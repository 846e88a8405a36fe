// What every work-order builder shares: the three parameter records a builder is called with, the
// working state of one build (the graph, the running status and the job the next one consumes) and
// the node operations that add one job each. A builder opens its source, appends jobs with the node
// operations, stops as soon as the running status is worse than a note, and submits the graph.
//
// Check merges a step's status when it is at least as severe as the running one; Take replaces the
// running status. Every job of a build gets the work record's line number.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"
#include "Agent/AgentInstaller/Source/Base/PKVFile.h"
#include "Agent/AgentInstaller/Source/Base/RepackTarget.h"
#include "Agent/AgentInstaller/Source/Jobs/InstallerJob.h"
#include "Agent/AgentInstaller/Source/Jobs/InstallerJobController.h"
#include "System/Jobs/Job.h"

// The sources of one output file; source 0 is the main input. Eight entries each.
struct WorkOrderSources {
    static constexpr int kCount = 8;
    std::array<std::string, kCount> names;
    // The archive channel in which a builder looks a source up itself.
    std::array<int32_t, kCount> channels{};
    // Expected MD5s; all zero = any.
    std::array<PKVFile::MD5, kCount> md5s{};
    // Block-index hints for opening a source; -1 = look it up by name.
    std::array<int32_t, kCount> blockIndexes;

    WorkOrderSources() { blockIndexes.fill(-1); }
};

// Where the output goes.
struct WorkOrderDestination {
    // Expected stored size of the data to write (-1 = none); for a zero fill the byte count.
    int32_t storedSize = -1;
    // Zero bytes the write appends after the data.
    int32_t gap = 0;
    RepackTarget* target = nullptr;
    std::string name;
    std::string options;
    // Not read by the builders.
    uint32_t blockFlags = 0;
};

// How the work is done.
struct WorkOrderWork {
    // The red-mip extraction's output size.
    int32_t fileSize = -1;
    bool sizeIsEstimate = false;
    int32_t lineNumber = 0;
    // Progress share the write adds when it succeeds.
    float duration = 0.0f;
    // Write position in the target; -1 = a new file written from its start.
    int64_t offset = -1;
    // Archive of the old file of a patch chain; 0 = look it up in its channel.
    uint64_t sourceArchive = 0;
    // The new file's MD5 where the new archive or the patch index records it: a patch whose output
    // differs fails before its write.
    std::optional<PKVFile::MD5> expectedMd5;
};

// A builder: (archive where source 0 was found, 0 = open it by name on disk; archive file flags for
// the destination; the controller; the records) -> status. The records need to live only for the call.
using WorkOrderBuilder = InstallerStatus (*)(uint64_t archive, uint32_t flags,
                                             InstallerJobController& controller,
                                             const WorkOrderSources& sources,
                                             const WorkOrderDestination& destination,
                                             const WorkOrderWork& work);

// Open flags of a source read as its stored bytes.
inline constexpr uint32_t kWorkOrderOpenRaw = 1024;

// True when the file's bytes are stored transformed (compressed) and need a decompress job.
bool IsStoredCompressed(Vexmoor::Pakvane::SFileHandle file);

// Writes one line to "InstallerErrors.log" of the shared data folder.
void WriteInstallerErrorLog(const char* line);
// Writes the line to the installer error log and answers "{InstallFailed} {ContactTechSupport}".
InstallerStatus InstallFailedStatus(const char* logLine);

// Sees every graph just before it is submitted (tests); empty: none.
void SetWorkOrderObserver(std::function<void(const Vexmoor::Jobs::JobGraph&)> observer);

class WorkOrderBuild {
public:
    WorkOrderBuild(InstallerJobController& controller, const WorkOrderSources& sources,
                   const WorkOrderDestination& destination, const WorkOrderWork& work);

    const InstallerStatus& Status() const { return status_; }
    // The running status is worse than a note: the builder stops.
    bool Failed() const { return status_.Severity() > kSeverityNote; }
    void Check(const InstallerStatus& step) { status_.MergeIfWorse(step); }
    void Take(const InstallerStatus& step) { status_.Merge(step); }

    // Opens a source (flags 1024, raw) into a new job data, taking the open's status. With the hint,
    // the source's block index and the expected stored size (negative: any) are used.
    Vexmoor::Jobs::RefPtr<HSFileJobData> OpenSource(int index, uint64_t archive, bool withHint,
                                                    int64_t expectedStoredSize);

    // Node operations; each answers the step's status, which the caller checks.
    InstallerStatus AddReadJob(HSFileJobData* source);
    InstallerStatus AddMigrationReadJob(HSFileJobData* source);
    // Opens the source once more for decoding and feeds it the stored bytes of `last`.
    InstallerStatus AddDecompressJob(const std::string& name, const PKVFile::MD5& md5, uint64_t archive);
    // Adds nothing (ok) unless the target is an archive.
    InstallerStatus AddCompressJob(uint32_t parameter, uint32_t flags);
    InstallerStatus AddBlockEntryJob(HSFileJobData* source);
    // The write of the destination, fed by `last`, with source 0's name as its input name.
    InstallerStatus AddWriteJob();
    // Adds a job whose preset inputs are set; slot >= 0 connects `last` to it. `last` becomes the job.
    InstallerStatus Append(Vexmoor::Jobs::Job* job, int32_t slot);
    // Connects two jobs of the graph; a refusal logs "Failed to connect jobs" and fails the install.
    InstallerStatus Connect(int32_t from, int32_t to, int32_t slot);
    // Hands the graph to the controller; a refusal logs "Failed to assign work order".
    InstallerStatus Submit();
    // Submit when the running status allows, then the running status.
    InstallerStatus Finish();

    Vexmoor::Jobs::JobGraph& Graph() { return *graph_; }
    InstallerJobController& Controller() { return controller_; }
    const WorkOrderSources& Sources() const { return sources_; }
    const WorkOrderDestination& Destination() const { return destination_; }
    const WorkOrderWork& Work() const { return work_; }
    uint32_t Line() const { return uint32_t(work_.lineNumber); }

    // The job whose output the next job consumes; -1 before the first.
    int32_t last = -1;

private:
    InstallerJobController& controller_;
    const WorkOrderSources& sources_;
    const WorkOrderDestination& destination_;
    const WorkOrderWork& work_;
    std::unique_ptr<Vexmoor::Jobs::JobGraph> graph_;
    InstallerStatus status_;
};
