// The compute-pool jobs that turn stored bytes into a file's data and data into stored bytes for an
// archive target, in memory, so that reading and decoding of different files overlap.
#pragma once

#include <cstdint>

#include "Agent/AgentInstaller/Source/Jobs/InstallerJob.h"

// Input 0: HSFileJobData (the file, detached from its archive), 1: its stored bytes. Output: the
// file's data. A damaged sector fails the job with a media error.
class DecompressJob : public InstallerJob {
public:
    explicit DecompressJob(uint32_t line) : InstallerJob(2, line) {}
    bool Run() override;
    int32_t GetType() const override { return kJobTypeDecompress; }
};

// Input 0: HSFileJobData (the target's compressing file object), 1: the data. Output: the stored
// bytes, carrying a reference to the compressing file whose block entry describes them.
class CompressJob : public InstallerJob {
public:
    explicit CompressJob(uint32_t line) : InstallerJob(2, line) {}
    bool Run() override;
    int32_t GetType() const override { return kJobTypeCompress; }
};
