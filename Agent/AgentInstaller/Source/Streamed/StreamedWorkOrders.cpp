#include "Agent/AgentInstaller/Source/Streamed/StreamedWorkOrders.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "Agent/AgentInstaller/Source/Base/InstallerJobWait.h"
#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Base/RepackTarget.h"
#include "Agent/AgentInstaller/Source/Jobs/InstallerJobController.h"
#include "Agent/AgentInstaller/Source/Jobs/WorkOrders.h"

namespace {

constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

void OrderLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void OrderLog(const char* format, ...) {
    char line[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    InstallerDebugLog("%s", line);
    std::fputs(line, stdout);
}

float TargetFactor() {
    RepackTarget* target = GetInstallerState().GetRepackTarget();
    return target ? float(target->GetDurationFactor()) : 1.0f;
}

uint32_t FirstBlock(const ArchiveFileInfo& info) {
    return info.sourceBlockIndexes.empty() ? kNoBlock : info.sourceBlockIndexes.front();
}

}  // namespace

float EstimateDuration(const StreamedArchiveWork& work, uint32_t bytes, float factor, int32_t kind) {
    if (work.size == 0) return 0.0f;
    float weight = 1.0f;
    if (kind == kSourceFastCopy) weight = 0.2f;
    if (kind == kSourceConverted) weight = 1.5f;
    if (kind == kSourceZeroFill) weight = 0.001f;
    const double divisor = work.FastCopies() && !GetInstallerState().localeFromList ? 0.2 : 1.5;
    const double ratio =
        work.totalCompressedSize != 0 ? double(work.size) / double(work.totalCompressedSize) : 1.0;
    const float share = work.duration * work.workShare;
    const double result = double(share) * (double(weight) * double(bytes) * double(factor)) /
                          (divisor * double(work.size) * 6.0) * ratio;
    return float(result);
}

InstallerStatus RunWorkOrder(WorkOrderBuilder builder, const WorkOrderSources& sources,
                             const WorkOrderDestination& destination, const WorkOrderWork& work) {
    RepackTarget* target = destination.target;
    const uint32_t flags =
        target ? target->AdjustCreateFlags(destination.name, (destination.blockFlags & 0x01000000u) | 1u)
               : ((destination.blockFlags & 0x01000000u) | 1u);
    InstallerJobController& controller = GetInstallerJobController();
    InstallerStatus status = builder(work.sourceArchive, flags, controller, sources, destination, work);
    if (status.Severity() <= kSeverityWarning &&
        controller.GetMaxQueuedJobs() > InstallerJobController::kHighWaterMark)
        status.MergeIfWorse(WaitForInstallerJobs(true));
    return status;
}

InstallerStatus CreateSingleInstallWorkOrder(StreamedArchiveWork& work, const ArchiveFileInfo& info) {
    WorkOrderSources sources;
    for (int i = 0; i < WorkOrderSources::kCount; ++i) {
        const size_t at = size_t(i);
        sources.names[at] = at < info.sourceNames.size() ? info.sourceNames[at] : std::string();
        sources.md5s[at] = at < info.sourceMD5s.size() ? info.sourceMD5s[at] : PKVFile::MD5{};
        sources.blockIndexes[at] =
            int32_t(at < info.sourceBlockIndexes.size() ? info.sourceBlockIndexes[at] : kNoBlock);
        sources.channels[at] = at < info.sourceChannels.size() ? info.sourceChannels[at] : 0;
    }
    work.workFileName = info.name;
    const uint32_t bytes = uint32_t(info.storedSize) + uint32_t(info.gap);
    WorkOrderDestination destination;
    destination.storedSize = int32_t(uint32_t(info.storedSize));
    destination.gap = int32_t(uint32_t(info.gap));
    destination.target = GetInstallerState().GetRepackTarget();
    destination.name = work.workFileName;
    destination.options = work.options;
    destination.blockFlags = info.blockFlags;
    WorkOrderWork order;
    order.fileSize = int32_t(uint32_t(info.fileSize));
    order.sizeIsEstimate = work.sizeIsEstimate;
    order.lineNumber = 0;
    order.duration = EstimateDuration(work, bytes, TargetFactor(), info.kind);
    order.offset = int64_t(info.offset);
    order.sourceArchive = info.sourceArchive;
    if ((info.kind == kSourceConverted || info.kind == kSourceCopyPatch) && info.md5 != MD5Bytes{})
        order.expectedMd5 = info.md5;
    OrderLog(" CreateSingleInstallWorkOrder - source(%s, block index: %d), dest(%s, %llu, %llu, 0x%X)\n",
             sources.names[0].c_str(), sources.blockIndexes[0], work.workFileName.c_str(),
             (unsigned long long)info.storedSize, (unsigned long long)info.gap, info.blockFlags);
    if (!info.builder) return {};
    return RunWorkOrder(info.builder, sources, destination, order);
}

InstallerStatus CreateSingleZeroFillWorkOrder(StreamedArchiveWork& work, uint64_t offset, uint64_t size) {
    WorkOrderSources sources;
    WorkOrderDestination destination;
    destination.storedSize = int32_t(uint32_t(size));
    destination.gap = 0;
    destination.target = GetInstallerState().GetRepackTarget();
    destination.name = work.workFileName;
    destination.options = work.options;
    destination.blockFlags = 0;
    WorkOrderWork order;
    order.fileSize = int32_t(uint32_t(size));
    order.sizeIsEstimate = work.sizeIsEstimate;
    order.duration = EstimateDuration(work, uint32_t(size), TargetFactor(), kSourceZeroFill);
    order.offset = int64_t(offset);
    order.sourceArchive = 0;
    OrderLog(" CreateSingleZeroFillWorkOrder - dest(%s, %llu)\n", work.workFileName.c_str(),
             (unsigned long long)size);
    return RunWorkOrder(CreateZeroFillWorkOrder, sources, destination, order);
}

InstallerStatus CreateLayoutWorkOrders(StreamedArchiveWork& work) {
    InstallerStatus status;
    if (work.layout.empty()) return status;
    for (auto it = work.layout.begin(); it != work.layout.end(); ++it) {
        auto next = std::next(it);
        if (next == work.layout.end()) break;
        const LayoutRegion& region = it->second;
        const uint64_t end = region.offset + region.size;
        const uint64_t gap = next->first > end ? next->first - end : 0;
        switch (region.kind) {
            case zerofill:
                status.MergeIfWorse(CreateSingleZeroFillWorkOrder(work, region.offset, region.size + gap));
                break;
            case localfile:
            case skipfile:
                if (gap != 0) status.MergeIfWorse(CreateSingleZeroFillWorkOrder(work, end, gap));
                break;
            case kLayoutSourced: {
                auto info = work.fileInfos.find(region.offset);
                if (info != work.fileInfos.end()) {
                    if (gap != 0) info->second.gap = gap;
                    status.MergeIfWorse(CreateSingleInstallWorkOrder(work, info->second));
                }
                break;
            }
            default:
                break;
        }
        if (status.IsFailure() || BaseProductSpecific::IsHaltRequested()) break;
    }
    return status;
}

InstallerStatus CreateSortedWorkOrders(StreamedArchiveWork& work) {
    InstallerStatus status;
    for (auto it = work.fileInfos.begin(); it != work.fileInfos.end(); ++it) {
        ArchiveFileInfo& info = it->second;
        auto next = std::next(it);
        const uint64_t end = info.offset + ArchiveRegionSize(info.offset, info.storedSize);
        if (next != work.fileInfos.end() && next->first > end) info.gap = next->first - end;
        if (info.sourceBlockIndexes.empty()) info.sourceBlockIndexes.push_back(kNoBlock);
        work.workList.push_back(info);
    }
    std::sort(
        work.workList.begin(), work.workList.end(),
        [](const ArchiveFileInfo& a, const ArchiveFileInfo& b) { return FirstBlock(a) < FirstBlock(b); });
    bool stoppedOnError = false;
    for (const ArchiveFileInfo& info : work.workList) {
        OrderLog("Processing %s(type: %d)\n", info.name.c_str(), info.kind);
        if (info.kind == kSourceInPlace || info.kind == kSourceNone) {
            if (info.gap != 0)
                status.MergeIfWorse(CreateSingleZeroFillWorkOrder(
                    work, info.offset + ArchiveRegionSize(info.offset, info.storedSize), info.gap));
        } else {
            status = CreateSingleInstallWorkOrder(work, info);
        }
        if (status.IsFailure()) {
            stoppedOnError = status.Severity() == kSeverityError;
            break;
        }
        if (BaseProductSpecific::IsHaltRequested()) break;
    }
    if (stoppedOnError && !BaseProductSpecific::IsHaltRequested() && work.streamingOptional) status = {};
    work.workList.clear();
    work.fileInfos.clear();
    return status;
}
