// The one record through which the installer tells its host task what it is
// doing (progress, texts, impediments, errors) and through which the task
// cancels it. The host reads and cancels from its own thread while a run
// writes, so texts, codes and the cancel-callback table sit behind one lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

class InstallerMessages {
public:
    using ProgressSink = std::function<void(double)>;
    using StatusCallback = std::function<void(int32_t)>;
    using CancelCallback = void (*)(void*);

    // Kinds of GetMessage.
    enum Kind { kError = 0, kImpediment = 1, kProgressNotes = 2, kProgressMessage = 3 };

    // Clears error code, progress, cancel flag, texts, cancel callbacks, requirement
    // texts, receiver and callback; the impediment state stays.
    void Reset();
    // A new run's progress is not held back by the last run's: its first report always passes.
    void ResetProgress();
    void SetProgressSink(ProgressSink sink);
    void SetStatusCallback(StatusCallback callback);

    // Forwards the fraction unless less than a second passed and it grew by
    // less than 0.01, or it equals the last one forwarded.
    void SetProgress(float fraction);

    // "progressMessage" = the localised template formatted with the argument.
    void SetProgressMessage(const std::string& argument, const char* templateText);
    void SetProgressMessageText(const std::string& text);
    void SetProgressText(const std::string& text) { SetProgressMessageText(text); }
    void SetProgressNotes(const std::string& text);
    // Stores the text and state, then tells the status callback.
    void SetImpediment(int32_t state, const std::string& text);
    void ClearImpediment();
    int32_t GetImpediment() const;
    // A code of 0 keeps the earlier code.
    void SetErrorMessage(int32_t code, const std::string& text);
    int32_t GetErrorCode() const;
    void SetUninstallPath(const std::string& folder);
    std::string GetUninstallPath() const;
    // The text of a kind; empty for any other kind.
    std::string GetMessage(int kind) const;
    // Each non-empty text replaces its slot.
    void SetRequirementTexts(const std::string& first, const std::string& second, const std::string& third);
    std::string GetRequirementText(int index) const;

    void AddCancelCallback(CancelCallback function, void* context);
    void RemoveCancelCallback(CancelCallback function);
    // Sets the cancel flag, then runs every callback in ascending order of its
    // address, under the lock, so a callback removed before is never run.
    void RequestCancel();
    bool IsCancelRequested() const { return cancel_.load(std::memory_order_acquire); }

private:
    std::string Text(const char* key) const;
    void SetText(const char* key, std::string text);

    mutable std::recursive_mutex lock_;
    std::map<std::string, std::string> texts_;
    float lastProgress_ = 0;
    int64_t lastProgressTime_ = 0;
    int32_t errorCode_ = 0;
    int32_t impediment_ = 0;
    std::atomic<bool> cancel_{false};
    std::string requirements_[3];
    std::map<uintptr_t, std::pair<CancelCallback, void*>> cancelCallbacks_;
    ProgressSink progressSink_;
    StatusCallback statusCallback_;
};

// The process-wide record.
InstallerMessages& GetInstallerMessages();
