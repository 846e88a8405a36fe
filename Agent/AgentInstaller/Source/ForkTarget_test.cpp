// The fork repack target: choosing the fork by prefix and the data-fork
// version trailer.
#include "Agent/AgentInstaller/Source/ForkTarget.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cstring>

#include "Agent/AgentInstaller/Source/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/ScriptTestSupport.h"

using namespace script_test;

namespace {

// Eight 32-bit words make 32 bytes, written lowest byte first by shifting, so the result doesn't
// depend on the machine's byte order: the type 0x4150504C is stored as 4C 50 50 41.
std::string Trailer(uint32_t flags, uint32_t type = 0, uint32_t creator = 0) {
    uint32_t words[8] = {ForkTarget::kTrailerMagic, 0, flags, type, creator, 0, 0, 0};
    std::string bytes(32, '\0');
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 4; ++b) bytes[size_t(i * 4 + b)] = char(words[i] >> (8 * b));
    return bytes;
}

// GoogleTest builds a new fixture for every test, so each starts with its own empty folder. The
// target path is that folder with a trailing slash, which is where the bare names given to Open
// land.
class ForkTargetTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        GetInstallerState().targetPath = dir.Path() + "/";
    }
    installer_test::TempDir dir;
};

TEST_F(ForkTargetTest, ThePrefixChoosesTheFork) {
    installer_test::WriteFile(dir.File("Icon"), "");
    struct Case {
        const char* input;
        bool known;
        bool resource;
    };
    // Only the last component's prefix counts, in either letter case and after either separator:
    // "Folder\df.Icon" picks the data fork, while "DF.Folder/Icon" has its prefix on a folder and
    // is refused.
    const Case cases[] = {
        {"Folder/DF.Icon", true, false}, {"Folder\\df.Icon", true, false}, {"Folder/rf.Icon", true, true},
        {"RF.Icon", true, true},         {"Folder/Icon", false, false},    {"DF.Folder/Icon", false, false},
    };
    for (const Case& c : cases) {
        ForkTarget target(ConflictResolution(), nullptr);
        RepackTarget::FileHandle handle = nullptr;
        const InstallerStatus status = target.Open("Icon", c.input, 10, "", 0, &handle);
        // A refused name must leave the handle null, so there is nothing to close, and the message
        // shows the input path in slash form.
        if (!c.known) {
            EXPECT_EQ(status.Severity(), kSeverityError) << c.input;
            EXPECT_EQ(status.Code(), kCodeGeneric);
            EXPECT_EQ(
                status.Message(),
                InstallerUtil::FormatLocalized(
                    "Couldn't identify destination fork of \"%s\"; the destination filename wasn't prefixed "
                    "with either \"DF.\" or \"RF.\" {ContactTechSupport} (ForkTarget::Open)",
                    InstallerUtil::ToPosixPath(c.input)));
            EXPECT_EQ(handle, nullptr);
            continue;
        }
        // Asked after Open, because the fork is chosen from the input name that Open receives.
        EXPECT_EQ(target.WritesResourceFork(), c.resource) << c.input;
        if (!c.resource) {
            EXPECT_EQ(status.Severity(), kSeverityOk) << c.input;
        }
        if (handle) target.Close(handle);
    }
}

TEST_F(ForkTargetTest, TheDataForkTrailer) {
    installer_test::WriteFile(dir.File("probe"), "");
    // Finds out whether this file system keeps user attributes; the checks that depend on them are
    // left out where it doesn't.
    const bool attributes = ::setxattr(dir.File("probe").c_str(), "user.probe", "x", 1, 0) == 0;
    const std::string body = "program data";
    struct Case {
        std::string data;
        size_t written;
    };
    // Flag 1 in a complete trailer at the very end cuts it off, so 44 bytes in leave the 12 of the
    // body. Without that flag, or with the trailer cut short or shifted by one byte, everything is
    // written.
    const Case cases[] = {
        {body + Trailer(1), body.size()},
        {body + Trailer(0), body.size() + 32},
        {body + Trailer(8 | (0x1234u << 16)), body.size() + 32},
        {Trailer(1).substr(1), 31},                   // too short to hold a trailer
        {body + Trailer(1) + "x", body.size() + 33},  // not at the end
    };
    for (const Case& c : cases) {
        // The flags are the trailer's third word, so their lowest byte lies 8 bytes past the body.
        // The size test comes first and lets through data of 44 bytes or more, which keeps the
        // index in range; only the case with flag 8 is skipped.
        if (!attributes && c.data.size() > body.size() + 31 && (c.data[body.size() + 8] & 8)) continue;
        installer_test::WriteFile(dir.File("App"), "");
        ForkTarget target(ConflictResolution(), nullptr);
        RepackTarget::FileHandle handle = nullptr;
        ASSERT_EQ(target.Open("App", "DF.App", uint32_t(c.data.size()), "", 0, &handle).Severity(),
                  kSeverityOk);
        // The counter is shared state and would add up over the cases, so it starts at zero for
        // each. Sizes of 31 to 45 bytes all count as 4096.
        GetInstallerState().bytesWritten = 0;
        EXPECT_EQ(target.Write(handle, c.data.data(), uint32_t(c.data.size()), 0).Severity(), kSeverityOk);
        EXPECT_EQ(target.Close(handle).Severity(), kSeverityOk);
        EXPECT_EQ(installer_test::ReadFile(dir.File("App")), c.data.substr(0, c.written));
        EXPECT_EQ(GetInstallerState().bytesWritten, 4096u);  // the declared size counts
    }
    // The skip comes after the loop so that the cases above are still checked; only the type and
    // creator test below can't do without attributes.
    if (!attributes) GTEST_SKIP() << "the temporary folder keeps no user attributes";
    installer_test::WriteFile(dir.File("Typed"), "");
    ForkTarget target(ConflictResolution(), nullptr);
    RepackTarget::FileHandle handle = nullptr;
    ASSERT_EQ(target.Open("Typed", "DF.Typed", 44, "", 0, &handle).Severity(), kSeverityOk);
    const std::string data = body + Trailer(2 | 1, 0x4150504C, 0x61626364);  // "APPL", "abcd"
    // A note is accepted here as well as a plain success; a warning or an error fails the test.
    EXPECT_LE(target.Write(handle, data.data(), uint32_t(data.size()), 0).Severity(), kSeverityNote);
    target.Close(handle);
    char names[1024] = {};
    const ssize_t length = ::listxattr(dir.File("Typed").c_str(), names, sizeof names);
    std::string finder;
    // The names come back as one run of null-terminated strings, hence the step of length plus
    // one. A failed listing gives -1, the loop doesn't run and the comparison below fails on an
    // empty text. The attribute is recognised by a value of at least 8 bytes, not by its name.
    for (ssize_t at = 0; at < length; at += ssize_t(std::strlen(names + at)) + 1) {
        char value[64] = {};
        if (::getxattr(dir.File("Typed").c_str(), names + at, value, sizeof value) >= 8)
            finder.assign(value, 8);
    }
    // Type and creator are expected highest byte first, the reverse of their order in the trailer.
    EXPECT_EQ(finder, "APPLabcd");
    EXPECT_EQ(installer_test::ReadFile(dir.File("Typed")), body);
}

}  // namespace
