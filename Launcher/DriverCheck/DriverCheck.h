// The check before play: the machine's video devices against the product's driver-information
// file, a rule file the publisher serves per product and the launcher caches in "Support" beside
// its bundle. Each line names, for a system, a device class and a vendor, conditions on the device
// and the verdict when one holds; the check settles on one device status, and a warning the user
// has not seen yet for that device, driver and verdict is shown once before the game starts.
// Everything runs on the GUI thread; the download waits at most its 3000 ms time-out.
// The room DriverCheck/ also keeps the rule file's cache beside the launcher and shows the warning
// once per finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Shared/Version/Quad.h"
#include "System/Thread/Thread.h"

namespace Kestrin {
struct Game;
struct VideoHardwareInfo;

// The file name of the launcher's bundle ("Vexmoor Launcher.app"), or of its executable when it
// runs outside one.
std::string GetBundleFileName();
}  // namespace Kestrin

namespace DriverCheck {

inline constexpr int kMaxConditions = 5;

// Verdicts (compatibility codes).
inline constexpr int kUnknownVerdict = 0;
inline constexpr int kGood = 1;
inline constexpr int kDriverOutOfDate = 2;
inline constexpr int kDriverIncompatible = 3;
inline constexpr int kDriverIncompatibleOlderCards = 4;
inline constexpr int kUnsupported = 5;
inline constexpr int kPoorPerformance = 6;

// Condition kinds.
inline constexpr int kKindNone = 0;
inline constexpr int kKindDriver = 1;
inline constexpr int kKindRam = 2;
inline constexpr int kKindShaderModel = 3;
inline constexpr int kKindDevice = 4;
inline constexpr int kKindRenderer = 5;

// Operators.
inline constexpr int kAtLeast = 1;
inline constexpr int kAtMost = 2;
inline constexpr int kNot = 3;
inline constexpr int kExactly = 4;
inline constexpr int kRange = 5;

inline constexpr int kClassVideo = 1;
inline constexpr int kAnyVendor = -1;

struct Condition {
    int kind = kKindNone;
    std::string firstValue;
    std::string secondValue;
    int op = 0;
};

struct Rule {
    Condition conditions[kMaxConditions];
    int conditionCount = 0;
    int osCode = 0;
    int deviceClass = 0;
    int vendor = 0;  // kAnyVendor for "*"
    int verdict = kUnknownVerdict;
    std::string link;
    bool valid = false;
};

// One video device's facts and the verdict the rules gave it.
struct DeviceStatus {
    int deviceClass = 0;
    std::string model;
    int vendorId = 0;
    int deviceId = 0;
    int rendererId = 0;
    Quad driverVersion;
    int reasonCount = 0;
    int reasons[kMaxConditions] = {};
    int compatibility = kGood;
    std::string link;
    bool warn = false;
    int videoMemory = 0;  // MiB
    std::string driverName;
    Quad shaderModel;  // major, minor, 0, 0
};

// What CheckSystemStatus works on. The caller sets the game and leaves the device at its start
// values; the event is set on every return, so a caller on another thread may wait for it.
// The rule file's download ends after this long however the server answers, and a rule file
// (downloaded or cached) larger than this is not used.
inline constexpr uint64_t kRulesDeadlineNs = 5'000'000'000ull;
inline constexpr size_t kMaxRulesBytes = 1 << 20;

struct SystemStatus {
    Vexmoor::Thread::Event event;
    DeviceStatus device;
    Kestrin::Game* game = nullptr;
};

// ---- The check -------------------------------------------------------------------------------

// True when there were rules and at least one video device; the status then holds the verdict.
// Untyped so that it can also serve as a thread's entry.
bool CheckSystemStatus(void* status);
// Shows the warning for the status's compatibility; true means go on and start the game. A
// warning of every compatibility but 5 is remembered as given, whatever the answer.
bool PromptUser(const DeviceStatus& status, Kestrin::Game* game);

// ---- Rules -----------------------------------------------------------------------------------

// The pieces between separators: none for an empty text and no empty last piece after a final
// separator; two separators in a row give an empty piece.
std::vector<std::string> SplitText(const std::string& text, char separator);
// Codes of the words, ignoring case (0 for anything unknown).
int VerdictCode(const std::string& word);
int ConditionKind(const std::string& key);
int OsCode(const std::string& word);
// Fills the rule from one line; valid only for "head|verdict|link" with a head of five ':' pieces
// and as many '/' keys as values, at most five.
void ParseRule(Rule* rule, const std::string& line);
// The rule's system is this one, its class the device's and its vendor any or the device's.
bool RuleApplies(const Rule& rule, const DeviceStatus& status);
// The first condition that holds makes the rule match. An unknown device value (0, or driver
// 0.0.0.0) holds for every verdict but 5: a device the system cannot describe is warned about,
// never refused.
bool AnyConditionHolds(const Rule& rule, const DeviceStatus& status);

// ---- The settings store and the cache ----------------------------------------------------------

// "Launcher.DriverInfo-<product code>" of the first game asked, kept for the process.
std::string GetSettingsName(const Kestrin::Game* game);
// "%d;%04X;%04X;%s;%d": class, vendor, device, driver version, compatibility.
std::string GetWarnedKey(const DeviceStatus& status);
bool WasWarned(const DeviceStatus& status, const Kestrin::Game* game);
// "<folder of the launcher's bundle>/Support".
std::string GetSupportFolder();
// "<support folder>/<product code>-driverinfo.txt"; empty for a code that is not a plain file
// name, which then has no cache.
std::string GetDriverInfoPath(const Kestrin::Game* game);
// The cache's text up to its first zero byte; empty when there is none or it cannot be read.
std::string ReadDriverInfoFile(const Kestrin::Game* game);
// Replaces the cache as a whole or not at all; false when it could not.
bool WriteDriverInfoFile(const char* body, size_t length, const Kestrin::Game* game);
void StoreModifiedDate(const std::string& text, const Kestrin::Game* game);
// The If-Modified-Since to send: the stored date while the cache exists, else empty (no header).
std::string GetModifiedDate(const Kestrin::Game* game);
void LogDeviceStatus(const DeviceStatus& status);

// ---- Seams for tests ---------------------------------------------------------------------------

// Fills the record in place of the machine's probe; an empty function restores the probe.
using VideoProbe = std::function<bool(Kestrin::VideoHardwareInfo* info)>;
void SetVideoProbe(VideoProbe probe);
// A folder in place of the support folder beside the bundle; empty restores it.
void SetSupportFolder(const std::string& folder);
// Forgets the settings name, so that the next game asked forms it again.
void ResetSettingsName();

}  // namespace DriverCheck

// The current rules text of the game's product: downloaded, or the cache when the server says it
// is unchanged; empty when neither (a failed download never falls back to the cache).
std::string UpdateDriverInfoFile(Kestrin::Game* game);
