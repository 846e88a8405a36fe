// What the session's owner is asked by the layers below it while they work.
#pragma once

namespace Shared::BitTorrent {

class NotificationSink {
public:
    virtual ~NotificationSink() = default;
    // False once long work (a scan of a chunk log, a preallocation) should stop.
    virtual bool KeepRunning() = 0;
};

}  // namespace Shared::BitTorrent
