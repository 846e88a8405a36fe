/*
 * Maps a stage's own progress to one overall fraction. Each range on the stack is stored in
 * overall terms, so only the top one is needed to convert. The methods call one another while
 * holding the lock, which is why the mutex is recursive.
 */
#include "Agent/AgentInstaller/Source/Base/InstallProgress.h"

#include <algorithm>

#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"

namespace {
float Clamp01(float value) {
    return std::clamp(value, 0.0f, 1.0f);
}
}  // namespace

InstallProgress::InstallProgress() {
    Reset();
}

void InstallProgress::Reset() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    ranges_.assign(1, Range{0.0f, 1.0f});
    current_ = 0.0f;
}

void InstallProgress::PushRange(float start, float span) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const Range& top = ranges_.back();
    // Start 0.5 and span 0.5 inside base 0.2, span 0.4 give base 0.4, span 0.2. The child is
    // complete before push_back, which may move the vector and leave `top` dangling.
    const Range child{top.base + Clamp01(start) * top.span, Clamp01(span) * top.span};
    ranges_.push_back(child);
    SetFraction(0.0f);
}

void InstallProgress::PopRange() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (ranges_.size() > 1) ranges_.pop_back();
}

void InstallProgress::EndRange(bool& active, bool complete) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!active) return;
    if (complete) SetFraction(1.0f);
    PopRange();
    active = false;
}

void InstallProgress::SetFraction(float fraction) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const Range& top = ranges_.back();
    current_ = top.base + Clamp01(fraction) * top.span;
    // The reported value runs 0.001 ahead, capped at 1, while current_ stays exact: 0.5 is shown
    // as 0.501.
    GetInstallerMessages().SetProgress(std::min(current_ + 0.001f, 1.0f));
}

void InstallProgress::Advance(float delta) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    SetFraction(std::min(GetRangeFraction() + delta, 1.0f));
}

float InstallProgress::GetRangeFraction() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const Range& top = ranges_.back();
    // An empty range has no position, and dividing by its span must be avoided.
    return top.span > 0.0f ? (current_ - top.base) / top.span : 0.0f;
}

float InstallProgress::GetFraction() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return current_;
}

void InstallProgress::SetCurrent(float value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    current_ = value;
}

InstallProgress& GetInstallProgress() {
    static InstallProgress progress;
    return progress;
}
