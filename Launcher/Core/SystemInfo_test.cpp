/*
 * Checks escaping, version decoding, the 64-bit processor test and the video hardware query
 * against inputs the tests choose. The video tests build a throw-away folder tree with SysFixture
 * and pass its root to GetVideoHardware on an Engine, a minimal concrete SystemCheckEngine. System
 * versions, the processor answer and online displays are instead set through free functions, whose
 * effect is not tied to a test's scope, so the tests set them back when they are done. The last
 * test covers who deletes the engine's Implementation.
 */
#include "Launcher/Core/SystemInfo.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/CGL/CGLContext.h"
#include "Platform/CGL/RendererInfo.h"
#include "Platform/CoreServices/SystemVersion.h"
#include "Platform/IOKit/GraphicsDevices.h"

namespace {

namespace fs = std::filesystem;
namespace IOKit = Vexmoor::Platform::IOKit;

// The size counts the terminating zero, and an escape is written whole or not at all. With "ab\t"
// and size 6, the two letters, the four characters of \x09 and the zero would need 7 bytes, so the
// output ends at "ab".
TEST(EscapeText, QuotesControlBytesAndBounds) {
    struct Case {
        std::string text;
        size_t size;
        char quote;
        std::string escaped;
    } cases[] = {
        {"a\"b", 64, '"', "a\\\"b"},
        {"\t", 64, '"', "\\x09"},
        {"abc", 3, '"', "ab"},
        {"\xc3\xa9", 64, '"', "\\xc3\\xa9"},  // bytes past 127 count as below 32
        {"a\x7f", 64, '"', "a\\x7f"},
        {"a\"", 3, '"', "a"},  // the escaped quote would not fit with the zero
        {"ab\t", 6, '"', "ab"},
        {"it's", 64, '\'', "it\\'s"},
    };
    for (const Case& c : cases) {
        char out[64];
        // Filled with non-zero bytes, so that the zero ending the string must come from EscapeText
        // and not from a buffer that happened to be clear.
        std::memset(out, 'z', sizeof out);
        Kestrin::EscapeText(out, c.text.c_str(), c.size, c.quote);
        EXPECT_EQ(std::string(out), c.escaped) << c.text;
    }
    char out[8] = "zzzzzzz";
    Kestrin::EscapeText(out, nullptr, sizeof out, '"');
    EXPECT_STREQ(out, "");
    Kestrin::EscapeText(nullptr, "x", 8, '"');  // nothing to write into
    // Escaping uses up output space: a, b, the two characters of the escaped quote, c, d and e
    // make 7, and the zero fills the eighth byte. The rest of the 11 input bytes is dropped.
    Kestrin::CopyDataAsText(out, "ab\"cdefghij", 11, sizeof out);
    EXPECT_STREQ(out, "ab\\\"cde");
    Kestrin::CopyDataAsText(out, nullptr, 0, sizeof out);
    EXPECT_STREQ(out, "");
}

TEST(OsVersion, FromTheSystemsNumbers) {
    Kestrin::OsVersion version;
    // The packed form is read by hex digit: 0x1039 gives 10, 3 and 9 when the separate numbers are
    // all 0.
    Kestrin::DecodeSystemVersion(0x1039, 0, 0, 0, &version);
    EXPECT_EQ(Kestrin::FormatOsVersion(version), "Mac OS X 10.3.9");
    EXPECT_EQ(version.platform, 4);
    // Here the separate numbers win: 0x1040 alone would read as 10.4.0, yet 10, 6, 8 are expected.
    Kestrin::DecodeSystemVersion(0x1040, 10, 6, 8, &version);
    EXPECT_EQ(Kestrin::FormatOsVersion(version), "Mac OS X 10.6.8");

    struct Case {
        Vexmoor::Platform::CoreServices::SystemVersionNumbers numbers;
        const char* text;
    } cases[] = {
        {{10, 3, 9}, "Mac OS X 10.3.9"}, {{10, 6, 8}, "Mac OS X 10.6.8"}, {{10, 14, 2}, "Mac OS X 10.14.2"}};
    // The 10.14.2 case needs the separate numbers, since 14 does not fit in a single decimal digit
    // of the packed form.
    for (const Case& c : cases) {
        Vexmoor::Platform::CoreServices::SetSystemVersionNumbers(&c.numbers);
        Kestrin::GetOsVersion(&version);
        EXPECT_EQ(Kestrin::FormatOsVersion(version), c.text);
    }
    Vexmoor::Platform::CoreServices::SetSystemVersionNumbers(nullptr);
}

// The seam value -1 leaves the answer to the real processor and 0 forces a no. A test built for
// x86_64 could not run on a processor without 64-bit support, so the true answer is certain there.
TEST(Processor, RunsSixtyFourBitCodeOnThisMachine) {
    Kestrin::SetProcessor64BitSeam(-1);
#if defined(__x86_64__)
    EXPECT_TRUE(Kestrin::IsProcessor64BitCapable());
#endif
    Kestrin::SetProcessor64BitSeam(0);
    EXPECT_FALSE(Kestrin::IsProcessor64BitCapable());
    Kestrin::SetProcessor64BitSeam(-1);
}

// A folder standing in for /sys: PCI devices and DRM connectors of the test's choosing.
class SysFixture {
public:
    SysFixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "sysfs-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable string, and root_ can
        // only be taken from the pattern afterwards. If it fails, no folder exists yet, and the
        // destructor, which does not run after a throwing constructor, has nothing to remove.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        root_ = pattern;
        fs::create_directories(root_ / "class" / "drm");
        fs::create_directories(root_ / "bus" / "pci" / "devices");
    }
    ~SysFixture() { fs::remove_all(root_); }
    // Writes one small file per attribute, ending in a newline as sysfs does. Each temporary
    // stream closes at the end of its statement, so the content is on disk before a test reads it.
    // A null label leaves the file out altogether.
    void AddPci(const std::string& slot, const char* klass, const char* vendor, const char* device,
                const char* label = nullptr) {
        const fs::path folder = root_ / "bus" / "pci" / "devices" / slot;
        fs::create_directories(folder);
        std::ofstream(folder / "class") << klass << "\n";
        std::ofstream(folder / "vendor") << vendor << "\n";
        std::ofstream(folder / "device") << device << "\n";
        if (label) std::ofstream(folder / "label") << label << "\n";
    }
    void AddConnector(const std::string& name, const char* status, const char* mode, const char* vram) {
        const fs::path folder = root_ / "class" / "drm" / name;
        fs::create_directories(folder);
        std::ofstream(folder / "status") << status << "\n";
        std::ofstream(folder / "modes") << mode << "\n";
        // The card is the part of the connector name before the first dash: "card0-HDMI-A-1" gives
        // "card0". The memory figure belongs to the card's folder, so connectors of one card share
        // it and a later non-null value overwrites an earlier one.
        const std::string card = name.substr(0, name.find('-'));
        if (vram) {
            fs::create_directories(root_ / "class" / "drm" / card / "device");
            std::ofstream(root_ / "class" / "drm" / card / "device" / "mem_info_vram_total") << vram << "\n";
        }
    }
    // The pointer refers into root_, so it is valid only while the fixture lives.
    const char* Root() const { return root_.c_str(); }

private:
    fs::path root_;
};

// Gives the tests an engine they can construct, with the base class constructors and a fixed
// Evaluate.
class Engine : public Kestrin::SystemCheckEngine {
public:
    using SystemCheckEngine::SystemCheckEngine;
    bool Evaluate() override { return false; }
};

TEST(VideoHardware, DisplayClassDevicesOnly) {
    SysFixture sys;
    // PCI class 0x03 is a display controller and 0x02 a network controller, so only the first
    // device may be counted. Its label comes back with the quotes escaped, and 268435456 bytes
    // divided by 1048576 give the 256 MiB expected below.
    sys.AddPci("0000:00:02.0", "0x030000", "0x10de", "0x0a29", "GeForce \"9400M\"");
    sys.AddPci("0000:00:03.0", "0x020000", "0x8086", "0x100e", "Ethernet");
    sys.AddConnector("card0-HDMI-A-1", "connected", "1920x1080", "268435456");
    sys.AddConnector("card0-DP-1", "disconnected", "", nullptr);
    Engine engine(nullptr);
    Kestrin::VideoHardwareInfo info;
    ASSERT_TRUE(engine.GetVideoHardware(&info, sys.Root()));
    EXPECT_EQ(info.deviceCount, 1u);
    EXPECT_EQ(info.vendorId[0], 0x10deu);
    EXPECT_EQ(info.deviceId[0], 0x0a29u);
    EXPECT_STREQ(info.model[0], "GeForce \\\"9400M\\\"");
    EXPECT_EQ(info.displayWidth[0], 1920u);
    EXPECT_EQ(info.displayHeight[0], 1080u);
    EXPECT_EQ(info.framebufferMemoryMiB[0], 256u);
    EXPECT_EQ(info.displayWidth[1], 0u);      // the disconnected connector is no display
    EXPECT_EQ(engine.video.deviceCount, 0u);  // the engine's own record is untouched
}

TEST(VideoHardware, NineDevicesRecordEightAndNoneStillFillsTheDisplays) {
    SysFixture sys;
    // The decimal digits are placed after "0x", so the ids run from 0x6800 to 0x6808. Finding
    // 0x6807 at index 7 shows that the first eight are kept in slot order and the ninth is
    // dropped.
    for (int i = 0; i < 9; ++i)
        sys.AddPci("0000:00:0" + std::to_string(i) + ".0", "0x030000", "0x1002",
                   ("0x" + std::to_string(6800 + i)).c_str());
    Engine engine(nullptr);
    Kestrin::VideoHardwareInfo info;
    engine.GetVideoHardware(&info, sys.Root());
    EXPECT_EQ(info.deviceCount, 8u);
    EXPECT_EQ(info.deviceId[7], 0x6807u);

    // With no PCI device at all the connector must still fill display 0; without a memory file its
    // framebuffer size reads 0.
    SysFixture none;
    none.AddConnector("card0-eDP-1", "connected", "1280x800", nullptr);
    Kestrin::VideoHardwareInfo other;
    engine.GetVideoHardware(&other, none.Root());
    EXPECT_EQ(other.deviceCount, 0u);
    EXPECT_EQ(other.displayWidth[0], 1280u);
    EXPECT_EQ(other.framebufferMemoryMiB[0], 0u);
}

TEST(VideoHardware, EveryDisplayCarriesTheMainDisplaysSize) {
    // The size of the main display is expected in both entries, while memory stays per display:
    // 512 shifted left by 20 is 512 MiB in bytes, and the second display has 0.
    const std::vector<IOKit::OnlineDisplay> displays = {{2560, 1440, true, 512u << 20},
                                                        {1024, 768, false, 0}};
    IOKit::SetOnlineDisplaysSeam(&displays);
    SysFixture sys;
    Engine engine(nullptr);
    Kestrin::VideoHardwareInfo info;
    engine.GetVideoHardware(&info, sys.Root());
    IOKit::SetOnlineDisplaysSeam(nullptr);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(info.displayWidth[i], 2560u);
        EXPECT_EQ(info.displayHeight[i], 1440u);
    }
    EXPECT_EQ(info.framebufferMemoryMiB[0], 512u);
    EXPECT_EQ(info.framebufferMemoryMiB[1], 0u);
}

TEST(VideoHardware, TheShadingLanguageOfTheCurrentContext) {
    const std::vector<IOKit::OnlineDisplay> displays = {{800, 600, false, 0}};
    IOKit::SetOnlineDisplaysSeam(&displays);
    SysFixture sys;
    Engine engine(nullptr);
    // Without a current context there is no version: it stays 0.
    Kestrin::VideoHardwareInfo before;
    engine.GetVideoHardware(&before, sys.Root());
    EXPECT_EQ(before.shadingLanguage[0][0], 0);

    CGLContextObject* context = CGLCreateSurfacelessContext();
    if (!context) {
        // GTEST_SKIP returns from the test, so the seam must be set back first; displays is a
        // local and ends with the test.
        IOKit::SetOnlineDisplaysSeam(nullptr);
        GTEST_SKIP() << "no EGL on this machine";
    }
    ASSERT_TRUE(CGLSetCurrentContext(context));
    Kestrin::VideoHardwareInfo info;
    // The context has to be current for both this query and the direct version read below, as they
    // are compared with each other. It is then released before it is deleted, and the fatal
    // assertions on the text come after that cleanup.
    engine.GetVideoHardware(&info, sys.Root());
    const std::string glsl = Vexmoor::Platform::CGL::CurrentShadingLanguageVersion();
    CGLSetCurrentContext(nullptr);
    delete context;
    IOKit::SetOnlineDisplaysSeam(nullptr);
    ASSERT_FALSE(glsl.empty());
    int major = 0, minor = 0;
    // The text is split at the dot: "4.50" would give major 4 and minor 50, not 5.
    ASSERT_EQ(std::sscanf(glsl.c_str(), "%d.%d", &major, &minor), 2) << glsl;
    EXPECT_GE(major, 1);
    EXPECT_EQ(info.shadingLanguage[0][0], major);
    EXPECT_EQ(info.shadingLanguage[0][1], minor);
    EXPECT_EQ(info.rendererId[0], Vexmoor::Platform::CGL::kSoftwareRendererId);  // llvmpipe
}

TEST(CheckEngine, OwnsItsImplementation) {
    // Static because a local struct cannot use the automatic variables of the function around it.
    // The count must be 1 once the engine's scope closes, and an engine without an implementation
    // must not change it.
    static int freed = 0;
    struct Counting : Kestrin::SystemCheckEngine::Implementation {
        ~Counting() override { ++freed; }
    };
    {
        Engine engine(new Counting);
        EXPECT_EQ(engine.name, "");
        EXPECT_FALSE(engine.Evaluate());
        EXPECT_TRUE(engine.Prepare());
    }
    EXPECT_EQ(freed, 1);
    { Engine empty(nullptr); }
    EXPECT_EQ(freed, 1);
}

}  // namespace
