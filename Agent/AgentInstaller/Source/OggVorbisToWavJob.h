// Decodes Ogg Vorbis data into a WAV image on a compute thread.
#pragma once

#include "Agent/AgentInstaller/Source/TransformJobData.h"

// Input 0: the Ogg data (JobBytes). Output: JobBytes with the WAV image. A
// stream that does not decode is reported with code 108 and fails, whatever
// the target (no streamed-target warning).
class OggVorbisToWavJob : public Vexmoor::Jobs::Job {
public:
    static constexpr int32_t kType = Vexmoor::Jobs::MakeJobType('o', 'g', 'w', 'a');

    explicit OggVorbisToWavJob(InstallerJobReporter reporter) : Job(1), reporter_(std::move(reporter)) {}
    bool Run() override;
    int32_t GetType() const override { return kType; }

private:
    InstallerJobReporter reporter_;
};
