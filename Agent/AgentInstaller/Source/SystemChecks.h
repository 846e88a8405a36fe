// What the installer asks of the running system: its figures (memory,
// processor clock and count), whether it meets the product's system-version
// lists, and the administrator query. Tests put in their own figures and a
// version stand-in.
#pragma once

#include <cstdint>
#include <string>

struct SystemFigures {
    uint64_t physicalMemory = 0;  // bytes
    uint64_t cpuFrequency = 0;    // Hz
    uint32_t cpuCount = 0;        // physical processors
};

// The machine's own figures (the processor count read once and kept).
SystemFigures GetSystemFigures();

// Decides whether the running system meets a version list of the product data.
class SystemVersionCheck {
public:
    virtual ~SystemVersionCheck() = default;
    virtual bool Meets(const std::string& versionList) const = 0;
};

// Installs the check (null: the stand-in). The product data's version lists
// name another operating system, so the stand-in meets every requirement.
void SetSystemVersionCheck(const SystemVersionCheck* check);
// "{MacOS_SupportedOS}" and "{MacOS_RecommendedOS}" of the product data.
bool IsSupportedOS();
bool IsRecommendedOS();
// True on this platform.
bool IsInstallerAdministrator();
