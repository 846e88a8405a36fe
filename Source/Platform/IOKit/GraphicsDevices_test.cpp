/*
 * Checks the sysfs number parsers on literal strings, then the DRM card listing and lookup against
 * a fake "/sys" built in a temporary folder. SysTree creates that folder, fills it file by file
 * and deletes it at the end, and its path goes in as the root argument, so the results do not
 * depend on the machine's own graphics hardware.
 */
#include "Platform/IOKit/GraphicsDevices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace Vexmoor::Platform::IOKit;

// A small "/sys" as the kernel lays it out for DRM devices.
class SysTree {
public:
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string
    // that ends in them. The root is copied from it before the pattern goes out of scope.
    SysTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "drmsysXXXXXX").string();
        root_ = mkdtemp(pattern.data());
    }
    // The error code overload keeps a failed removal from throwing out of the destructor.
    ~SysTree() {
        std::error_code error;
        fs::remove_all(root_, error);
    }
    // Parent folders are made first because ofstream creates only the file. The stream is a
    // temporary, so the text is flushed and closed before the next statement can read it.
    void Write(const std::string& relative, const std::string& text) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    void Folder(const std::string& relative) { fs::create_directories(root_ / relative); }
    // The pointer belongs to root_ and is good only while this SysTree lives.
    const char* Root() const { return root_.c_str(); }

private:
    fs::path root_;
};

TEST(GraphicsDevices, SysfsNumbers) {
    struct Hex {
        const char* text;
        bool ok;
        uint32_t value;
    } const hex[] = {
        {"0x10de\n", true, 0x10DE},
        {"0X1002", true, 0x1002},
        {"  8086", true, 0x8086},
        {"0x", false, 0},
        {"", false, 0},
        {"zz", false, 0},
        {"0x1FFFFFFFF", false, 0},
        {"0xffffffff", true, 0xFFFFFFFF},
    };
    // "0x1FFFFFFFF" needs 33 bits and must be refused, while "0xffffffff" is the largest value
    // that still fits. The value is compared only on success, so nothing is promised here about
    // the output after a refusal.
    for (const Hex& k : hex) {
        uint32_t value = 7;
        EXPECT_EQ(k.ok, ParseSysfsHex(k.text, value)) << k.text;
        if (k.ok) {
            EXPECT_EQ(k.value, value) << k.text;
        }
    }
    uint64_t bytes = 0;
    EXPECT_TRUE(ParseSysfsDecimal("8589934592\n", bytes));
    EXPECT_EQ(8589934592ull, bytes) << "past 4 GiB is kept whole here";
    EXPECT_FALSE(ParseSysfsDecimal("99999999999999999999999", bytes)) << "no wrap";
    EXPECT_FALSE(ParseSysfsDecimal("-1", bytes));
    EXPECT_FALSE(ParseSysfsDecimal("", bytes));
}

// card1 is written before card0 so that the expected order comes from the numbers, not from the
// order of creation.
TEST(GraphicsDevices, DrmCardsWithTheirPciIdsMemoryAndDriver) {
    SysTree sys;
    sys.Write("class/drm/card1/device/vendor", "0x1002\n");
    sys.Write("class/drm/card1/device/device", "0x73bf\n");
    sys.Write("class/drm/card1/device/mem_info_vram_total", "17163091968\n");
    sys.Write("class/drm/card1/device/uevent", "PCI_ID=1002:73BF\nDRIVER=amdgpu\n");
    sys.Write("module/amdgpu/version", "3.54.0\n");
    sys.Write("class/drm/card0/device/vendor", "0x10de\n");  // no device file: no ids
    // The driver name becomes part of a "module/<driver>/version" path, so a name with slashes
    // must not lead to a file elsewhere.
    sys.Write("class/drm/card0/device/uevent", "DRIVER=../../etc\n");
    sys.Write("class/drm/card1-DP-1/status", "connected\n");
    // This folder exists but holds no files, so the device can be found by name and still has no
    // ids.
    sys.Folder("class/drm/renderD128/device");
    sys.Folder("class/drm/version");

    std::vector<DrmDevice> cards;
    ASSERT_TRUE(ListDrmCards(cards, sys.Root()));
    ASSERT_EQ(2u, cards.size()) << "connectors, render nodes and other entries are no cards";
    EXPECT_EQ("card0", cards[0].name);
    EXPECT_FALSE(cards[0].hasPciIds);
    EXPECT_EQ("", cards[0].driverVersion) << "a driver name that is a path reads no file";
    EXPECT_EQ("card1", cards[1].name);
    EXPECT_TRUE(cards[1].hasPciIds);
    EXPECT_EQ(0x1002u, cards[1].vendorId);
    EXPECT_EQ(0x73BFu, cards[1].deviceId);
    EXPECT_TRUE(cards[1].hasVideoMemory);
    EXPECT_EQ(17163091968ull, cards[1].videoMemoryBytes);
    EXPECT_EQ("amdgpu", cards[1].driver);
    EXPECT_EQ("3.54.0", cards[1].driverVersion);

    DrmDevice device;
    EXPECT_TRUE(ReadDrmDevice("/dev/dri/card1", device, sys.Root())) << "a device file names its card";
    EXPECT_EQ(0x73BFu, device.deviceId);
    // The record still holds card1's ids from the call above, so the false flag below also shows
    // that a read does not leave old results behind.
    EXPECT_TRUE(ReadDrmDevice("renderD128", device, sys.Root()));
    EXPECT_FALSE(device.hasPciIds);
    EXPECT_FALSE(ReadDrmDevice("card7", device, sys.Root()));
    // The last part is "etc", which is no card name, although the path begins with an existing
    // card.
    EXPECT_FALSE(ReadDrmDevice("card1/../../etc", device, sys.Root())) << "only the last part counts";
    EXPECT_FALSE(ReadDrmDevice("", device, sys.Root()));

    // cards still holds two entries from the first listing, so this also checks that a failed
    // listing empties it.
    SysTree empty;
    EXPECT_FALSE(ListDrmCards(cards, empty.Root())) << "no class/drm at all";
    EXPECT_TRUE(cards.empty());
}

}  // namespace
