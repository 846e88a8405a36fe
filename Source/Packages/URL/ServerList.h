// Lists of mirror servers with statistics per server, and fetches that fail
// over from a silent server to the next one. A list is reference counted;
// entries are never removed. Every transfer through a list feeds its
// statistics (latency, throughput, failures, time-outs), and the list is
// re-ranked by score or shuffled after each fetch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Packages/URL/DownloadCallback.h"
#include "System/Lock/Mutex.h"
#include "System/Lock/RefCounted.h"

namespace Vexmoor::URL {

// Mean of the last `capacity` samples.
struct MovingAverage {
    int32_t capacity = 20;
    int32_t count = 0;
    std::vector<double> samples = std::vector<double>(20, 0.0);
    double mean = 0;

    void Add(double value);
};

struct ServerStats {
    MovingAverage latency;     // nanoseconds to the first 2xx response
    MovingAverage throughput;  // bytes per second of successful transfers
    double failures = 0;
    double attempts = 1.0;
    double timeouts = 0;
    int32_t weight = 100;  // Agent form only
};

struct ServerEntry {
    std::string url;       // base URL, compared exactly
    std::string hostName;  // Agent form: the name an address entry stands for ("Host" header)
    ServerStats stats;
};

// How a list behaves: the core form, or the Agent's (addresses resolved per
// host, weighted random ranking before each fetch, paths joined as file paths).
enum class ServerListForm { Core, Agent };

// The form of lists made in this process (by its deliverable, DownloadURL.h).
ServerListForm DefaultServerListForm();

class ServerList : public Vexmoor::Lock::RefCounted {
public:
    explicit ServerList(ServerListForm form = DefaultServerListForm());

    // Appends a server unless one with the same text is listed. The Agent form
    // first adds one entry per IPv4 address of the URL's host.
    void AddServer(const char* baseUrl);
    // First entry with that text, or entries.end(). Call under the lock.
    std::vector<ServerEntry>::iterator Find(const std::string& baseUrl);
    // Takes and releases the list lock, for callers that read the entries.
    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }
    bool TryLock() { return mutex_.try_lock(); }
    // Random order; skipped when another thread holds the lock.
    void Shuffle();
    // Every `shufflePeriod`-th call shuffles, the others sort by descending
    // score; skipped when another thread holds the lock.
    void Reorder();
    // The score of an entry against the list's best throughput and wait time.
    double Score(const ServerEntry& entry) const;
    // The Agent form's score, weighted per fetch by a random weight.
    double AgentScore(const ServerEntry& entry) const;
    // Agent form: new random weights and a sort by weight times AgentScore,
    // when the lock can be had at once.
    void WeightAndSort();
    // The base URLs, one per line each followed by "\n" (for failure logs).
    std::string DescribeServers();
    // The part of `url` after the first base URL of the list that occurs in it; `url` as it is
    // when none does.
    std::string StripServer(const std::string& url);

    ServerListForm Form() const { return form_; }

    // Guarded by the lock.
    std::vector<ServerEntry> entries;
    double bestThroughput = 0;
    double waitTime = 100.0;
    int32_t fetchCounter = 0;
    int32_t shufflePeriod = 5;

private:
    void AddEntry(const std::string& url, const std::string& hostName);

    ServerListForm form_;
    Vexmoor::Lock::RecursiveMutex mutex_;
};

// One URL (optionally with alternative host names) as a new server list and
// the path to append to each server. Holds one reference to the list.
class ServerURL {
public:
    // Split after the last "/": the part up to it is the one server, the rest the path.
    explicit ServerURL(const char* url);
    // alternatives: host names separated by "|"; the first of them found in the
    // URL splits it, and every name gives a server (prefix + name).
    ServerURL(const char* url, const char* alternatives);
    ~ServerURL();
    ServerURL(const ServerURL&) = delete;
    ServerURL& operator=(const ServerURL&) = delete;

    const std::string& Url() const { return url_; }
    const std::string& Path() const { return path_; }
    ServerList* List() const { return list_; }

private:
    void SplitAtLastSlash();

    std::string url_;
    std::string path_;
    ServerList* list_;
};
// The same download target under the Agent's name.
using ServerListURL = ServerURL;

// Starts the transfer on the best-ranked server and moves on to the next one
// whenever a server stays silent (no 2xx response, no end) for waitMs; the
// last server is never waited for. Returns DownloadURL's answer for the
// server that kept the transfer. The inner callback is not called once the
// fetch has moved past its server. The core form needs a non-empty list.
bool DownloadFromServerList(ServerList* list, const char* path, DownloadCallback* inner, uint32_t waitMs);

}  // namespace Vexmoor::URL
