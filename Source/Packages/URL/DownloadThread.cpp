/*
 * Carries asynchronous transfers on one detached thread around a curl multi handle.
 * StartOnDownloadThread queues a transfer under the lock and wakes the poll; each turn of RunLoop
 * then adds the queued transfers, lets curl work, finishes completed ones and ends those stopped
 * or overdue. The incoming list is shared under the lock, while the active set is touched by the
 * loop thread alone.
 */
#include "Packages/URL/DownloadThread.h"

#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "System/Thread/Thread.h"

namespace Vexmoor::URL::Detail {

namespace {

// Stop requests and time-outs raise no socket event, so this bounds how long they go unnoticed.
constexpr int kPollMs = 10;

// Never destroyed: the thread runs until the process ends, past static destructors.
struct DownloadLoop {
    CURLM* multi = nullptr;
    std::mutex lock;
    std::vector<Transfer*> incoming;  // guarded by lock
    std::unordered_set<Transfer*> active;
};

DownloadLoop* gLoop = nullptr;
std::once_flag gStartOnce;

void AddIncoming(DownloadLoop* loop) {
    std::vector<Transfer*> incoming;
    {
        std::lock_guard<std::mutex> guard(loop->lock);
        // Swapping keeps the lock short: a callback run below may start another transfer, which
        // takes this same non-recursive mutex.
        incoming.swap(loop->incoming);
    }
    for (Transfer* transfer : incoming) {
        transfer->MarkStarted();
        if (curl_multi_add_handle(loop->multi, transfer->Easy()) != CURLM_OK) {
            transfer->FailUnstarted();
            delete transfer;
            continue;
        }
        loop->active.insert(transfer);
    }
}

void CollectFinished(DownloadLoop* loop) {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(loop->multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        const CURLcode code = message->data.result;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
        // Removing the handle invalidates `message`, which is why handle and code were copied
        // first. It must also leave the multi handle before the transfer is deleted.
        curl_multi_remove_handle(loop->multi, easy);
        loop->active.erase(transfer);
        transfer->Finish(code, false);
        delete transfer;
    }
}

// Ends the transfers whose callback asked to stop (as cancelled) and those past their time-out.
void EndIdleTransfers(DownloadLoop* loop) {
    // Collected first, because erasing from `active` while iterating over it would invalidate the
    // iterator. A transfer both stopped and overdue counts as stopped.
    std::vector<std::pair<Transfer*, bool>> ending;
    for (Transfer* transfer : loop->active) {
        if (transfer->IsStopRequested())
            ending.emplace_back(transfer, false);
        else if (transfer->IsPastTimeout())
            ending.emplace_back(transfer, true);
    }
    for (auto [transfer, idle] : ending) {
        curl_multi_remove_handle(loop->multi, transfer->Easy());
        loop->active.erase(transfer);
        if (!idle) transfer->MarkCancelled();
        transfer->Finish(CURLE_OPERATION_TIMEDOUT, idle);
        delete transfer;
    }
}

intptr_t RunLoop(void* parameter) {
    auto* loop = static_cast<DownloadLoop*>(parameter);
    for (;;) {
        AddIncoming(loop);
        int running = 0;
        curl_multi_perform(loop->multi, &running);
        CollectFinished(loop);
        EndIdleTransfers(loop);
        curl_multi_poll(loop->multi, nullptr, 0, kPollMs, nullptr);
    }
    return 0;
}

}  // namespace

bool StartOnDownloadThread(Transfer* transfer) {
    // Runs once even if it fails: gLoop then stays null and every later call returns false.
    std::call_once(gStartOnce, [] {
        EnsureCurl();
        auto* loop = new DownloadLoop;
        loop->multi = curl_multi_init();
        if (loop->multi == nullptr) {
            delete loop;
            return;
        }
        if (!Vexmoor::Thread::CreateDetached(&RunLoop, loop, kDownloadThreadName)) {
            curl_multi_cleanup(loop->multi);
            delete loop;
            return;
        }
        gLoop = loop;
    });
    DownloadLoop* loop = gLoop;
    if (loop == nullptr) return false;
    {
        std::lock_guard<std::mutex> guard(loop->lock);
        loop->incoming.push_back(transfer);
    }
    // Cuts the current poll short. The transfer may already be finished and deleted here, so it
    // must not be touched after the push.
    curl_multi_wakeup(loop->multi);
    return true;
}

}  // namespace Vexmoor::URL::Detail
