#include "Agent/AgentInstaller/Source/Jobs/PatchWorkOrderNodes.h"

#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Jobs/OggVorbisToWavJob.h"
#include "Agent/AgentInstaller/Source/Jobs/PatchJob.h"
#include "Agent/AgentInstaller/Source/Jobs/RedMipExtractorJob.h"

using Vexmoor::Jobs::JobData;
using Vexmoor::Jobs::RefPtr;

InstallerStatus AddSourcelessPatchJob(WorkOrderBuild& build, const std::string& name) {
    RefPtr<PatchJob> job = new PatchJob(build.Line());
    job->SetInput(0, RefPtr<JobData>(new InstallerBuffer(0)).get());
    RefPtr<PatchJobParams> params = new PatchJobParams(name, 0);
    params->expectedMd5 = build.Work().expectedMd5;
    job->SetInput(2, params.get());
    return build.Append(job.get(), 1);
}

PatchJobParams* GetPatchJobParams(WorkOrderBuild& build, int32_t index) {
    Vexmoor::Jobs::Job* job = index < 0 ? nullptr : build.Graph().GetJob(index);
    return job ? dynamic_cast<PatchJobParams*>(job->GetInput(2)) : nullptr;
}

InstallerStatus AddOggJob(WorkOrderBuild& build) {
    return build.Append(RefPtr<OggVorbisToWavJob>(new OggVorbisToWavJob(build.Line())).get(), 0);
}

InstallerStatus AddRedMipJob(WorkOrderBuild& build, int32_t fileSize) {
    // The size comes from the script; a negative one would ask for a 4 GiB buffer.
    if (fileSize < 0)
        return InstallerStatus::Error(
            InstallerUtil::FormatLocalized("{InstallFailed} {ContactTechSupport} (AddRedMipJob)"));
    return build.Append(
        RefPtr<RedMipExtractorJob>(new RedMipExtractorJob(uint32_t(fileSize), build.Line())).get(), 0);
}

InstallerStatus AddPatchJob(WorkOrderBuild& build, const std::string& name, int32_t value, int32_t* index) {
    RefPtr<PatchJob> job = new PatchJob(build.Line());
    job->SetInput(2, RefPtr<JobData>(new PatchJobParams(name, value)).get());
    const InstallerStatus status = build.Append(job.get(), -1);
    *index = status.Severity() > kSeverityNote ? -1 : build.last;
    return status;
}

InstallerStatus AddPatchStep(WorkOrderBuild& build, int32_t from, const std::string& name, int32_t value,
                             JobData* record) {
    int32_t step = -1;
    InstallerStatus status = AddPatchJob(build, name, value, &step);
    if (step < 0) return status;
    Vexmoor::Jobs::Job* job = build.Graph().GetJob(step);
    job->SetInput(1, record);
    if (from < 0) {
        job->SetInput(0, RefPtr<JobData>(new InstallerBuffer(0)).get());
        return status;
    }
    status.MergeIfWorse(build.Connect(from, step, 0));
    return status;
}
