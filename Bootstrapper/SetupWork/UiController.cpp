#include "Bootstrapper/SetupWork/UiController.h"

namespace Bootstrapper {

const float kStageProgressTable[kProgressStageCount] = {0.05f, 0.25f, 0.3f, 0.35f, 0.6f, 0.65f, 0.95f, 1.0f};

const char* GetStageStatusKey(int32_t stage) {
    switch (stage) {
        case 1:
        case 2:
            return "Downloading_Setup";
        case 3:
        case 4:
            return "Updating_Agent";
        case 5:
        case 6:
            return "Updating_Client";
        case 7:
            return "Launching_Client";
        default:
            return "Checking_Version";
    }
}

float UiController::OverallProgress(int32_t stage, float fraction) {
    // A stray stage must not index outside the table.
    if (stage < 0) stage = 0;
    if (stage >= kProgressStageCount) stage = kProgressStageCount - 1;
    const float previous = stage > 0 ? kStageProgressTable[stage - 1] : 0.0f;
    return previous + (kStageProgressTable[stage] - previous) * fraction;
}

void GuiController::AddRef() {
    std::lock_guard<std::mutex> hold(lock_);
    ++refCount_;
}

void GuiController::Release() {
    bool last = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        last = --refCount_ == 0;
    }
    if (last) delete this;
}

int32_t GuiController::GetStage() {
    std::lock_guard<std::mutex> hold(lock_);
    return stage_;
}

int32_t GuiController::GetWindowState() {
    std::lock_guard<std::mutex> hold(lock_);
    return windowState_;
}

bool GuiController::IsCancelled() {
    std::lock_guard<std::mutex> hold(lock_);
    return cancelled_;
}

void GuiController::SetFinished() {
    std::lock_guard<std::mutex> hold(lock_);
    finished_ = true;
}

void GuiController::SetError(int32_t code, const char* message) {
    std::lock_guard<std::mutex> hold(lock_);
    errorCode_ = code;
    errorMessage_ = message != nullptr ? message : "";
}

void GuiController::SetProgress(int32_t stage, float fraction) {
    const float overall = OverallProgress(stage, fraction);
    std::lock_guard<std::mutex> hold(lock_);
    stage_ = stage;
    progress_ = overall;
}

void GuiController::SetWindowSuppressed(bool suppressed) {
    std::lock_guard<std::mutex> hold(lock_);
    windowSuppressed_ = suppressed;
}

void GuiController::SetAuxiliaryFlag(bool flag) {
    std::lock_guard<std::mutex> hold(lock_);
    auxiliaryFlag_ = flag;
}

bool GuiController::IsWindowSuppressed() {
    std::lock_guard<std::mutex> hold(lock_);
    return windowSuppressed_;
}

void GuiController::SetFolderRequested(bool requested) {
    std::lock_guard<std::mutex> hold(lock_);
    folderRequested_ = requested;
}

bool GuiController::IsFolderRequested() {
    std::lock_guard<std::mutex> hold(lock_);
    return folderRequested_;
}

void GuiController::SetFolderChosen(bool chosen) {
    std::lock_guard<std::mutex> hold(lock_);
    folderChosen_ = chosen;
}

bool GuiController::IsFolderChosen() {
    std::lock_guard<std::mutex> hold(lock_);
    return folderChosen_;
}

void GuiController::SetWindowState(int32_t state) {
    std::lock_guard<std::mutex> hold(lock_);
    windowState_ = state;
}

void GuiController::SetCancelled(bool cancelled) {
    std::lock_guard<std::mutex> hold(lock_);
    cancelled_ = cancelled;
}

float GuiController::GetProgress() {
    std::lock_guard<std::mutex> hold(lock_);
    return progress_;
}

int32_t GuiController::GetErrorCode() {
    std::lock_guard<std::mutex> hold(lock_);
    return errorCode_;
}

std::string GuiController::GetErrorMessage() {
    std::lock_guard<std::mutex> hold(lock_);
    return errorMessage_;
}

bool GuiController::IsFinished() {
    std::lock_guard<std::mutex> hold(lock_);
    return finished_;
}

UiSnapshot GuiController::Snapshot() {
    std::lock_guard<std::mutex> hold(lock_);
    return UiSnapshot{stage_, progress_, errorCode_, errorMessage_, finished_};
}

}  // namespace Bootstrapper
