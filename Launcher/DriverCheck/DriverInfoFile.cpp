// The driver-information file: its download with a conditional request, its cache in "Support"
// beside the launcher's bundle, and the settings store that remembers the download's date and
// the warnings given.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <QString>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "Launcher/Core/Game.h"
#include "Launcher/DriverCheck/DriverCheck.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Packages/URL/DownloadCallback.h"
#include "Packages/URL/DownloadURL.h"
#include "System/File/File.h"
#include "System/Time/Time.h"

namespace DriverCheck {

namespace {

constexpr size_t kMaxPath = 1024;

std::mutex g_lock;
std::string g_settingsName;     // formed by the first game asked
std::string g_supportOverride;  // tests

std::string ProductCode(const Kestrin::Game* game) {
    return game ? game->productCode : std::string();
}

QSettings* OpenSettings(const Kestrin::Game* game) {
    return new QSettings(QStringLiteral("Vexmoor"), QString::fromStdString(GetSettingsName(game)));
}

// A code names the cache file: one that would lead out of the support folder has none.
bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name)
        if (c == '/' || c == '\0') return false;
    return true;
}

bool WriteAll(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        length -= size_t(written);
    }
    return true;
}

// The callback of the rule file's GET: its body, its "Last-Modified" and its result, on the
// calling thread.
class SimpleCallback : public Vexmoor::URL::DownloadCallback {
public:
    explicit SimpleCallback(const Kestrin::Game* game)
        : game_(game), ifModifiedSince_(GetModifiedDate(game)) {}

    const char* GetIfModifiedSince() override {
        return ifModifiedSince_.empty() ? nullptr : ifModifiedSince_.c_str();
    }
    void OnLastModified(const char* text) override {
        if (text) lastModified_ += text;
    }
    void OnContentLength(int64_t length) override {
        // The length is the server's word: room for a rule file, not for whatever it claims.
        if (length > 0) body_.reserve(size_t(std::min<int64_t>(length, 1 << 20)));
    }
    uint32_t GetTimeoutMs() override { return 3000; }
    // The whole transfer has a deadline of its own: a server that trickles its reply resets an
    // idle time-out with every byte and would otherwise hold play for as long as it likes.
    bool IsStopRequested() override {
        return tooLarge_ || Vexmoor::Time::GetNanoseconds() - started_ > kRulesDeadlineNs;
    }
    // The launcher waits for the rules anyway: the transfer runs here, and the callback on the
    // stack is never touched by another thread.
    bool RunsOnCallingThread() override { return true; }
    bool OnData(const uint8_t* bytes, int32_t length) override {
        if (length <= 0) return true;
        if (body_.size() + size_t(length) > kMaxRulesBytes) {
            tooLarge_ = true;
            return false;
        }
        body_.append(reinterpret_cast<const char*>(bytes), size_t(length));
        return true;
    }
    void OnComplete(Vexmoor::URL::DownloadResult result) override {
        result_ = result;
        event_.Set();
    }

    Vexmoor::Thread::Event& Event() { return event_; }
    int Result() const { return result_; }
    const std::string& Body() const { return body_; }
    const std::string& LastModified() const { return lastModified_; }

private:
    const Kestrin::Game* game_;
    Vexmoor::Thread::Event event_;
    std::string ifModifiedSince_;
    std::string lastModified_;
    std::string body_;
    int result_ = Vexmoor::URL::TimedOut;
    const uint64_t started_ = Vexmoor::Time::GetNanoseconds();
    bool tooLarge_ = false;
};

// What a rule file reads within and how large it may be: a few hundred lines of rules.
bool ReadCappedRegularFile(const std::string& path, std::string* text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
              uint64_t(info.st_size) <= kMaxRulesBytes;
    if (ok) {
        text->resize(size_t(info.st_size));
        size_t got = 0;
        while (got < text->size()) {
            const ssize_t n = ::read(fd, text->data() + got, text->size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            got += size_t(n);
        }
        text->resize(got);
    }
    ::close(fd);
    return ok;
}

}  // namespace

std::string GetSettingsName(const Kestrin::Game* game) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_settingsName.empty()) g_settingsName = "Launcher.DriverInfo-" + ProductCode(game);
    return g_settingsName;
}

void ResetSettingsName() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_settingsName.clear();
}

void SetSupportFolder(const std::string& folder) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_supportOverride = folder;
}

std::string GetSupportFolder() {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (!g_supportOverride.empty()) return g_supportOverride;
    }
    char folder[kMaxPath] = {};
    if (!Vexmoor::File::GetAppFolder(folder, sizeof folder)) return std::string();
    char path[kMaxPath] = {};
    Vexmoor::File::MakePath(path, sizeof path, folder, "Support");
    return path;
}

std::string GetDriverInfoPath(const Kestrin::Game* game) {
    const std::string code = ProductCode(game);
    const std::string folder = GetSupportFolder();
    if (folder.empty() || !IsPlainFileName(code)) return std::string();
    const std::string path = folder + "/" + code + "-driverinfo.txt";
    return path.size() < kMaxPath ? path : std::string();
}

std::string GetWarnedKey(const DeviceStatus& status) {
    char key[512];
    std::snprintf(key, sizeof key, "%d;%04X;%04X;%s;%d", status.deviceClass, unsigned(status.vendorId),
                  unsigned(status.deviceId), status.driverVersion.ToString().c_str(), status.compatibility);
    return key;
}

bool WasWarned(const DeviceStatus& status, const Kestrin::Game* game) {
    // An unsupported device is told about at every play.
    if (status.compatibility == kUnsupported) return false;
    std::unique_ptr<QSettings> settings(OpenSettings(game));
    return settings->contains(QString::fromStdString(GetWarnedKey(status)));
}

void StoreModifiedDate(const std::string& text, const Kestrin::Game* game) {
    std::unique_ptr<QSettings> settings(OpenSettings(game));
    settings->setValue(QStringLiteral("modifieddate"), QString::fromStdString(text));
    settings->sync();
}

std::string GetModifiedDate(const Kestrin::Game* game) {
    const std::string path = GetDriverInfoPath(game);
    if (path.empty() || Vexmoor::File::Exists(path.c_str()) == 0) return std::string();
    std::unique_ptr<QSettings> settings(OpenSettings(game));
    return settings->value(QStringLiteral("modifieddate")).toString().toStdString();
}

std::string ReadDriverInfoFile(const Kestrin::Game* game) {
    const std::string path = GetDriverInfoPath(game);
    if (path.empty() || Vexmoor::File::Exists(path.c_str()) == 0) return std::string();
    std::string text;
    if (!ReadCappedRegularFile(path, &text)) return std::string();
    // The file is text: a zero byte ends it.
    return std::string(text.c_str());
}

bool WriteDriverInfoFile(const char* body, size_t length, const Kestrin::Game* game) {
    const std::string path = GetDriverInfoPath(game);
    if (path.empty()) return false;
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!Vexmoor::File::IsDirectory(folder.c_str()))
        Vexmoor::File::CreateDirectory(folder.c_str(), true, true);
    // The new rules go to a file of their own that replaces the cache only once it is complete:
    // a failed or short write leaves the former cache as it was.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    ::fchmod(fd, 0644);
    bool written = WriteAll(fd, body, length) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (written && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace DriverCheck

std::string UpdateDriverInfoFile(Kestrin::Game* game) {
    using namespace DriverCheck;
    SimpleCallback callback(game);
    Kestrin::BaseProductSpecific* specific =
        game && game->productSpecific ? game->productSpecific : Kestrin::GetCurrentProductSpecific();
    if (!specific) return std::string();
    const QByteArray url = specific->GetLink(13).toLatin1();
    if (url.isEmpty() || !Vexmoor::URL::DownloadURL(url.constData(), &callback)) return std::string();
    callback.Event().Wait();
    switch (callback.Result()) {
        case Vexmoor::URL::Success:
            // The date goes with the cache it belongs to: after a failed write the next request
            // must not be answered "not modified" for rules that were never stored.
            if (WriteDriverInfoFile(callback.Body().data(), callback.Body().size(), game))
                StoreModifiedDate(callback.LastModified(), game);
            else
                StoreModifiedDate(std::string(), game);
            return ReadDriverInfoFile(game);
        case Vexmoor::URL::NotModified:
            return ReadDriverInfoFile(game);
        default:
            return std::string();
    }
}
