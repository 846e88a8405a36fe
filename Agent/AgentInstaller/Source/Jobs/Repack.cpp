/*
 * Turns the attributes of one repack operation into a file in the current repack target. The
 * attribute table routes each name to a setter, Validate fills in the defaults, and Execute packs
 * paths, channels, MD5s and sizes for the chosen converter. A converter either writes to the
 * target at once or finds the source archive and hands a builder's work order to the job
 * controller. Archive lists are read under the installer state's search lock. Builders for patch,
 * copypatch and ogg must be registered before such an operation executes.
 */
#include "Agent/AgentInstaller/Source/Jobs/Repack.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/KeywordTable.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/RepackTarget.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Jobs/InstallerJobController.h"
#include "Agent/AgentInstaller/Source/Jobs/WorkOrders.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"

using InstallerUtil::FormatLocalized;
using InstallerUtil::ToPosixPath;
using namespace Vexmoor::Pakvane;

namespace {

// An all-zero MD5 counts as none given, which makes the archive searches below skip borrowed
// archives.
bool IsZero(const PKVFile::MD5& md5) {
    for (uint8_t b : md5)
        if (b) return false;
    return true;
}

// Returns -1 for anything that is no hexadecimal digit, including the terminating zero, which is
// how HexToBytes stops at the end of a short text.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 32 hexadecimal digits into 16 bytes; a text that is not one leaves the bytes as they were.
void HexToBytes(const char* text, uint8_t* out) {
    if (!text) return;
    // Collects the digits aside, so a bad character halfway through leaves the caller's bytes
    // untouched.
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) {
        const int high = HexValue(text[2 * i]);
        // The second digit is read only after a valid first one. For the text "a" the loop reads
        // the digit, then the terminator, and returns without looking past it.
        const int low = high < 0 ? -1 : HexValue(text[2 * i + 1]);
        if (low < 0) return;
        bytes[i] = uint8_t(high << 4 | low);
    }
    std::memcpy(out, bytes, sizeof bytes);
}

// Guards g_builders, which is copied in and out whole so that a reader can't see half of a new
// set.
std::mutex g_buildersLock;
TransformWorkOrderBuilders g_builders;

using Entry = AttributeParser<Repack>::Entry;

// "input<i>_channel<c>" for c = 0..7 and, inside each c, i = 0..7.
template <size_t... K>
void AddChannelInputs(std::vector<Entry>& entries, std::vector<std::string>& names,
                      std::index_sequence<K...>) {
    ((names.push_back("input" + std::to_string(K % 8) + "_channel" + std::to_string(K / 8)),
      entries.push_back({nullptr, &Repack::SetInput<int(K % 8), int(K / 8)>})),
     ...);
}

// Adds one md5_input name for each index in the sequence. The comma fold runs from left to right
// and pushes to both vectors each time, so a name and its setter keep the same position.
template <size_t... I>
void AddMD5Inputs(std::vector<Entry>& entries, std::vector<std::string>& names, std::index_sequence<I...>) {
    ((names.push_back("md5_input" + std::to_string(I)),
      entries.push_back({nullptr, &Repack::SetMD5<int(I)>})),
     ...);
}

}  // namespace

void SetTransformWorkOrderBuilders(const TransformWorkOrderBuilders& builders) {
    std::lock_guard<std::mutex> guard(g_buildersLock);
    g_builders = builders;
}

// Returns a copy, so the caller can use the builders after the lock is released.
TransformWorkOrderBuilders GetTransformWorkOrderBuilders() {
    std::lock_guard<std::mutex> guard(g_buildersLock);
    return g_builders;
}

// ---- Converters ----

PassthroughConverter::PassthroughConverter() : WorkOrderConverter(&CreatePassThroughWorkOrder, 1.0f) {}

PakvaneCopyConverter::PakvaneCopyConverter() : WorkOrderConverter(&CreateFastCopyWorkOrder, 0.2f) {}

InstallerStatus TransformConverter::Repack(const WorkOrderSources& sources,
                                           const WorkOrderDestination& destination,
                                           const WorkOrderWork& work) {
    // Takes the set once, before choosing, so the lock is not held while the order is submitted.
    const TransformWorkOrderBuilders builders = GetTransformWorkOrderBuilders();
    WorkOrderBuilder builder = kind_ == kPatch       ? builders.patch
                               : kind_ == kCopyPatch ? builders.copyPatch
                                                     : builders.ogg;
    // A kind whose builder was not registered fails here with an error, and nothing is queued.
    if (!builder)
        return InstallerStatus::Error(
            FormatLocalized("{InstallFailed} {ContactTechSupport} (TransformConverter::Repack)"));
    return SubmitWorkOrder(builder, sources, destination, work);
}

// Looks for the archive that holds a file. Finding none is not an error: the status stays Ok and
// *archive stays 0, so callers must check the handle.
InstallerStatus Converter::FindInput(const std::string& name, const PKVFile::MD5& md5, int32_t channel,
                                     uint64_t* archive) {
    *archive = 0;
    InstallerState& state = GetInstallerState();
    // Held for the whole search, because list is a reference into the shared state.
    std::lock_guard<std::recursive_mutex> guard(state.SearchLock());
    const std::vector<ArchiveEntry>& list = state.GetArchiveList(channel);
    if (list.empty()) return {};
    const std::string searched = state.basePath + name;
    // Goes from the last entry to the first, so with three archives the order is 2, 1, 0 and the
    // one added to the list's end wins.
    for (size_t i = list.size(); i-- > 0;) {
        const ArchiveEntry& entry = list[i];
        // Archives with the reuse or patch priority are consulted only when an MD5 can confirm the
        // file, as a name alone could match other content there.
        const bool borrowed = entry.priority == InstallerState::kReusePriority ||
                              entry.priority == InstallerState::kPatchPriority;
        if ((borrowed && IsZero(md5)) || entry.handle == 0) continue;
        PKVFile file;
        // A warning still counts as found.
        if (file.Locate(searched.c_str(), md5, entry.handle).Severity() <= kSeverityWarning) {
            *archive = entry.handle;
            return {};
        }
    }
    return {};
}

// Only source 0 is located here; the builder receives the other sources by name and channel. A
// miss passes archive 0 on to the builder.
InstallerStatus Converter::SubmitWorkOrder(WorkOrderBuilder builder, const WorkOrderSources& sources,
                                           const WorkOrderDestination& destination,
                                           const WorkOrderWork& work) {
    uint64_t archive = 0;
    FindInput(sources.names[0], sources.md5s[0], sources.channels[0], &archive);
    // Creation flags start at 1, and the target may adjust them for this destination name.
    const uint32_t flags =
        destination.target ? destination.target->AdjustCreateFlags(destination.name, 1) : 1;
    InstallerJobController& controller = GetInstallerJobController();
    InstallerStatus result = builder(archive, flags, controller, sources, destination, work);
    // Bounds the jobs queued while the executor keeps submitting files.
    if (result.Severity() <= kSeverityWarning && controller.IsSaturated())
        result.MergeIfWorse(controller.WaitForJobs(true));
    return result;
}

InstallerStatus Converter::WriteWholeFile(RepackTarget& target, const std::string& buffer,
                                          const std::string& destination, const std::string& input,
                                          const std::string& options) {
    RepackTarget::FileHandle handle = nullptr;
    InstallerStatus result = target.Open(destination, input, uint32_t(buffer.size()), options, 0, &handle);
    // A failed open returns at once, before any write or close on the handle.
    if (result.Severity() > kSeverityWarning) return result;
    // An empty buffer skips the write, so the file is opened and closed with no data.
    if (!buffer.empty())
        result.MergeIfWorse(
            target.Write(handle, buffer.data(), uint32_t(buffer.size()), RepackTarget::kCurrentPosition));
    // Ends the handle exactly once. Any status above kSeverityNote, whether from the open or the
    // write, discards the file instead of closing it.
    result.MergeIfWorse(result.Severity() > kSeverityNote ? target.Discard(handle) : target.Close(handle));
    return result;
}

// Walks the archives in the same order and with the same skips as FindInput, but opens the file
// and asks for its data to be read ahead. It stops at the first archive that opens.
InstallerStatus Converter::Preload(const std::string& name, const PKVFile::MD5& md5, int32_t channel) {
    if (name.empty()) return {};
    InstallerState& state = GetInstallerState();
    std::lock_guard<std::recursive_mutex> guard(state.SearchLock());
    const std::vector<ArchiveEntry>& list = state.GetArchiveList(channel);
    if (list.empty()) return {};
    const std::string searched = state.basePath + name;
    InstallerStatus result;
    for (size_t i = list.size(); i-- > 0;) {
        const ArchiveEntry& entry = list[i];
        const bool borrowed = entry.priority == InstallerState::kReusePriority ||
                              entry.priority == InstallerState::kPatchPriority;
        if ((borrowed && IsZero(md5)) || entry.handle == 0) continue;
        PKVFile file;
        // Assigned, not merged, so a failure in one archive is forgotten when a later one has the
        // file.
        result = file.OpenFromArchive(searched.c_str(), md5, entry.handle, -1);
        if (result.Severity() > kSeverityWarning) continue;
        // Reading ahead is only a speed-up, so a failure here adds a note and not an error.
        if (!SFilePrefetchFile(file.GetFile(), 0, nullptr, nullptr, 0))
            result.MergeIfWorse(
                InstallerStatus(kSeverityNote, FormatLocalized("{ErrorReading%s} (Converter::Preload)",
                                                               file.GetArchiveName() + " : " + searched)));
        return result;
    }
    // Reached when no archive opened the file: the status is that of the last one tried, or Ok if
    // all were skipped.
    return result;
}

// Writes directly to the target without queuing a job, and ignores the sources.
InstallerStatus EmptyFileConverter::Repack(const WorkOrderSources&, const WorkOrderDestination& destination,
                                           const WorkOrderWork&) {
    if (!destination.target)
        return InstallerStatus::Error("Repack target was unspecified. (Repack::Execute)");
    return WriteWholeFile(*destination.target, std::string(), destination.name, std::string(),
                          destination.options);
}

InstallerStatus DeleteMarkerConverter::Repack(const WorkOrderSources&,
                                              const WorkOrderDestination& destination, const WorkOrderWork&) {
    if (!destination.target)
        return InstallerStatus::Error("Repack target was unspecified. (Repack::Execute)");
    uint64_t archive = 0;
    // The marker is an archive entry, so a target that can't supply an archive ends the operation
    // here.
    InstallerStatus result = destination.target->GetPKVArchive(&archive);
    if (result.Severity() > kSeverityWarning) return result;
    const char* name = destination.name.c_str();
    // The usual case succeeds at the first attempt. The deletion's own result is not checked,
    // because the second attempt decides the outcome.
    if (SFileCreateDeleteMarker(archive, name)) return result;
    // An entry of that name is in the way: it goes, and the marker takes its place.
    SFileDeleteFile(archive, name, 0);
    if (SFileCreateDeleteMarker(archive, name)) return result;
    result.MergeIfWorse(InstallerStatus::Error(
        FormatLocalized("{ErrorWriting%s} {ContactTechSupport} (DeleteMarkerConverter::Repack)",
                        ToPosixPath(InstallerUtil::GetArchiveDisplayName(archive))),
        {kCodeFileFailure, {}}));
    return result;
}

// ---- The operation ----

const AttributeParser<Repack>& Repack::Attributes() {
    // Built once, on first use, and then shared by all operations.
    static const AttributeParser<Repack> table = [] {
        std::vector<Entry> entries;
        std::vector<std::string> names;
        auto add = [&](const char* name, AttributeParser<Repack>::Setter setter) {
            names.push_back(name);
            // The name stays null for now: the strings can still move while the vector grows, so a
            // pointer taken here could dangle.
            entries.push_back({nullptr, setter});
        };
        add("type", &Repack::SetConverterType);
        add("from", &Repack::SetInput<0, 0>);
        add("input0", &Repack::SetInput<0, 0>);
        // The short name input1 implies channel 1, while from and input0 both mean input 0 on
        // channel 0.
        add("input1", &Repack::SetInput<1, 1>);
        // K runs from 0 to 63 and is split into K % 8 for the input and K / 8 for the channel: 13
        // becomes input5_channel1.
        AddChannelInputs(entries, names, std::make_index_sequence<64>());
        add("md5", &Repack::SetMD5<0>);
        AddMD5Inputs(entries, names, std::make_index_sequence<8>());
        add("to", &Repack::SetTo);
        add("size", &Repack::SetSize);
        add("options", &Repack::SetOptions);
        // The parser keeps the names it is given; these live as long as the table.
        static std::vector<std::string> kept = std::move(names);
        // By now the strings are in their final place, and entry i belongs to name i because every
        // addition pushed to both lists.
        for (size_t i = 0; i < entries.size(); ++i) entries[i].name = kept[i].c_str();
        return AttributeParser<Repack>(entries.data(), entries.data() + entries.size());
    }();
    return table;
}

InstallerStatus Repack::Create(FileOperation** out, const char** attributes) {
    return CreateOperation<Repack>(out, attributes);
}

// An operation has one converter, so a second type attribute is an error and the first choice
// stays.
template <class T>
InstallerStatus Repack::SetConverterTo() {
    if (converter_)
        return InstallerStatus::Error(
            "Can't set multiple converters on a single repack operation! "
            "(Repack::SetConverterTo)");
    converter_ = std::make_unique<T>();
    return {};
}

InstallerStatus Repack::SetConverterType(const char* value) {
    // The numbers are the cases of the switch below. Lookup rejects unknown words first, so the
    // default case is reached only by copypatch.
    static const KeywordTable kinds("raw", 0, "emptyfile", 1, "pkvcopy", 2, "deletemarker", 3, "ogg", 4,
                                    "patch", 5, "copypatch", 6, nullptr);
    int32_t kind = -1;
    if (!kinds.Lookup(value, &kind))
        return InstallerStatus::Error(
            FormatLocalized("Unrecognized attribute \"%s\". (AttributeParser::Parse)", value));
    switch (kind) {
        case 0:
            return SetConverterTo<PassthroughConverter>();
        case 1:
            return SetConverterTo<EmptyFileConverter>();
        case 2:
            return SetConverterTo<PakvaneCopyConverter>();
        case 3:
            return SetConverterTo<DeleteMarkerConverter>();
        case 4:
            return SetConverterTo<OggConverter>();
        case 5:
            return SetConverterTo<PatchConverter>();
        default:
            return SetConverterTo<CopyPatchConverter>();
    }
}

InstallerStatus Repack::SetPathAndChannelForInput(const char* value, int32_t index, int32_t channel) {
    // Both checks come before any member is changed, so a refused call leaves the input as it was.
    // The index and the channel share the limit kInputs.
    if (index < 0 || index >= kInputs)
        return InstallerStatus::Error(
            FormatLocalized("Invalid input index %d. (Repack::SetPathAndChannelForInput)", index));
    if (channel < 0 || channel >= kInputs)
        return InstallerStatus::Error(
            FormatLocalized("Invalid channel %d. (Repack::SetPathAndChannelForInput)", channel));
    // Path and channel are replaced together, so the last attribute given for an input decides
    // both.
    channel_[size_t(index)] = channel;
    path_[size_t(index)] = GetSymbols().Expand(value ? value : "");
    return {};
}

InstallerStatus Repack::SetMD5ForInput(const char* value, int32_t index) {
    if (index < 0 || index >= kInputs)
        return InstallerStatus::Error(
            FormatLocalized("Invalid input index %d. (Repack::SetMD5ForInput)", index));
    // A null or malformed text keeps the MD5 already stored, and the call still returns Ok.
    HexToBytes(value, md5_[size_t(index)].data());
    return {};
}

InstallerStatus Repack::SetTo(const char* value) {
    to_ = GetSymbols().Expand(value ? value : "");
    return {};
}

InstallerStatus Repack::SetSize(const char* value) {
    const std::string expanded = GetSymbols().Expand(value ? value : "");
    // Sizes of 2 GiB and more are kept as negative numbers: 3000000000 is stored as -1294967296.
    // Code that needs the real value must cast back to uint32_t first.
    size_ = int32_t(uint32_t(std::strtoull(expanded.c_str(), nullptr, 10)));
    return {};
}

InstallerStatus Repack::SetOptions(const char* value) {
    options_ = GetSymbols().Expand(value ? value : "");
    return {};
}

// Asks the installer state on every call instead of keeping the pointer. *missing is written only
// when there is no target, and stage names the caller in the message.
RepackTarget* Repack::Target(const char* stage, InstallerStatus* missing) const {
    RepackTarget* target = GetInstallerState().GetRepackTarget();
    if (!target)
        *missing =
            InstallerStatus::Error(std::string("Repack target was unspecified. (Repack::") + stage + ")");
    return target;
}

InstallerStatus Repack::Validate() {
    // The later stages use to_ as it stands, so this default has to be set before they run.
    if (to_.empty()) to_ = path_[0];
    if (!converter_) converter_ = std::make_unique<PassthroughConverter>();
    // Counts inputs 0 and 1 only, so the result is 0, 1 or 2 however many patches follow.
    const int32_t count = int32_t(!path_[0].empty()) + int32_t(!path_[1].empty());
    if (!converter_->AcceptsInputCount(count))
        return InstallerStatus::Error(
            FormatLocalized("Converter for \"%s\" cannot take %d input(s). (Repack::Validate)",
                            ToPosixPath(path_[0]), count));
    // A missing size is only a warning, since the estimate has a fallback for it.
    if (size_ == -1)
        return InstallerStatus(
            kSeverityWarning,
            FormatLocalized("No size was given for \"%s\". (Repack::Validate)", ToPosixPath(path_[0])));
    return {};
}

InstallerStatus Repack::CalculateDiskSpaceAndInstallDuration() {
    InstallerStatus missing;
    RepackTarget* target = Target("CalculateDiskSpaceAndInstallDuration", &missing);
    if (!target) return missing;
    if (!converter_) converter_ = std::make_unique<PassthroughConverter>();
    // With no size to scale, the operation counts as one unit of space and one of duration, so it
    // still has some weight in the totals.
    if (size_ == -1) {
        diskSpace = 1;
        duration = 1.0f;
        return {};
    }
    // The cast to uint32_t restores sizes that are stored as negative numbers.
    const float size = float(uint32_t(size_));
    float space = size * converter_->GetDiskSpaceFactor() * float(target->GetDiskSpaceFactor());
    if (space < 0.0f) space = 0.0f;
    // The limit is tested before the cast because converting a float beyond the range of uint32_t
    // is undefined. A size of 3000000000 with a combined factor of 2 gives 6000000000 and is held
    // at 4294967295.
    diskSpace = space >= 4294967296.0f ? 4294967295u : uint64_t(uint32_t(space));
    duration = size * converter_->GetDurationFactor() * float(target->GetDurationFactor());
    return {};
}

// Like Preflight and Postflight, leaves the decision to the target and passes it only the
// destination path.
InstallerStatus Repack::ConflictCheck() {
    InstallerStatus missing;
    RepackTarget* target = Target("ConflictCheck", &missing);
    return target ? target->ConflictCheck(to_) : missing;
}

InstallerStatus Repack::Preflight() {
    InstallerStatus missing;
    RepackTarget* target = Target("Preflight", &missing);
    return target ? target->Preflight(to_) : missing;
}

InstallerStatus Repack::Postflight() {
    InstallerStatus missing;
    RepackTarget* target = Target("Postflight", &missing);
    return target ? target->Postflight(to_) : missing;
}

InstallerStatus Repack::Preload() {
    InstallerStatus result;
    // Only inputs on channel 0 are read ahead; those on other channels are skipped. The worst
    // status of all the inputs is returned.
    for (int i = 0; i < kInputs; ++i)
        if (!path_[size_t(i)].empty() && channel_[size_t(i)] == 0)
            result.MergeIfWorse(Converter::Preload(path_[size_t(i)], md5_[size_t(i)], 0));
    return result;
}

InstallerStatus Repack::Execute() {
    InstallerStatus missing;
    RepackTarget* target = Target("Execute", &missing);
    if (!target) return missing;
    // Repeats Validate's default so that converter_ is not null here even if Validate did not run.
    if (!converter_) converter_ = std::make_unique<PassthroughConverter>();
    WorkOrderSources sources;
    // The three arrays share their index: entry i of each describes input i.
    sources.names = path_;
    sources.channels = channel_;
    sources.md5s = md5_;
    WorkOrderDestination destination;
    destination.target = target;
    destination.name = to_;
    destination.options = options_;
    WorkOrderWork work;
    work.fileSize = size_;
    // The duration comes from CalculateDiskSpaceAndInstallDuration, so that must run first for the
    // work to carry the estimate.
    work.duration = duration;
    return converter_->Repack(sources, destination, work);
}

int32_t Repack::GetJobWaitFlags() {
    // Before a converter is chosen there is nothing to ask, and the answer is to wait before
    // executing.
    return converter_ ? converter_->GetJobWaitFlags() : kWaitBeforeExecute;
}
