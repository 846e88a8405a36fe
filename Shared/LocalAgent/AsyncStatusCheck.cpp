#include "Shared/LocalAgent/AsyncStatusCheck.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "Packages/URL/DownloadURL.h"
#include "Platform/Foundation/Bundle.h"
#include "Shared/LocalAgent/AsyncStatusCheckImpl.h"
#include "Shared/LocalAgent/Trust.h"
#include "System/File/File.h"
#include "System/Log/Log.h"
#include "System/Process/Process.h"
#include "System/Time/Clock.h"
#include "System/Time/Time.h"

namespace Agent {

namespace {

constexpr int32_t kDefaultPort = 1119;
// The launcher's default when "Agent.dat" says nothing (the Agent's own is 1119).
constexpr int32_t kLauncherDefaultPort = 1120;
constexpr uint32_t kPollStartMilliseconds = 1000;
constexpr uint32_t kPollPauseMilliseconds = 100;
constexpr uint32_t kPollLimitMilliseconds = 30000;
constexpr uint32_t kLongCheckMilliseconds = 30000;
constexpr uint32_t kSettleMilliseconds = 100;
// No status reply comes near this; a listener that sends more is not the Agent.
constexpr size_t kLongestReply = 1 << 20;
// Only the port's digits matter; a larger "Agent.dat" is not read whole.
constexpr size_t kLongestPortFile = 4096;

std::atomic<bool> g_withChannelOption{true};

void LogRefusal(const char* format, const char* what) {
    Vexmoor::Log::Printf(Vexmoor::Log::kChannelAgentClient, "agentclient.log", format, what);
}

// The whole file (at most `limit` bytes); false when it cannot be opened or read.
bool ReadSmallFile(const std::string& path, size_t limit, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(limit, '\0');
    in.read(out->data(), std::streamsize(limit));
    if (in.bad()) return false;
    out->resize(size_t(in.gcount()));
    return true;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The client folder of the third search location: the client path's folder when it names a file.
std::string ClientFolder(const std::string& clientPath) {
    if (Vexmoor::File::IsFile(clientPath.c_str())) return FolderOf(clientPath);
    return clientPath;
}

bool SharedAgentFolder(std::string* out) {
    char shared[1024];
    if (!Vexmoor::File::GetSharedDataFolder(shared, sizeof shared)) return false;
    Vexmoor::File::JoinPath(out, shared, "Orvalis/Agent");
    return true;
}

bool CopyPath(const std::string& path, char* buffer, int32_t size) {
    if (!buffer || size <= 0 || path.size() + 1 > size_t(size)) return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

intptr_t StartEntry(void* parameter) {
    static_cast<AsyncStatusCheck::Impl*>(parameter)->EnsureRunning(false);
    return 0;
}

int32_t ChannelKindOf(const char* name) {
    if (name && strcasecmp(name, "beta") == 0) return kChannelBeta;
    if (name && strcasecmp(name, "ptr") == 0) return kChannelPtr;
    return kChannelRetail;
}

}  // namespace

bool FindQuotedValue(std::string_view text, const char* key, char* field, size_t size) {
    const std::string quotedKey = std::string("\"") + key + "\"";
    const size_t keyAt = text.find(quotedKey);
    if (keyAt == std::string_view::npos) return false;
    // The Agent writes `"key" : value`: the value's opening quote is searched from the third
    // character after the key's closing quote on.
    const size_t from = keyAt + quotedKey.size() + 2;
    if (from >= text.size()) return false;
    const size_t open = text.find('"', from);
    if (open == std::string_view::npos) return false;
    size_t close = open + 1;
    for (;; ++close) {
        close = text.find('"', close);
        if (close == std::string_view::npos) return false;
        if (text[close - 1] != '\\' || close == open + 1) break;
    }
    const size_t length = close - open - 1;
    if (length + 1 > size) return false;
    std::memcpy(field, text.data() + open + 1, length);
    field[length] = '\0';
    return true;
}

bool FindPidValue(std::string_view text, int32_t* pid) {
    const size_t keyAt = text.find("\"pid\"");
    if (keyAt == std::string_view::npos) return false;
    size_t at = keyAt + 5;
    while (at < text.size() && !(text[at] >= '0' && text[at] <= '9') && text[at] != '.' && text[at] != '-')
        ++at;
    bool negative = false;
    if (at < text.size() && text[at] == '-') {
        negative = true;
        ++at;
    }
    int64_t value = 0;
    bool digits = false;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        digits = true;
        value = value * 10 + (text[at] - '0');
        if (value > int64_t(INT32_MAX) + 1) return false;  // no process id is that large
    }
    if (!digits && !negative) return false;
    value = negative ? -value : value;
    if (value > INT32_MAX || value < INT32_MIN) return false;
    *pid = int32_t(value);
    return true;
}

bool AcceptsAgentType(int32_t channelKind, const char* type) {
    const auto is = [type](const char* name) { return type && strcasecmp(type, name) == 0; };
    switch (channelKind) {
        case kChannelRetail:
            return is("retail") || is("ptr") || is("beta") || is("debug");
        case kChannelPtr:
            return is("ptr") || is("beta") || is("debug");
        case kChannelBeta:
            return is("beta") || is("debug");
        default:
            return is("debug");
    }
}

// --- HttpCallback ----------------------------------------------------------------------------

AsyncStatusCheck::Impl::HttpCallback::HttpCallback(uint32_t timeoutMilliseconds,
                                                   const std::atomic<uint32_t>* interrupts)
    : timeout_(timeoutMilliseconds), interrupts_(interrupts), seen_(interrupts ? interrupts->load() : 0) {
    body_.reserve(1024);
    char pid[16];
    std::snprintf(pid, sizeof pid, "%d", int(Vexmoor::Process::GetCurrentProcessId()));
    headers_["PID"] = pid;
}

bool AsyncStatusCheck::Impl::HttpCallback::OnData(const uint8_t* bytes, int32_t length) {
    if (length <= 0) return true;
    if (body_.size() + size_t(length) > kLongestReply) return false;
    body_.append(reinterpret_cast<const char*>(bytes), size_t(length));
    return true;
}

void AsyncStatusCheck::Impl::HttpCallback::OnComplete(Vexmoor::URL::DownloadResult result) {
    result_ = result;
}

// --- Impl ------------------------------------------------------------------------------------

AsyncStatusCheck::Impl::Impl(const char* clientPath_, const char* locale_, int32_t channelKind_,
                             bool launcherRules_)
    : clientPath(clientPath_ ? clientPath_ : ""),
      locale(locale_ ? locale_ : ""),
      channelKind(channelKind_),
      launcherRules(launcherRules_) {}

AsyncStatusCheck::Impl::~Impl() {
    Cancel();
    if (startThread) Vexmoor::Thread::ReleaseThread(startThread);
}

bool AsyncStatusCheck::Impl::ReadDebugOverride(char* buffer, int32_t size) {
    const size_t dot = clientPath.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string file = clientPath.substr(0, dot + 1) + "DEBUG";
    if (!Vexmoor::File::IsFile(file.c_str())) return false;
    // Whoever can write this file chooses the program a client starts.
    if (!LocalAgent::IsTrustedPath(file, FolderOf(file))) {
        LogRefusal("Ignoring debug file %s: it is not this user's own.\n", file.c_str());
        return false;
    }
    std::string text;
    if (!ReadSmallFile(file, 1 << 16, &text)) {
        if (buffer && size > 0) buffer[0] = '\0';
        return false;
    }
    const auto valueOf = [&text](const char* key, std::string* value) {
        const size_t at = text.find(key);
        if (at == std::string::npos) return false;
        const size_t start = at + std::strlen(key);
        const size_t end = text.find_first_of("\r\n", start);
        *value = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        return true;
    };
    std::string folder;
    if (!valueOf("agentdir=", &folder)) {
        if (!valueOf("orvldir=", &folder)) {
            if (buffer && size > 0) buffer[0] = '\0';
            return false;
        }
        folder += "/Agent";
    }
    std::string bundle;
    Vexmoor::File::JoinPath(&bundle, folder.c_str(), "Agent.app");
    if (folder.size() + 1 > size_t(size) || !Vexmoor::File::IsDirectory(bundle.c_str()) ||
        !CopyPath(bundle, buffer, size)) {
        if (buffer && size > 0) buffer[0] = '\0';
        return false;
    }
    return true;
}

bool AsyncStatusCheck::Impl::FindAgentPath(char* buffer, int32_t size) {
    if (ReadDebugOverride(buffer, size)) return true;
    std::string folder;
    if (!SharedAgentFolder(&folder)) return false;
    std::string bundle;
    Vexmoor::File::JoinPath(&bundle, folder.c_str(), "Agent.app");
    if (Vexmoor::File::IsDirectory(bundle.c_str())) return CopyPath(bundle, buffer, size);
    Vexmoor::File::JoinPath(&folder, ClientFolder(clientPath).c_str(), "Apps/Orvalis/Agent");
    Vexmoor::File::JoinPath(&bundle, folder.c_str(), "Agent.app");
    if (Vexmoor::File::IsDirectory(bundle.c_str())) return CopyPath(bundle, buffer, size);
    return false;
}

int32_t AsyncStatusCheck::Impl::ReadAgentPort() {
    const int32_t defaultPort = launcherRules ? kLauncherDefaultPort : kDefaultPort;
    char bundle[2048];
    if (!FindAgentPath(bundle, sizeof bundle)) return defaultPort;
    std::string path(bundle);
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && path.find('/', dot) == std::string::npos) path.resize(dot);
    path += ".dat";
    std::string text;
    if (!ReadSmallFile(path, kLongestPortFile, &text) || text.empty()) return defaultPort;
    // atoi's reading, without its undefined overflow.
    errno = 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int32_t(value);
}

bool AsyncStatusCheck::Impl::LaunchAgent(uint32_t settleMilliseconds) {
    char bundle[2048];
    if (!FindAgentPath(bundle, sizeof bundle)) {
        lastError = kErrorNoAgentBundle;
        return false;
    }
    // The program started runs as this user (or the one a root client acts for): it must be that
    // user's own, and so must every folder that holds it (up to the location's base), or anyone
    // who can write there chooses it.
    char shared[1024];
    std::string top = Vexmoor::File::GetSharedDataFolder(shared, sizeof shared) ? shared : "";
    if (top.empty() || std::string(bundle).rfind(top + "/", 0) != 0) top = FolderOf(bundle);
    const std::string executable = Vexmoor::Platform::Foundation::GetBundleExecutablePath(bundle);
    if (!LocalAgent::IsTrustedPath(bundle, top) ||
        (!executable.empty() && !LocalAgent::IsTrustedPath(executable, top))) {
        LogRefusal("Not starting %s: it is not this user's own.\n", bundle);
        lastError = kErrorLaunchFailed;
        return false;
    }
    // One text, "--locale=%s" and the channel option on lines of their own: the started program
    // gets them as two arguments.
    std::string arguments = "--locale=" + locale;
    if (g_withChannelOption || launcherRules) {
        switch (channelKind) {
            case 0:
            case kChannelRetail:
                arguments += "\n--switcherretail";
                break;
            case kChannelBeta:
                arguments += "\n--switcherbeta";
                break;
            case kChannelPtr:
                arguments += "\n--switcherptr";
                break;
            default:
                break;
        }
    }
    Vexmoor::Process::LaunchArgs launch;
    // The platform's application start hands each element over as one argument, so the lines are
    // split here.
    launch.arguments = Vexmoor::Process::SplitArguments({arguments});
    launch.elevationMode = Vexmoor::Process::kNeverElevate;
    // Root's Agent would write root's files into the user's folders and refuse the user's clients.
    LocalAgent::GetActingUser(&launch.user, &launch.group);
    if (!Vexmoor::Process::Launch(bundle, launch, nullptr)) {
        lastError = kErrorLaunchFailed;
        return false;
    }
    Vexmoor::Time::SleepMilliseconds(settleMilliseconds);
    return true;
}

bool AsyncStatusCheck::Impl::Request(const std::string& url, int32_t port, HttpCallback* callback) {
    // A port file without a number names no Agent.
    if (port <= 0 || port > 65535) return false;
    const auto refuse = [port] {
        char text[32];
        std::snprintf(text, sizeof text, "%d", int(port));
        LogRefusal("Ignoring the listener on port %s: it is not this user's own.\n", text);
        return false;
    };
    // The request carries this process's id and its answer a token that every later request
    // sends: nothing goes to, and nothing is awaited from, a listener of another user.
    if (!LocalAgent::IsTrustedListener(uint16_t(port))) return refuse();
    if (!Vexmoor::URL::DownloadURL(url.c_str(), callback)) return false;
    if (callback->Result() != Vexmoor::URL::Success) return false;
    // The port may have changed hands while the request ran.
    if (!LocalAgent::IsTrustedListener(uint16_t(port))) return refuse();
    return true;
}

bool AsyncStatusCheck::Impl::CheckAgent(uint32_t timeoutMilliseconds) {
    if (checkObserver) checkObserver(timeoutMilliseconds);
    lastError = kErrorNoAgent;
    int32_t port;
    std::string url;
    {
        std::lock_guard<std::mutex> hold(stateLock);
        port = knownPort;
        knownPort = 0;
        url = statusUrl;
    }
    // A fresh request object per try: a failed try's bytes never lead the next reply.
    std::unique_ptr<HttpCallback> callback;
    bool answered = false;
    if (port != 0) {
        callback = std::make_unique<HttpCallback>(timeoutMilliseconds, &interrupts);
        answered = Request(url, port, callback.get());
        // The launcher asks the remembered address alone; its next check reads the port file.
        if (!answered && launcherRules) return false;
    }
    if (!answered) {
        port = ReadAgentPort();
        char text[64];
        std::snprintf(text, sizeof text, "http://127.0.0.1:%d/agent", int(port));
        url = text;
        {
            std::lock_guard<std::mutex> hold(stateLock);
            statusUrl = url;
        }
        callback = std::make_unique<HttpCallback>(timeoutMilliseconds, &interrupts);
        if (!Request(url, port, callback.get())) return false;
    }
    if (callback->Status() != 200) return false;

    const std::string_view body = callback->Body();
    std::lock_guard<std::mutex> hold(stateLock);
    char version[sizeof info.version] = {};
    if (!FindQuotedValue(body, "version", version, sizeof version)) return false;
    std::memcpy(info.version, version, sizeof version);
    int32_t pid = 0;
    info.pid = 0;
    if (!FindPidValue(body, &pid)) return false;
    info.pid = pid;
    char token[sizeof info.authorization] = {};
    if (FindQuotedValue(body, "authorization", token, sizeof token))
        std::memcpy(info.authorization, token, sizeof token);
    else if (launcherRules)
        return false;  // the launcher's every later request needs the token
    char type[sizeof info.type] = {};
    const char* accepted = "retail";
    if (FindQuotedValue(body, "type", type, sizeof type)) {
        std::memcpy(info.type, type, sizeof type);
        // An empty type says no more than an absent one.
        if (type[0] != '\0') accepted = info.type;
    }
    if (!AcceptsAgentType(channelKind, accepted)) return false;

    knownPort = port;
    lastError = 0;
    info.running = true;
    info.port = port;
    return true;
}

AgentInfo AsyncStatusCheck::Impl::CopyInfo() const {
    std::lock_guard<std::mutex> hold(stateLock);
    return info;
}

bool AsyncStatusCheck::Impl::EnsureAgentRunning() {
    using Vexmoor::Time::GetMilliseconds;
    if (checkTimeouts.empty()) checkTimeouts.push_back(kLongCheckMilliseconds);
    for (const uint32_t timeout : checkTimeouts) {
        if (cancelled) break;
        if (CheckAgent(timeout)) return true;
    }
    const uint32_t start = GetMilliseconds();
    if (cancelled) return false;
    if (!LaunchAgent(kSettleMilliseconds)) return false;
    // Checks that fail at once would double the time-out some 300 times in the window, past 32
    // bits to 0: it stops at the long check's.
    for (uint32_t t = kPollStartMilliseconds;;) {
        if (CheckAgent(t)) return true;
        Vexmoor::Time::SleepMilliseconds(kPollPauseMilliseconds);
        const uint32_t now = GetMilliseconds();
        if (cancelled) return false;
        t = t < kLongCheckMilliseconds / 2 ? t * 2 : kLongCheckMilliseconds;
        if (now - start > kPollLimitMilliseconds) return CheckAgent(t);
    }
}

bool AsyncStatusCheck::Impl::EnsureRunning(bool waitFirst) {
    using Vexmoor::Time::GetMilliseconds;
    if (waitFirst) {
        const uint32_t start = GetMilliseconds();
        for (uint32_t t = kPollStartMilliseconds;; t = t < kLongCheckMilliseconds ? t * 2 : t) {
            if (CheckAgent(t)) return true;
            Vexmoor::Time::SleepMilliseconds(kPollPauseMilliseconds);
            if (cancelled || GetMilliseconds() - start > kPollLimitMilliseconds) break;
        }
    }
    if (CheckAgent(kLongCheckMilliseconds)) return true;
    if (cancelled) return false;
    if (!LaunchAgent(kSettleMilliseconds)) return false;
    const uint32_t start = GetMilliseconds();
    for (uint32_t t = kPollStartMilliseconds;; t = t < kLongCheckMilliseconds ? t * 2 : t) {
        if (CheckAgent(t)) return true;
        Vexmoor::Time::SleepMilliseconds(kPollPauseMilliseconds);
        if (cancelled) return false;
        if (GetMilliseconds() - start > kPollLimitMilliseconds) return CheckAgent(kLongCheckMilliseconds);
    }
}

bool AsyncStatusCheck::Impl::Start() {
    if (IsStarting()) return false;
    if (startThread) {
        Wait();
        Vexmoor::Thread::ReleaseThread(startThread);
        startThread = nullptr;
    }
    startJoined = false;
    return Vexmoor::Thread::Create(StartEntry, this, &startThread, "Agent Init", 0, 0);
}

bool AsyncStatusCheck::Impl::IsStarting() const {
    return startThread && Vexmoor::Thread::IsRunning(startThread);
}

bool AsyncStatusCheck::Impl::Wait() {
    if (!startThread || startJoined) return true;
    startJoined = Vexmoor::Thread::Join(startThread);
    return startJoined;
}

void AsyncStatusCheck::Impl::Cancel() {
    cancelled = true;
    ++interrupts;
    Wait();
}

// --- AsyncStatusCheck ------------------------------------------------------------------------

AsyncStatusCheck::AsyncStatusCheck(const char*, const char* clientPath, const char* locale,
                                   int32_t channelKind)
    : impl_(std::make_unique<Impl>(clientPath, locale, channelKind)) {}

AsyncStatusCheck::AsyncStatusCheck(const char* productUid, const char* clientPath, const char* locale,
                                   const char* channelName)
    : AsyncStatusCheck(productUid, clientPath, locale, ChannelKindOf(channelName)) {}

AsyncStatusCheck::AsyncStatusCheck(const char* productUid, const char* clientPath, const char* locale)
    : AsyncStatusCheck(productUid, clientPath, locale, kChannelRetail) {}

AsyncStatusCheck::AsyncStatusCheck(LauncherRules, const char* ownBundlePath, const char* locale,
                                   int32_t channelKind)
    : impl_(std::make_unique<Impl>(ownBundlePath, locale, channelKind, true)) {}

AsyncStatusCheck::~AsyncStatusCheck() = default;

AsyncStatusCheck* AsyncStatusCheck::Create(const char* ownBundlePath, const char* locale) {
    return Create(ownBundlePath, locale, kChannelRetail);
}
AsyncStatusCheck* AsyncStatusCheck::Create(const char* ownBundlePath, const char* locale,
                                           int32_t channelKind) {
    return new AsyncStatusCheck(LauncherRules{}, ownBundlePath, locale, channelKind);
}
AsyncStatusCheck* AsyncStatusCheck::Create(const char* ownBundlePath, const char* locale,
                                           const char* channelName) {
    return Create(ownBundlePath, locale, ChannelKindOf(channelName));
}
void AsyncStatusCheck::Destroy(AsyncStatusCheck* check) {
    if (!check) return;
    check->impl_->cancelled = true;
    delete check;
}
bool AsyncStatusCheck::EnsureAgentRunning() {
    return impl_->EnsureAgentRunning();
}
AgentInfo AsyncStatusCheck::GetAgentInfo() const {
    return impl_->CopyInfo();
}
std::vector<uint32_t>& AsyncStatusCheck::CheckTimeouts() {
    return impl_->checkTimeouts;
}

const AgentInfo& AsyncStatusCheck::GetInfo() const {
    return impl_->info;
}
int32_t AsyncStatusCheck::GetLastError() const {
    return impl_->lastError;
}
bool AsyncStatusCheck::Start() {
    return impl_->Start();
}
bool AsyncStatusCheck::IsStarting() const {
    return impl_->IsStarting();
}
bool AsyncStatusCheck::Wait() {
    return impl_->Wait();
}
void AsyncStatusCheck::Cancel() {
    impl_->Cancel();
}
bool AsyncStatusCheck::FindAgentPath(char* buffer, int32_t size) {
    return impl_->FindAgentPath(buffer, size);
}
bool AsyncStatusCheck::CheckNow() {
    return impl_->CheckAgent(100);
}
bool AsyncStatusCheck::EnsureRunning(bool waitFirst) {
    return impl_->EnsureRunning(waitFirst);
}

void SetStartsAgentWithChannelOption(bool withChannel) {
    g_withChannelOption = withChannel;
}

const std::string& GetAppParentFolder() {
    static const std::string folder = [] {
        std::string bundle = Vexmoor::Platform::Foundation::GetMainBundlePath();
        for (char& c : bundle)
            if (c == '\\') c = '/';
        std::string holder = FolderOf(bundle);
        if (!holder.empty() && holder.back() == '/') holder.pop_back();
        return FolderOf(holder);
    }();
    return folder;
}

}  // namespace Agent
