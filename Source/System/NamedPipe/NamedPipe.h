// Named pipes: Unix-domain stream sockets at a path, carrying whole messages, each preceded by its
// length (4 bytes, the machine's own byte order). The transport only; what a message means is the
// dispatcher's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vexmoor::Thread {
struct ThreadRecord;
}

namespace Vexmoor::NamedPipe {

// Messages reach OnData in pieces of at most this many bytes.
inline constexpr uint32_t kChunkSize = 16384;
// Longest path a pipe may have.
inline constexpr size_t kMaxPathLength = 103;
inline constexpr uint32_t kDefaultMaxMessageLength = 64u << 20;

class Dispatcher {
public:
    virtual ~Dispatcher() = default;
    // One piece of an incoming message; last is true for the piece that completes it. A client
    // gets an empty reply as one empty last piece.
    virtual void OnData(const uint8_t* bytes, uint32_t length, bool last) = 0;
    // The next outgoing message: the client's next request, or the server's reply to the message
    // just completed.
    virtual void GetRequest(std::string* message) = 0;
    // False ends the loop (the server sees it after its next event).
    virtual bool IsRunning() = 0;
    // The socket's path.
    virtual const char* GetName() = 0;
    // printf-style report of a transport error.
    virtual void Log(const char* format, ...) = 0;
    // The longest a client waits on its pipe at one time before it asks IsRunning again, in
    // milliseconds; -1 waits for the pipe without limit. A client whose dispatcher stops running
    // while it waits for a reply ends with an error.
    virtual int32_t GetWaitMilliseconds() { return -1; }
};

// Connects and exchanges request and reply until the dispatcher stops: 0, or -1 on an error.
int RunClient(Dispatcher* dispatcher);
// Serves every client from this thread until the dispatcher stops: 0, or -1 on an error. Only
// clients of this user (or root) are served.
int RunServer(Dispatcher* dispatcher);
// RunClient / RunServer on a thread of their own ("NamedPipe Client Thread", "NamedPipe Server
// Thread"); the second server form hands back the thread record for joining.
bool StartClientThread(Dispatcher* dispatcher);
bool StartServerThread(Dispatcher* dispatcher);
bool StartServerThread(Dispatcher* dispatcher, Thread::ThreadRecord** outRecord);

// A listening socket at the path (mode 0600, backlog 5), or -1 with errno. A stale socket at the
// path (nobody listens on it) is removed first; a live one, or anything that is not a socket, makes
// it fail with EADDRINUSE or EEXIST.
int ListenLocal(const char* path);

// Sends one framed message (32-bit length, then the bytes) on a connected socket, waiting while
// it is full (30 s at most per wait); false with errno set when it could not all be sent.
bool WriteMessage(int socket, const std::string& message);

// Longest message either side accepts; a longer one ends that connection.
void SetMaxMessageLength(uint32_t bytes);
uint32_t GetMaxMessageLength();

}  // namespace Vexmoor::NamedPipe
