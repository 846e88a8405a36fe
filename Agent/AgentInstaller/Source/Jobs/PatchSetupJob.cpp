#include "Agent/AgentInstaller/Source/Jobs/PatchSetupJob.h"

#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Jobs/PatchRecordApply.h"
#include "Agent/AgentInstaller/Source/Jobs/PatchWorkOrderNodes.h"
#include "Agent/AgentInstaller/Source/Jobs/Repack.h"

using Vexmoor::Jobs::RefPtr;

PatchSetupData::PatchSetupData(InstallerJobController& controller, const WorkOrderSources& sources,
                               int32_t index, const WorkOrderDestination& destination,
                               const WorkOrderWork& work)
    : controller(controller), sources(sources), index(index), destination(destination), work(work) {
    // The chain's write appends nothing and opens its sources by name.
    this->destination.gap = 0;
    this->sources.blockIndexes.fill(-1);
}

namespace {

// The archive of the source's channel that holds it; 0 when none does (then it is opened by name).
uint64_t FindSource(const WorkOrderSources& sources, int i) {
    uint64_t archive = 0;
    Converter::FindInput(sources.names[size_t(i)], sources.md5s[size_t(i)], sources.channels[size_t(i)],
                         &archive);
    return archive;
}

// Reads source i (decompressing it when stored compressed) into the build; `last` is then the job
// that delivers its data.
void AddSourceRead(WorkOrderBuild& build, int i, uint64_t archive) {
    RefPtr<HSFileJobData> file = build.OpenSource(i, archive, false, -1);
    if (build.Failed()) return;
    build.Check(build.AddReadJob(file.get()));
    if (!build.Failed() && IsStoredCompressed(file->GetFile()))
        build.Check(build.AddDecompressJob(build.Sources().names[size_t(i)], build.Sources().md5s[size_t(i)],
                                           archive));
}

}  // namespace

bool PatchSetupJob::Run() {
    const JobBytes* record = GetJobBytes(*this, 0);
    const auto* setup = GetJobInput<PatchSetupData>(*this, 1);
    if (!record || !setup || setup->index < 1 || setup->index >= WorkOrderSources::kCount ||
        !setup->destination.target) {
        ReportStatus(InstallerStatus::Error(
            InstallerUtil::FormatLocalized("{InstallFailed} {ContactTechSupport} (PatchSetupJob::Execute)")));
        return false;
    }
    const WorkOrderSources& sources = setup->sources;
    WorkOrderBuild build(setup->controller, sources, setup->destination, setup->work);

    // The old file, unless the record carries the whole new file.
    int32_t old = -1;
    if (PTCRecordNeedsSource(record->bytes.data(), uint32_t(record->bytes.size()))) {
        const uint64_t archive =
            setup->work.sourceArchive ? setup->work.sourceArchive : FindSource(sources, 0);
        AddSourceRead(build, 0, archive);
        old = build.last;
    }

    if (!build.Failed()) {
        build.Check(AddPatchStep(build, old, sources.names[size_t(setup->index)], 0, GetInput(0)));
    }
    for (int j = setup->index + 1; j < WorkOrderSources::kCount && !build.Failed(); ++j) {
        if (sources.names[size_t(j)].empty()) continue;
        const int32_t previous = build.last;
        AddSourceRead(build, j, FindSource(sources, j));
        if (build.Failed()) break;
        const int32_t patch = build.last;
        int32_t step = -1;
        build.Check(AddPatchJob(build, sources.names[size_t(j)], 0, &step));
        if (build.Failed()) break;
        build.Check(build.Connect(previous, step, 0));
        if (!build.Failed()) build.Check(build.Connect(patch, step, 1));
        build.last = step;
    }

    // The chain's last patch makes the new file: its output is checked before it is written.
    if (!build.Failed() && setup->work.expectedMd5) {
        if (PatchJobParams* params = GetPatchJobParams(build, build.last))
            params->expectedMd5 = setup->work.expectedMd5;
    }
    if (!build.Failed()) {
        RepackTarget& target = *setup->destination.target;
        build.Check(build.AddCompressJob(1, target.AdjustCreateFlags(setup->destination.name, 1)));
    }
    if (!build.Failed()) build.Check(build.AddWriteJob());
    // Submitted straight to the controller (no wait for the queues to drain: this runs on a pool
    // thread).
    build.Finish();
    if (!build.Failed()) return true;
    // A warning stops the chain too, and the file would then be missing without a word.
    ReportStatus(build.Status());
    return false;
}
