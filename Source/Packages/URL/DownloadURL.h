// One HTTP transfer described by a DownloadCallback, over libcurl.
// Asynchronous transfers run on one process-wide download thread (created by
// the first of them, never ended) that drives a curl multi handle; their
// callbacks run on that thread. Synchronous transfers run completely on the
// calling thread.
#pragma once

#include <string>

#include "Packages/URL/DownloadCallback.h"

namespace Vexmoor::URL {

// True: an asynchronous transfer was handed to the download thread (its
// OnComplete follows exactly once, possibly before this returns), or a
// synchronous transfer ended with result 0. False: the request could not be
// built (nothing is reported to the callback), or a synchronous transfer
// ended with another result (already reported through OnComplete).
bool DownloadURL(const char* url, DownloadCallback* callback);

// The deliverable this process is; a few request and failover details differ.
enum class Deliverable {
    Bootstrapper,  // default
    Agent,         // also sends a body with "DELETE"; server lists in the Agent's form
    Launcher,      // sends the body whenever there is post data
};
// Set once at start-up, before the first transfer.
void SetDeliverable(Deliverable deliverable);
Deliverable GetDeliverable();

// A file of PEM certificates that https servers may also be signed by, besides the
// system's authorities (a mirror's own authority; tests use one made at test time).
// Empty or null: the system's authorities only. Verification is never switched off.
void SetExtraCertificateAuthorities(const char* pemPath);
std::string GetExtraCertificateAuthorities();

// The URL text with the characters that may not stand in a URL written as
// "%XX" (space, controls, bytes over 127 and "\"<>\\^`{|}"); "%" is kept, so
// an escaped text stays as it is.
std::string EscapeURL(const char* text);

}  // namespace Vexmoor::URL
