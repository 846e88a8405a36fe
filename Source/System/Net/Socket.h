// The core library's small TCP socket layer: making, listening, accepting, blocking modes and
// closing, resolving host names and connecting, with one process-wide last-error word.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Vexmoor::Socket {

// Last-error codes.
inline constexpr int kErrorCreate = 8000;
inline constexpr int kErrorNonBlocking = 8001;
inline constexpr int kErrorBlocking = 8002;
inline constexpr int kErrorNoSigPipe = 8003;
inline constexpr int kErrorResolve = 8004;
inline constexpr int kErrorReuseAddress = 8005;
inline constexpr int kErrorAccept = 8006;
inline constexpr int kErrorBind = 8007;
inline constexpr int kErrorListen = 8008;
inline constexpr int kErrorConnect = 8009;

// The library's own error numbers (TranslateError).
inline constexpr int kInProgress = 9000;
inline constexpr int kWouldBlock = 9001;

// Operation contexts for TranslateError.
inline constexpr int kContextConnect = 7000;
inline constexpr int kContextSend = 7001;
inline constexpr int kContextReceive = 7002;

// Readiness bits for CheckConnect.
inline constexpr uint32_t kReadable = 1;
inline constexpr uint32_t kWritable = 2;

// A TCP socket. Buffer sizes: -1 keeps the system's, 0 means 16384 bytes. False (descriptor -1,
// error 8000) when no socket can be made.
bool CreateTcp(int* outDescriptor, int receiveBufferSize, int sendBufferSize);
// A non-blocking listening socket on the port, on 127.0.0.1 unless loopbackOnly is false.
bool Listen(uint16_t port, int* outDescriptor, bool reuseAddress, int backlog, int receiveBufferSize,
            int sendBufferSize, bool loopbackOnly = true);
// Accepts one connection; peer may be null.
bool Accept(int listeningDescriptor, int* outDescriptor, sockaddr_in* peer);
bool SetNonBlocking(int descriptor);
bool SetBlocking(int descriptor);
// Closes (back in blocking mode) and sets the descriptor to -1; -1 returns at once. Always true.
bool Close(int* descriptor);
// close() that ignores -1 (answering 0 for it).
int CloseDescriptor(int descriptor);
int GetLastError();
void SetLastError(int code);

// Up to *count IPv4 addresses of the host (null: this machine), sorted, then shuffled with a
// generator seeded by the millisecond tick; *count becomes the number found.
bool ResolveHost(const char* hostName, sockaddr_in* records, int* count);
// The first of up to 64 shuffled addresses, stored in record's address field.
bool ResolveHostAddress(const char* hostName, sockaddr_in* record);
// The addresses as unsigned numbers in network byte order: -1, 0 or 1.
int CompareAddresses(const sockaddr_in& a, const sockaddr_in& b);
// connect(); a connect in progress answers false with the descriptor open; any other failure closes
// it (-1) and sets error 8009.
bool Connect(int* descriptor, const sockaddr_in& address);
bool ConnectAddress(sockaddr_in* address, int* descriptor, int receiveBufferSize, int sendBufferSize,
                    bool blocking);
// Resolves (error 8004 and the descriptor closed when that fails), then ConnectAddress.
bool ConnectHost(const char* hostName, uint16_t port, int* descriptor, int receiveBufferSize,
                 int sendBufferSize, bool blocking);
// 1 connected, -1 failed (errno set), 0 nothing to check yet (neither readable nor writable).
int CheckConnect(int descriptor, uint32_t events);
// errno in the library's terms for an operation context.
int TranslateError(int context);
void SetSystemError(int number);
// send() without SIGPIPE; the system's result goes to *count. Always true.
bool Write(int descriptor, const void* data, size_t length, ssize_t* count);

// Replaces host-name resolution (null: the system's resolver). The function fills the host's IPv4
// addresses in the resolver's order and answers false when the name does not resolve.
using Resolver = std::function<bool(const char* hostName, std::vector<in_addr>* addresses)>;
void SetResolver(Resolver resolver);
// The host's IPv4 addresses in the resolver's own order, unsorted and unshuffled; false when the
// name does not resolve.
bool ResolveHostInOrder(const char* hostName, std::vector<in_addr>* addresses);

}  // namespace Vexmoor::Socket
