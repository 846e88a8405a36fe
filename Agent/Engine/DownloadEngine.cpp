/*
 * Creates the BitTorrent session on demand and carries downloads' calls to it. Calls that need a
 * session go through EnsureSession, which blocks until SignalStart has run, or fails at once in
 * administrator mode; plain queries and the peer-to-peer switch work without one. Separate mutexes
 * guard the instance pointer, the start flag, the test hooks and the session, and the wait for the
 * start flag happens without the session's mutex. Speed samples take a path of their own, from the
 * HTTP helpers into atomics and the ring.
 */
#include "Agent/Engine/DownloadEngine.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "Agent/BitTorrent/Downloader.h"
#include "Agent/BitTorrent/ProvidedConfig.h"
#include "Agent/BitTorrent/StatsSession.h"
#include "Agent/BitTorrent/TorrentFile.h"
#include "Agent/BitTorrent/VexmoorStorage.h"
#include "Agent/Download/HttpDownload.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Options/AgentOptions.h"
#include "Agent/Settings/DownloadSettingsStore.h"
#include "Agent/System/SystemHelpers.h"
#include "Agent/Util/Identity.h"
#include "System/Process/Process.h"

namespace Agent {

namespace lt = libtorrent;
using Shared::BitTorrent::TorrentRecord;
using Shared::BitTorrent::TorrentSink;

namespace {

// Guards the pointer below, which holds no reference of its own: Create and Instance add one for
// their caller, and the destructor clears it.
std::mutex g_instanceMutex;
DownloadEngine* g_instance = nullptr;

// Guards the two values below. They belong to no engine, so they can be set before one exists.
std::mutex g_seamMutex;
std::function<bool()> g_networkCheck;
SessionOptions g_sessionOptions;

SessionOptions CurrentSessionOptions() {
    std::lock_guard<std::mutex> lock(g_seamMutex);
    SessionOptions options = g_sessionOptions;
    // Agents that tests start keep their sessions to the loopback: with DHT, local discovery and
    // port mapping on, the Agents of tests running side by side find each other's torrents (the
    // same product makes the same info hash) and take pieces from one another, and their sessions
    // would talk beyond the machine.
    if (std::getenv("AGENT_TEST_LOOPBACK_SESSION") != nullptr) {
        // The variable's presence is enough, whatever its value, and it overrides what
        // SetSessionOptions stored; the update interval stays as set.
        options.listenAddress = "127.0.0.1";
        options.networkFeatures = false;
    }
    return options;
}

// Clamps before narrowing: 70000 becomes 65535, where a bare cast would wrap it to 4464, and -1
// becomes 0.
uint16_t PortOf(int32_t value) {
    return uint16_t(std::clamp<int32_t>(value, 0, 65535));
}

// The HTTP helpers' larger transfers feed the engine's speed estimate.
const bool g_speedSink = [] {
    // Registered during static initialisation, possibly long before an engine exists; samples that
    // arrive without one are dropped.
    SetSpeedSampleSink([](uint64_t bytesPerSecond) {
        if (DownloadEngine* engine = DownloadEngine::Instance()) {
            engine->AddSpeedSample(int64_t(bytesPerSecond));
            // Gives back the reference that Instance added.
            engine->Release();
        }
    });
    return true;
}();

}  // namespace

void SpeedRing::Push(int64_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The count before this sample picks the slot: the eleventh sample finds count 10 and
    // overwrites slot 0.
    slots_[count_ % kCapacity] = value;
    ++count_;
    // Counting first makes this at least 1, so the division below never has a zero divisor.
    const int32_t filled = std::min(kCapacity, count_);
    // Ten samples near the largest value would overflow a 64-bit sum.
    __int128 sum = 0;
    for (int32_t i = 0; i < filled; ++i) sum += slots_[i];
    // The mean lies between the smallest and largest slot, so it fits 64 bits again even when the
    // sum did not.
    mean_ = int64_t(sum / filled);
}

int64_t SpeedRing::Mean() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mean_;
}

// The number of samples pushed so far, not of slots in use: it goes on past the capacity.
int32_t SpeedRing::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

// An index outside the ring gives 0, as does a slot not yet written.
int64_t SpeedRing::Slot(int32_t index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return index >= 0 && index < kCapacity ? slots_[index] : 0;
}

// The store is made in the initialiser list because the configuration built in the body needs it.
DownloadEngine::DownloadEngine() : store_(std::make_unique<DownloadSettingsStore>()) {
    configuration_ = new Downloader::Configuration(*store_, GetAgentVersionText());
    configuration_->AddRef();
}

DownloadEngine* DownloadEngine::Create() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (g_instance == nullptr) g_instance = new DownloadEngine;
    g_instance->AddRef();
    return g_instance;
}

DownloadEngine* DownloadEngine::Instance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (g_instance != nullptr) g_instance->AddRef();
    return g_instance;
}

DownloadEngine::~DownloadEngine() {
    {
        // This block ends before the session is torn down, so the instance lock is not held during
        // that work.
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        if (g_instance == this) g_instance = nullptr;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // The session goes first: it was given raw pointers to the adapter and to this engine. The
        // adapter in turn was built over the configuration, which is therefore released last.
        session_.reset();
        adapter_.reset();
    }
    configuration_->Release();
}

void DownloadEngine::SignalStart() {
    {
        std::lock_guard<std::mutex> lock(gateMutex_);
        // Set under the lock so that a waiter cannot test the flag, miss the notification and then
        // sleep on. All waiters are woken, as several downloads may be queued here.
        started_ = true;
    }
    gateSignal_.notify_all();
}

bool DownloadEngine::Started() const {
    std::lock_guard<std::mutex> lock(gateMutex_);
    return started_;
}

bool DownloadEngine::WaitForStartGate() {
    std::unique_lock<std::mutex> lock(gateMutex_);
    // The administrator instance never opens the gate: waiting would hold its download, and every
    // caller behind it, for ever.
    if (!started_ && GetAgentOptions().adminMode) return false;
    // The predicate covers spurious wake-ups and a gate that opened before the call.
    gateSignal_.wait(lock, [this] { return started_; });
    return true;
}

bool DownloadEngine::HasSession() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return session_ != nullptr;
}

bool DownloadEngine::EnsureSession() {
    // Once a session exists, calls skip the gate and the setup.
    if (HasSession()) return true;
    if (!WaitForStartGate()) {
        LogOut(kAgentErrorsLog, "Downloads are not available in the Administrator Agent.\n");
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Several threads may have waited at the gate together; the first to get the lock makes the
    // session and the others find it here.
    if (session_ != nullptr) return true;

    Shared::BitTorrent::DownloaderSetup setup;
    adapter_ =
        std::make_unique<Shared::BitTorrent::ProvidedConfig<::Downloader::Configuration>>(configuration_);
    // The setup takes raw pointers to the adapter, this engine and the statistics report, so these
    // must live as long as the session.
    setup.config = adapter_.get();
    setup.sink = this;
    const Version::FileVersion version = GetAgentVersion();
    if (version.IsValid())
        for (int i = 0; i < 4; ++i) setup.version[i] = version[i];
    // Read now rather than when the configuration was made: agent.db and its settings are loaded
    // by the time the first download asks.
    setup.listenPortMin = PortOf(configuration_->StoredInt(Downloader::kListenPortMin));
    setup.listenPortMax = PortOf(configuration_->StoredInt(Downloader::kListenPortMax));
    const SessionOptions options = CurrentSessionOptions();
    setup.listenAddress = options.listenAddress;
    setup.networkFeatures = options.networkFeatures;
    setup.updateIntervalMs = options.updateIntervalMs;
    // Pieces reach the disk through our storage: game files, chunk logs and streamed archives.
    setup.storage = Shared::BitTorrent::StorageRegistry::Create();
    statsReport_ = Shared::BitTorrent::MakeSessionStatsReport(
        *store_, *configuration_, GetAgentBundleDirectory(), GetAgentVersionText(),
        [](const std::string& text) { LogOut(kAgentDownloadLog, "%s\n", text.c_str()); });
    setup.statistics = statsReport_.get();
    try {
        session_ = std::make_unique<Shared::BitTorrent::Downloader>(std::move(setup));
    } catch (const std::exception& e) {
        LogOut(kAgentErrorsLog, "Failed to create the download session: %s\n", e.what());
        // With the session still null and these two dropped, the next call tries again from the
        // beginning.
        adapter_.reset();
        statsReport_.reset();
        return false;
    }
    return true;
}

uint16_t DownloadEngine::ListenPort() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return session_ != nullptr ? session_->ListenPort() : 0;
}

size_t DownloadEngine::TorrentCount() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return session_ != nullptr ? session_->TorrentCount() : 0;
}

bool DownloadEngine::IsP2PEnabled() {
    return configuration_->IsP2PEnabled();
}

void DownloadEngine::SetP2PEnabled(bool enabled) {
    // Stored first and whether or not a session exists, so that the choice is kept until a torrent
    // is added, when AddTorrent reads it back.
    configuration_->SetUpdateP2PEnabled(enabled);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (session_ == nullptr) return;
    session_->SetP2PEnabled(enabled);
}

void DownloadEngine::AddSpeedSample(int64_t bytesPerSecond) {
    latestSpeed_.store(bytesPerSecond);
    int64_t peak = peakSpeed_.load();
    // A failed exchange reloads `peak`, so the loop ends when this sample is stored or another
    // thread has stored one at least as high.
    while (bytesPerSecond > peak && !peakSpeed_.compare_exchange_weak(peak, bytesPerSecond)) {
    }
    // A successful exchange leaves the former maximum in `peak`, so it is raised here.
    peak = std::max(peak, bytesPerSecond);
    // With a peak of 1000, a sample of 50 enters the ring as 100, which keeps a brief stall from
    // pulling the mean far down; latestSpeed_ still holds 50.
    ring_.Push(std::max(bytesPerSecond, peak / 10));
}

// Replaces the peak even with a lower one, leaves the latest sample alone and skips the floor of a
// tenth: for (5000, 300) the ring gets 300, where AddSpeedSample(300) would push 500.
void DownloadEngine::RestoreSpeedRecord(int64_t peak, int64_t mean) {
    peakSpeed_.store(peak);
    ring_.Push(mean);
}

Downloader::Configuration* DownloadEngine::CopyConfiguration(Downloader::Configuration& from) {
    auto* copy = new Downloader::Configuration(*store_, GetAgentVersionText());
    copy->AddRef();
    copy->SetTags(from.GetTags());
    // A path that is not set in `from` is set to an empty string in the copy.
    copy->SetPriorityFilePath(from.GetPriorityFilePath().value_or(std::string()));
    copy->SetUseSparse(from.GetUseSparse());
    copy->SetForceFullFileCheck(from.GetForceFullFileCheck());
    copy->SetThresholds(from.GetThresholds());
    copy->SetRateLimits(from.GetRateLimits());
    copy->SetStopAtBin(from.GetStopAtBin());
    copy->SetUpdateP2PEnabled(from.IsP2PEnabled());
    // What its owner changes afterwards is the download's own history.
    copy->ClearChangeLog();
    return copy;
}

// May block until the start gate opens; in administrator mode the limits are dropped.
void DownloadEngine::ApplyRateLimits(const Downloader::RateLimits& limits) {
    if (Shared::BitTorrent::Downloader* session = SessionForCall())
        session->SetRateLimits(limits.download, limits.localDownload, limits.upload, limits.localUpload,
                               limits.connections);
}

TorrentRecord* DownloadEngine::AddTorrentFromData(TorrentSink* sink, const TorrentData& data,
                                                  const std::string& destination,
                                                  Downloader::Configuration& configuration, bool addPaused) {
    // Copies by size, since torrent data is binary and may contain zero bytes. Null data or a size
    // of zero or less becomes an empty string and still goes on to AddTorrent.
    const std::string bytes =
        data.bytes != nullptr && data.size > 0 ? std::string(data.bytes, size_t(data.size)) : std::string();
    return AddTorrent(sink, bytes, destination, configuration, addPaused);
}

TorrentRecord* DownloadEngine::AddTorrentFromFile(TorrentSink* sink, const std::string& path,
                                                  const std::string& destination,
                                                  Downloader::Configuration& configuration, bool addPaused) {
    std::string bytes, why;
    // An unreadable file fails here, before any wait for the gate or making of a session.
    if (!Shared::BitTorrent::ReadTorrentFile(path, &bytes, &why)) {
        Log(why);
        return nullptr;
    }
    return AddTorrent(sink, bytes, destination, configuration, addPaused);
}

TorrentRecord* DownloadEngine::AddTorrent(TorrentSink* sink, const std::string& torrent,
                                          const std::string& destination,
                                          Downloader::Configuration& configuration, bool addPaused) {
    // Must come before the lock: waiting at the gate with mutex_ held would block the engine's
    // other calls.
    if (!EnsureSession()) return nullptr;
    // Held to the end, so that two adds cannot mix one download's session settings with the
    // other's torrent.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Shared::BitTorrent::ProvidedConfig<::Downloader::Configuration> adapter(&configuration);
    session_->ApplyConfig(adapter);
    // The switch belongs to the engine: a download's copy may be older than its last change.
    session_->SetP2PEnabled(configuration_->IsP2PEnabled());
    Shared::BitTorrent::TorrentAddOptions options;
    options.priorityFile = configuration.GetPriorityFilePath().value_or(std::string());
    options.tags = configuration.GetTags();
    options.bucket2Threshold = configuration.GetThreshold(0);
    options.bucket4Threshold = configuration.GetThreshold(1);
    options.statistics = configuration.IsReportingEnabled();
    options.startPaused = addPaused;
    options.sparse = configuration.GetUseSparse();
    TorrentRecord* record = session_->AddTorrentFromBuffer(sink, torrent, destination, options);
    if (record != nullptr) {
        // The torrent itself takes three of the five limits; the local download and upload limits
        // are not passed to it.
        const Downloader::RateLimits limits = configuration.GetRateLimits();
        record->SetLimits(limits.download, limits.upload, limits.connections);
    }
    return record;
}

void DownloadEngine::RemoveTorrent(TorrentRecord* record) {
    // Tested first, so that a null record neither waits at the gate nor makes a session.
    if (record == nullptr) return;
    if (Shared::BitTorrent::Downloader* session = SessionForCall()) session->RemoveTorrent(record);
}

Shared::BitTorrent::Downloader* DownloadEngine::SessionForCall() {
    if (!EnsureSession()) return nullptr;
    // The session lives as long as the engine, which the caller holds: the call itself runs
    // without the engine's lock, so that a torrent callback that changes limits or stops its
    // download on the session's thread cannot wait for an add that waits for that thread.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return session_.get();
}

bool DownloadEngine::IsNetworkUp() {
    std::function<bool()> check;
    {
        std::lock_guard<std::mutex> lock(g_seamMutex);
        // Copied out so that the check runs without the lock and may itself take time or call
        // SetNetworkCheck.
        check = g_networkCheck;
    }
    return check ? check() : !IsNetworkDown();
}

// An empty function brings back the Agent's own check.
void DownloadEngine::SetNetworkCheck(std::function<bool()> check) {
    std::lock_guard<std::mutex> lock(g_seamMutex);
    g_networkCheck = std::move(check);
}

bool DownloadEngine::WaitForStorageReleased(const std::string& savePath, uint32_t milliseconds) {
    std::shared_ptr<Shared::BitTorrent::StorageRegistry> storage;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // The shared pointer keeps the storage alive during the wait, which runs without the
        // engine's lock so that other calls can go on.
        if (session_ != nullptr) storage = session_->Storage();
    }
    return storage == nullptr ||
           storage->WaitUntilReleased(savePath, std::chrono::milliseconds(milliseconds));
}

// Read when a session is made; one that already exists keeps its setup.
void DownloadEngine::SetSessionOptions(SessionOptions options) {
    std::lock_guard<std::mutex> lock(g_seamMutex);
    g_sessionOptions = std::move(options);
}

void DownloadEngine::SetPieceCheckHook(std::function<void(const std::string&, int)> hook) {
    Shared::BitTorrent::SetDownloadedPieceHashHook(std::move(hook));
}

void DownloadEngine::Log(const std::string& text) {
    // Qualified because a plain Log would name this member. The text is passed as an argument, not
    // as the format, so a percent sign in it prints as it is.
    Agent::Log(kAgentDownloadLog, 0, "%s\n", text.c_str());
}

// Root passes in either mode; without root, an ordinary Agent passes silently and administrator
// mode fails.
bool CheckAgentPrivileges() {
    if (Vexmoor::Process::IsAdmin()) {
        LogOut(kAgentLog, "Agent is running as Administrator.\n");
    } else if (GetAgentOptions().adminMode) {
        LogOut(kAgentErrorsLog, "AgentAsAdmin launched without Administrator privileges.\n");
        return false;
    }
    return true;
}

void ForwardCoreLogMessage(const char* logName, const char* text) {
    // Null becomes an empty string, since passing null for %s is undefined.
    LogOut(kAgentErrorsLog, "%s: %s\n", logName ? logName : "", text ? text : "");
}

}  // namespace Agent
