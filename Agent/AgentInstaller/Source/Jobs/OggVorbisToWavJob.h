// Decodes Ogg Vorbis data into a WAV image on a compute thread.
#pragma once

#include "Agent/AgentInstaller/Source/Jobs/InstallerJob.h"

// Input 0: the Ogg data. Output: an InstallerBuffer with the WAV image. A stream that does not
// decode is reported with code 108 and fails, whatever the target (no streamed-target warning).
class OggVorbisToWavJob : public InstallerJob {
public:
    explicit OggVorbisToWavJob(uint32_t line, InstallerStatusQueue* statusQueue = nullptr)
        : InstallerJob(1, line, statusQueue) {}
    bool Run() override;
    int32_t GetType() const override { return kJobTypeOggToWav; }
};
