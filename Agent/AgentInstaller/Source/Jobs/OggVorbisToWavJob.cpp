#include "Agent/AgentInstaller/Source/Jobs/OggVorbisToWavJob.h"

#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Shared/OggConverter/OggConverter.h"

bool OggVorbisToWavJob::Run() {
    const JobBytes* ogg = GetJobBytes(*this, 0);
    Vexmoor::Jobs::RefPtr<InstallerBuffer> wav(new InstallerBuffer(0));
    if (ogg) wav->bytes.reserve(ogg->bytes.size());
    if (!ogg || !DecodeOggVorbisToWav(ogg->bytes.data(), uint32_t(ogg->bytes.size()), wav->bytes)) {
        ReportStatus(InstallerStatus::Error(
            InstallerUtil::FormatLocalized(
                "Couldn't decompress Ogg data. {ContactTechSupport} (InstallerDecompressOgg)"),
            {kCodeFileFailure, {}}));
        return false;
    }
    SetOutput(wav.get());
    return true;
}
