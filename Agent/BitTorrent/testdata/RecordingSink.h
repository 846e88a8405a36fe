// A sink for driver tests: every call becomes a line of text, snapshots and
// bucket sizes are kept, and tests wait for lines to appear.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Agent/BitTorrent/Downloader.h"

namespace Shared::BitTorrent::Testing {

// Upper limit of one WaitFor call. A wait returns as soon as its condition holds, so only a
// failing test spends the whole time.
constexpr std::chrono::seconds kBound(180);

// Records every sink call as a line of text, and waits for lines to appear.
class RecordingSink : public NotificationSink, public TorrentSink {
public:
    bool KeepRunning() override { return true; }
    void OnThreadStarted() override { Add("thread started"); }
    void OnThreadStopped() override { Add("thread stopped"); }
    void OnSessionFlag(int flag) override { Add("session flag " + std::to_string(flag)); }
    void Log(const std::string& text) override { Add("log " + text); }

    void OnTorrentAdded(TorrentRecord&) override { Add("added"); }
    // The hash text is copied into the line during the call, so the line stays readable after the
    // record is gone.
    void OnTorrentRemoved(TorrentRecord& record) override { Add("removed " + record.InfoHashText()); }
    void OnDownloadingAfterCheck(TorrentRecord&) override { Add("downloading after check"); }
    void OnTorrentFinished(TorrentRecord&) override { Add("finished"); }
    // Adds no text line, so status updates are seen through Updates, Last, Rows and CompleteAfter,
    // not through WaitForLine.
    void OnStatusUpdate(TorrentRecord&, const StatusSnapshot& snapshot) override {
        std::lock_guard<std::mutex> lock(mutex_);
        last_ = snapshot;
        ++updates_;
        // Without the first test, a snapshot that wants nothing and has nothing remaining would
        // count as complete. If pieces 4, 0 and 7 were reported finished before this snapshot, 3
        // is stored.
        if (snapshot.TotalWanted() > 0 && snapshot.Remaining() == 0)
            completeAfter_.push_back(int(finishedPieces_.size()));
        // Rows pile up over all snapshots: a peer listed in five snapshots appears five times.
        for (const PeerRow& row : snapshot.PeerRows()) rows_.push_back(row);
        changed_.notify_all();
    }
    void OnBucketSizes(TorrentRecord&, const BucketByteCounts& sizes,
                       const PieceBucketRecord& buckets) override {
        {
            // This lock must end before Add below, which takes the same non-recursive mutex and
            // would otherwise deadlock.
            std::lock_guard<std::mutex> lock(mutex_);
            sizes_ = sizes;
            buckets_ = buckets;
        }
        // The line is added after the values are stored, so a test that has seen it reads these
        // sizes or newer ones.
        Add("bucket sizes");
    }
    void OnBucketComplete(TorrentRecord&, int32_t bucket) override {
        Add("bucket complete " + std::to_string(bucket));
    }
    void OnPieceInvalid(TorrentRecord&, int32_t piece) override {
        Add("piece invalid " + std::to_string(piece));
    }
    // Keeps the piece number without adding a line or waking a wait; a condition on FinishedPieces
    // is looked at again within the 50 ms slice.
    void OnPieceFinished(TorrentRecord&, int32_t piece) override {
        std::lock_guard<std::mutex> lock(mutex_);
        finishedPieces_.push_back(piece);
    }
    void OnFilesReleased(TorrentRecord&) override { Add("files released"); }
    void OnCheckingStarted(TorrentRecord&) override { Add("checking started"); }
    void OnError(TorrentRecord&, int kind) override { Add("error " + std::to_string(kind)); }
    void OnStatusFlagsChanged(TorrentRecord&, uint32_t flag) override {
        Add("flags " + std::to_string(flag));
    }

    // Waits until `done` (called without the sink's lock) holds; each sink
    // call wakes the wait, and the short slice re-checks state that changes
    // after the last call (a record erased after its removal call).
    bool WaitFor(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + kBound;
        // Conditions usually call Has or another accessor that locks the mutex itself, so holding
        // it here would deadlock.
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::unique_lock<std::mutex> lock(mutex_);
            // A call that lands between the check of `done` and this wait notifies nobody; the
            // time limit turns that into a short delay instead of a hang.
            changed_.wait_for(lock, std::chrono::milliseconds(50));
        }
        return true;
    }
    // Lines are never removed, so one recorded before the wait began satisfies it at once.
    bool WaitForLine(const std::string& line) {
        return WaitFor([&] { return Has(line); });
    }
    // Matches the whole line: "flags 1" is not found in "flags 16".
    bool Has(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        return HasLocked(line);
    }
    // Index of the first line that starts with `prefix`, or -1.
    int IndexOf(const std::string& prefix) {
        std::lock_guard<std::mutex> lock(mutex_);
        // rfind with position 0 tries a match at the line's start only. Comparing two returned
        // indexes tells which call was recorded first.
        for (size_t i = 0; i < lines_.size(); ++i)
            if (lines_[i].rfind(prefix, 0) == 0) return int(i);
        return -1;
    }
    int CountOf(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        int count = 0;
        for (const std::string& l : lines_) count += l == line ? 1 : 0;
        return count;
    }
    // Counts lines, not occurrences: a line that holds `part` twice adds 1.
    int CountContaining(const std::string& part) {
        std::lock_guard<std::mutex> lock(mutex_);
        int count = 0;
        for (const std::string& line : lines_)
            if (line.find(part) != std::string::npos) ++count;
        return count;
    }
    std::string Lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string text;
        for (const std::string& line : lines_) text += line + "\n";
        return text;
    }
    int Updates() {
        std::lock_guard<std::mutex> lock(mutex_);
        return updates_;
    }
    // Returns a copy, since another thread may replace the snapshot once the lock is released.
    // Before the first update it is a default-constructed one.
    StatusSnapshot Last() {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_;
    }
    // Sizes and Buckets lock separately, so a new OnBucketSizes call between the two can pair
    // values of different calls.
    BucketByteCounts Sizes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sizes_;
    }
    PieceBucketRecord Buckets() {
        std::lock_guard<std::mutex> lock(mutex_);
        return buckets_;
    }
    std::vector<int32_t> FinishedPieces() {
        std::lock_guard<std::mutex> lock(mutex_);
        return finishedPieces_;
    }
    // For every snapshot that called the download complete, how many pieces had finished by then.
    std::vector<int> CompleteAfter() {
        std::lock_guard<std::mutex> lock(mutex_);
        return completeAfter_;
    }
    std::vector<PeerRow> Rows() {
        std::lock_guard<std::mutex> lock(mutex_);
        return rows_;
    }

private:
    // Takes the mutex itself, so no caller may hold it.
    void Add(std::string line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(std::move(line));
        changed_.notify_all();
    }
    // The caller must hold the mutex.
    bool HasLocked(const std::string& line) const {
        for (const std::string& l : lines_)
            if (l == line) return true;
        return false;
    }

    // Guards every field below except the condition variable, as sink calls and the test's reads
    // may come from different threads.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    StatusSnapshot last_;
    std::vector<PeerRow> rows_;
    int updates_ = 0;
    BucketByteCounts sizes_;
    PieceBucketRecord buckets_;
    std::vector<int32_t> finishedPieces_;
    std::vector<int> completeAfter_;
};

}  // namespace Shared::BitTorrent::Testing
