/*
 * Maps a downloader error code to a grade and folds it into the updater's worst grade, which it
 * never lowers: 1200 with code 800 stays 1200.
 */
#include "Agent/Util/DownloadGrade.h"

#include <algorithm>

namespace Agent {

bool GradeDownloadError(GradedUpdater& updater) {
    int32_t code = 0;
    if (updater.GetDownloaderError(&code)) {
        int32_t grade = updater.worstGrade;
        if (code >= 800 && code <= 809)
            grade = kGradeRetry;
        else if (code >= 2100 && code <= 2700)
            grade = kGradeGiveUp;
        updater.lastError = code;
        updater.worstGrade = std::max(updater.worstGrade, grade);
    }
    return updater.worstGrade >= kGradeGiveUp;
}

}  // namespace Agent
