// The byte blocks the installer's jobs pass between them (the base of InstallerBuffer), so that
// read, decompress, patch, Ogg and write jobs chain.
#pragma once

#include <cstdint>
#include <vector>

#include "System/Jobs/Job.h"

// A block of file data travelling between jobs.
class JobBytes : public Vexmoor::Jobs::JobData {
public:
    JobBytes() = default;
    explicit JobBytes(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {}
    std::vector<uint8_t> bytes;
};

// The bytes of a JobBytes input, or null when the slot holds something else.
inline const JobBytes* GetJobBytes(const Vexmoor::Jobs::Job& job, int32_t slot) {
    return dynamic_cast<const JobBytes*>(job.GetInput(slot));
}
