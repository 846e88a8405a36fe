/*
 * Checks the exact failure texts, severity and code of the Ogg conversion, and the output size of
 * a good stream. Inputs are encoded on the spot or filled with junk bytes, then run through one
 * table-driven loop.
 */
#include "Agent/AgentInstaller/Source/Data/InstallerOgg.h"

#include <gtest/gtest.h>

#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Shared/OggConverter/testdata/OggTestEncoder.h"

namespace {

TEST(InstallerDecompressOgg, NamesEachFailureInTheInstallersWords) {
    // The localization table is global, so it is emptied before and after the test; the one entry
    // set here replaces {ContactTechSupport} in the expected messages.
    GetInstallerLocalization().Clear();
    GetInstallerLocalization().Set("ContactTechSupport", "Contact support.");
    const auto six = OggTest::EncodeTone(6, 22050, 2000);
    auto chained = OggTest::EncodeTone(1, 22050, 2000, 1);
    const auto high = OggTest::EncodeTone(1, 44100, 2000, 2);
    // Two streams joined end to end form a chained Ogg file. Both are mono, so only the sample
    // rate changes at the join.
    chained.insert(chained.end(), high.begin(), high.end());
    const std::vector<uint8_t> junk(64, 'j');
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string message;
    } cases[] = {
        {"six channels", six,
         "Couldn't decompress Ogg data: channels=6. Contact support. (InstallerDecompressOgg)"},
        {"rates differ", chained,
         "Couldn't decompress Ogg data: sample rate not constant, 22050:44100. Contact support. "
         "(InstallerDecompressOgg)"},
        {"not ogg", junk,
         "Couldn't decompress Ogg data: ov_open_callbacks=" + std::to_string(OV_ENOTVORBIS) +
             ". Contact support. (InstallerDecompressOgg)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out;
        const InstallerStatus s = InstallerDecompressOgg(c.bytes.data(), uint32_t(c.bytes.size()), out);
        EXPECT_EQ(s.Severity(), kSeverityError);
        EXPECT_EQ(s.Code(), kCodeFileFailure);
        EXPECT_EQ(s.Detail(), "");
        EXPECT_EQ(s.Message(), c.message);
    }
    const auto good = OggTest::EncodeTone(2, 44100, 1000);
    std::vector<uint8_t> out;
    EXPECT_EQ(InstallerDecompressOgg(good.data(), uint32_t(good.size()), out).Severity(), kSeverityOk);
    // 1000 stereo frames of 16-bit samples take 1000 * 2 * 2 = 4000 bytes, after the 44-byte
    // header.
    EXPECT_EQ(out.size(), 44u + 4000u);
    GetInstallerLocalization().Clear();
}

}  // namespace
