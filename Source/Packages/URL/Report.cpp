#include "Packages/URL/Report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>

#include "Packages/URL/DownloadURL.h"
#include "System/SysInfo/SysInfo.h"
#include "System/Thread/Thread.h"
#include "System/Time/Time.h"

namespace {

constexpr size_t kTextLimit = 1023;
constexpr size_t kValueLimit = 255;
constexpr const char kInfoHash[] = "DOTRYTHEDRAVOTHREALM";
constexpr const char kPort[] = "3724";

std::string Cut(const char* text, size_t limit) {
    if (text == nullptr) return {};
    return std::string(text, strnlen(text, limit));
}

struct ReportState {
    std::mutex lock;
    std::string application, version, language;
    std::string endpoint;  // empty: none chosen
    bool ready = false;
    std::list<std::unique_ptr<ReportV2::LogData>> values;
    std::string key, peerId;
};

ReportState& State() {
    static ReportState* state = new ReportState;  // lives past static destructors
    return *state;
}

std::string gEndpoints[6] = {
    "",
    "http://us.tracker.vexmoor.invalid:3724/announce",
    "http://eu.tracker.vexmoor.invalid:3724/announce",
    "http://kr.tracker.vexmoor.invalid:3724/announce",
    "http://cn.tracker.vexmoor.invalid:3724/announce",
    "http://tw.tracker.vexmoor.invalid:3724/announce",
};
std::mutex gEndpointLock;

// Made once per process, under the state lock.
const std::string& Key(ReportState& state) {
    if (state.key.empty()) {
        for (int i = 0; i < 8; ++i) state.key += char('0' + Vexmoor::Util::Random() % 9);
    }
    return state.key;
}

const std::string& PeerId(ReportState& state) {
    if (state.peerId.empty()) {
        uint8_t id[16];
        if (Vexmoor::System::GetMachineId(id)) {
            static const char kHex[] = "0123456789ABCDEF";
            for (int i = 0; i < 10; ++i) {
                state.peerId += kHex[id[i] >> 4];
                state.peerId += kHex[id[i] & 15];
            }
        } else {
            for (int i = 0; i < 20; ++i) state.peerId += char(33 + Vexmoor::Util::Random() % 222);
        }
    }
    return state.peerId;
}

// Stops an announce callback on the caller's stack from outliving its wait.
class WaitingAnnounce : public Vexmoor::URL::DownloadCallback {
public:
    uint32_t GetTimeoutMs() override { return 1000; }
    bool OnData(const uint8_t*, int32_t) override { return true; }
    void OnComplete(Vexmoor::URL::DownloadResult) override { done_.Set(); }
    void Run(const std::string& url) {
        if (Vexmoor::URL::DownloadURL(url.c_str(), this)) done_.Wait();
    }

private:
    Vexmoor::Thread::Event done_;
};

}  // namespace

namespace ReportV2 {

template <>
std::string TrackerData<int>::Text() const {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s=%d", Key().c_str(), value_);
    return buffer;
}

template <>
std::string TrackerData<std::string>::Text() const {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s=%s", Key().c_str(), value_.c_str());
    return buffer;
}

void Initialize(const char* application, const char* version, const char* locale) {
    ReportState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.application = Cut(application, kTextLimit);
    state.version = Cut(version, kTextLimit);
    state.language = Cut(locale, kTextLimit);
    if (state.endpoint.empty()) {
        const Tracker::Region region = Tracker::RegionForLocale(locale);
        if (region != Tracker::Region::None) state.endpoint = Tracker::GetRegionEndpoint(region);
    }
    state.ready = true;
}

namespace {
void Store(std::unique_ptr<LogData> data) {
    ReportState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.values.remove_if([&](const auto& stored) { return stored->Key() == data->Key(); });
    state.values.push_back(std::move(data));
}
}  // namespace

void SetInt(const char* key, int32_t value) {
    if (key == nullptr) return;
    Store(std::make_unique<TrackerData<int>>(key, value));
}

void SetString(const char* key, const char* value) {
    if (key == nullptr) return;
    Store(std::make_unique<TrackerData<std::string>>(key, value != nullptr ? value : ""));
}

void RemoveData(const char* key) {
    if (key == nullptr) return;
    ReportState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    for (auto it = state.values.begin(); it != state.values.end(); ++it) {
        if ((*it)->Key() == key) {
            state.values.erase(it);
            return;
        }
    }
}

std::string BuildStatistics() {
    ReportState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    using Tracker::Escape;
    // Values are escaped one by one, so that no text can end the parameter or
    // add one; the separators stay as the tracker reads them.
    std::string text = "&stats=app=" + Escape(state.application) + ",ver=" + Escape(state.version) +
                       ",lang=" + Escape(state.language);
    for (const auto& data : state.values) {
        const std::string pair = data->Text();
        const size_t keyLength = std::min(pair.size(), data->Key().size() + 1);
        text += "," + Escape(pair.substr(0, keyLength - 1)) + "=" + Escape(pair.substr(keyLength));
    }
    return text;
}

void Send() {
    {
        ReportState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        if (!state.ready) return;
    }
    Tracker::SendReport(BuildStatistics());
}

namespace Detail {
void Reset() {
    ReportState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.application.clear();
    state.version.clear();
    state.language.clear();
    state.endpoint.clear();
    state.ready = false;
    state.values.clear();
}
}  // namespace Detail

}  // namespace ReportV2

namespace Tracker {

Region RegionForLocale(const char* locale) {
    if (locale == nullptr) return Region::None;
    struct Entry {
        const char* locale;
        Region region;
    };
    static const Entry kTable[] = {
        {"enUS", Region::US}, {"esMX", Region::US}, {"ptBR", Region::US}, {"deDE", Region::EU},
        {"enGB", Region::EU}, {"esES", Region::EU}, {"frFR", Region::EU}, {"ruRU", Region::EU},
        {"ptPT", Region::EU}, {"koKR", Region::KR}, {"zhCN", Region::CN}, {"zhTW", Region::TW},
    };
    for (const Entry& entry : kTable)
        if (std::strcmp(entry.locale, locale) == 0) return entry.region;
    return Region::None;
}

void SetRegionEndpoint(Region region, const std::string& announceUrl) {
    if (region == Region::None) return;
    std::lock_guard<std::mutex> guard(gEndpointLock);
    gEndpoints[int(region)] = announceUrl;
}

std::string GetRegionEndpoint(Region region) {
    std::lock_guard<std::mutex> guard(gEndpointLock);
    return gEndpoints[int(region)];
}

std::string Escape(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          c == '-' || c == '.' || c == '/' || c == '_';
        if (keep) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string AnnounceURL(bool started, const std::string& statistics) {
    ReportState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.endpoint.empty()) return {};
    std::string url = state.endpoint + "?info_hash=" + Escape(kInfoHash) +
                      "&peer_id=" + Escape(PeerId(state)) + "&key=" + Escape(Key(state)) + "&port=" + kPort +
                      "&uploaded=0";
    if (started) {
        url += "&downloaded=0&left=1&event=started" + statistics;
    } else {
        url += "&downloaded=1&left=0&event=stopped";
    }
    return url;
}

void SendReport(const std::string& statistics) {
    const std::string started = AnnounceURL(true, statistics);
    if (started.empty()) return;
    const std::string stopped = AnnounceURL(false, statistics);
    if (Vexmoor::URL::GetDeliverable() == Vexmoor::URL::Deliverable::Agent) {
        WaitingAnnounce first;
        first.Run(started);
        WaitingAnnounce second;
        second.Run(stopped);
        return;
    }
    for (const std::string* url : {&started, &stopped}) {
        auto* callback = new TrackerHttpDataDownloadCallBack;
        if (!Vexmoor::URL::DownloadURL(url->c_str(), callback)) callback->Release();
    }
}

}  // namespace Tracker
