// A named channel between processes of one user on this machine: the first process to claim a
// name holds it (a lock file decides) and answers on a local socket in the user's runtime folder;
// a later process asks the holder and reads its reply. Only processes of the same user are
// answered. The holder answers from the event loop of the application's thread, whichever thread
// claims or gives up the name (from another thread the socket opens and closes in that loop).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace Vexmoor::Platform::AppKit {

// The user's runtime folder for channel sockets: $XDG_RUNTIME_DIR when it is this user's own with
// mode 0700, else "/tmp/vexmoor-<uid>" (made with mode 0700). Empty when neither can be had.
std::string ChannelFolder();

enum class AskResult {
    NoHolder,  // nobody holds the name (or its holder has gone)
    Answered,  // the holder replied
    NoAnswer,  // a holder is there but did not reply in time
};

// Sends one message line to the name's holder and waits up to timeoutMs for its reply line.
AskResult AskChannel(const std::string& name, const std::string& message, int timeoutMs, std::string* reply);

// Takes one line (up to its "\n", which is dropped) from the front of the buffer; false while no
// whole line is there. A buffer that passes the longest message without a line end is refused:
// then `refused` is set.
bool TakeChannelLine(std::string* buffer, std::string* line, bool* refused);
inline constexpr size_t kLongestChannelMessage = 4096;

class ChannelHolder {
public:
    // Called with each message; its result is the reply.
    using Handler = std::function<std::string(const std::string& message)>;
    explicit ChannelHolder(Handler handler);
    ~ChannelHolder();
    ChannelHolder(const ChannelHolder&) = delete;
    ChannelHolder& operator=(const ChannelHolder&) = delete;

    // Holds the name: false when another living process holds it. A socket its dead holder left
    // is taken over.
    bool Claim(const std::string& name);
    // Gives the name up; nothing when none is held.
    void Release();
    bool IsHolding() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Brings the application's windows to the front (nothing without windows).
void ActivateApplication();

}  // namespace Vexmoor::Platform::AppKit
