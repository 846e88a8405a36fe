/*
 * Keeps the installer's progress, texts, codes and cancel state in one record that a running
 * install writes and another thread may read or cancel. Most texts share one map under fixed keys:
 * the setters write through SetText, and GetMessage turns a numeric kind into such a key. Progress
 * and impediment reports follow one pattern: the state is updated under the lock, the receiver is
 * copied, and the copy is called after the lock is released. A cancel differs, since its callbacks
 * run with the lock held.
 */
#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"

#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "System/File/File.h"
#include "System/Time/Time.h"

void InstallerMessages::Reset() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    errorCode_ = 0;
    lastProgress_ = 0;
    lastProgressTime_ = 0;
    cancel_.store(false);
    // The impediment's text goes with the map while its state stays, so after Reset GetImpediment
    // can still return 802 with an empty message.
    texts_.clear();
    cancelCallbacks_.clear();
    for (auto& r : requirements_) r.clear();
    progressSink_ = nullptr;
    statusCallback_ = nullptr;
}

void InstallerMessages::ResetProgress() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    lastProgress_ = 0;
    lastProgressTime_ = 0;
}

void InstallerMessages::SetProgressSink(ProgressSink sink) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    progressSink_ = std::move(sink);
}

void InstallerMessages::SetStatusCallback(StatusCallback callback) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    statusCallback_ = std::move(callback);
}

void InstallerMessages::SetProgress(float fraction) {
    ProgressSink sink;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        const int64_t now = int64_t(Vexmoor::Time::GetNanoseconds());
        // Both conditions must hold for a report to be held back. With 0.100 forwarded last, 0.105
        // a moment later is dropped and 0.111 passes. A fall counts as growth below 0.01, so it
        // waits until the second is over.
        if (now - lastProgressTime_ <= 999'999'999 && fraction - lastProgress_ < 0.01f) return;
        // Drops a repeated value however much time has passed.
        if (fraction == lastProgress_) return;
        lastProgressTime_ = now;
        lastProgress_ = fraction;
        // The copy keeps the function alive for the call below, even if another thread replaces or
        // resets the receiver meanwhile.
        sink = progressSink_;
    }
    // The receiver runs on the installer's thread, outside the lock.
    if (sink) sink(double(fraction));
}

// Returns a copy, because the map may change once the lock is released. A key that was never set
// reads the same as an empty text.
std::string InstallerMessages::Text(const char* key) const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = texts_.find(key);
    return it == texts_.end() ? std::string() : it->second;
}

void InstallerMessages::SetText(const char* key, std::string text) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    texts_[key] = std::move(text);
}

void InstallerMessages::SetProgressMessage(const std::string& argument, const char* templateText) {
    SetText("progressMessage", InstallerUtil::FormatLocalized(templateText, argument));
}

void InstallerMessages::SetProgressMessageText(const std::string& text) {
    SetText("progressMessage", text);
}

void InstallerMessages::SetProgressNotes(const std::string& text) {
    SetText("progressNotes", text);
}

void InstallerMessages::SetImpediment(int32_t state, const std::string& text) {
    StatusCallback callback;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        texts_["impedimentMessage"] = text;
        impediment_ = state;
        // Text and state are both stored by now, so the callback can read them back through
        // GetMessage and GetImpediment.
        callback = statusCallback_;
    }
    if (callback) callback(state);
}

void InstallerMessages::ClearImpediment() {
    // Takes the same path as setting one, so the status callback receives 0 even when no
    // impediment was set.
    SetImpediment(0, std::string());
}

int32_t InstallerMessages::GetImpediment() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return impediment_;
}

void InstallerMessages::SetErrorMessage(int32_t code, const std::string& text) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    texts_["errorMessage"] = text;
    // Text and code can come from different calls: code 2160 with "first", then 0 with "second",
    // leaves 2160 beside "second".
    if (code != 0) errorCode_ = code;
}

int32_t InstallerMessages::GetErrorCode() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return errorCode_;
}

void InstallerMessages::SetUninstallPath(const std::string& folder) {
    std::string path;
    Vexmoor::File::JoinPath(&path, folder.c_str(), "Uninstall.exe");
    SetText("uninstall_path", std::move(path));
}

std::string InstallerMessages::GetUninstallPath() const {
    return Text("uninstall_path");
}

std::string InstallerMessages::GetMessage(int kind) const {
    switch (kind) {
        case kError:
            return Text("errorMessage");
        case kImpediment:
            return Text("impedimentMessage");
        case kProgressNotes:
            return Text("progressNotes");
        case kProgressMessage:
            return Text("progressMessage");
        default:
            return {};
    }
}

void InstallerMessages::SetRequirementTexts(const std::string& first, const std::string& second,
                                            const std::string& third) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // An empty argument leaves its slot alone, so this method cannot blank a text; Reset does
    // that.
    if (!first.empty()) requirements_[0] = first;
    if (!second.empty()) requirements_[1] = second;
    if (!third.empty()) requirements_[2] = third;
}

std::string InstallerMessages::GetRequirementText(int index) const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return index >= 0 && index < 3 ? requirements_[index] : std::string();
}

void InstallerMessages::AddCancelCallback(CancelCallback function, void* context) {
    if (!function) return;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The function's address is the key, so adding the same function again replaces its context
    // instead of making a second entry.
    cancelCallbacks_[reinterpret_cast<uintptr_t>(function)] = {function, context};
}

void InstallerMessages::RemoveCancelCallback(CancelCallback function) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    cancelCallbacks_.erase(reinterpret_cast<uintptr_t>(function));
}

void InstallerMessages::RequestCancel() {
    // Set before the lock is taken, so a run polling IsCancelRequested sees the cancel even while
    // another thread holds the lock.
    cancel_.store(true, std::memory_order_release);
    // Held for the whole walk: a RemoveCancelCallback on another thread returns only after the
    // walk, when its context is no longer in use. The mutex is recursive, so a callback may remove
    // entries itself, but it must not wait for a thread that needs this lock.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Walk a copy, so a callback that removes an entry cannot break the walk,
    // and skip entries removed meanwhile.
    const auto table = cancelCallbacks_;
    for (const auto& [address, entry] : table)
        if (cancelCallbacks_.count(address)) entry.first(entry.second);
}

InstallerMessages& GetInstallerMessages() {
    static InstallerMessages messages;
    return messages;
}
