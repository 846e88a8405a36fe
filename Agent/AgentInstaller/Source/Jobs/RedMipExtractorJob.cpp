/*
 * Runs the extraction on input 0 into a new buffer of outputSize_ bytes, which becomes the job's
 * output only on success.
 */
#include "Agent/AgentInstaller/Source/Jobs/RedMipExtractorJob.h"

#include "Agent/AgentInstaller/Source/Base/InstallLog.h"
#include "Agent/Streaming/SmallMips.h"

bool RedMipExtractorJob::Run() {
    const JobBytes* texture = GetJobBytes(*this, 0);
    Vexmoor::Jobs::RefPtr<InstallerBuffer> mips(new InstallerBuffer(outputSize_));
    // The null test comes first, so a missing input fails without being dereferenced.
    if (!texture || !ExtractRedMipData(texture->bytes.data(), texture->bytes.size(), mips->bytes.data(),
                                       mips->bytes.size())) {
        GetInstallLog().Write("Couldn't extract red mip data.");
        return false;
    }
    SetOutput(mips.get());
    return true;
}
