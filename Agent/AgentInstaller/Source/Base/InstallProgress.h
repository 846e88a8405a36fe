// The overall install progress: a fraction 0 to 1 held as a stack of nested
// ranges, so that each stage reports within the part of the bar it was given.
// Written by the installer's thread and by the write jobs, so every call takes the object's lock.
#pragma once

#include <mutex>
#include <vector>

class InstallProgress {
public:
    InstallProgress();

    // A child of the top range; start and span are clamped to 0..1. Sets the fraction to 0.
    void PushRange(float start, float span);
    // The bottom range stays.
    void PopRange();
    // When active: to its end first if complete, then popped; clears active.
    void EndRange(bool& active, bool complete);
    // The fraction (clamped) within the top range; reports the overall value.
    void SetFraction(float fraction);
    // Adds a share of the top range, at most to its end.
    void Advance(float delta);
    float GetRangeFraction() const;
    float GetFraction() const;
    void SetCurrent(float value);
    // The bottom range alone and a fraction of 0 (end of every run).
    void Reset();

private:
    struct Range {
        float base;
        float span;
    };
    mutable std::recursive_mutex lock_;
    std::vector<Range> ranges_;
    float current_ = 0.0f;
};

InstallProgress& GetInstallProgress();
