/*
 * Drives a DownloadStatusHandler by hand and compares what its listeners hear, in order, as lines
 * of text. Recorder listens on both registries and writes into one list, so the order between
 * update and piece notifications is checked too. Handler wraps a handler with such a recorder, and
 * Take returns and clears the events, letting a test look at one step at a time. The later tests
 * cover output, double registration and listeners that call back into the handler.
 */
#include "Agent/Engine/DownloadStatusHandler.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Agent/Engine/testdata/StatusFixtures.h"

namespace Agent {
namespace {

using Shared::BitTorrent::StatusSnapshot;
using Events = std::vector<std::string>;

using Testing::Sizes;
using Testing::Snapshot;

// Writes every notification it hears as one line of text.
class Recorder : public UpdateListener, public PieceListener {
public:
    // Keeps a reference to the caller's list, which must outlive the recorder.
    explicit Recorder(Events& events) : events_(events) {}

    void OnError(int32_t source, int32_t code) override { Add("error", source, code); }
    void OnImpediment(int32_t source, int32_t code) override { Add("impediment", source, code); }
    void OnProgress(int32_t source, int32_t section, int64_t progress) override {
        Add("progress", source, section, progress);
    }
    void OnInitialized(int32_t source, const std::vector<int64_t>& sections, double speed) override {
        std::string text = "initialized " + std::to_string(source);
        for (int64_t size : sections) text += " " + std::to_string(size);
        // Cut to a whole number, so the default speed reads "@100000".
        text += " @" + std::to_string(int64_t(speed));
        events_.push_back(text);
        // Runs after the line is stored, so events the hook causes come behind the one that caused
        // them.
        if (onInitialized) onInitialized();
    }
    void OnSectionComplete(int32_t source, int32_t section) override { Add("section", source, section); }
    void OnComplete(int32_t source) override { Add("complete", source); }

    void OnPieceCompleted(int32_t piece, bool all) override { Add("piece", piece, all); }
    void OnFileList(const std::vector<Shared::BitTorrent::FileInfo>& files, int32_t pieceLength) override {
        std::string text = "files";
        for (const auto& file : files)
            text += " " + file.path + ":" + std::to_string(file.firstPiece) + "-" +
                    std::to_string(file.lastPiece);
        events_.push_back(text + " /" + std::to_string(pieceLength));
    }
    void OnPriorities(const Scoped<PriorityInfo>& priorities) override {
        // Takes a reference that lasts beyond the notification, as a real listener may.
        kept = priorities;
        Add("priorities", int64_t(priorities->Record().words.size()));
    }
    void OnDownloadRate(int32_t bytesPerSecond) override { Add("rate", bytesPerSecond); }
    void OnCheckingStarted() override { Add("checking"); }
    void OnFinished() override { Add("finished"); }

    Scoped<PriorityInfo> kept;
    std::function<void()> onInitialized;

private:
    template <typename... Numbers>
    void Add(const char* what, Numbers... numbers) {
        // The name, then each number after a space. Everything goes through int64_t, so a bool
        // reads 0 or 1: OnPieceCompleted(0, true) becomes "piece 0 1".
        std::string text = what;
        ((text += " " + std::to_string(int64_t(numbers))), ...);
        events_.push_back(text);
    }

    Events& events_;
};

// A handler held as its component holds it, with one recorder on both registries, quiet on
// standard output.
struct Handler {
    DownloadStatusHandler* handler = new DownloadStatusHandler;
    // Declared before the recorder, which binds to it during construction.
    Events events;
    Recorder recorder{events};

    Handler() {
        handler->AddRef();
        // Differs from the default of -1, so the 3 in the expected lines proves that the set
        // source is passed on.
        handler->SetSource(3);
        handler->UpdateListeners().AddListener(&recorder);
        handler->PieceListeners().AddListener(&recorder);
        // Google Test allows one capture of standard output at a time, so two Handler objects must
        // not be alive together; the loops below create theirs inside the body.
        testing::internal::CaptureStdout();
    }
    ~Handler() {
        testing::internal::GetCapturedStdout();
        handler->Release();
    }
    DownloadStatusHandler* operator->() const { return handler; }
    // The events so far, which it then forgets.
    Events Take() { return std::exchange(events, {}); }
};

TEST(DownloadStatusHandler, SizesWithCompleteLeadingClasses) {
    // Sizes takes three totals, then three present counts. In the first case 100 - 100, 200 - 200
    // and 300 - 0 give the "0 0 300" of the initialized line.
    const struct {
        const char* what;
        BucketByteCounts sizes;
        Events events;
    } cases[] = {
        {"classes 0 and 1 present",
         Sizes(100, 200, 300, 100, 200, 0),
         {"initialized 3 0 0 300 @100000", "section 3 0", "section 3 1", "priorities 0"}},
        {"a complete class after a missing one is not reported",
         Sizes(100, 200, 300, 50, 200, 300),
         {"initialized 3 50 0 0 @100000", "priorities 0"}},
        {"everything present",
         Sizes(100, 200, 300, 100, 200, 300),
         {"initialized 3 0 0 0 @100000", "section 3 0", "section 3 1", "section 3 2", "complete 3",
          "priorities 0"}},
        {"empty classes count as complete",
         Sizes(0, 0, 0, 0, 0, 0),
         {"initialized 3 0 0 0 @100000", "section 3 0", "section 3 1", "section 3 2", "complete 3",
          "priorities 0"}},
    };
    for (const auto& each : cases) {
        Handler handler;
        // A null record is accepted and still announced, with no words in it: "priorities 0".
        handler->OnBucketSizes(each.sizes, nullptr);
        EXPECT_EQ(handler.Take(), each.events) << each.what;
    }
}

TEST(DownloadStatusHandler, MissingBytesBelongToTheHighestClassesFirst) {
    Handler handler;
    handler->SetSpeed(2500000);
    handler->OnBucketSizes(Sizes(100, 200, 300, 0, 0, 0), nullptr);
    EXPECT_EQ(handler.Take(), (Events{"initialized 3 100 200 300 @2500000", "priorities 0"}));

    handler->OnStatus(Snapshot(600, 150, 0, 4096));
    // Class 1 comes before class 0 because the classes are walked downwards. Class 2, with all of
    // its 300 bytes missing, is silent.
    EXPECT_EQ(handler.Take(), (Events{"progress 3 1 50", "progress 3 0 100", "section 3 0", "rate 4096"}));

    // The partly done class reports again; the complete one does not.
    handler->OnStatus(Snapshot(600, 250, 0, 2048));
    // 350 bytes are missing: 300 in class 2 and 50 of the 200 in class 1, hence a progress of 150.
    // Progress counts from the start, not from the last snapshot.
    EXPECT_EQ(handler.Take(), (Events{"progress 3 1 150", "rate 2048"}));

    handler->OnStatus(Snapshot(600, 600));
    // A complete torrent is answered with OnComplete alone; neither progress nor a rate follows,
    // and the next such snapshot repeats it.
    EXPECT_EQ(handler.Take(), (Events{"complete 3"}));
    handler->OnStatus(Snapshot(600, 600));
    EXPECT_EQ(handler.Take(), (Events{"complete 3"}));
}

TEST(DownloadStatusHandler, ClassesCompleteInTurn) {
    Handler handler;
    handler->OnBucketSizes(Sizes(100, 200, 300, 0, 0, 0), nullptr);
    handler.Take();
    // Exactly class 2 missing: it has no progress yet, and the classes below it are complete.
    handler->OnStatus(Snapshot(600, 300));
    // The 300 missing bytes equal class 2, and only a smaller class is passed over, so the
    // shortage ends there with progress 0. Nothing is left for classes 1 and 0, which report their
    // full sizes and completion.
    EXPECT_EQ(handler.Take(), (Events{"progress 3 2 0", "progress 3 1 200", "section 3 1", "progress 3 0 100",
                                      "section 3 0", "rate 0"}));
}

TEST(DownloadStatusHandler, SnapshotsBeforeTheSizesOnlyReportRateAndCodes) {
    Handler handler;
    // No class sizes are stored yet, so the 100 finished bytes lead to no progress event, but the
    // flag word and the rate are still handled.
    handler->OnStatus(Snapshot(600, 100, 1, 10));
    EXPECT_EQ(handler.Take(), (Events{"impediment 3 803", "rate 10"}));
    EXPECT_EQ(handler->GetSnapshot().WantedDone(), 100);
}

TEST(DownloadStatusHandler, ErrorsAndWarnings) {
    // A warning repeats with each snapshot that carries it, and its end is reported once as code
    // 0. When two warnings are set, as in 1 | 512, only one code is sent. An error sends its own
    // code instead of the warning beside it, and afterwards neither warnings nor the closing 0
    // come through.
    const struct {
        const char* what;
        std::vector<uint32_t> flags;  // one snapshot each
        Events codes;
    } cases[] = {
        {"a warning and its end", {1, 1, 0, 0}, {"impediment 3 803", "impediment 3 803", "impediment 3 0"}},
        {"clean snapshots say nothing", {0, 8, 0}, {}},
        {"disk full, then the network too", {512, 1 | 512}, {"impediment 3 801", "impediment 3 803"}},
        {"an error stays through warnings and clean snapshots",
         {1, 2 | 512, 1, 0},
         {"impediment 3 803", "error 3 2213"}},
        {"errors repeat", {4, 4}, {"error 3 2213", "error 3 2213"}},
    };
    for (const auto& each : cases) {
        Handler handler;
        Events codes;
        for (uint32_t flags : each.flags) {
            // 500 of 600 bytes stay missing; a complete snapshot would return before its flags are
            // looked at.
            handler->OnStatus(Snapshot(600, 100, flags));
            // These snapshots also send a rate each, which is dropped here by its prefix to leave
            // the codes.
            for (const std::string& event : handler.Take())
                if (event.rfind("rate", 0) != 0) codes.push_back(event);
        }
        EXPECT_EQ(codes, each.codes) << each.what;
    }
}

TEST(DownloadStatusHandler, DirectErrorHoldsBackLaterWarnings) {
    Handler handler;
    handler->SetWarning(801);
    handler->SetError(2212);
    handler->SetWarning(801);
    handler->SetError(2210);
    // The first warning precedes the error and passes; the second is swallowed. A further error is
    // still reported.
    EXPECT_EQ(handler.Take(), (Events{"impediment 3 801", "error 3 2212", "error 3 2210"}));
}

TEST(DownloadStatusHandler, TorrentEventsReachThePieceListeners) {
    Handler handler;
    handler->OnTorrentAdded();
    handler->SetPaused(true);
    handler->OnPieceInvalid(4);
    // The added event only prints, and the pause and invalid-piece events do nothing, so no
    // listener hears them.
    EXPECT_EQ(handler.Take(), Events{});

    handler->OnCheckingStarted();
    std::vector<Shared::BitTorrent::FileInfo> files = {{0, 2, "/data/A.bin"}, {2, 5, "/data/B.bin"}};
    handler->OnFileList(files, 16384);
    // The recorder built its text during the call, so clearing the list cannot change the event.
    files.clear();
    handler->OnPieceFinished(7);
    handler->OnTorrentFinished();
    // Finishing sends three events: "complete 3" goes to the update listeners and carries the
    // source, the two around it go to the piece listeners.
    EXPECT_EQ(handler.Take(), (Events{"checking", "files /data/A.bin:0-2 /data/B.bin:2-5 /16384", "piece 7 0",
                                      "finished", "complete 3", "piece 0 1"}));
}

TEST(DownloadStatusHandler, ListenersKeepThePriorities) {
    Handler handler;
    auto record = std::make_unique<PieceBucketRecord>();
    record->words = {1, 0, 2, 5};
    record->number = 3;
    // The record is handed over here, so the checks below read it through the reference the
    // recorder kept.
    handler->OnBucketSizes(Sizes(10, 10, 0, 10, 0, 0), std::move(record));
    handler.Take();
    ASSERT_TRUE(handler.recorder.kept);
    // The handler let go of its reference; the listener's is the only one.
    EXPECT_EQ(handler.recorder.kept->RefCount(), 1);
    EXPECT_EQ(handler.recorder.kept->Record().words, (std::vector<int32_t>{1, 0, 2, 5}));
    EXPECT_EQ(handler.recorder.kept->Record().number, 3);
}

TEST(DownloadStatusHandler, StandardOutput) {
    // Made without the Handler wrapper, which would capture the output itself and set a source;
    // the defaults are checked below.
    DownloadStatusHandler* handler = new DownloadStatusHandler;
    handler->AddRef();
    testing::internal::CaptureStdout();
    handler->OnTorrentAdded();
    handler->OnStatus(Snapshot(2000000, 500000, 0, 1000000));
    // Finished bytes, wanted bytes and rate, in millions: 500000 / 1000000 prints as 0.500000.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Downloader State change: 1\n0.500000, 2.000000, 1.000000\n");
    EXPECT_EQ(handler->GetSource(), -1);
    EXPECT_EQ(handler->GetSpeed(), 100000.0);
    handler->Release();
}

TEST(DownloadStatusHandler, ListenerAddedTwiceHearsTwice) {
    Handler handler;
    Events second;
    Recorder twice(second);
    handler->UpdateListeners().AddListener(&twice);
    handler->UpdateListeners().AddListener(&twice);
    handler->OnTorrentFinished();
    EXPECT_EQ(second, (Events{"complete 3", "complete 3"}));
    // One removal takes away both registrations, as the empty list after the next event shows.
    handler->UpdateListeners().RemoveListener(&twice);
    second.clear();
    handler->OnTorrentFinished();
    EXPECT_EQ(second, Events{});
    // The piece registry is a registry of its own.
    EXPECT_EQ(handler->PieceListeners().CountOf(&handler.recorder), 1u);
}

// Listeners act on the handler from within its notifications, on the notifying thread, while the
// handler's and the registry's locks are held.
TEST(DownloadStatusHandler, ListenersCallBackIntoTheHandler) {
    Handler handler;
    Events other;
    Recorder late(other);
    handler.recorder.onInitialized = [&] {
        // Leaves the update registry only; as a piece listener the recorder still hears the
        // priorities below.
        handler->UpdateListeners().RemoveListener(&handler.recorder);
        handler->UpdateListeners().AddListener(&late);
        handler->PieceListeners().AddListener(&late);
        // Reaches the newly added listener at once, from inside the running OnInitialized; with
        // non-recursive locks this call would block its own thread.
        handler->SetWarning(801);
    };
    handler->OnBucketSizes(Sizes(100, 0, 0, 100, 0, 0), nullptr);
    EXPECT_EQ(handler.Take(), (Events{"initialized 3 0 0 0 @100000", "priorities 0"}));
    // The new listener misses the initialized event during which it was added, but hears what
    // follows. Nothing is missing in the three classes, so each is reported, then the whole.
    EXPECT_EQ(other, (Events{"impediment 3 801", "section 3 0", "section 3 1", "section 3 2", "complete 3",
                             "priorities 0"}));
}

}  // namespace
}  // namespace Agent
