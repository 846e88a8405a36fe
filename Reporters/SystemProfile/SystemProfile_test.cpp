/*
 * Checks the profile text against a made-up machine: the fixture writes a small /proc, /etc and
 * /sys tree into a temporary directory and gives BuildProfile a Sources that points there, with a
 * canned lscpu answer. Tests change the tree or the answer before building, to see which lines
 * fall away. Argument parsing is checked from a table, without the fixture. The last test runs the
 * built program itself, so it reads the real machine and looks for headings rather than values.
 */
#include "Reporters/SystemProfile/SystemProfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class SystemProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string and not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "sysprofileXXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        // 16303412 kB divided by 1048576 is about 15.5, which the profile must show as 16 GB.
        Write("proc/meminfo", "MemTotal:       16303412 kB\nMemFree:         1000 kB\n");
        Write("proc/cpuinfo", "processor\t: 0\nmodel name\t: Fallback CPU @ 2.00GHz\n");
        // 93784 seconds are one day (86400), two hours (7200) and 184 seconds more, so the profile
        // must read "1 days 2:03".
        Write("proc/uptime", "93784.52 1000.00\n");
        Write("etc/os-release",
              "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
        // Facts that name this very machine or its network: never in a profile that leaves it.
        Write("etc/machine-id", "0123456789abcdef0123456789abcdef\n");
        Write("sys/class/dmi/id/product_serial", "SERIAL-XYZ-42\n");
        Write("sys/class/net/eth0/address", "52:54:00:12:34:56\n");
        Write("sys/class/drm/card0/device/vendor", "0x8086\n");
        Write("sys/class/drm/card0/device/device", "0x3e92\n");
        // The driver is a link, as in sysfs, and the expected name "i915" is the last part of its
        // target. card1 gets no link, and its block must then have no Driver line.
        fs::create_directories(root_ + "/sys/bus/pci/drivers/i915");
        fs::create_symlink(root_ + "/sys/bus/pci/drivers/i915", root_ + "/sys/class/drm/card0/device/driver");
        Write("sys/class/drm/card0-HDMI-A-1/status", "connected\n");
        Write("sys/class/drm/card1/device/vendor", "0x1002\n");
        Write("sys/class/drm/card1/device/device", "0x73bf\n");
        sources_.root = root_;
        // lscpu_ is read when the command runs, not when the fixture is set up, so a test can
        // still change the answer.
        sources_.run = [this](const std::string& command) {
            return command == "lscpu" ? lscpu_ : std::string();
        };
        sources_.kernelName = "Linux";
        sources_.kernelRelease = "6.1.0-18-amd64";
        sources_.kernelVersion = "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1";
        sources_.machine = "x86_64";
    }
    void TearDown() override { fs::remove_all(root_); }
    void Write(const std::string& relative, const std::string& text) {
        const fs::path path = root_ + "/" + relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    std::string root_;
    std::string lscpu_ =
        "Architecture:            x86_64\nCPU(s):                  12\nModel name:              Test CPU "
        "i7-9750H @ 2.60GHz\nThread(s) per core:      2\nCore(s) per socket:      6\nSocket(s):              "
        " 1\n";
    SystemProfile::Sources sources_;
};

TEST_F(SystemProfileTest, TheThreeSectionsCarryTheMachinesFacts) {
    const std::string text = SystemProfile::BuildProfile(SystemProfile::kAll, sources_);
    // The last part spans both cards in one string, so it also pins their order and the blank line
    // between them.
    const char* expected[] = {
        "Hardware:\n\n    Hardware Overview:\n\n",
        "      Processor Name: Test CPU i7-9750H @ 2.60GHz\n",
        "      Architecture: x86_64\n",
        "      Number of Processors: 1\n",
        "      Total Number of Cores: 6\n",
        "      Logical Processors: 12\n",
        "      Memory: 16 GB\n",
        "Software:\n\n    System Software Overview:\n\n",
        "      System Version: Debian GNU/Linux 12 (bookworm)\n",
        "      Kernel Version: Linux 6.1.0-18-amd64\n",
        "      Time since boot: 1 days 2:03\n",
        "Graphics/Displays:\n\n    card0:\n\n      Vendor: 0x8086\n      Device ID: 0x3e92\n      Driver: "
        "i915\n\n"
        "    card1:\n\n      Vendor: 0x1002\n      Device ID: 0x73bf\n\n",
    };
    for (const char* part : expected)
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n---\n" << text;
    // The loop has already found the three headings, so these compare real positions and not npos.
    EXPECT_LT(text.find("Hardware:"), text.find("Software:"));
    EXPECT_LT(text.find("Software:"), text.find("Graphics/Displays:"));
    EXPECT_EQ(text.find("HDMI"), std::string::npos) << "connectors are no cards";
    for (const char* secret : {"0123456789abcdef", "SERIAL-XYZ", "52:54:00"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST_F(SystemProfileTest, MissingSourcesLeaveTheirLinesOut) {
    // With no lscpu answer the processor name has to come from proc/cpuinfo. Its model name
    // differs from the one in lscpu_, so the text shows which source was used.
    lscpu_.clear();
    fs::remove_all(root_ + "/sys/class/drm");
    fs::remove(root_ + "/etc/os-release");
    fs::remove(root_ + "/proc/meminfo");
    const std::string text = SystemProfile::BuildProfile(SystemProfile::kAll, sources_);
    EXPECT_NE(text.find("Processor Name: Fallback CPU @ 2.00GHz"), std::string::npos) << text;
    EXPECT_EQ(text.find("Memory:"), std::string::npos) << text;
    EXPECT_EQ(text.find("System Version"), std::string::npos) << text;
    EXPECT_NE(text.find("No graphics card was found."), std::string::npos) << text;
    EXPECT_EQ(SystemProfile::BuildProfile(SystemProfile::kSoftware, sources_).find("Hardware"),
              std::string::npos);
}

TEST(SystemProfileArguments, SectionsFromTheCommandLine) {
    struct Case {
        std::vector<std::string> arguments;
        int sections;
    };
    // A lone -detailLevel lacks its level and "huge" is no accepted one, so both give 0. A level
    // beside a data type does not widen the choice: "mini" with SPSoftwareDataType is kSoftware
    // alone.
    const Case cases[] = {
        {{"-detailLevel", "mini"}, SystemProfile::kAll},
        {{}, SystemProfile::kAll},
        {{"SPHardwareDataType", "SPSoftwareDataType", "SPDisplaysDataType"}, SystemProfile::kAll},
        {{"SPDisplaysDataType"}, SystemProfile::kDisplays},
        {{"-detailLevel", "mini", "SPSoftwareDataType"}, SystemProfile::kSoftware},
        {{"-detailLevel"}, 0},
        {{"-detailLevel", "huge"}, 0},
        {{"SPNetworkDataType"}, 0},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(SystemProfile::SectionsFromArguments(c.arguments, &error), c.sections)
            << testing::PrintToString(c.arguments);
        // The error has to be filled exactly when no section results; a message beside a usable
        // answer fails too.
        EXPECT_EQ(error.empty(), c.sections != 0) << error;
    }
}

// The program as the reporters start it, on this machine.
TEST(SystemProfileProgram, PrintsTheProfileOrRefusesAnUnknownArgument) {
    std::string text;
    FILE* pipe = ::popen(SYSTEM_PROFILER " -detailLevel mini", "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    // Reading to the end before pclose keeps the program from blocking on a full pipe or losing
    // its reader halfway.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0);
    for (const char* section : {"Hardware:", "Software:", "Graphics/Displays:", "Kernel Version: Linux"})
        EXPECT_NE(text.find(section), std::string::npos) << section << "\n" << text;
    EXPECT_NE(std::system(SYSTEM_PROFILER " SPNetworkDataType 2>/dev/null"), 0);
}

}  // namespace
