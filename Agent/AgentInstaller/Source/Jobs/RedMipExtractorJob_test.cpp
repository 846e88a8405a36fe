/*
 * Runs the job directly through Execute, without a controller, once on a valid texture and once on
 * bytes that are no texture. The result must equal a direct ExtractSmallMips call, and a failure
 * must leave no output and a line in the install log.
 */
#include "Agent/AgentInstaller/Source/Jobs/RedMipExtractorJob.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Agent/AgentInstaller/Source/Base/InstallLog.h"
#include "Agent/Streaming/SmallMips.h"

using Vexmoor::Jobs::JobData;
using Vexmoor::Jobs::RefPtr;

namespace {

// A 16x16 DXT1 texture with its five levels (128, 32, 8, 8, 8 bytes).
std::vector<uint8_t> Dxt1Texture() {
    std::vector<uint8_t> image(128, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) image[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    std::memcpy(image.data(), "DDS ", 4);
    put(4, 124);
    put(8, 0x1007 | 0x20000 | 0x80000);
    put(12, 16);
    put(16, 16);
    put(20, 128);
    put(28, 5);
    put(76, 32);
    put(80, 4);
    std::memcpy(&image[84], "DXT1", 4);
    put(108, 0x1000 | 0x400000 | 0x8);
    // The 184 level bytes all differ, so a cut from the wrong offset can't match.
    for (int i = 0; i < 128 + 32 + 8 + 8 + 8; ++i) image.push_back(uint8_t(i * 7));
    return image;
}

TEST(RedMipExtractorJob, CutsTheTextureOrLogsWhyNot) {
    const auto texture = Dxt1Texture();
    const uint32_t size = 128 + 8 + 8;  // the two smallest levels
    std::vector<uint8_t> expected(size);
    ASSERT_TRUE(ExtractSmallMips(texture, expected.data(), size));

    InstallerStatusQueue queue;
    RefPtr<RedMipExtractorJob> job = new RedMipExtractorJob(size, 0, &queue);
    job->SetInput(0, RefPtr<JobData>(new JobBytes(texture)).get());
    ASSERT_TRUE(job->Execute());
    // The output must be readable as JobBytes, the type this job takes as its own input.
    const auto* out = dynamic_cast<const JobBytes*>(job->GetOutput());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->bytes, expected);

    RefPtr<RedMipExtractorJob> bad = new RedMipExtractorJob(size, 0, &queue);
    // At 300 bytes the input is longer than the 144 requested, so it is refused for its content
    // and not for being short.
    bad->SetInput(0, RefPtr<JobData>(new JobBytes(std::vector<uint8_t>(300, 'x'))).get());
    EXPECT_FALSE(bad->Execute());
    EXPECT_EQ(bad->GetOutput(), nullptr);
    EXPECT_NE(GetInstallLog().Text().find("Couldn't extract red mip data."), std::string::npos);
}

}  // namespace
