// The install and update progress the flow hands to the progress screen: three consecutive stages
// (set-up, playable, optimal), each with its share of the download and of the files to update, and
// one overall figure. A value type; it travels through queued signal connections.
#pragma once

#include <QMetaType>
#include <cstdint>
#include <memory>
#include <vector>

namespace Kestrin {

struct UpdateProgressStage {
    int64_t downloadTotal = 0;    // bytes the stage must download
    int64_t downloadCurrent = 0;  // bytes of the stage downloaded so far
    int64_t updateTotal = 0;      // files the stage must update
    int64_t updateCurrent = 0;    // files of the stage updated so far
    double startThreshold = 1.0;  // overall progress at which the stage begins
};

class UpdateProgressData {
public:
    UpdateProgressData();
    UpdateProgressData(const UpdateProgressData& other);
    UpdateProgressData& operator=(const UpdateProgressData& other);
    ~UpdateProgressData();

    void SetProgress(double progress);
    void SetDownloadRate(int64_t bytesPerSecond);
    // The record carries only one overall figure (repair, tools update, launcher self-update).
    void SetSingleBar(bool singleBar);
    // The stages the record holds, at most the three the screen shows (a new record holds three);
    // stages dropped by a smaller count read as default stages, stages added start as them.
    void SetStageCount(int count);
    // Overwrites every field of stage i; an index outside the record's stages changes nothing.
    void SetStage(int i, int64_t downloadTotal, int64_t downloadCurrent, int64_t updateTotal,
                  int64_t updateCurrent, double startThreshold);

    double GetProgress() const;
    int64_t GetDownloadRate() const;
    bool IsSingleBar() const;
    int GetStageCount() const;
    // Stage i; an index outside the stages reads as a default stage.
    const UpdateProgressStage& GetStage(int i) const;
    double GetStageThreshold(int i) const;
    int64_t GetStageDownloadTotal(int i) const;
    int64_t GetStageUpdateTotal(int i) const;
    int64_t GetStageUpdateCurrent(int i) const;
    // Bytes the stage still has to download; negative when the Agent reports more done than due.
    int64_t GetStageRemaining(int i) const;

    int64_t GetTotalRemaining() const;
    int64_t GetTotalDownloadTotal() const;
    int64_t GetTotalDownloadCurrent() const;
    int64_t GetTotalUpdateTotal() const;
    int64_t GetTotalUpdateCurrent() const;

    // Any bytes to download or files updated.
    bool HasData() const;
    // False exactly for the per-mille form: stage 0 downloads 1000, the others nothing.
    bool HasStageBytes() const;
    // The stage under way, 0 to 3: the last whose threshold lies strictly below the progress, 3
    // once the progress is exactly 1, 0 when none (a progress that is not a number included).
    int GetCurrentStage() const;
    // Called on the previous record with the new one: whether the stage sizes changed while the
    // new record still has bytes to download. The first difference is logged.
    bool NeedsRecalibration(const UpdateProgressData& other) const;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace Kestrin

Q_DECLARE_METATYPE(Kestrin::UpdateProgressData)
