// The install-script element "repack": one file of the current repack target made from up to eight
// input files through one converter. Five converters hand the work to the installer jobs as one
// work order per file; two write directly (an empty file, a delete marker inside an archive).
// Inputs are found by name in the archives of the script's channels (reuse and patch archives
// first in the search), or on disk when no archive is open.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "Agent/AgentInstaller/Source/Base/PKVFile.h"
#include "Shared/OggConverter/OggConverter.h"
#include "Agent/AgentInstaller/Source/Jobs/WorkOrderBuild.h"
#include "Agent/AgentInstaller/Source/Script/AttributeParser.h"
#include "Agent/AgentInstaller/Source/Script/FileOperation.h"

class RepackTarget;

// How a repack makes its output. One converter belongs to one operation.
class Converter {
public:
    virtual ~Converter() = default;
    virtual InstallerStatus Repack(const WorkOrderSources& sources, const WorkOrderDestination& destination,
                                   const WorkOrderWork& work) = 0;
    // 1: the executor does not wait for running jobs around Execute; 2: it waits before it.
    virtual int32_t GetJobWaitFlags() = 0;
    virtual float GetDiskSpaceFactor() { return 1.0f; }
    virtual float GetDurationFactor() { return 1.0f; }
    virtual bool AcceptsInputCount(int32_t count) { return count == 1; }

    // The archive of the channel's search list that holds the input (0 when none does, or when the
    // list is empty and the input is read from disk). Always ok.
    static InstallerStatus FindInput(const std::string& name, const PKVFile::MD5& md5, int32_t channel,
                                     uint64_t* archive);
    // Finds input 0 and runs the builder; then waits while the job queues are above the high mark.
    static InstallerStatus SubmitWorkOrder(WorkOrderBuilder builder, const WorkOrderSources& sources,
                                           const WorkOrderDestination& destination,
                                           const WorkOrderWork& work);
    // Creates, writes and closes one file through the target.
    static InstallerStatus WriteWholeFile(RepackTarget& target, const std::string& buffer,
                                          const std::string& destination, const std::string& input,
                                          const std::string& options);
    // Opens the input in the first archive of the channel that has it and asks for its data early.
    static InstallerStatus Preload(const std::string& name, const PKVFile::MD5& md5, int32_t channel);
};

// A converter whose Repack submits the work order of one builder.
class WorkOrderConverter : public Converter {
public:
    WorkOrderConverter(WorkOrderBuilder builder, float durationFactor, float diskSpaceFactor = 1.0f,
                       int32_t inputs = 1)
        : builder_(builder),
          durationFactor_(durationFactor),
          diskSpaceFactor_(diskSpaceFactor),
          inputs_(inputs) {}
    InstallerStatus Repack(const WorkOrderSources& sources, const WorkOrderDestination& destination,
                           const WorkOrderWork& work) override {
        return SubmitWorkOrder(builder_, sources, destination, work);
    }
    int32_t GetJobWaitFlags() override { return 1; }
    float GetDiskSpaceFactor() override { return diskSpaceFactor_; }
    float GetDurationFactor() override { return durationFactor_; }
    // inputs 2 means "more than one".
    bool AcceptsInputCount(int32_t count) override { return inputs_ == 2 ? count > 1 : count == inputs_; }

private:
    WorkOrderBuilder builder_;
    float durationFactor_;
    float diskSpaceFactor_;
    int32_t inputs_;
};

// "raw": read, decompress, compress for an archive, write.
class PassthroughConverter : public WorkOrderConverter {
public:
    PassthroughConverter();
};

// "pkvcopy": the stored bytes copied unchanged when the archives allow it.
class PakvaneCopyConverter : public WorkOrderConverter {
public:
    PakvaneCopyConverter();
};

// "emptyfile": an empty file, written directly.
class EmptyFileConverter : public Converter {
public:
    InstallerStatus Repack(const WorkOrderSources& sources, const WorkOrderDestination& destination,
                           const WorkOrderWork& work) override;
    int32_t GetJobWaitFlags() override { return 2; }
    bool AcceptsInputCount(int32_t count) override { return count == 0; }
};

// "deletemarker": an entry of the target archive that hides the name in archives below it.
class DeleteMarkerConverter : public Converter {
public:
    InstallerStatus Repack(const WorkOrderSources& sources, const WorkOrderDestination& destination,
                           const WorkOrderWork& work) override;
    int32_t GetJobWaitFlags() override { return 2; }
    bool AcceptsInputCount(int32_t count) override { return count == 0; }
};

// The builders of the patch, copy-patch and Ogg kinds live with their jobs and are installed here;
// a kind whose builder is missing fails its Execute.
struct TransformWorkOrderBuilders {
    WorkOrderBuilder patch = nullptr;
    WorkOrderBuilder copyPatch = nullptr;
    WorkOrderBuilder ogg = nullptr;
};
void SetTransformWorkOrderBuilders(const TransformWorkOrderBuilders& builders);
TransformWorkOrderBuilders GetTransformWorkOrderBuilders();

// "patch" (two or more inputs: the old file and its patches), "copypatch" and "ogg".
class TransformConverter : public Converter {
public:
    enum Kind { kPatch, kCopyPatch, kOgg };
    explicit TransformConverter(Kind kind) : kind_(kind) {}
    InstallerStatus Repack(const WorkOrderSources& sources, const WorkOrderDestination& destination,
                           const WorkOrderWork& work) override;
    int32_t GetJobWaitFlags() override { return 1; }
    float GetDiskSpaceFactor() override { return kind_ == kOgg ? 1.9f : 1.0f; }
    float GetDurationFactor() override { return kind_ == kOgg ? 18.0f : kind_ == kPatch ? 1.5f : 1.0f; }
    bool AcceptsInputCount(int32_t count) override { return kind_ == kPatch ? count > 1 : count == 1; }
    Kind GetKind() const { return kind_; }

private:
    Kind kind_;
};
class PatchConverter : public TransformConverter {
public:
    PatchConverter() : TransformConverter(kPatch) {}
};
class CopyPatchConverter : public TransformConverter {
public:
    CopyPatchConverter() : TransformConverter(kCopyPatch) {}
};
class OggConverter : public TransformConverter {
public:
    OggConverter() : TransformConverter(kOgg) {}
    // The archive-to-archive conversion of an open Ogg Vorbis file into a new WAV file of the
    // destination archive (DecodeOggVorbisFileToArchive).
    static bool ConvertToWav(Vexmoor::Pakvane::SFileHandle source, uint64_t destination, const char* path,
                             const std::function<bool()>& keepGoing, uint32_t chunkSize) {
        return DecodeOggVorbisFileToArchive(source, destination, path, keepGoing, chunkSize);
    }
};

class Repack : public FileOperation {
public:
    static constexpr int kInputs = 8;

    static InstallerStatus Create(FileOperation** out, const char** attributes);
    static const AttributeParser<Repack>& Attributes();

    InstallerStatus Validate() override;
    InstallerStatus CalculateDiskSpaceAndInstallDuration() override;
    InstallerStatus ConflictCheck() override;
    InstallerStatus Preflight() override;
    InstallerStatus Preload() override;
    // The jobs advance the progress as they write.
    void AdvanceProgress() override {}
    InstallerStatus Execute() override;
    InstallerStatus Postflight() override;
    int32_t GetJobWaitFlags() override;

    InstallerStatus SetConverterType(const char* value);
    template <class T>
    InstallerStatus SetConverterTo();
    InstallerStatus SetPathAndChannelForInput(const char* value, int32_t index, int32_t channel);
    InstallerStatus SetMD5ForInput(const char* value, int32_t index);
    InstallerStatus SetTo(const char* value);
    InstallerStatus SetSize(const char* value);
    InstallerStatus SetOptions(const char* value);
    template <int I, int C>
    InstallerStatus SetInput(const char* value) {
        return SetPathAndChannelForInput(value, I, C);
    }
    template <int I>
    InstallerStatus SetMD5(const char* value) {
        return SetMD5ForInput(value, I);
    }

    const std::string& InputPath(int i) const { return path_[size_t(i)]; }
    int32_t InputChannel(int i) const { return channel_[size_t(i)]; }
    const PKVFile::MD5& InputMD5(int i) const { return md5_[size_t(i)]; }
    const std::string& To() const { return to_; }
    const std::string& Options() const { return options_; }
    int32_t Size() const { return size_; }
    Converter* GetConverter() const { return converter_.get(); }

private:
    RepackTarget* Target(const char* stage, InstallerStatus* missing) const;

    std::array<int32_t, kInputs> channel_{};
    std::array<std::string, kInputs> path_;
    std::array<PKVFile::MD5, kInputs> md5_{};
    std::string to_;
    std::string options_;
    std::unique_ptr<Converter> converter_;
    int32_t size_ = -1;
};
