#include "Agent/AgentInstaller/Source/Jobs/PatchRecordApply.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/Data/InstallerOgg.h"
#include "Packages/Util/Patch/Patch.h"
#include "Packages/Util/Patch/PatchSupport.h"
#include "Packages/Util/Patch/testdata/PatchBuilder.h"
#include "Shared/OggConverter/testdata/OggTestEncoder.h"

using namespace PatchTest;
using Vexmoor::Patch::MakeFourCC;

namespace {

class PatchRecordTest : public testing::Test {
protected:
    void SetUp() override {
        GetInstallerLocalization().Clear();
        GetInstallerLocalization().Set("ErrorApplyingPatch%s", "Error applying patch to %s.");
        GetInstallerLocalization().Set("ContactTechSupport", "Contact support.");
    }
    void TearDown() override { GetInstallerLocalization().Clear(); }

    static Bytes Md5(const Bytes& b) {
        Bytes d(16);
        Vexmoor::Patch::Detail::SourceMd5(b.data(), b.size(), d.data());
        return d;
    }
    static std::string Hex(const Bytes& d) {
        std::string s;
        char buf[3];
        for (uint8_t c : d) {
            snprintf(buf, sizeof buf, "%02X", c);
            s += buf;
        }
        return s;
    }
    InstallerStatus Apply(const Bytes& record, const Bytes& source, Bytes& out) {
        return OrvlUpdate::PTCApply("a.bin", source.empty() ? nullptr : source.data(),
                                    uint32_t(source.size()), record.data(), uint32_t(record.size()), out);
    }
};

const char* const kBsdFailed = "(PTCApply_BSDiff failed.) Contact support. (OrvlUpdate::PTCApply)";

TEST_F(PatchRecordTest, RecordsThatCarryTheirDataYieldIt) {
    const Bytes payload = {'n', 'e', 'w', ' ', 'd', 'a', 't', 'a'};
    const Bytes anyMd5(16, 0x11);
    const Bytes plain = {'j', 'u', 's', 't', ' ', 'a', ' ', 'f', 'i', 'l', 'e'};
    LegacyHeader copyHeader;
    copyHeader.targetSize = uint32_t(payload.size());
    Bytes longer = payload;
    longer.push_back('!');
    struct Case {
        const char* name;
        Bytes record;
        Bytes expected;
    } cases[] = {
        {"not a patch", plain, plain},
        {"empty record", {}, {}},
        {"chunked COPY", V2(0, uint32_t(payload.size()), anyMd5.data(), "COPY", payload), payload},
        {"legacy COPY", Legacy(copyHeader, payload), payload},
        {"COPY payload longer than the target",
         V2(0, uint32_t(payload.size()), anyMd5.data(), "COPY", longer), payload},
        {"target size 0", V2(0, 0, anyMd5.data(), "BSD0", payload), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        const InstallerStatus s = Apply(c.record, {}, out);
        EXPECT_EQ(s.Severity(), kSeverityOk) << s.Message();
        EXPECT_EQ(out, c.expected);
    }
}

TEST_F(PatchRecordTest, OggRecordsBecomeWavWhateverTheirDeclaredSize) {
    const Bytes ogg = OggTest::EncodeTone(1, 22050, 3000);
    const Bytes md5(16, 0);
    for (uint32_t declared : {1u, 6044u, 100000u}) {
        SCOPED_TRACE(declared);
        Bytes out;
        const InstallerStatus s = Apply(V2(0, declared, md5.data(), "CPOG", ogg), {}, out);
        ASSERT_EQ(s.Severity(), kSeverityOk) << s.Message();
        ASSERT_EQ(out.size(), 44u + 6000u);
        EXPECT_EQ(Bytes(out.begin() + 44, out.end()), OggTest::PlainLoopSamples(ogg));
    }
    Bytes out;
    const InstallerStatus bad = Apply(V2(0, 10, md5.data(), "CPOG", Bytes(50, 'z')), {}, out);
    EXPECT_EQ(bad.Severity(), kSeverityError);
    EXPECT_EQ(bad.Code(), kCodeFileFailure);
    EXPECT_EQ(bad.Message().rfind("Couldn't decompress Ogg data: ov_open_callbacks=", 0), 0u)
        << bad.Message();
}

TEST_F(PatchRecordTest, DifferencesApplyToTheirSourceAndFailOnAnother) {
    const Bytes source = RandomBytes(4000, 7);
    Bytes target(source.begin() + 10, source.end());
    target[500] ^= 0x5A;
    const Bytes difference = MakeDifference(source, target);
    const Bytes md5 = Md5(source);
    const uint32_t ss = uint32_t(source.size()), ts = uint32_t(target.size());
    const uint32_t crc = Vexmoor::Patch::Detail::SourceCrc32(source.data(), source.size());
    for (const Bytes& record :
         {V2(ss, ts, md5.data(), "BSD0", PackRle(difference, 0)), V2(ss, ts, md5.data(), "BSDP", difference),
          Legacy({24, 4, 4, crc, ss, ts}, PackRle(difference, 24)),
          Legacy({24, 4, 2, crc, ss, ts}, difference)}) {
        Bytes out;
        const InstallerStatus s = Apply(record, source, out);
        EXPECT_EQ(s.Severity(), kSeverityOk) << s.Message();
        EXPECT_EQ(out, target);
    }

    Bytes wrong = source;
    wrong[0] ^= 1;
    Bytes out;
    const InstallerStatus s = Apply(V2(ss, ts, md5.data(), "BSD0", PackRle(difference, 0)), wrong, out);
    EXPECT_EQ(s.Severity(), kSeverityError);
    EXPECT_EQ(s.Code(), kCodeFileFailure);
    EXPECT_EQ(s.Detail(), "");
    EXPECT_EQ(s.Message(), "Error applying patch to a.bin. (MD5 mismatch: expected 0x" + Hex(md5) +
                               ", actual 0x" + Hex(Md5(wrong)) + ".)" + kBsdFailed);
}

TEST_F(PatchRecordTest, RecordsThatCannotMakeTheFileFail) {
    const Bytes source = RandomBytes(100, 3);
    const Bytes md5 = Md5(source);
    const Bytes good = V2(100, 8, md5.data(), "COPY", Bytes(8, 'c'));
    Bytes damaged = good;
    damaged.resize(30);  // PTCH and part of MD5_
    const std::string lead = "Error applying patch to a.bin. ";
    struct Case {
        const char* name;
        Bytes record;
        std::string message;
    } cases[] = {
        {"COUP", V2(100, 8, md5.data(), "COUP", Bytes(8, 'u')), lead + kBsdFailed},
        {"unknown type", V2(100, 8, md5.data(), "ABCD", Bytes(8, 'u')),
         lead + "(Unknown patch type: " + std::to_string(int32_t(MakeFourCC("ABCD"))) +
             ".) Contact support. (OrvlUpdate::PTCApply)"},
        {"type with the high bit", V2(100, 8, md5.data(), "\xF0XYZ", Bytes(8, 'u')),
         lead + "(Unknown patch type: " + std::to_string(int32_t(MakeFourCC("\xF0XYZ"))) +
             ".) Contact support. (OrvlUpdate::PTCApply)"},
        {"COPY payload shorter than the target", V2(0, 9, md5.data(), "COPY", Bytes(8, 'c')),
         lead + "(COPY payload shorter than the target.) Contact support. (OrvlUpdate::PTCApply)"},
        {"damaged chunked patch", damaged,
         lead + "(Damaged patch: New style patch - truncated MD5 chunk.) Contact support. "
                "(OrvlUpdate::PTCApply)"},
        {"legacy header with an unknown transform", Legacy({24, 4, 99, 0, 0, 4}, Bytes(4, 'l')),
         lead + "(Damaged patch: Old style patch - Invalid flag for transform type.) Contact support. "
                "(OrvlUpdate::PTCApply)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        const InstallerStatus s = Apply(c.record, source, out);
        EXPECT_EQ(s.Severity(), kSeverityError);
        EXPECT_EQ(s.Code(), kCodeFileFailure);
        EXPECT_EQ(s.Detail(), "");
        EXPECT_EQ(s.Message(), c.message);
    }
}

// The target size a record claims sizes the output only once the source is the record's own and the
// difference can make that much; a failure leaves no buffer behind.
TEST_F(PatchRecordTest, AClaimedTargetSizeIsCheckedBeforeTheOutputIsMade) {
    const Bytes source = RandomBytes(10, 4);
    const Bytes md5 = Md5(source);
    const uint32_t crc = Vexmoor::Patch::Detail::SourceCrc32(source.data(), source.size());
    const Bytes target = RandomBytes(40, 5);
    const Bytes difference = MakeDifference(source, target);
    const Bytes otherMd5(16, 0x42);
    const uint32_t huge = 0xF0000000u;
    struct Case {
        const char* name;
        Bytes record;
        bool checksumError;
    } cases[] = {
        {"chunked record of another source", V2(10, huge, otherMd5.data(), "BSD0", Bytes(40, 0)), true},
        {"legacy record of another source", Legacy({24, 4, 4, crc ^ 1, 10, huge}, Bytes(76, 0)), true},
        {"flat difference shorter than the claim", V2(10, huge, md5.data(), "BSDP", difference), false},
        {"packed difference shorter than the claim", V2(10, huge, md5.data(), "BSD0", PackRle(difference, 0)),
         false},
        {"legacy packed shorter than the claim", Legacy({24, 4, 4, crc, 10, huge}, PackRle(difference, 24)),
         false},
        {"legacy of another source length", Legacy({24, 4, 2, crc, 11, 40}, difference), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(5, 1);
        const InstallerStatus s = Apply(c.record, source, out);
        EXPECT_EQ(s.Severity(), kSeverityError);
        EXPECT_EQ(s.Code(), kCodeFileFailure);
        EXPECT_EQ(out.capacity(), 0u);
        EXPECT_EQ(s.Message().find("mismatch") != std::string::npos, c.checksumError) << s.Message();
    }
    // Any 100-byte record: the source check comes first.
    const Bytes record = V2(10, huge, otherMd5.data(), "BSD0", Bytes(100 - 68, 0));
    ASSERT_EQ(record.size(), 100u);
    Bytes out;
    EXPECT_NE(Apply(record, source, out).Message().find("MD5 mismatch"), std::string::npos);
    EXPECT_EQ(out.capacity(), 0u);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A packed difference of a few bytes whose header and length word claim a target of 3.75 GiB, in a
// record made for this very source: its runs cannot make that target, and it fails without sizing
// an output for the claim, in a child whose address space is far below it.
TEST_F(PatchRecordTest, APackedClaimFailsBeforeTheOutputIsMadeInALimitedAddressSpace) {
    const Bytes source = RandomBytes(10, 4);
    const Bytes md5 = Md5(source);
    const uint32_t huge = 0xF0000000u;
    // Unpacked: "BSDIFF40", control length 24, diff length 0, target `huge`, then zeros.
    Bytes packed = {0x38, 0x00, 0x00, 0xF0};  // 32 + 24 + huge
    packed.push_back(0x80 | 8);               // a literal of 9 bytes
    for (char c : std::string("BSDIFF40")) packed.push_back(uint8_t(c));
    packed.push_back(24);
    packed.push_back(17);    // 18 zero bytes
    packed.push_back(0x80);  // a literal of 1 byte
    packed.push_back(0xF0);
    const Bytes record = V2(10, huge, md5.data(), "BSD0", packed);
    ASSERT_LT(record.size(), 100u);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit limit{1000000ull * 1024, 1000000ull * 1024};
        ::setrlimit(RLIMIT_AS, &limit);
        Bytes out;
        const InstallerStatus s = Apply(record, source, out);
        ::_exit(s.Severity() == kSeverityError && s.Code() == kCodeFileFailure && out.capacity() == 0 ? 0
                                                                                                      : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

TEST_F(PatchRecordTest, OnlyDifferencesNeedTheOldFile) {
    const Bytes md5(16, 1);
    const Bytes data(4, 'd');
    struct Case {
        const char* name;
        Bytes record;
        bool needs;
    } cases[] = {
        {"not a patch", {'x', 'y'}, false},
        {"COPY", V2(0, 4, md5.data(), "COPY", data), false},
        {"CPOG", V2(0, 4, md5.data(), "CPOG", data), false},
        {"BSD0", V2(0, 4, md5.data(), "BSD0", data), true},
        {"BSDP", V2(0, 4, md5.data(), "BSDP", data), true},
        {"COUP", V2(0, 4, md5.data(), "COUP", data), true},
        {"unknown", V2(0, 4, md5.data(), "WXYZ", data), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PTCRecordNeedsSource(c.record.data(), uint32_t(c.record.size())), c.needs) << c.name;
    }
}

}  // namespace
