#include "Agent/Updating/LocalPatchUpdater.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Engine/RunInstaller.h"
#include "Agent/Download/TrackerReporter.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Updating/LocalPatchScanner.h"
#include "Packages/Version/FileVersion.h"

namespace Agent {

namespace {

constexpr int32_t kFinalVersionMissed = 2110;
constexpr int32_t kApplyFailed = 2600;
constexpr int32_t kAboveTarget = 2427;
constexpr int32_t kStage = 4;
// The speed an announced local archive is expected to install at, in bytes per second.
constexpr double kInstallSpeed = 10000000.0;

}  // namespace

Updater::Updater(Product* product)
    : IUpdateComponent("AgentUpdater"), product_(product), targetBuild_(product->GetCurrentVersion()) {}

Updater::~Updater() {
    OnCancel();
    Wait();
}

void Updater::Proceed() {
    {
        std::lock_guard<std::mutex> lock(waitLock_);
        proceed_ = true;
    }
    wake_.notify_all();
}

void Updater::OnCancel() {
    {
        std::lock_guard<std::mutex> lock(waitLock_);
        cancelRequested_ = true;
    }
    wake_.notify_all();
    // The engine's cancel request is shared by every run: the ticket asks only our own run to
    // stop, so a cancel before or after it cannot halt another component's installation.
    engineTicket_.Cancel();
}

int32_t Updater::ReadInstalledBuild(Product& product) {
    Version::FileVersion version;
    const std::string path = product.GetVersionCheckPath();
    if (path.empty() || !Version::GetFileVersion(path, &version)) return -1;
    return version[3];
}

std::string Updater::FindLocalPatch() {
    const int32_t build = ReadInstalledBuild(*product_);
    LocalPatchScanner scanner(product_->GetInstallDir() + "/Updates/", build < 0 ? 0 : build);
    return scanner.FindBest();
}

bool Updater::ApplyLocalPatch() {
    const std::string archive = FindLocalPatch();
    if (archive.empty()) {
        Notify([&](UpdateListener& listener) { listener.OnInitialized(GetSource(), {0}, 0.0); });
        return true;
    }
    std::error_code failed;
    const uintmax_t size = std::filesystem::file_size(archive, failed);
    patchSize_ = failed ? 0 : int64_t(size);
    Notify(
        [&](UpdateListener& listener) { listener.OnInitialized(GetSource(), {patchSize_}, kInstallSpeed); });

    {
        std::unique_lock<std::mutex> lock(waitLock_);
        wake_.wait(lock, [this] { return proceed_ || Cancelled(); });
        if (Cancelled()) return false;
    }

    std::string message;
    const int result = RunInstallerEngine(archive, &message);
    if (result == 0) return true;
    // A halt that this component did not ask for still ends the patch unapplied: the owner must
    // hear of it, or it waits for this component for ever.
    if (result == 2 && Cancelled()) return false;
    ReportFailure(message);
    return false;
}

int Updater::RunInstallerEngine(const std::string& archive, std::string* error) {
    // Another component's run may still hold the engine; a cancel while waiting is a halt.
    if (!engineTicket_.Acquire()) return 2;
    ClearInstallerParameters();
    InstallerMessages& messages = GetInstallerMessages();
    messages.Reset();
    messages.SetProgressSink([this](double fraction) { OnInstallProgress(fraction); });
    messages.SetStatusCallback([this](int32_t code) { OnInstallStatus(code); });
    const std::vector<std::string> locales = product_->GetInstalledLocales();
    SetInstallerParameter(product_->GetInstallDir().c_str(), 30);
    SetInstallerParameter(product_->GetUninstallPath().c_str(), 37);
    SetInstallerParameter(archive.c_str(), 1);
    SetInstallerParameter(locales.empty() ? "" : locales.front().c_str(), 14);

    InstallerProductFields fields;
    fields.product = product_->GetUpdaterProduct();
    fields.patchUrl = product_->GetPatchUrl();
    // A cancel that came while the run was prepared reaches the engine all the same.
    if (Cancelled()) messages.RequestCancel();
    const int result = RunInstaller(fields, {});
    messages.SetProgressSink(nullptr);
    messages.SetStatusCallback(nullptr);
    // Copied before the ticket goes: the next run resets the engine's record.
    *error = messages.GetMessage(InstallerMessages::kError);
    engineTicket_.Release();
    return result;
}

void Updater::ReportFailure(const std::string& message) {
    Notify(
        [&](UpdateListener& listener) { listener.OnErrorWithMessage(GetSource(), kApplyFailed, message); });
    TrackerReporter::ReportStage(kStage, kApplyFailed);
    // The engine's own message says what went wrong (a refused signature, a damaged list...).
    if (!message.empty()) LogOut(kAgentErrorsLog, "Updater - %s\n", message.c_str());
    LogOut(kAgentErrorsLog, "Updater - Failed to write.\n");
}

int Updater::Run() {
    if (!ApplyLocalPatch()) return 0;
    const int32_t build = ReadInstalledBuild(*product_);
    if (targetBuild_ < build) {
        TrackerReporter::ReportStage(kStage, kAboveTarget);
        Notify([&](UpdateListener& listener) { listener.OnComplete(GetSource()); });
    } else if (targetBuild_ > build) {
        Notify([&](UpdateListener& listener) { listener.OnError(GetSource(), kFinalVersionMissed); });
        TrackerReporter::ReportStage(kStage, kFinalVersionMissed);
        LogOut(kAgentErrorsLog, "Updater - Unable to reach final version. current %d, target %d\n", build,
               targetBuild_);
    } else {
        Notify([&](UpdateListener& listener) { listener.OnComplete(GetSource()); });
    }
    return 0;
}

void Updater::OnInstallProgress(double fraction) {
    const double value = double(patchSize_) * fraction;
    const int64_t bytes = std::isfinite(value) && std::fabs(value) < 9.2e18 ? int64_t(value) : patchSize_;
    Notify([&](UpdateListener& listener) { listener.OnProgress(GetSource(), 0, bytes); });
}

void Updater::OnInstallStatus(int32_t code) {
    Notify([&](UpdateListener& listener) { listener.OnImpediment(GetSource(), code); });
}

}  // namespace Agent
