#include "Agent/AgentInstaller/Source/Jobs/OggVorbisToWavJob.h"

#include <gtest/gtest.h>

#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Shared/OggConverter/testdata/OggTestEncoder.h"

using Vexmoor::Jobs::JobData;
using Vexmoor::Jobs::RefPtr;

namespace {

TEST(OggVorbisToWavJob, DecodesOrReportsTheFailure) {
    GetInstallerLocalization().Clear();
    GetInstallerLocalization().Set("ContactTechSupport", "Contact support.");
    const auto good = OggTest::EncodeTone(2, 44100, 4000);
    auto corrupt = good;
    for (size_t i = 0; i < corrupt.size(); i += 3) corrupt[i] ^= 0x5A;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ok;
    } cases[] = {{"good", good, true}, {"corrupt", corrupt, false}, {"empty", {}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallerStatusQueue queue;
        RefPtr<OggVorbisToWavJob> job = new OggVorbisToWavJob(0, &queue);
        job->SetInput(0, RefPtr<JobData>(new JobBytes(c.bytes)).get());
        EXPECT_EQ(job->Execute(), c.ok);
        std::vector<InstallerStatus> reports;
        for (InstallerStatus s; queue.TryPop(s);) reports.push_back(s);
        if (c.ok) {
            const auto* wav = dynamic_cast<const JobBytes*>(job->GetOutput());
            ASSERT_NE(wav, nullptr);
            EXPECT_EQ(wav->bytes.size(), 44u + 16000u);
            EXPECT_EQ(wav->bytes.capacity(), wav->bytes.size()) << "the samples held once";
            EXPECT_TRUE(reports.empty());
        } else {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].Severity(), kSeverityError);
            EXPECT_EQ(reports[0].Code(), kCodeFileFailure);
            EXPECT_EQ(reports[0].Message(),
                      "Couldn't decompress Ogg data. Contact support. (InstallerDecompressOgg)");
        }
    }
    GetInstallerLocalization().Clear();
}

}  // namespace
