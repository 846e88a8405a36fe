#include "Agent/AgentInstaller/Source/Jobs/PatchWorkOrders.h"

#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Jobs/CopyPatchJob.h"
#include "Agent/AgentInstaller/Source/Jobs/PatchSetupJob.h"
#include "Agent/AgentInstaller/Source/Jobs/PatchWorkOrderNodes.h"
#include "Agent/AgentInstaller/Source/Jobs/Repack.h"
#include <optional>
#include "Packages/Pakvane/SFile.h"

using Vexmoor::Jobs::RefPtr;

namespace {

// The archive of the source's channel that holds it; 0 when none does (then it is opened by name).
uint64_t FindSource(const WorkOrderSources& sources, int i) {
    uint64_t archive = 0;
    Converter::FindInput(sources.names[size_t(i)], sources.md5s[size_t(i)], sources.channels[size_t(i)],
                         &archive);
    return archive;
}

constexpr uint32_t kCompressedFlag = 0x200;

// The new file's MD5: the one the work records (the new archive's), else the patch index's for the
// chain's last patch file when the index knows that file.
std::optional<PKVFile::MD5> ExpectedMd5(const WorkOrderSources& sources, const WorkOrderWork& work) {
    if (work.expectedMd5) return work.expectedMd5;
    int last = WorkOrderSources::kCount - 1;
    while (last > 0 && sources.names[size_t(last)].empty()) --last;
    if (last == 0) return std::nullopt;
    PatchIndexEntry entry;
    if (!GetInstallerState().GetInstallerPatchMap().FindByPatch(sources.names[size_t(last)],
                                                                sources.md5s[size_t(last)], &entry) ||
        entry.newMD5 == MD5Bytes{})
        return std::nullopt;
    return entry.newMD5;
}

// The size of an opened source as the targets take it: errors for a negative size and for 4 GiB
// or more.
InstallerStatus SourceSize(HSFileJobData& file, uint32_t* size) {
    const int64_t bytes = Vexmoor::Pakvane::SFileGetFileSize(file.GetFile());
    const char* stored = Vexmoor::Pakvane::SFileGetFileName(file.GetFile());
    const std::string name = stored ? stored : "";
    if (bytes < 0)
        return InstallerStatus::Error(InstallerUtil::FormatLocalized(
            "{Error%dGettingSizeOf%s} (PKVFile::GetFileSize)", Vexmoor::Pakvane::SFileGetLastError(), name));
    if (uint64_t(bytes) >> 32)
        return InstallerStatus::Error(
            InstallerUtil::FormatLocalized("{File%sIsOver4GB} (PKVFile::GetFileSize)", name));
    *size = uint32_t(bytes);
    return {};
}

// Opens source 0 and adds its read and, when stored compressed, its decompression; *size receives
// the source's size when asked. Answers false when the build must stop.
bool ReadSourceZero(WorkOrderBuild& build, uint64_t archive, uint32_t* size) {
    RefPtr<HSFileJobData> file = build.OpenSource(0, archive, false, -1);
    if (build.Failed()) return false;
    if (size) build.Check(SourceSize(*file, size));
    if (build.Failed()) return false;
    build.Check(build.AddReadJob(file.get()));
    if (!build.Failed() && IsStoredCompressed(file->GetFile()))
        build.Check(build.AddDecompressJob(build.Sources().names[0], build.Sources().md5s[0], archive));
    return !build.Failed();
}

}  // namespace

InstallerStatus CreatePatchWorkOrder(uint64_t /*archive*/, uint32_t /*flags*/,
                                     InstallerJobController& controller, const WorkOrderSources& sources,
                                     const WorkOrderDestination& destination, const WorkOrderWork& work) {
    int first = 1;
    while (first < WorkOrderSources::kCount && sources.names[size_t(first)].empty()) ++first;
    if (first == WorkOrderSources::kCount) return {};
    bool later = false;
    for (int j = first + 1; j < WorkOrderSources::kCount; ++j)
        later = later || !sources.names[size_t(j)].empty();

    WorkOrderWork checked = work;
    checked.expectedMd5 = ExpectedMd5(sources, work);
    WorkOrderBuild build(controller, sources, destination, checked);
    const uint64_t patchArchive = FindSource(sources, first);
    RefPtr<HSFileJobData> patch = build.OpenSource(first, patchArchive, false, -1);
    if (build.Failed()) return build.Status();

    // Only a lone patch is streamed: with patches after it, the file it carries is not the end of
    // the chain.
    if (!later && Vexmoor::Pakvane::SFileGetFileSize(patch->GetFile()) > kLargestInMemoryPatch) {
        // The job copies what it reads: it needs the file's data, not the stored bytes a raw open
        // gives for a compressed file.
        Vexmoor::Pakvane::SFileHandle decoded = nullptr;
        build.Take(PKVFile::OpenFromArchive(sources.names[size_t(first)].c_str(), sources.md5s[size_t(first)],
                                            patchArchive, 0, &decoded, -1));
        if (build.Failed()) return build.Status();
        RefPtr<CopyPatchJob> copy = new CopyPatchJob(destination.target, destination.name, build.Line());
        copy->SetExpectedMd5(checked.expectedMd5);
        copy->SetInput(0, RefPtr<HSFileJobData>(new HSFileJobData(decoded)).get());
        if (!controller.Enqueue(copy.get())) return InstallFailedStatus("Failed to assign work order");
        return build.Status();
    }

    RefPtr<PatchSetupData> setup = new PatchSetupData(controller, sources, first, destination, checked);
    build.Check(build.AddReadJob(patch.get()));
    if (!build.Failed() && IsStoredCompressed(patch->GetFile()))
        build.Check(
            build.AddDecompressJob(sources.names[size_t(first)], sources.md5s[size_t(first)], patchArchive));
    if (build.Failed()) return build.Status();
    RefPtr<PatchSetupJob> job = new PatchSetupJob(build.Line());
    job->SetInput(1, setup.get());
    build.Check(build.Append(job.get(), 0));
    return build.Finish();
}

InstallerStatus CreateCopyPatchWorkOrder(uint64_t archive, uint32_t flags, InstallerJobController& controller,
                                         const WorkOrderSources& sources,
                                         const WorkOrderDestination& destination, const WorkOrderWork& work) {
    WorkOrderWork checked = work;
    checked.expectedMd5 = ExpectedMd5(sources, work);
    WorkOrderBuild build(controller, sources, destination, checked);
    uint32_t size = 0;
    if (!ReadSourceZero(build, archive, &size)) return build.Status();
    build.Check(AddSourcelessPatchJob(build, sources.names[0]));
    if (build.Failed()) return build.Status();
    build.Check(build.AddCompressJob(size, flags));
    if (build.Failed()) return build.Status();
    build.Check(build.AddWriteJob());
    return build.Finish();
}

InstallerStatus CreateOggWorkOrder(uint64_t archive, uint32_t flags, InstallerJobController& controller,
                                   const WorkOrderSources& sources, const WorkOrderDestination& destination,
                                   const WorkOrderWork& work) {
    WorkOrderBuild build(controller, sources, destination, work);
    if (!ReadSourceZero(build, archive, nullptr)) return build.Status();
    build.Check(AddOggJob(build));
    if (build.Failed()) return build.Status();
    // A WAV image compresses well whatever the destination's flags say.
    build.Check(build.AddCompressJob(1, flags | kCompressedFlag));
    if (build.Failed()) return build.Status();
    build.Check(build.AddWriteJob());
    return build.Finish();
}

InstallerStatus CreateRedMipWorkOrder(uint64_t archive, uint32_t flags, InstallerJobController& controller,
                                      const WorkOrderSources& sources,
                                      const WorkOrderDestination& destination, const WorkOrderWork& work) {
    // The extraction's output is exactly fileSize bytes: nothing is appended after it.
    WorkOrderDestination noGap = destination;
    noGap.gap = 0;
    WorkOrderBuild build(controller, sources, noGap, work);
    uint32_t size = 0;
    if (!ReadSourceZero(build, archive, &size)) return build.Status();
    build.Check(AddRedMipJob(build, work.fileSize));
    if (build.Failed()) return build.Status();
    build.Check(build.AddCompressJob(uint32_t(work.fileSize), flags));
    if (build.Failed()) return build.Status();
    build.Check(build.AddWriteJob());
    return build.Finish();
}

void RegisterTransformWorkOrders() {
    TransformWorkOrderBuilders builders;
    builders.patch = CreatePatchWorkOrder;
    builders.copyPatch = CreateCopyPatchWorkOrder;
    builders.ogg = CreateOggWorkOrder;
    SetTransformWorkOrderBuilders(builders);
}
