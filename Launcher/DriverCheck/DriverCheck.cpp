// The check at a play request: every video device through the product's rules, one verdict, and
// the warning the user sees before the game starts.
#include "Launcher/DriverCheck/DriverCheck.h"

#include <QCoreApplication>
#include <QSettings>
#include <QString>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Launcher/Core/Browser.h"
#include "Launcher/Core/Game.h"
#include "Launcher/Core/LogPaths.h"
#include "Launcher/Core/SystemInfo.h"
#include "Launcher/Forms/Prompt.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Platform/Foundation/Bundle.h"

namespace Kestrin {

// Gives the last component of the bundle path. "/Apps/Game.app/" loses its trailing slash and
// yields "Game.app"; a path without a slash comes back whole, and "/" alone yields an empty name.
std::string GetBundleFileName() {
    std::string path = Vexmoor::Platform::Foundation::GetMainBundlePath();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace Kestrin

namespace DriverCheck {

namespace {

// Guards g_probe, which SetVideoProbe may replace while a check is reading it.
std::mutex g_probeLock;
VideoProbe g_probe;

// An engine for its probe only: it has nothing of its own to check.
class SimpleSystemCheckEngine : public Kestrin::SystemCheckEngine {
public:
    SimpleSystemCheckEngine() : SystemCheckEngine(nullptr) {}
    bool Evaluate() override { return false; }
};

bool GetVideoDevices(const SimpleSystemCheckEngine& engine, Kestrin::VideoDeviceInfo* info) {
    VideoProbe probe;
    {
        // The probe is copied under the lock but called after its release, so a slow probe does
        // not block SetVideoProbe and one that calls SetVideoProbe does not deadlock. With no
        // probe set, the engine asks the hardware.
        std::lock_guard<std::mutex> hold(g_probeLock);
        probe = g_probe;
    }
    return probe ? probe(info) : engine.GetVideoHardware(info);
}

std::string VersionText(const Quad& version) {
    // Four ints of up to 11 characters, three dots and the terminator need 48 bytes.
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", version[0], version[1], version[2], version[3]);
    return text;
}

QString Translate(const char* text) {
    return QCoreApplication::translate("DriverCheck", text);
}

// Sets the status's event however the check returns.
class EventOnReturn {
public:
    // The status must not be null and must outlive this object; CheckSystemStatus tests for null
    // before creating it.
    explicit EventOnReturn(SystemStatus* status) : status_(status) {}
    ~EventOnReturn() { status_->event.Set(); }
    // A copy would set the event a second time, and possibly before the check has finished.
    EventOnReturn(const EventOnReturn&) = delete;
    EventOnReturn& operator=(const EventOnReturn&) = delete;

private:
    SystemStatus* status_;
};

// The index must lie within the probe's arrays, which the caller ensures by capping the device
// count. The verdict, reasons and link are left for RunRules to fill.
DeviceStatus DeviceOf(const Kestrin::VideoDeviceInfo& info, uint32_t i) {
    DeviceStatus d;
    d.deviceClass = kClassVideo;
    d.model = info.model[i];
    d.vendorId = static_cast<int>(info.vendorId[i]);
    d.deviceId = static_cast<int>(info.deviceId[i]);
    d.rendererId = static_cast<int>(info.rendererId[i]);
    d.videoMemory = static_cast<int>(info.videoMemoryMiB[i]);
    // The probe's record holds no driver version or name for a display device: both stay
    // unknown (0.0.0.0 and empty).
    d.driverVersion = Quad(0, 0, 0, 0);
    // The shading language has two parts; zeros fill it up to the four of a Quad.
    d.shaderModel = Quad(info.shadingLanguage[i][0], info.shadingLanguage[i][1], 0, 0);
    return d;
}

// Applies the rules in file order, so a later match replaces an earlier verdict. A
// poor-performance match followed by a good one ends as good, and a driver-out-of-date match after
// that ends as out of date. Unsupported is the exception, as it stops the run.
void RunRules(const std::vector<std::string>& lines, DeviceStatus* d, const Kestrin::Game* game) {
    Rule rule;
    for (const std::string& line : lines) {
        ParseRule(&rule, line);
        // A line counts when it parses, applies to this device and has at least one condition that
        // holds. Validity is tested first, so the fields of a line that did not parse are not
        // used.
        if (!rule.valid || !RuleApplies(rule, *d) || !AnyConditionHolds(rule, *d)) continue;
        if (rule.verdict != kGood) {
            d->link = rule.link;
            d->deviceClass = rule.deviceClass;
            // The full count is stored although at most kMaxConditions reasons are copied, so
            // whoever reads the reasons must apply both limits, as PromptUser does.
            d->reasonCount = rule.conditionCount;
            for (int i = 0; i < rule.conditionCount && i < kMaxConditions; ++i)
                d->reasons[i] = rule.conditions[i].kind;
            d->compatibility = rule.verdict;
            // WasWarned is given the whole record, so link, reasons and verdict are filled in
            // before the call.
            d->warn = !WasWarned(*d, game);
            Kestrin::WriteLauncherLog("[HardwareAndDriverCheck] %s, compatibility : %d\n", line.c_str(),
                                      rule.verdict);
            // Final: no later line, not even a good one, can lift this verdict.
            if (rule.verdict == kUnsupported) break;
        } else if (d->compatibility != kGood) {
            d->compatibility = kGood;
            Kestrin::WriteLauncherLog("[HardwareAndDriverCheck] %s, compatibility : %d\n", line.c_str(),
                                      kGood);
        }
    }
}

}  // namespace

// Replaces the source of video device data for later checks; an empty probe brings back the
// hardware query.
void SetVideoProbe(VideoProbe probe) {
    std::lock_guard<std::mutex> hold(g_probeLock);
    g_probe = std::move(probe);
}

// Writes one log entry per device. Ids are in hexadecimal, padded to four digits for vendor and
// device, so 255 reads 00FF. Of the reasons just the first is given, and a good verdict shows as
// dashes.
void LogDeviceStatus(const DeviceStatus& d) {
    char verdict[256];
    if (d.compatibility == kGood)
        std::snprintf(verdict, sizeof verdict, "Compatibility: ---");
    else
        std::snprintf(verdict, sizeof verdict, "Compatibility: %s (Reason: %d, Compatibility Code: %d)",
                      d.compatibility == kUnsupported ? "Failed" : "Warning", d.reasons[0], d.compatibility);
    Kestrin::WriteLauncherLog(
        "[HardwareAndDriverCheck] Video Device:\n\tModel: %s\n\tVendor: %04X\n\tDevice: %04X\n\tRenderer: "
        "%X\n\tRAM: %d\n\tShader Model: %s\n\tDriver: %s\n\tDriver Version: %s\n\t%s\n",
        d.model.c_str(), unsigned(d.vendorId), unsigned(d.deviceId), unsigned(d.rendererId), d.videoMemory,
        VersionText(d.shaderModel).c_str(), d.driverName.c_str(), VersionText(d.driverVersion).c_str(),
        verdict);
}

// The argument is a SystemStatus. True means status->device holds a verdict; a null argument, no
// rule lines, a failed probe or no devices give false and leave status->device untouched.
bool CheckSystemStatus(void* argument) {
    auto* status = static_cast<SystemStatus*>(argument);
    if (!status) return false;
    // Created before any early return and destroyed after the result is stored, so a thread woken
    // by the event finds the device already written.
    EventOnReturn setEvent(status);
    const std::vector<std::string> lines = SplitText(UpdateDriverInfoFile(status->game), '\n');
    if (lines.empty()) return false;

    SimpleSystemCheckEngine engine;
    auto info = std::make_unique<Kestrin::VideoDeviceInfo>();
    if (!GetVideoDevices(engine, info.get()) || info->deviceCount == 0) return false;

    DeviceStatus best;
    // Keeps the index inside the per-device arrays even if more devices are reported.
    const uint32_t count = std::min<uint32_t>(info->deviceCount, Kestrin::kMaxVideoEntries);
    for (uint32_t i = 0; i < count; ++i) {
        DeviceStatus d = DeviceOf(*info, i);
        // A further device counts only while every one before it is unsupported.
        if (i == 0 || best.compatibility == kUnsupported) {
            RunRules(lines, &d, status->game);
            // With devices judged unsupported, then poor, the second becomes the result and a
            // third is logged without going through the rules. If all are unsupported, the last
            // one is reported.
            best = d;
        }
        LogDeviceStatus(d);
    }
    status->device = best;
    return true;
}

// Returns whether the game should start. Accepting the prompt opens the link and gives false;
// dismissing it gives true, as does a verdict without a message.
bool PromptUser(const DeviceStatus& d, Kestrin::Game* game) {
    bool kindDriver = false;
    // Decides the wording for an unsupported device: one driver reason among them blames the
    // driver, otherwise the card is named.
    for (int i = 0; i < d.reasonCount && i < kMaxConditions; ++i) kindDriver |= d.reasons[i] == kKindDriver;
    QString message;
    bool question = true;
    switch (d.compatibility) {
        case kDriverOutOfDate:
            message = Translate(
                "We have detected that your video driver may be out of date which may cause performance "
                "issues when playing %1.");
            break;
        case kDriverIncompatible:
            message = Translate("We have detected that your video driver may be incompatible with %1.");
            break;
        case kDriverIncompatibleOlderCards:
            message = Translate(
                "We have detected that your video driver may be incompatible with some older video cards "
                "when playing %1.");
            break;
        case kUnsupported:
            message = kindDriver
                          ? Translate("We have detected that your video driver is not compatible with %1.")
                          : Translate("We have detected that your video card is not supported by %1.");
            // Nothing to decide here, so the prompt has a single Ok button and the text asks no
            // question.
            question = false;
            break;
        case kPoorPerformance:
            message = Translate(
                "Your system does not meet our minimum recommended specs for %1 and the gameplay experience "
                "may be poor.");
            break;
        default:
            // Leaves before the prompt and before the settings, so nothing is recorded as warned.
            return true;
    }
    // The game's own product names the message, with the current product as fallback; with
    // neither, the name is empty.
    const Kestrin::BaseProductSpecific* specific =
        game && game->productSpecific ? game->productSpecific : Kestrin::GetCurrentProductSpecific();
    // Filled in before the system details are appended, so a percent sign in a video card's model
    // name is not taken for a placeholder.
    message = message.arg(specific ? specific->GetProductName() : QString());
    if (question)
        message += QStringLiteral(" ") +
                   Translate("Do you want to visit the Vexmoor support site for more information?");
    Kestrin::OsVersion os;
    Kestrin::GetOsVersion(&os);
    message += QStringLiteral("\r\n\r\n") + Translate("Operating System") + Translate(": ") +
               QString::fromStdString(Kestrin::FormatOsVersion(os)) + QStringLiteral("\r\n") +
               Translate("Video Card") + Translate(": ") + QString::fromStdString(d.model);

    bool play = true;
    {
        Prompt prompt(message, question ? Prompt::Yes | Prompt::No : Prompt::Ok);
        if (prompt.exec() == QDialog::Accepted) {
            // The link comes from the downloaded file: only a web page opens.
            Kestrin::OpenUrlInSystemBrowser(QUrl(QString::fromStdString(d.link)));
            play = false;
        }
    }
    // The mark is stored whichever answer was given, under a key made from the device record. An
    // unsupported verdict leaves no mark.
    if (d.compatibility != kUnsupported) {
        QSettings settings(QStringLiteral("Vexmoor"), QString::fromStdString(GetSettingsName(game)));
        settings.setValue(QString::fromStdString(GetWarnedKey(d)), QStringLiteral("warned"));
        settings.sync();
    }
    return play;
}

}  // namespace DriverCheck
