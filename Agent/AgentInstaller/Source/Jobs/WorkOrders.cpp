#include "Agent/AgentInstaller/Source/Jobs/WorkOrders.h"

#include <cstring>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Jobs/FileJobs.h"
#include "Packages/Pakvane/SFile.h"

using namespace Vexmoor::Pakvane;
using InstallerUtil::FormatLocalized;
using Vexmoor::Jobs::RefPtr;

namespace {

// A file whose stored form a migration always makes again.
const PKVFile::MD5 kAlwaysRecompressed = {0xE0, 0xF7, 0x5A, 0xD9, 0x9A, 0x48, 0x4F, 0xAE,
                                          0x6D, 0x38, 0xC8, 0xDC, 0x6A, 0x78, 0x3E, 0x8A};
constexpr int64_t kSmallVersionFile = 40;

bool EndsWith(const std::string& text, const char* end) {
    const size_t n = std::strlen(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// The file's size, under 4 GiB; the messages of the installer's file object.
InstallerStatus GetSourceSize(SFileHandle file, uint32_t* size) {
    const int64_t bytes = file ? SFileGetFileSize(file) : -1;
    const char* stored = file ? SFileGetFileName(file) : nullptr;
    const std::string name = stored ? stored : "";
    if (bytes < 0)
        return InstallerStatus::Error(
            FormatLocalized("{Error%dGettingSizeOf%s} (PKVFile::GetFileSize)", SFileGetLastError(), name));
    if (uint64_t(bytes) >> 32)
        return InstallerStatus::Error(FormatLocalized("{File%sIsOver4GB} (PKVFile::GetFileSize)", name));
    *size = uint32_t(bytes);
    return {};
}

InstallerStatus PassThrough(bool migration, uint64_t archive, uint32_t flags, WorkOrderBuild& build) {
    RefPtr<HSFileJobData> source = build.OpenSource(0, archive, true, -1);
    uint32_t size = 0;
    if (!build.Failed()) build.Check(GetSourceSize(source->GetFile(), &size));
    if (!build.Failed()) {
        build.Check(migration ? build.AddMigrationReadJob(source.get()) : build.AddReadJob(source.get()));
        if (!build.Failed() && IsStoredCompressed(source->GetFile()))
            build.Check(build.AddDecompressJob(build.Sources().names[0], build.Sources().md5s[0], archive));
    }
    if (build.Failed()) return build.Status();
    build.Check(build.AddCompressJob(size, flags));
    if (build.Failed()) return build.Status();
    build.Check(build.AddWriteJob());
    return build.Finish();
}

// Opens source 0 for a copy of its stored bytes: first with the expected stored size, then, when no
// entry has it, with any size. Then the target's archive.
RefPtr<HSFileJobData> OpenForCopy(uint64_t archive, WorkOrderBuild& build, uint64_t* targetArchive) {
    const int32_t expected = build.Destination().storedSize;
    RefPtr<HSFileJobData> source = build.OpenSource(0, archive, true, int64_t(uint32_t(expected)));
    if (build.Failed()) {
        WorkOrderBuild retry(build.Controller(), build.Sources(), build.Destination(), build.Work());
        source = retry.OpenSource(0, archive, true, -1);
        build.Take(retry.Status());
    }
    *targetArchive = 0;
    if (build.Destination().target) build.Check(build.Destination().target->GetPKVArchive(targetArchive));
    return source;
}

bool CanCopyStored(SFileHandle file, uint64_t targetArchive, uint32_t flags, int32_t storedSize) {
    if (!file || !SFileCanCopyRaw(file, targetArchive, flags, 0)) return false;
    return storedSize == -1 || SFileGetFileCompressedSize(file) == int64_t(uint32_t(storedSize));
}

InstallerStatus CopyStored(bool migration, RefPtr<HSFileJobData>& source, WorkOrderBuild& build) {
    build.Check(migration ? build.AddMigrationReadJob(source.get()) : build.AddReadJob(source.get()));
    // A new file takes the source's block entry; bytes at a fixed offset are written as they are.
    if (!build.Failed() && build.Work().offset == -1) build.Check(build.AddBlockEntryJob(source.get()));
    if (build.Failed()) return build.Status();
    build.Check(build.AddWriteJob());
    return build.Finish();
}

}  // namespace

InstallerStatus CreatePassThroughWorkOrder(uint64_t archive, uint32_t flags,
                                           InstallerJobController& controller,
                                           const WorkOrderSources& sources,
                                           const WorkOrderDestination& destination,
                                           const WorkOrderWork& work) {
    WorkOrderBuild build(controller, sources, destination, work);
    return PassThrough(false, archive, flags, build);
}

InstallerStatus CreateMigrationPassThroughWorkOrder(uint64_t archive, uint32_t flags,
                                                    InstallerJobController& controller,
                                                    const WorkOrderSources& sources,
                                                    const WorkOrderDestination& destination,
                                                    const WorkOrderWork& work) {
    WorkOrderBuild build(controller, sources, destination, work);
    return PassThrough(true, archive, flags, build);
}

InstallerStatus CreateFastCopyWorkOrder(uint64_t archive, uint32_t flags, InstallerJobController& controller,
                                        const WorkOrderSources& sources,
                                        const WorkOrderDestination& destination, const WorkOrderWork& work) {
    WorkOrderBuild build(controller, sources, destination, work);
    uint64_t targetArchive = 0;
    RefPtr<HSFileJobData> source = OpenForCopy(archive, build, &targetArchive);
    if (build.Failed() || !CanCopyStored(source->GetFile(), targetArchive, flags, destination.storedSize))
        return CreatePassThroughWorkOrder(archive, flags, controller, sources, destination, work);
    return CopyStored(false, source, build);
}

InstallerStatus CreateMigrationFastCopyWorkOrder(uint64_t archive, uint32_t flags,
                                                 InstallerJobController& controller,
                                                 const WorkOrderSources& sources,
                                                 const WorkOrderDestination& destination,
                                                 const WorkOrderWork& work) {
    WorkOrderBuild build(controller, sources, destination, work);
    uint64_t targetArchive = 0;
    RefPtr<HSFileJobData> source = OpenForCopy(archive, build, &targetArchive);
    SFileHandle file = source ? source->GetFile() : nullptr;
    bool recompress = build.Failed() || sources.md5s[0] == kAlwaysRecompressed;
    if (!recompress && file) {
        const std::string& name = sources.names[0];
        recompress = SFileGetFileCompressedSize(file) <= kSmallVersionFile && name.size() > 8 &&
                     EndsWith(name, ".version");
    }
    if (recompress || !CanCopyStored(file, targetArchive, flags, destination.storedSize))
        return CreateMigrationPassThroughWorkOrder(archive, flags, controller, sources, destination, work);
    return CopyStored(true, source, build);
}

InstallerStatus CreateZeroFillWorkOrder(uint64_t, uint32_t, InstallerJobController& controller,
                                        const WorkOrderSources&, const WorkOrderDestination& destination,
                                        const WorkOrderWork& work) {
    RefPtr<InstallerJob> job =
        new ZeroWriteJob(destination.name, uint64_t(work.offset), uint32_t(destination.storedSize),
                         uint32_t(work.lineNumber), work.duration);
    RefPtr<RepackTargetData> target = new RepackTargetData(destination.target);
    job->SetInput(0, target.get());
    if (controller.Enqueue(job.get())) return {};
    return InstallFailedStatus("Failed to submit job");
}
