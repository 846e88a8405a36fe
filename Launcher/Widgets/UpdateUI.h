// The progress screen's presenter: shows one progress record as the three stage panels (SETUP,
// PLAYABLE, OPTIMAL), the staged bar with its arrows, the percentage and the status line.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "Launcher/Widgets/ProgressBars.h"

class QLabel;
class QWidget;

namespace Kestrin {

class UpdateProgressData;
struct UpdateProgressStage;

class UpdateUI : public QObject {
    Q_OBJECT
public:
    // One stage's panel: its widget (styled by "active" and "complete"), title and info labels.
    struct StageLabels {
        StageLabels(QLabel* title, const QString& number, const QString& name, QLabel* info, QWidget* stage);
        // "active" on, the name alone as title.
        void SetActive();
        // "active" off, number and name as title ("1 SETUP").
        void SetInactive();
        // The info text for the stage's bytes; "complete" follows completed.
        void SetInfo(const UpdateProgressStage& stage, bool completed);
        // Shows title and info and re-polishes every widget below the stage widget.
        void Apply();

        QLabel* titleLabel;
        QString number;
        QString name;
        QString title;
        QLabel* infoLabel;
        QString info;
        QWidget* stageWidget;
    };

    // Looks the screen's widgets up by object name ("statusText", "completionPercentageText",
    // "stage1Label" ..., "stage1InfoLabel" ..., "stage1Widget" ..., "stage2Arrow", "stage3Arrow");
    // any may be missing. Starts with the info labels hidden.
    UpdateUI(QWidget* screen, PulsingProgressBar* bar);
    ~UpdateUI() override;

    // Stage panels, bar, percentage and status line.
    void Update(const UpdateProgressData& data);
    // Bar and percentage only.
    void UpdateBar(const UpdateProgressData& data);
    // The stored titles and infos again, after a language change.
    void RefreshStageTexts();

    const StageLabels& GetStageLabels(int i) const { return stages[size_t(i)]; }

public Q_SLOTS:
    // Stage infos shown and the percentage hidden, or the other way round.
    void ShowLabels(bool show);

private:
    QString StatusText(const UpdateProgressData& data) const;

    QLabel* statusLabel;
    QLabel* percentageLabel;
    std::vector<StageLabels> stages;
    std::unique_ptr<UpdateUIProgressBar> progressBar;
};

}  // namespace Kestrin
