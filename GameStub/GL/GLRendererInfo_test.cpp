/*
 * Checks how a GPU id is matched to a driver record, how user defaults change renderer limits, and
 * how a full probe treats the calling thread's context. TempFolder stands in for "/sys" and for
 * the preferences folder, and Reports turns the probe's output stream into a string that can be
 * compared. The earlier tests feed single functions with hand-made lists or files; the last one
 * runs GLProbeRenderer on a surfaceless EGL context. The user defaults store is a setting of the
 * process, not of a test, so a test that moves it either points it away again or does so in a
 * forked child.
 */
#include "GameStub/GL/GLRendererInfo.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/Shell/ShellHelpers.h"
#include "Platform/CGL/CGLContext.h"
#include "Platform/Foundation/UserDefaults.h"

namespace {

namespace fs = std::filesystem;

// A uniquely named directory that exists as long as the object does. Whatever receives Path() must
// be done with it before the object goes out of scope.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the six X characters inside the buffer it is given, so it needs a
        // writable string. The pointer it returns points into that string, and path_ takes its own
        // copy before the string is destroyed.
        std::string pattern = (std::filesystem::temp_directory_path() / "glprobeXXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // The overload with an error code is used because the other one throws, and an exception
        // leaving a destructor ends the process.
        std::error_code error;
        fs::remove_all(path_, error);
    }
    void Write(std::string const& relative, std::string const& text) {
        fs::path const p = path_ / relative;
        fs::create_directories(p.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the code under test can read the whole file at once.
        std::ofstream(p) << text;
    }
    char const* Path() const { return path_.c_str(); }

private:
    fs::path path_;
};

// What the probe writes to its report stream.
class Reports {
public:
    Reports() : file_(open_memstream(&text_, &size_)) {}
    ~Reports() {
        // The order matters: fclose still writes to the buffer and may move it, and only
        // afterwards is text_ final. The buffer belongs to the caller of open_memstream, hence the
        // free.
        if (file_) std::fclose(file_);
        std::free(text_);
    }
    std::FILE* File() { return file_; }
    std::string Text() {
        // text_ and size_ are only valid for what was written up to the last flush, so reading
        // them without this could miss lines. The stream stays open for more.
        std::fflush(file_);
        return std::string(text_, size_);
    }

private:
    // Both must stay declared before file_. Members are initialised in this order, and the null
    // and zero set here would otherwise overwrite what open_memstream had stored.
    char* text_ = nullptr;
    size_t size_ = 0;
    std::FILE* file_;
};

// The driver text is how the cases tell records apart. A text longer than the field is cut by
// snprintf but stays terminated.
GLAcceleratorRecord Named(char const* text) {
    GLAcceleratorRecord record;
    std::snprintf(record.driverText, sizeof record.driverText, "%s", text);
    record.gartSize = 1;
    return record;
}

// GLChooseAccelerator both reads and writes id and name, so each case gives the values going in
// and those expected to come out.
TEST(GLRendererProbe, ChoosesTheAcceleratorRecord) {
    struct Case {
        char const* what;
        // Entries are ordered by id, not as written here: 0x1002944A comes before 0x10DE0863,
        // which is why it is "the first" and heads the report lines.
        GLAcceleratorList list;
        // Decides between entries when id is unknown. With 0x10DE0863 here and id 0, that record
        // wins although 0x1002944A comes first in the list.
        uint32_t deviceCard;
        uint32_t id;
        uint32_t chosenId;
        char const* record;  // driver text of the record taken, null for none
        char const* name;    // display name afterwards
        // In these cases a report appears only for an unknown id with a list that is not empty,
        // one line for each entry. The id is split into halves: 0x1002944A prints as vendor
        // 0x1002, device 0x944A.
        char const* lines;
    } const cases[] = {
        {"its own entry",
         {{0x10DE0863, Named("own")}, {0x10DE0866, Named("alt")}},
         0,
         0x10DE0863,
         0x10DE0863,
         "own",
         "start",
         ""},
        {"an alternate that renames",
         {{0x10DE0602, Named("8800 32")}},
         0,
         0x10DE0611,
         0x10DE0602,
         "8800 32",
         "NVidia GeForce 8800 GT (32)",
         ""},
        {"an alternate that keeps the id",
         {{0x80860126, Named("hd 3000")}},
         0,
         0x80860116,
         0x80860116,
         "hd 3000",
         "start",
         ""},
        {"the software renderer has none",
         {{0x10DE0863, Named("own")}},
         0,
         0xFFFFFFFF,
         0xFFFFFFFF,
         nullptr,
         "start",
         ""},
        {"unknown: one of the same vendor",
         {{0x10DE0863, Named("nv")}, {0x1002944A, Named("ati")}},
         0,
         0x10020000,
         0x1002944A,
         "ati",
         "start",
         "New VideoCard: vendorID=0x1002 deviceID=0x944A\nNew VideoCard: vendorID=0x10DE deviceID=0x0863\n"},
        {"unknown: the only entry",
         {{0x10DE0863, Named("nv")}},
         0,
         0,
         0x10DE0863,
         "nv",
         "start",
         "New VideoCard: vendorID=0x10DE deviceID=0x0863\n"},
        {"unknown: none of its vendor, the first",
         {{0x10DE0863, Named("nv")}, {0x1002944A, Named("ati")}},
         0,
         0x80860000,
         0x1002944A,
         "ati",
         "start",
         "New VideoCard: vendorID=0x1002 deviceID=0x944A\nNew VideoCard: vendorID=0x10DE deviceID=0x0863\n"},
        {"unknown: the card of the EGL device",
         {{0x10DE0863, Named("nv")}, {0x1002944A, Named("ati")}},
         0x10DE0863,
         0,
         0x10DE0863,
         "nv",
         "start",
         "New VideoCard: vendorID=0x1002 deviceID=0x944A\nNew VideoCard: vendorID=0x10DE deviceID=0x0863\n"},
        {"unknown without accelerators", {}, 0, 0, 0, "UNKNOWN", "start", ""},
        {"a known GPU without accelerators", {}, 0, 0x10DE0863, 0x10DE0863, "UNKNOWN", "start", ""},
    };
    for (Case const& k : cases) {
        Reports reports;
        uint32_t id = k.id;
        // A marker: a case expecting "start" afterwards shows that the name was left alone.
        char const* name = "start";
        GLAcceleratorRecord record;
        GLChooseAccelerator(k.list, k.deviceCard, id, name, record, reports.File());
        EXPECT_EQ(k.chosenId, id) << k.what;
        // A case without a record expects the empty driver text that a fresh record starts with.
        EXPECT_STREQ(k.record ? k.record : "", record.driverText) << k.what;
        EXPECT_STREQ(k.name, name) << k.what;
        EXPECT_EQ(k.lines, reports.Text()) << k.what;
    }

    GLAcceleratorRecord none;
    uint32_t id = 0;
    char const* name = nullptr;
    // An empty list has nothing to report, so a null stream will do here. The checks below cover
    // the fields of the fallback record that the table does not compare.
    GLChooseAccelerator({}, 0, id, name, none, nullptr);
    EXPECT_STREQ("UNKNOWN", none.driverText);
    EXPECT_STREQ("UNKNOWN", none.bundleName);
    EXPECT_EQ(0x20000000u, none.gartSize);
    EXPECT_EQ(0xFFFFFFFFu, none.driverVersion);
    EXPECT_EQ(0u, none.registryEntry);
}

// Each card's id is its vendor file in the high half and its device file in the low half: 0x1002
// and 0x9440 give 0x10029440. The DRIVER line of uevent names the module whose version file is
// read.
TEST(GLRendererProbe, AcceleratorsFromTheDrmCards) {
    TempFolder sys;
    sys.Write("class/drm/card0/device/vendor", "0x1002\n");
    sys.Write("class/drm/card0/device/device", "0x9440\n");
    sys.Write("class/drm/card0/device/uevent", "DRIVER=radeon\n");
    sys.Write("module/radeon/version", "10.5.6\n");
    sys.Write("class/drm/card1/device/vendor", "0x10de\n");  // ids incomplete: kept under 0
    sys.Write("class/drm/card1/device/uevent", "DRIVER=nouveau\n");
    GLAcceleratorList list;
    ASSERT_TRUE(GLListAccelerators(list, sys.Path()));
    ASSERT_EQ(2u, list.size());
    GLAcceleratorRecord const& radeon = list.at(0x10029440);
    // One byte for each number: 01, 0A, 05, 06, with the leading 1 supplied because only three
    // were given.
    EXPECT_EQ(0x010A0506u, radeon.driverVersion) << "three numbers read as 1.10.5.6";
    EXPECT_STREQ("10.5.6", radeon.driverText);
    EXPECT_STREQ("radeon", radeon.bundleName);
    EXPECT_EQ(0x20000000u, radeon.gartSize);
    EXPECT_EQ(0u, radeon.registryEntry);
    GLAcceleratorRecord const& unnamed = list.at(0);
    EXPECT_EQ(0u, unnamed.driverVersion) << "no version file: code 0 and no text";
    EXPECT_STREQ("", unnamed.driverText);
    EXPECT_EQ(1u, unnamed.registryEntry);

    TempFolder empty;
    // The first call left two entries, and the check below is that a root without cards adds none.
    list.clear();
    EXPECT_FALSE(GLListAccelerators(list, empty.Path()));
    EXPECT_TRUE(list.empty());
}

// The code under test and the local store use the same folder and domain, so what a case writes
// through store is what GLAdjustRendererLimits reads.
TEST(GLRendererProbe, TheR900LimitFollowsTheUserDefault) {
    TempFolder prefs;
    std::string const domain = "com.vexmoor.tharvex2.probe-test";
    ShellSetUserDefaultsStore(prefs.Path(), domain);
    Vexmoor::Platform::Foundation::UserDefaults store(domain, prefs.Path());
    struct Case {
        char const* what;
        int userDefault;  // -1: absent
        uint32_t gpu;
        uint32_t samples;
    } const cases[] = {
        {"absent", -1, 0x10026720, 6},
        {"false", 0, 0x10026722, 6},
        {"true", 1, 0x10026760, 8},
        {"another GPU", -1, 0x10026898, 8},
    };
    for (Case const& k : cases) {
        // All cases share one store, so "absent" has to be made: without the removal the last case
        // would still see the true set by the one before it.
        if (k.userDefault < 0)
            store.Remove("dont_limit_R900_multisampling");
        else
            ASSERT_TRUE(store.Set("dont_limit_R900_multisampling",
                                  Vexmoor::Platform::Foundation::PlistValue::Boolean(k.userDefault == 1)));
        GLRendererInfo info;
        info.rendererClass = 0x21B00;
        info.osVersion = 0xA68;
        info.maxSamples = 8;
        GLAdjustRendererLimits(info, k.gpu);
        EXPECT_EQ(k.samples, info.maxSamples) << k.what;
    }
    GLRendererInfo radeon;
    radeon.rendererClass = 0x21A00;
    radeon.fragmentNativeTexInstructions = 48;
    radeon.fragmentNativeTexIndirections = 4;
    GLAdjustRendererLimits(radeon, 0x10029440);
    // Raised from 4 to the instruction count, 48.
    EXPECT_EQ(48, radeon.fragmentNativeTexIndirections);
    // The setting outlives this test while prefs deletes its folder on return, so the store is
    // pointed away from it.
    ShellSetUserDefaultsStore("", "");
}

// The switch is read once per process, so each case asks it in a child of its own.
TEST(GLUserDefaults, TheColourAttachmentHackSwitchIsReadOnceFromTheUserDefault) {
    TempFolder prefs;
    std::string const domain = "com.vexmoor.tharvex2.hack-test";
    struct Case {
        char const* what;
        int userDefault;  // -1: absent
        bool disabled;
    } const cases[] = {{"absent", -1, false}, {"false", 0, false}, {"true", 1, true}};
    for (Case const& k : cases) {
        pid_t const child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Must come before the first DisableColourAttachmentHack call, since that call fixes
            // the answer for the rest of the process.
            ShellSetUserDefaultsStore(prefs.Path(), domain);
            Vexmoor::Platform::Foundation::UserDefaults store(domain, prefs.Path());
            // The folder is shared by all the children, and the previous one left the opposite of
            // its first answer in it.
            store.Remove("disable-color-attachment-hack");
            if (k.userDefault >= 0)
                store.Set("disable-color-attachment-hack",
                          Vexmoor::Platform::Foundation::PlistValue::Boolean(k.userDefault == 1));
            bool const first = GLDevice::DisableColourAttachmentHack();
            // Changed later: the value read first is kept.
            store.Set("disable-color-attachment-hack",
                      Vexmoor::Platform::Foundation::PlistValue::Boolean(!first));
            bool const kept = GLDevice::DisableColourAttachmentHack() == first;
            // Bit 0 carries the first answer and bit 1 is set if the second differed, so "true"
            // should end with 1. _exit skips destructors and exit handlers, so the child neither
            // deletes prefs, which the next cases need, nor finishes the parent's test run.
            _exit((first ? 1 : 0) | (kept ? 0 : 2));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child killed by a signal has no exit status to take bits from.
        ASSERT_TRUE(WIFEXITED(status)) << k.what;
        EXPECT_EQ(WEXITSTATUS(status) & 1, k.disabled ? 1 : 0) << k.what;
        EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << k.what << ": read again";
    }
}

// On llvmpipe, with a "/sys" of one card: the unknown renderer takes that card's record, the
// reports name it, and the thread's own context is current again afterwards.
TEST(GLRendererProbeOnMesa, ProbesOnItsOwnContextAndGivesTheThreadsBack) {
    std::unique_ptr<CGLContextObject> mine(CGLCreateSurfacelessContext());
    ASSERT_TRUE(mine) << "no EGL on this machine";
    ASSERT_TRUE(CGLSetCurrentContext(mine.get()));
    TempFolder sys;
    sys.Write("class/drm/card0/device/vendor", "0x1002\n");
    sys.Write("class/drm/card0/device/device", "0x73bf\n");
    sys.Write("class/drm/card0/device/uevent", "DRIVER=amdgpu\n");
    Reports reports;
    GLRendererInfo info;
    GLProbeSources sources;
    sources.sysRoot = sys.Path();
    sources.osVersionCode = 0xA4B;
    sources.reports = reports.File();
    ASSERT_TRUE(GLProbeRenderer(info, 1, sources));
    EXPECT_EQ(mine.get(), CGLGetCurrentContext());
    EXPECT_EQ("New VideoCard: vendorID=0x1002 deviceID=0x73BF\n", reports.Text());
    EXPECT_EQ(0x1002u, info.pciVendor);
    EXPECT_EQ(0x73BFu, info.pciDevice);
    EXPECT_STREQ("amdgpu", info.accelerator.bundleName);
    EXPECT_EQ(0xA4Bu, info.osVersion);
    EXPECT_FALSE(info.capabilities.occlusionQuery) << "below 0xA64";
    EXPECT_STREQ(info.renderer, info.displayName) << "an unidentified GPU keeps the renderer's name";
    EXPECT_EQ(info.cglRendererId, info.rendererClass);
    EXPECT_GT(info.maxTextureSize, 0);
    EXPECT_EQ(1u, info.maxSamples) << "no video memory reported: one sample";

    GLRendererInfo software;
    // From here on the same sources are reused with no report stream and a root without cards,
    // which leads to the fallback record.
    sources.reports = nullptr;
    TempFolder none;
    sources.sysRoot = none.Path();
    ASSERT_TRUE(GLProbeRenderer(software, 0, sources)) << "display 0 asks for the software renderer";
    EXPECT_EQ(0u, software.display);
    EXPECT_STREQ("UNKNOWN", software.accelerator.driverText);
    EXPECT_EQ(mine.get(), CGLGetCurrentContext());
    // The context must not be current any more when mine deletes it at the end of the scope.
    CGLSetCurrentContext(nullptr);
}

}  // namespace
