/*
 * Turns a set of mirror servers into one download: entries are ranked by their statistics, a
 * transfer starts on the first, and a server that stays silent for the wait time is left for the
 * next. ServerURL builds such a list from a URL and keeps the remaining path, and
 * DownloadFromServerList walks a copy of the entries. The core form ranks after a fetch and so
 * affects the following one, while the Agent form ranks before it. Entries and statistics are
 * shared with the download thread under the list's recursive lock, which is released before name
 * lookups, transfer starts and waits.
 */
#include "Packages/URL/ServerList.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "Packages/URL/DownloadURL.h"
#include "Packages/URL/MultiServerCallback.h"
#include "System/File/File.h"
#include "System/Time/Time.h"

namespace Vexmoor::URL {

namespace {

constexpr double kNanosecondsPerMillisecond = 1'000'000.0;

// Host part of an "http://" URL (up to the next "/"), split from its port.
bool SplitHost(const std::string& url, size_t* hostBegin, size_t* hostEnd, size_t* authorityEnd) {
    static const char kScheme[] = "http://";
    if (strncasecmp(url.c_str(), kScheme, sizeof kScheme - 1) != 0) return false;
    *hostBegin = sizeof kScheme - 1;
    *authorityEnd = url.find('/', *hostBegin);
    if (*authorityEnd == std::string::npos) *authorityEnd = url.size();
    const size_t colon = url.find(':', *hostBegin);
    *hostEnd = colon != std::string::npos && colon < *authorityEnd ? colon : *authorityEnd;
    return *hostEnd > *hostBegin;
}

// A failed lookup gives an empty result, so AddServer then lists the URL under its own name alone.
std::vector<std::string> ResolveIPv4(const std::string& host) {
    std::vector<std::string> addresses;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return addresses;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        char text[INET_ADDRSTRLEN];
        const auto* address = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr) continue;
        if (std::find(addresses.begin(), addresses.end(), text) == addresses.end())
            addresses.emplace_back(text);
    }
    freeaddrinfo(found);
    return addresses;
}

}  // namespace

ServerListForm DefaultServerListForm() {
    return GetDeliverable() == Deliverable::Agent ? ServerListForm::Agent : ServerListForm::Core;
}

void MovingAverage::Add(double value) {
    if (capacity <= 0) return;
    // Follows a capacity changed after construction. Samples fill a ring: with capacity 2, adding
    // 4, 8 and 10 puts the 10 in slot 2 % 2 = 0, and the mean is (10 + 8) / 2 = 9.
    if (samples.size() != size_t(capacity)) samples.resize(size_t(capacity), 0.0);
    samples[size_t(count % capacity)] = value;
    count += 1;
    const int32_t used = std::min(capacity, count);
    double sum = 0;
    for (int32_t i = 0; i < used; ++i) sum += samples[size_t(i)];
    mean = sum / used;
}

ServerList::ServerList(ServerListForm form) : form_(form) {}

// Needs the list lock, which AddServer holds. A duplicate leaves the listed entry with its
// statistics and host name.
void ServerList::AddEntry(const std::string& url, const std::string& hostName) {
    if (Find(url) != entries.end()) return;
    ServerEntry entry;
    entry.url = url;
    entry.hostName = hostName;
    // Zero marks an untried server for AgentScore. The core form keeps the initial 1, because
    // Score divides by it.
    if (form_ == ServerListForm::Agent) entry.stats.attempts = 0;
    entries.push_back(std::move(entry));
}

void ServerList::AddServer(const char* baseUrl) {
    if (baseUrl == nullptr) return;
    const std::string url = baseUrl;
    if (form_ == ServerListForm::Agent) {
        size_t hostBegin, hostEnd, authorityEnd;
        if (SplitHost(url, &hostBegin, &hostEnd, &authorityEnd)) {
            const std::string host = url.substr(hostBegin, hostEnd - hostBegin);
            // Resolved outside the lock: a lookup may take long.
            const std::vector<std::string> addresses = ResolveIPv4(host);
            // The header names the port too, as a client would for that URL.
            const std::string hostHeader = url.substr(hostBegin, authorityEnd - hostBegin);
            Vexmoor::Lock::ScopedLock lock(mutex_);
            for (const std::string& address : addresses) {
                AddEntry(url.substr(0, hostBegin) + address + url.substr(hostEnd), hostHeader);
            }
            // The named entry follows its address entries and carries no host name, since its URL
            // already names the host.
            AddEntry(url, "");
            return;
        }
    }
    Vexmoor::Lock::ScopedLock lock(mutex_);
    AddEntry(url, "");
}

std::vector<ServerEntry>::iterator ServerList::Find(const std::string& baseUrl) {
    return std::find_if(entries.begin(), entries.end(),
                        [&](const ServerEntry& e) { return e.url == baseUrl; });
}

// Starts at 1, so lists of zero or one entry stay as they are; j may equal i, which leaves an
// entry in place. Reorder calls this with the lock held, which works because the mutex is
// recursive.
void ServerList::Shuffle() {
    if (!mutex_.try_lock()) return;
    for (size_t i = 1; i < entries.size(); ++i) {
        const size_t j = Vexmoor::Util::Random() % (i + 1);
        std::swap(entries[i], entries[j]);
    }
    mutex_.unlock();
}

// Without a best throughput the score is 0. A mean latency beyond the wait time turns its factor
// negative: 150 ms against 100 ms gives 1 - 1.5 = -0.5.
double ServerList::Score(const ServerEntry& entry) const {
    const ServerStats& s = entry.stats;
    const double throughput = bestThroughput == 0 ? 0 : s.throughput.mean / bestThroughput;
    return (1 - s.failures / s.attempts) * (1 - s.timeouts / s.attempts) * throughput *
           (1 - s.latency.mean / (waitTime * kNanosecondsPerMillisecond));
}

double ServerList::AgentScore(const ServerEntry& entry) const {
    const ServerStats& s = entry.stats;
    // Avoids dividing by zero attempts and ranks an untried server like a flawless one: 1.1 * 110
    // * 1.1 * 1.1 is about 146.41.
    if (s.attempts == 0) return 146.41000000000008;
    double throughput;
    if (s.throughput.mean == 0) {
        throughput = 1;
    } else {
        throughput = bestThroughput != 0 ? s.throughput.mean / bestThroughput : 0;
    }
    const double window = waitTime * kNanosecondsPerMillisecond;
    const double latency =
        s.latency.mean > window ? 10.000000000000009 : (1.1 - s.latency.mean / window) * 100;
    return (1.1 - s.failures / s.attempts) * latency * (1.1 - s.timeouts / s.attempts) * (throughput + 0.1);
}

void ServerList::Reorder() {
    if (!mutex_.try_lock()) return;
    const int32_t n = fetchCounter++;
    // A period of zero or less turns shuffling off and keeps the modulo from dividing by zero.
    // Calls that found the lock taken were not counted.
    if (shufflePeriod > 0 && n % shufflePeriod == 0) {
        Shuffle();
    } else {
        std::vector<std::pair<double, ServerEntry>> scored;
        scored.reserve(entries.size());
        // Score runs before the entry is moved: std::move is a mere cast, and the move itself
        // happens inside emplace_back.
        for (auto& entry : entries) scored.emplace_back(Score(entry), std::move(entry));
        std::sort(scored.begin(), scored.end(),
                  [](const auto& a, const auto& b) { return a.first > b.first; });
        for (size_t i = 0; i < scored.size(); ++i) entries[i] = std::move(scored[i].second);
    }
    mutex_.unlock();
}

void ServerList::WeightAndSort() {
    if (!mutex_.try_lock()) return;
    std::vector<std::pair<double, ServerEntry>> scored;
    scored.reserve(entries.size());
    for (auto& entry : entries) {
        // Random weights spread the load while still favouring good servers: score 146 with weight
        // 10 gives 1460 and loses to score 50 with weight 40, which gives 2000.
        entry.stats.weight = int32_t(Vexmoor::Util::Random() % 100);
        scored.emplace_back(entry.stats.weight * AgentScore(entry), std::move(entry));
    }
    std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < scored.size(); ++i) entries[i] = std::move(scored[i].second);
    mutex_.unlock();
}

std::string ServerList::StripServer(const std::string& url) {
    Vexmoor::Lock::ScopedLock lock(mutex_);
    for (const auto& entry : entries) {
        // An empty base would be found at position 0 of whatever URL is given and end the search
        // too early.
        if (entry.url.empty()) continue;
        const size_t at = url.find(entry.url);
        if (at != std::string::npos) return url.substr(at + entry.url.size());
    }
    return url;
}

std::string ServerList::DescribeServers() {
    Vexmoor::Lock::ScopedLock lock(mutex_);
    std::string text;
    for (const auto& entry : entries) text += entry.url + "\n";
    return text;
}

ServerURL::ServerURL(const char* url) : url_(url != nullptr ? url : ""), list_(new ServerList) {
    list_->AddRef();
    SplitAtLastSlash();
}

ServerURL::ServerURL(const char* url, const char* alternatives)
    : url_(url != nullptr ? url : ""), list_(new ServerList) {
    list_->AddRef();
    std::vector<std::string> names;
    if (alternatives != nullptr) {
        std::string text = alternatives;
        size_t start = 0;
        for (;;) {
            const size_t bar = text.find('|', start);
            names.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
    }
    for (const std::string& name : names) {
        if (name.empty()) continue;
        const size_t at = url_.find(name);
        if (at == std::string::npos) continue;
        const std::string prefix = url_.substr(0, at);
        // A name at the very start leaves nothing to put before the alternatives, so the URL is
        // split at its last slash instead.
        if (prefix.empty()) break;
        path_ = url_.substr(at + name.size());
        for (const std::string& server : names) list_->AddServer((prefix + server).c_str());
        return;
    }
    SplitAtLastSlash();
}

ServerURL::~ServerURL() {
    list_->Release();
}

void ServerURL::SplitAtLastSlash() {
    const size_t slash = url_.rfind('/');
    if (slash == std::string::npos) {
        list_->AddServer(url_.c_str());
        path_.clear();
        return;
    }
    list_->AddServer(url_.substr(0, slash + 1).c_str());
    path_ = url_.substr(slash + 1);
}

namespace {

std::string JoinServerPath(ServerList* list, const std::string& base, const char* path) {
    if (list->Form() != ServerListForm::Agent) return base + path;
    char buffer[1025];
    Vexmoor::File::MakePath(buffer, sizeof buffer, base.c_str(), path);
    return buffer;
}

// Starts one server's transfer; a transfer that did not start gives its reference back.
MultiServerCallback* StartServer(ServerList* list, const ServerEntry& entry, const char* path,
                                 DownloadCallback* inner, bool* ok) {
    auto* callback = new MultiServerCallback(inner, entry, list);
    const std::string url = JoinServerPath(list, entry.url, path);
    *ok = DownloadURL(url.c_str(), callback);
    // This gives up the transfer's reference; the caller still owns its own and releases it
    // whether or not the start succeeded.
    if (!*ok) callback->Release();
    return callback;
}

}  // namespace

bool DownloadFromServerList(ServerList* list, const char* path, DownloadCallback* inner, uint32_t waitMs) {
    if (path == nullptr) path = "";
    if (list != nullptr && list->Form() == ServerListForm::Agent) {
        list->Lock();
        const bool empty = list->entries.empty();
        list->Unlock();
        // These fetches bypass the list, so they touch neither ranking nor statistics.
        if (empty || strncasecmp(path, "http://", 7) == 0) return DownloadURL(path, inner);
    }
    if (list == nullptr) return false;
    list->AddRef();

    // Entries are copied under the lock: the download thread may reorder the
    // list while this fetch walks it.
    list->Lock();
    list->waitTime = double(waitMs);
    list->Unlock();
    if (list->Form() == ServerListForm::Agent) list->WeightAndSort();
    list->Lock();
    const std::vector<ServerEntry> order = list->entries;
    // Find cannot miss here: the copy was made under the same hold of the lock.
    if (!order.empty()) list->Find(order.front().url)->stats.attempts += 1;
    list->Unlock();
    if (order.empty()) {
        list->Release();
        return false;
    }

    bool ok = false;
    MultiServerCallback* current = StartServer(list, order[0], path, inner, &ok);
    for (size_t next = 1; next < order.size(); ++next) {
        // A non-null signal ends the walk, for a failure as for an answer. With three servers and
        // waitMs 100, the third starts after about 200 ms of silence.
        if (current->Signal().WaitTimeout(waitMs) != nullptr) break;
        list->Lock();
        // Looked up by URL, not by index, because the list may have been reordered since the copy
        // was made.
        auto silent = list->Find(order[next - 1].url);
        if (silent != list->entries.end()) silent->stats.timeouts += 1;
        auto upcoming = list->Find(order[next].url);
        if (upcoming != list->entries.end()) upcoming->stats.attempts += 1;
        list->Unlock();
        // Detaching comes before the next start, so that two servers cannot both report to the
        // inner callback.
        current->Detach();
        current->Release();
        current = StartServer(list, order[next], path, inner, &ok);
    }
    if (ok && current->IsAttached() && inner->IsSynchronous()) current->WaitForCompletion();
    current->Release();
    if (list->Form() == ServerListForm::Core) list->Reorder();
    list->Release();
    return ok;
}

}  // namespace Vexmoor::URL
