// What the session's owner is asked by the layers below it while they work.
#pragma once

#include <string>

namespace Shared::BitTorrent {

class NotificationSink {
public:
    virtual ~NotificationSink() = default;
    // False once long work (a scan of a chunk log, a preallocation) should stop.
    virtual bool KeepRunning() = 0;
    // The session driver's thread began and is about to end.
    virtual void OnThreadStarted() {}
    virtual void OnThreadStopped() {}
    // A session-wide condition (2048: the session could not listen).
    virtual void OnSessionFlag(int flag) { (void)flag; }
    // One text for the download log.
    virtual void Log(const std::string& text) { (void)text; }
};

}  // namespace Shared::BitTorrent
