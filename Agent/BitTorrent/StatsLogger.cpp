#include "Agent/BitTorrent/StatsLogger.h"

#include <chrono>
#include <condition_variable>

#include "System/Time/Clock.h"

namespace Shared::BitTorrent {

struct vexmoor_stats_logger::Pending {
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
};

vexmoor_stats_logger::vexmoor_stats_logger(StatsLoggerOptions options, StatsSource* source)
    : options_(std::move(options)), source_(source), pending_(std::make_shared<Pending>()) {
    if (options_.statsInterval <= 0 || options_.submissionInterval <= 0) {
        Log("Statistics reporting off: the statistics and submission intervals must be above 0.");
    } else if (options_.publicKeyDer.empty() || !encryptor_.Load(options_.publicKeyDer)) {
        Log("Statistics reporting off: no usable public key for the reports.");
    } else {
        usable_ = source_ != nullptr;
    }
}

vexmoor_stats_logger::~vexmoor_stats_logger() {
    std::unique_lock<std::mutex> lock(pending_->lock);
    pending_->changed.wait(lock, [this] { return pending_->running == 0; });
}

int64_t vexmoor_stats_logger::UnixSeconds() {
    return Vexmoor::Time::GetClockSource().ReadUnixNanoseconds() / 1000000000;
}

void vexmoor_stats_logger::Log(const std::string& text) {
    if (options_.log) options_.log(text);
}

void vexmoor_stats_logger::RegisterTorrent(const std::string& infoHash, const std::string& internalAddress) {
    if (!usable_) return;
    announced_ = true;
    const SessionReading reading = source_->Read();
    StatsIdentity identity{
        internalAddress, reading.externalAddress, infoHash, options_.operatingSystem, options_.process,
        options_.build,  reading.fingerprint,     {}};
    if (options_.detailLevel & 8) identity.sessionSettings = reading.sessionSettings;
    std::lock_guard<std::mutex> lock(reportLock_);
    internalAddress_ = internalAddress;
    infoHash_ = infoHash;
    running_ = true;
    WriteReportHeader(&report_, identity, UnixSeconds(), reading.clockMicroseconds);
}

bool vexmoor_stats_logger::IsReporting() {
    std::lock_guard<std::mutex> lock(reportLock_);
    return running_;
}

void vexmoor_stats_logger::LogError(const std::string& text) {
    if (!(options_.detailLevel & 4)) return;
    std::lock_guard<std::mutex> lock(reportLock_);
    if (running_) WriteTextElement(&report_, "error", text, UnixSeconds());
}

void vexmoor_stats_logger::LogMessage(const std::string& text) {
    if (!(options_.detailLevel & 16)) return;
    std::lock_guard<std::mutex> lock(reportLock_);
    if (running_) WriteTextElement(&report_, "message", text, UnixSeconds());
}

void vexmoor_stats_logger::Tick() {
    bool submit;
    {
        std::lock_guard<std::mutex> lock(reportLock_);
        if (!usable_) return;
        if (running_) {
            const uint64_t n = ticks_++;
            if (n % uint64_t(options_.statsInterval) == 0) Snapshot();
        }
        submit = ticks_ % uint64_t(options_.submissionInterval) == 0;
    }
    if (submit) Submit("interval", nullptr);
}

// Under the report lock.
void vexmoor_stats_logger::Snapshot() {
    const SessionReading reading = source_->Read();
    const int64_t now = reading.clockMicroseconds;
    const int64_t elapsed = (now - lastSnapshotClock_) / 1000;
    lastSnapshotClock_ = now;
    StatsFigures figures;
    if (elapsed > 0) {
        figures.downloadRate = (reading.downloadTotal - previousDownload_) * 1000 / elapsed;
        figures.uploadRate = (reading.uploadTotal - previousUpload_) * 1000 / elapsed;
    }
    previousDownload_ = reading.downloadTotal;
    previousUpload_ = reading.uploadTotal;
    figures.downloaded = reading.downloadTotal;
    figures.uploaded = reading.uploadTotal;
    figures.directSeedBytes = reading.directSeedBytes;
    figures.peers = reading.peers;
    figures.failedBytes = reading.failedBytes;
    const int64_t seconds = UnixSeconds();
    if (options_.detailLevel & 1) WriteStatsElement(&report_, figures, seconds, now);
    if (options_.detailLevel & 2)
        for (const WebSeedRow& row : reading.webSeeds) WriteWebSeedElement(&report_, row, seconds, now);
}

bool vexmoor_stats_logger::Submit(const std::string& reason, SubmitCallback completion) {
    std::string report, objectKey;
    int64_t seconds;
    {
        std::lock_guard<std::mutex> lock(reportLock_);
        if (!running_) return false;
        const SessionReading reading = source_->Read();
        seconds = UnixSeconds();
        WriteReportFooter(&report_, reason, reading.externalAddress, seconds, reading.clockMicroseconds);
        report = std::move(report_);
        objectKey =
            ReportObjectKey(seconds, infoHash_, reading.externalAddress, internalAddress_, options_.process);
        StatsIdentity identity{
            internalAddress_, reading.externalAddress, infoHash_,           options_.operatingSystem,
            options_.process, options_.build,          reading.fingerprint, {}};
        if (options_.detailLevel & 8) identity.sessionSettings = reading.sessionSettings;
        WriteReportHeader(&report_, identity, seconds, reading.clockMicroseconds);
    }
    // Each upload carries its own completion, so a later submission never takes one over.
    StartUpload(report, objectKey, seconds, std::move(completion));
    return true;
}

void vexmoor_stats_logger::StartUpload(const std::string& report, const std::string& objectKey,
                                       int64_t unixSeconds, SubmitCallback completion) {
    ReportUpload upload = MakeReportUpload(options_.keys, options_.host, options_.bucket, objectKey,
                                           encryptor_.Encrypt(report), unixSeconds);
    {
        std::lock_guard<std::mutex> lock(pending_->lock);
        ++pending_->running;
    }
    std::shared_ptr<Pending> pending = pending_;
    StartReportUpload(upload,
                      [this, pending, completion = std::move(completion)](const UploadOutcome& outcome) {
                          if (outcome.ok) {
                              ++succeeded_;
                          } else {
                              ++failed_;
                              Log("Statistics logging error: " + outcome.text.substr(0, 1999));
                          }
                          if (completion) completion();
                          std::lock_guard<std::mutex> lock(pending->lock);
                          --pending->running;
                          pending->changed.notify_all();
                      });
}

void vexmoor_stats_logger::SubmitReport(const std::string& reason) {
    struct Done {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    if (!Submit(reason, [done] {
            std::lock_guard<std::mutex> lock(done->lock);
            done->done = true;
            done->changed.notify_all();
        }))
        return;
    // The upload ends within its own 30 s; the completion comes exactly once.
    std::unique_lock<std::mutex> lock(done->lock);
    done->changed.wait(lock, [&] { return done->done; });
}

std::string vexmoor_stats_logger::ReportText() {
    std::lock_guard<std::mutex> lock(reportLock_);
    return report_;
}

}  // namespace Shared::BitTorrent
