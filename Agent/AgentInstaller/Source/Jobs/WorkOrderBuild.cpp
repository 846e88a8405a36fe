/*
 * Builds the graph of jobs that produces one installed file and hands it to the job controller. A
 * builder opens its source and then adds a read job, any codec or block entry jobs, and a write
 * job. Append links each job to the one added before it, so the order of the calls is the path of
 * the data. Finish submits the graph only if no step has failed so far. One observer, shared by
 * the whole process, sees each graph just before submission.
 */
#include "Agent/AgentInstaller/Source/Jobs/WorkOrderBuild.h"

#include <algorithm>
#include <mutex>

#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Jobs/ArchiveJobCalls.h"
#include "Agent/AgentInstaller/Source/Jobs/CodecJobs.h"
#include "Agent/AgentInstaller/Source/Jobs/FileJobs.h"
#include "Packages/Pakvane/PakvaneFormat.h"
#include "System/File/File.h"
#include "System/Log/Log.h"

using namespace Vexmoor::Pakvane;
using Vexmoor::Jobs::RefPtr;

namespace {

// A digest of nothing but zero bytes counts as not given and becomes null. Otherwise the result
// points into the caller's array, which must outlive its use.
const uint8_t* MD5OrNull(const PKVFile::MD5& md5) {
    return std::all_of(md5.begin(), md5.end(), [](uint8_t b) { return b == 0; }) ? nullptr : md5.data();
}

// The path is worked out once per process, even when several threads ask together. If the shared
// folder cannot be found it stays empty for good, and WriteInstallerErrorLog then drops its lines.
std::string InstallerErrorLogPath() {
    static std::once_flag once;
    static std::string path;
    std::call_once(once, [] {
        char shared[1025] = {};
        if (!Vexmoor::File::GetSharedDataFolder(shared, sizeof shared)) return;
        char folder[1025] = {};
        Vexmoor::File::MakePath(folder, sizeof folder, shared, "Vexmoor/InstallerErrors");
        Vexmoor::File::CreateDirectory(folder, true, false);
        char file[1025] = {};
        Vexmoor::File::MakePath(file, sizeof file, folder, "InstallerErrors.log");
        path = file;
    });
    return path;
}

std::mutex g_observerLock;
std::function<void(const Vexmoor::Jobs::JobGraph&)> g_observer;

}  // namespace

void SetWorkOrderObserver(std::function<void(const Vexmoor::Jobs::JobGraph&)> observer) {
    std::lock_guard<std::mutex> guard(g_observerLock);
    g_observer = std::move(observer);
}

bool IsStoredCompressed(SFileHandle file) {
    return file && (SFileGetFileFlags(file) & kBlockCompressedMask) != 0;
}

void WriteInstallerErrorLog(const char* line) {
    const std::string path = InstallerErrorLogPath();
    // The line is passed as an argument, not as the format, so a percent sign in it is printed
    // unchanged.
    if (!path.empty()) Vexmoor::Log::Printf(0, path.c_str(), "%s", line);
}

// The technical reason goes only to the log file; the returned error carries the general localized
// text.
InstallerStatus InstallFailedStatus(const char* logLine) {
    WriteInstallerErrorLog(logLine);
    return InstallerStatus::Error(InstallerUtil::FormatLocalized("{InstallFailed} {ContactTechSupport}"));
}

WorkOrderBuild::WorkOrderBuild(InstallerJobController& controller, const WorkOrderSources& sources,
                               const WorkOrderDestination& destination, const WorkOrderWork& work)
    : controller_(controller),
      sources_(sources),
      destination_(destination),
      work_(work),
      graph_(Vexmoor::Jobs::JobGraph::Create()) {}

// Returns null when the source cannot be opened, with the reason passed to Take. The read job
// functions accept that null and leave input 0 unset.
RefPtr<HSFileJobData> WorkOrderBuild::OpenSource(int index, uint64_t archive, bool withHint,
                                                 int64_t expectedStoredSize) {
    const std::string& name = sources_.names[size_t(index)];
    const PKVFile::MD5& md5 = sources_.md5s[size_t(index)];
    SFileHandle file = nullptr;
    int32_t hint = withHint ? sources_.blockIndexes[size_t(index)] : -1;
    // A block hint selects the entry directly; without one (or when it misses) the name is looked up.
    if (hint != -1) {
        const uint32_t flags = kWorkOrderOpenRaw | (archive == 0 ? 0x1u : 0u);
        // A failed open by hint is not reported. Clearing the handle makes the lookup by name
        // below run, and only its status counts.
        if (!SFileOpenFileEx(archive, name.c_str(), MD5OrNull(md5), flags, &file, &hint, expectedStoredSize))
            file = nullptr;
    }
    if (!file)
        Take(PKVFile::OpenFromArchive(name.c_str(), md5, archive, kWorkOrderOpenRaw, &file,
                                      withHint ? expectedStoredSize : -1));
    else
        Take(InstallerStatus());
    return RefPtr<HSFileJobData>(file ? new HSFileJobData(file) : nullptr);
}

// A slot of -1 starts a chain without a connection, as the read jobs do. Other jobs get the
// previous job's output in slot 1, while slot 0 holds their own file or target. Read, decompress
// and write therefore make three jobs and two connections.
InstallerStatus WorkOrderBuild::Append(Vexmoor::Jobs::Job* job, int32_t slot) {
    const int32_t index = graph_->AddJob(job);
    if (index < 0) return InstallFailedStatus("Failed to connect jobs");
    if (slot >= 0 && last >= 0) {
        const InstallerStatus connected = Connect(last, index, slot);
        if (connected.Severity() > kSeverityNote) return connected;
    }
    // Moves on only after a successful connection, so a failed job never becomes the predecessor
    // of the next one.
    last = index;
    return {};
}

InstallerStatus WorkOrderBuild::Connect(int32_t from, int32_t to, int32_t slot) {
    if (graph_->Connect(from, to, slot)) return {};
    return InstallFailedStatus("Failed to connect jobs");
}

InstallerStatus WorkOrderBuild::AddReadJob(HSFileJobData* source) {
    RefPtr<InstallerJob> job = new ReadJob(Line());
    if (source) job->SetInput(0, source);
    return Append(job.get(), -1);
}

InstallerStatus WorkOrderBuild::AddMigrationReadJob(HSFileJobData* source) {
    RefPtr<InstallerJob> job = new MigrationReadJob(Line());
    if (source) job->SetInput(0, source);
    return Append(job.get(), -1);
}

InstallerStatus WorkOrderBuild::AddDecompressJob(const std::string& name, const PKVFile::MD5& md5,
                                                 uint64_t archive) {
    SFileHandle file = nullptr;
    // Opens the input again with flags 0, whereas OpenSource uses kWorkOrderOpenRaw: this handle
    // serves for decoding, the other for fetching the stored bytes.
    InstallerStatus opened = PKVFile::OpenFromArchive(name.c_str(), md5, archive, 0, &file, -1);
    if (opened.Severity() > kSeverityNote || !file) return opened;
    // The job feeds it the stored bytes from memory.
    JobArchiveCalls::DetachFileFromArchive(file);
    RefPtr<HSFileJobData> data = new HSFileJobData(file);
    RefPtr<InstallerJob> job = new DecompressJob(Line());
    job->SetInput(0, data.get());
    InstallerStatus result = Append(job.get(), 1);
    // Keeps a note from the open, which would otherwise be lost when appending succeeds.
    result.MergeIfWorse(opened);
    return result;
}

InstallerStatus WorkOrderBuild::AddCompressJob(uint32_t parameter, uint32_t flags) {
    RepackTarget* target = destination_.target;
    // A target that is no archive needs no compression. Returning ok without adding a job lets the
    // previous job feed the next one directly.
    if (!target || !target->IsArchive()) return {};
    RepackTarget::FileHandle file = nullptr;
    InstallerStatus opened = target->OpenCompressor(parameter, flags, &file);
    if (opened.Severity() > kSeverityNote || !file) return opened;
    RefPtr<HSFileJobData> data = new HSFileJobData(file);
    RefPtr<InstallerJob> job = new CompressJob(Line());
    job->SetInput(0, data.get());
    InstallerStatus result = Append(job.get(), 1);
    result.MergeIfWorse(opened);
    return result;
}

InstallerStatus WorkOrderBuild::AddBlockEntryJob(HSFileJobData* source) {
    RefPtr<InstallerJob> job = new BlockEntryJob(Line());
    if (source) job->SetInput(0, source);
    return Append(job.get(), 1);
}

InstallerStatus WorkOrderBuild::AddWriteJob() {
    // With several inputs, the write job still carries the name of input 0 as its source.
    RefPtr<InstallerJob> job =
        new WriteJob(destination_.name, sources_.names[0], destination_.options, Line(), work_.duration,
                     work_.offset, destination_.storedSize, destination_.gap);
    RefPtr<RepackTargetData> target = new RepackTargetData(destination_.target);
    job->SetInput(0, target.get());
    return Append(job.get(), 1);
}

InstallerStatus WorkOrderBuild::Submit() {
    {
        // The lock is held while the observer runs, so the observer must not call
        // SetWorkOrderObserver. The block ends before the submission, which keeps the lock out of
        // the jobs driven below.
        std::lock_guard<std::mutex> guard(g_observerLock);
        if (g_observer) g_observer(*graph_);
    }
    if (!controller_.Submit(graph_.get())) return InstallFailedStatus("Failed to assign work order");
    controller_.DriveIfOwner();
    return {};
}

InstallerStatus WorkOrderBuild::Finish() {
    // After an earlier failure nothing is submitted, so an incomplete graph never runs, and the
    // caller gets the recorded status.
    if (!Failed()) Check(Submit());
    return status_;
}
