/*
 * Turns one torrent's events into calls on two listener registries, one for updates and one for
 * pieces. OnBucketSizes stores how many bytes each of three classes lacks; later OnStatus calls
 * spread the snapshot's missing total over them to report progress. Before the sizes arrive both
 * vectors are empty, so the class loop reports nothing. Listeners are called under handlerLock_ in
 * places; as it is recursive, they may call back in on the same thread.
 */
#include "Agent/Engine/DownloadStatusHandler.h"

#include <cstdio>

namespace Agent {

using Shared::BitTorrent::StatusSnapshot;

void DownloadStatusHandler::NotifyUpdate(const std::function<void(UpdateListener&)>& call) {
    // Both bases have a Notify, so the qualified name selects the registry.
    ListenerRegistry<UpdateListener>::Notify(call);
}

void DownloadStatusHandler::NotifyPiece(const std::function<void(PieceListener&)>& call) {
    ListenerRegistry<PieceListener>::Notify(call);
}

void DownloadStatusHandler::OnTorrentAdded() {
    std::printf("Downloader State change: %d\n", 1);
}

void DownloadStatusHandler::OnCheckingStarted() {
    NotifyPiece([](PieceListener& listener) { listener.OnCheckingStarted(); });
}

void DownloadStatusHandler::OnTorrentFinished() {
    const int32_t source = GetSource();
    NotifyPiece([](PieceListener& listener) { listener.OnFinished(); });
    NotifyUpdate([source](UpdateListener& listener) { listener.OnComplete(source); });
    NotifyPiece([](PieceListener& listener) { listener.OnPieceCompleted(0, true); });
}

void DownloadStatusHandler::OnStatus(const StatusSnapshot& snapshot) {
    std::printf("%f, %f, %f\n", double(snapshot.WantedDone()) / 1000000.0,
                double(snapshot.TotalWanted()) / 1000000.0, double(snapshot.DownloadRate()) / 1000000.0);
    const int32_t source = GetSource();
    KeepSnapshot(snapshot);

    int64_t missing = snapshot.Remaining();
    if (missing <= 0) {
        // Every later snapshot of a complete torrent says so again.
        NotifyUpdate([source](UpdateListener& listener) { listener.OnComplete(source); });
        return;
    }

    {
        // The torrent fetches the classes in order 0, 1, 2: what is missing belongs to the
        // highest classes first.
        std::lock_guard<std::recursive_mutex> hold(handlerLock_);
        // With classes of 100, 200 and 300 bytes and 450 missing, class 2 is passed over (300 <
        // 450), class 1 keeps 150 and reports 50, and class 0 drops to 0 and reports 100 and its
        // completion.
        for (int t = int(remaining_.size()) - 1; t >= 0; --t) {
            // Keeps a finished class from being reported again with every snapshot.
            if (remaining_[t] == 0) continue;
            if (remaining_[t] < missing) {
                missing -= remaining_[t];
                continue;
            }
            remaining_[t] = missing;
            const int64_t progress = initiallyMissing_[t] - remaining_[t];
            NotifyUpdate([=](UpdateListener& listener) { listener.OnProgress(source, t, progress); });
            // Still above zero in the class where the shortage ends, zero for the classes below
            // it.
            if (missing == 0)
                NotifyUpdate([=](UpdateListener& listener) { listener.OnSectionComplete(source, t); });
            missing = 0;
        }
    }

    UpdateFromFlags(snapshot.Flags());
    const int32_t rate = int32_t(snapshot.DownloadRate());
    NotifyPiece([rate](PieceListener& listener) { listener.OnDownloadRate(rate); });
}

void DownloadStatusHandler::SetError(int32_t code) {
    // Set before the listeners run, so a warning raised from within OnError is already held back.
    errorReported_.store(true);
    const int32_t source = GetSource();
    NotifyUpdate([=](UpdateListener& listener) { listener.OnError(source, code); });
}

void DownloadStatusHandler::SetWarning(int32_t code) {
    if (errorReported_.load()) return;
    const int32_t source = GetSource();
    NotifyUpdate([=](UpdateListener& listener) { listener.OnImpediment(source, code); });
}

void DownloadStatusHandler::OnBucketSizes(const BucketByteCounts& sizes,
                                          std::unique_ptr<PieceBucketRecord> record) {
    const int32_t source = GetSource();
    // A copy for the loop after the lock is released, when another thread's OnStatus may already
    // change remaining_.
    std::vector<int64_t> missing(3);
    {
        std::lock_guard<std::recursive_mutex> hold(handlerLock_);
        remaining_.assign(3, 0);
        initiallyMissing_.assign(3, 0);
        for (int i = 0; i < 3; ++i)
            remaining_[i] = initiallyMissing_[i] = missing[i] = sizes.total[i] - sizes.present[i];
        const double speed = GetSpeed();
        // Called under the lock so that no other thread's snapshot reports class progress before
        // the listeners have the sizes.
        NotifyUpdate([&](UpdateListener& listener) { listener.OnInitialized(source, missing, speed); });
    }

    int complete = 0;
    // Stops at the first incomplete class: with 50, 0, 0 missing no section is reported.
    while (complete < 3 && missing[complete] == 0) {
        const int32_t section = complete++;
        NotifyUpdate([=](UpdateListener& listener) { listener.OnSectionComplete(source, section); });
    }
    if (complete == 3) NotifyUpdate([source](UpdateListener& listener) { listener.OnComplete(source); });

    // Holds a reference during the calls; a listener that needs the record longer keeps a copy of
    // the Scoped.
    const Scoped<PriorityInfo> priorities(new PriorityInfo(std::move(record)));
    NotifyPiece([&](PieceListener& listener) { listener.OnPriorities(priorities); });
}

void DownloadStatusHandler::OnFileList(const std::vector<Shared::BitTorrent::FileInfo>& files,
                                       int32_t pieceLength) {
    NotifyPiece([&](PieceListener& listener) { listener.OnFileList(files, pieceLength); });
}

void DownloadStatusHandler::OnPieceFinished(int32_t piece) {
    NotifyPiece([piece](PieceListener& listener) { listener.OnPieceCompleted(piece, false); });
}

}  // namespace Agent
