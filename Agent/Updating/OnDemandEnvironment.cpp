/*
 * Supplies the working default for each call an on-demand update makes to its surroundings, as a
 * struct of callables. `Default` fills that struct from the helpers above it and from small
 * lambdas that capture nothing, so the result can be copied freely and depends on no other
 * object's lifetime. The makers build one component per call and hand it back as a counted
 * reference to the common component interface. `FillFrom` then completes a partly filled struct,
 * so a caller may set a few entries and take the rest from here.
 */
#include "Agent/Updating/OnDemandEnvironment.h"

#include <sys/statvfs.h>

#include <chrono>
#include <filesystem>
#include <limits>

#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/BitTorrent/DownloaderConfiguration.h"
#include "Agent/Database/DatabaseFile.h"
#include "Agent/Engine/DownloadEngine.h"
#include "Agent/Engine/DownloaderComponent.h"
#include "Agent/Events/AgentEvents.h"
#include "Agent/Products/GameResource.h"
#include "Agent/Products/Installer.h"
#include "Agent/Products/Product.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "Agent/Updating/LocalPatchUpdater.h"
#include "Agent/Updating/Patcher.h"
#include "Agent/Updating/Rebase.h"
#include "Packages/Streaming/StreamingLayer.h"

namespace Agent {

namespace {

uint64_t ApplicationVolumeFreeSpace() {
    std::error_code ignored;
    // With the error code overload a failed read gives an empty path instead of throwing, and the
    // root folder is then measured in its place.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ignored);
    struct statvfs volume;
    const std::string folder = program.empty() ? std::string("/") : program.parent_path().string();
    // Unknown is not low: a failed query must not turn every error into a disk-space one.
    if (statvfs(folder.c_str(), &volume) != 0) return std::numeric_limits<uint64_t>::max();
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
    // 4096 bytes give 4096000. Both are widened first so that the product is formed in 64 bits.
    return uint64_t(volume.f_bavail) * uint64_t(volume.f_frsize);
}

// Adapts the installer's unsigned reports to the signed callbacks of the update. Values too large
// for the signed type are cut to its maximum, so a rate of 3000000000 arrives as 2147483647 and
// not as a negative number. `form` is passed on as a bare pointer; nothing here extends its life.
UpdateComponentRef MakeInstaller(Product& product, const InstallerHandshaking* form,
                                 std::function<void(int32_t)> rate, std::function<void(int64_t)> remaining) {
    Vexmoor::Jobs::RefPtr<Installer> installer(new Installer(&product, form));
    installer->SetSpeedCallback([rate = std::move(rate)](uint32_t value) {
        rate(value > uint32_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                   : int32_t(value));
    });
    installer->SetRemainingCallback([remaining = std::move(remaining)](uint64_t value) {
        remaining(value > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                        : int64_t(value));
    });
    return UpdateComponentRef(installer.get());
}

// Works without an engine too: the download is then built with a null configuration and no
// starting speed. Whatever is needed from the engine is read before its reference is released.
UpdateComponentRef MakeDownloader(Product& product, const std::vector<int32_t>& thresholds) {
    DownloadEngine* engine = DownloadEngine::Instance();
    Downloader::Configuration* configuration =
        engine != nullptr ? engine->NewDownloadConfiguration() : nullptr;
    const double speed = engine != nullptr ? double(engine->MeanSpeed()) : 0.0;
    if (engine != nullptr) engine->Release();
    // The download's own copy of the engine's settings, made for this product.
    if (configuration != nullptr) {
        std::vector<std::string> tags;
        product.GetStreamingTags(tags, false);
        configuration->SetTags(tags);
        configuration->SetThresholds(thresholds);
        configuration->ClearChangeLog();
        configuration->SetPriorityFilePath(product.GetPriorityFilePath());
        // Only the lowest bit decides: 3 turns sparse files on, 2 does not.
        configuration->SetUseSparse((product.GetUseSparse() & 1) != 0);
        configuration->SetForceFullFileCheck(false);
    }
    Vexmoor::Jobs::RefPtr<DownloaderComponent> download(
        new DownloaderComponent(product.GetTorrentFilePath(), product.GetInstallDir(), configuration));
    // Gives up this function's own reference, which must last until the component has been
    // constructed with the configuration.
    if (configuration != nullptr) configuration->Release();
    // A mean speed of 0 means there is nothing to pass on, so the handler keeps its own starting
    // value.
    if (speed > 0)
        if (DownloadStatusHandler* handler = download->GetStatusHandler()) handler->SetSpeed(speed);
    return UpdateComponentRef(download.get());
}

// The uninstall path the engine recorded is already in the product: the install task copied it
// while its run still held the engine.
bool Publish(Product& product) {
    if (!ResourceDatabase::Instance().Find(UriKey("/game", true))) return false;
    // A game already listed keeps its node and is only pointed at this product. A missing node, or
    // one of another type, makes the cast null and leads to adding a new resource.
    NodeRef existing = ResourceDatabase::Instance().Find(UriKey("/game/" + product.GetUid(), true));
    if (auto* game = dynamic_cast<GameResource*>(existing.get())) {
        game->SetProduct(&product);
        return true;
    }
    return AddGameResource(&product);
}

}  // namespace

OnDemandEnvironment OnDemandEnvironment::Default() {
    OnDemandEnvironment env;
    env.now = [] {
        // Steady time has no fixed calendar origin, so only differences between two readings mean
        // anything.
        return int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count());
    };
    env.freeSpace = ApplicationVolumeFreeSpace;
    env.refresh = [](Product& product, int32_t flags) { return product.RefreshState(flags); };
    env.initializeStreaming = [](Product& product) {
        // Streaming that is already up counts as success, and the product is not asked again.
        return Vexmoor::Streaming::IsInitialized() || product.InitializeStreaming();
    };
    env.shutdownStreaming = [] {
        if (Vexmoor::Streaming::IsInitialized()) Vexmoor::Streaming::ShutdownStreaming();
    };
    env.makeInstaller = MakeInstaller;
    env.makeRebase = [](Product& product, bool migration) {
        return UpdateComponentRef(new Rebase(&product, migration));
    };
    env.makeUpdater = [](Product& product, bool oldUpdater) {
        if (oldUpdater) return UpdateComponentRef(new Updater(&product));
        // Without the old updater the loose-file patcher takes its place; it only reports, and
        // nothing waits for its files-need-patching call.
        auto* loose = new LooseFilePatcher(&product);
        loose->SetCheckMode(false);
        return UpdateComponentRef(loose);
    };
    env.makePatcher = [](Product& product) { return UpdateComponentRef(new Patcher(&product)); };
    env.makeDownloader = MakeDownloader;
    env.proceed = [](IUpdateComponent& component) {
        // The cast picks out the old updater at run time; for any other component the call does
        // nothing.
        if (auto* updater = dynamic_cast<Updater*>(&component)) updater->Proceed();
    };
    env.publish = Publish;
    env.writeRecord = [](Product& product) {
        // The flush is requested only after the record was written; a failed write returns false
        // and leaves the database alone.
        if (!product.WriteRecordFile(product.GetUid())) return false;
        RequestDatabaseFlush();
        return true;
    };
    env.installerImpediment = [] {
        // Fetched at each call, so the text is the one current then, not when the environment was
        // built.
        return GetInstallerMessages().GetMessage(InstallerMessages::kImpediment);
    };
    return env;
}

// Entries already set are never overwritten. A new member of the struct needs its line here as
// well: left empty, it would throw std::bad_function_call when called.
void OnDemandEnvironment::FillFrom(const OnDemandEnvironment& defaults) {
    if (!now) now = defaults.now;
    if (!freeSpace) freeSpace = defaults.freeSpace;
    if (!refresh) refresh = defaults.refresh;
    if (!initializeStreaming) initializeStreaming = defaults.initializeStreaming;
    if (!shutdownStreaming) shutdownStreaming = defaults.shutdownStreaming;
    if (!makeInstaller) makeInstaller = defaults.makeInstaller;
    if (!makeRebase) makeRebase = defaults.makeRebase;
    if (!makeUpdater) makeUpdater = defaults.makeUpdater;
    if (!makePatcher) makePatcher = defaults.makePatcher;
    if (!makeDownloader) makeDownloader = defaults.makeDownloader;
    if (!proceed) proceed = defaults.proceed;
    if (!publish) publish = defaults.publish;
    if (!writeRecord) writeRecord = defaults.writeRecord;
    if (!installerImpediment) installerImpediment = defaults.installerImpediment;
}

}  // namespace Agent
