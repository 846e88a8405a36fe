// What the installer's transforming jobs (patch, Ogg to WAV, red-mip extraction)
// pass between them and where they report: byte blocks, the patch job's
// parameters, and the reporter a job hands its failure status to.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/InstallerStatus.h"
#include "System/Jobs/Job.h"

// A block of file data travelling between jobs.
class JobBytes : public Vexmoor::Jobs::JobData {
public:
    JobBytes() = default;
    explicit JobBytes(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {}
    std::vector<uint8_t> bytes;
};

// The patch job's third input: the name its messages show, a value it does not
// use, and the new file's MD5 when the patch index or the new archive records it.
class PatchStepParams : public Vexmoor::Jobs::JobData {
public:
    explicit PatchStepParams(std::string name, int32_t value = 0) : name(std::move(name)), value(value) {}
    std::string name;
    int32_t value = 0;
    std::optional<std::array<uint8_t, 16>> expectedMd5;
};

// Receives a failing job's status (the installer's status queue); may be empty.
using InstallerJobReporter = std::function<void(const InstallerStatus&)>;

// The bytes of a JobBytes input, or null when the slot holds something else.
inline const JobBytes* GetJobBytes(const Vexmoor::Jobs::Job& job, int32_t slot) {
    return dynamic_cast<const JobBytes*>(job.GetInput(slot));
}
