// Facts about the machine the launcher runs on, read at the moment of the call: the processor's
// 64-bit support, the system's version, and the graphics hardware and displays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Kestrin {

// True when the processor runs 64-bit code ("hw.optional.x86_64": its long-mode flag).
bool IsProcessor64BitCapable();
inline bool Is64BitCapable() {
    return IsProcessor64BitCapable();
}
// Tests: 0 or 1 to answer from now on; -1 asks the processor again.
void SetProcessor64BitSeam(int capable);

struct OsVersion {
    int32_t major = 0, minor = 0, bugfix = 0;
    int32_t further[3] = {};
    int32_t platform = 0;  // 4: the system's own
};
void GetOsVersion(OsVersion* version);
// The version from the system's "sysv" number: binary-coded decimal below 0x1040 (0x1039 is
// 10.3.9); from 0x1040 on the three separate numbers.
void DecodeSystemVersion(uint32_t sysv, int32_t sys1, int32_t sys2, int32_t sys3, OsVersion* version);
// "Mac OS X %d.%d.%d".
std::string FormatOsVersion(const OsVersion& version);

// Copies the text with the quote as backslash and quote, and bytes below 32 or above 126 as
// "\xNN", stopping before an item that would not fit with the zero; always ended.
void EscapeText(char* out, const char* text, size_t size, char quote);
// The first bytes of the data that fit, escaped with '"' as the quote.
void CopyDataAsText(char* out, const void* data, size_t length, size_t size);

inline constexpr int kMaxVideoEntries = 8;

struct VideoHardwareInfo {
    uint32_t deviceCount = 0;
    uint32_t vendorId[kMaxVideoEntries] = {};
    uint32_t deviceId[kMaxVideoEntries] = {};
    uint32_t rendererId[kMaxVideoEntries] = {};
    uint32_t videoMemoryMiB[kMaxVideoEntries] = {};
    uint32_t framebufferMemoryMiB[kMaxVideoEntries] = {};
    char model[kMaxVideoEntries][128] = {};
    uint32_t displayWidth[kMaxVideoEntries] = {};
    uint32_t displayHeight[kMaxVideoEntries] = {};
    int32_t shadingLanguage[kMaxVideoEntries][2] = {};
};
// The driver check's name for the same record.
using VideoDeviceInfo = VideoHardwareInfo;

// The driver check's engine: its texts, a video hardware record and an implementation object it
// owns.
class SystemCheckEngine {
public:
    struct Implementation {
        virtual ~Implementation() = default;
    };
    explicit SystemCheckEngine(Implementation* implementation);
    virtual ~SystemCheckEngine();
    SystemCheckEngine(const SystemCheckEngine&) = delete;
    SystemCheckEngine& operator=(const SystemCheckEngine&) = delete;

    virtual bool Evaluate() = 0;
    virtual bool Prepare() { return true; }
    virtual void Finish() {}

    // Fills the record (up to 8 display-class devices and 8 displays); touches nothing of the
    // engine. A sysfs root may stand in for "/sys" (tests).
    bool GetVideoHardware(VideoHardwareInfo* info, const char* sysRoot = nullptr) const;

    std::string name, version, description;
    VideoHardwareInfo video;
    std::string extra;

private:
    Implementation* implementation_;
};

}  // namespace Kestrin
