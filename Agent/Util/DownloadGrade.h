// The grading of the self-update's download errors: the self-update asks every 200 ms while its
// download runs whether to give the download up.
#pragma once

#include <cstdint>

namespace Agent {

// What the grading reads from the self-updater and keeps in it.
class GradedUpdater {
public:
    virtual ~GradedUpdater() = default;
    // The downloader's last error code; false when the updater has no downloader.
    virtual bool GetDownloaderError(int32_t* code) = 0;

    int32_t lastError = 0;
    int32_t worstGrade = 0;
};

inline constexpr int32_t kGradeRetry = 1100;   // codes 800 to 809
inline constexpr int32_t kGradeGiveUp = 1200;  // codes 2100 to 2700

// With a downloader: stores its last error in the updater and keeps the higher of the worst grade
// and the code's grade (1100 for 800..809, 1200 for 2100..2700, else the worst grade itself).
// True when the worst grade is 1200 or more.
bool GradeDownloadError(GradedUpdater& updater);

}  // namespace Agent
