// The one object the bootstrap worker and the window share: the worker reports its stage and
// fraction, an error, the end of the run and a few flags; the window polls them on its timer and
// writes the cancel request. One lock guards every field, so a reader never sees a new error code
// beside the old message.
// The room SetupWork/ holds the progress-and-error controller, the launch manager and its elevated
// relaunch, the setup archive's extraction with verification, and its own update from the patch
// service.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace Bootstrapper {

// The overall-progress end points of the stages 0 to 7.
inline constexpr int kProgressStageCount = 8;
extern const float kStageProgressTable[kProgressStageCount];

// The status key shown for a stage ("Checking_Version" for any value outside 0 to 7).
const char* GetStageStatusKey(int32_t stage);

class UiController {
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    virtual int32_t GetStage() { return 0; }
    virtual int32_t GetWindowState() { return 0; }
    virtual bool IsCancelled() { return false; }
    virtual void SetFinished() {}
    virtual void SetError(int32_t /*code*/, const char* /*message*/) {}
    virtual void SetProgress(int32_t stage, float fraction) = 0;
    virtual void SetWindowSuppressed(bool suppressed) = 0;
    virtual void SetAuxiliaryFlag(bool flag) = 0;
    virtual bool IsWindowSuppressed() = 0;
    virtual void SetFolderRequested(bool requested) = 0;
    virtual bool IsFolderRequested() = 0;
    virtual void SetFolderChosen(bool chosen) = 0;
    virtual bool IsFolderChosen() = 0;

protected:
    virtual ~UiController() = default;
    // The overall fraction of a stage's fraction; a stage outside 0 to 7 is clamped into it.
    static float OverallProgress(int32_t stage, float fraction);
};

// The error and the overall progress as one consistent reading.
struct UiSnapshot {
    int32_t stage = 0;
    float progress = 0;
    int32_t errorCode = 0;
    std::string errorMessage;
    bool finished = false;
};

class GuiController final : public UiController {
public:
    // The count starts at 1, the creator's reference.
    GuiController() = default;

    void AddRef() override;
    void Release() override;
    int32_t GetStage() override;
    int32_t GetWindowState() override;
    bool IsCancelled() override;
    void SetFinished() override;
    void SetError(int32_t code, const char* message) override;
    void SetProgress(int32_t stage, float fraction) override;
    void SetWindowSuppressed(bool suppressed) override;
    void SetAuxiliaryFlag(bool flag) override;
    bool IsWindowSuppressed() override;
    void SetFolderRequested(bool requested) override;
    bool IsFolderRequested() override;
    void SetFolderChosen(bool chosen) override;
    bool IsFolderChosen() override;

    // The window's side.
    void SetWindowState(int32_t state);
    void SetCancelled(bool cancelled);
    float GetProgress();
    int32_t GetErrorCode();
    std::string GetErrorMessage();
    bool IsFinished();
    UiSnapshot Snapshot();

private:
    ~GuiController() override = default;

    std::mutex lock_;
    int32_t stage_ = 0;
    float progress_ = 0;
    int32_t errorCode_ = 0;
    std::string errorMessage_;
    bool finished_ = false;
    int32_t windowState_ = 0;
    bool cancelled_ = false;
    bool windowSuppressed_ = false;
    bool auxiliaryFlag_ = false;
    bool folderRequested_ = false;
    bool folderChosen_ = false;
    int32_t refCount_ = 1;
};

}  // namespace Bootstrapper
