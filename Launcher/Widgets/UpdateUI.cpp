/*
 * Turns one progress record into what the user reads on the progress screen. The constructor looks
 * the widgets up once and keeps plain pointers to them, and each use checks for null, so a screen
 * may lack some. Update() settles each stage's properties and texts first and then applies them,
 * after which the bar, the percentage and the status line follow. The strings stay stored in the
 * stage entries, so RefreshStageTexts() can write them again without a record.
 */
#include "Launcher/Widgets/UpdateUI.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVariant>

#include "Launcher/Core/Sizes.h"
#include "Launcher/Core/UpdateProgressData.h"
#include "Launcher/Widgets/WindowStyle.h"

namespace Kestrin {

namespace {

template <typename T>
T* Find(QWidget* screen, const QString& name) {
    // findChild() searches all levels below the screen and gives null when the name is absent or
    // belongs to another widget type.
    return screen ? screen->findChild<T*>(name) : nullptr;
}

QString Translate(const char* text) {
    return QCoreApplication::translate("ProgressScreen", text);
}

// Sizes never go below nothing, whatever the Agent reports.
uint64_t Bytes(int64_t value) {
    // A bare cast would wrap a negative count: -1 would become 18446744073709551615.
    return value > 0 ? uint64_t(value) : 0;
}

}  // namespace

UpdateUI::StageLabels::StageLabels(QLabel* title, const QString& number, const QString& name, QLabel* info,
                                   QWidget* stage)
    : titleLabel(title),
      number(number),
      name(name),
      title(number + QLatin1Char(' ') + name),
      infoLabel(info),
      stageWidget(stage) {
    // Gives the property a value before the first record, so style rules on "complete" have
    // something to match.
    if (stageWidget) stageWidget->setProperty("complete", false);
}

void UpdateUI::StageLabels::SetActive() {
    if (stageWidget) stageWidget->setProperty("active", true);
    title = name;
}

void UpdateUI::StageLabels::SetInactive() {
    if (stageWidget) stageWidget->setProperty("active", false);
    title = number + QLatin1Char(' ') + name;
}

void UpdateUI::StageLabels::SetInfo(const UpdateProgressStage& stage, bool completed) {
    if (stage.downloadTotal != 0) {
        if (stage.downloadCurrent == 0) {
            // Nothing loaded yet: the whole total stands alone, without a "0/" before it.
            info = QLatin1Char('(') + FormatByteSizeWithUnit(stage.downloadTotal - stage.downloadCurrent) +
                   QLatin1Char(')');
        } else if (stage.downloadCurrent == stage.downloadTotal) {
            info.clear();
        } else {
            // The unit is chosen from the total and used for the current figure too, so both sides
            // of the slash compare directly and the unit is written once.
            const int unit = GetSizeUnitIndex(Bytes(stage.downloadTotal));
            info = QLatin1Char('(') + FormatByteSize(Bytes(stage.downloadCurrent), unit, false, 3) +
                   QLatin1Char('/') + FormatByteSizeWithUnit(stage.downloadTotal) + QLatin1Char(')');
        }
    } else if (completed) {
        info.clear();
    } else {
        // No known download size and the stage not passed yet: a zero in the smallest-index unit
        // stands in for the figure.
        info = QStringLiteral("(0") + GetSizeUnitName(0) + QLatin1Char(')');
    }
    if (stageWidget) stageWidget->setProperty("complete", completed);
}

void UpdateUI::StageLabels::Apply() {
    if (titleLabel) titleLabel->setText(title);
    if (infoLabel) infoLabel->setText(info);
    if (!stageWidget) return;
    // Qt does not re-evaluate style rules on a dynamic property when it changes, so the labels
    // below are polished again. This must come after the properties are set.
    for (QWidget* child : stageWidget->findChildren<QWidget*>()) RepolishWidget(child);
}

UpdateUI::UpdateUI(QWidget* screen, PulsingProgressBar* bar)
    : statusLabel(Find<QLabel>(screen, QStringLiteral("statusText"))),
      percentageLabel(Find<QLabel>(screen, QStringLiteral("completionPercentageText"))) {
    // The macro only marks the texts for translation. Translate() looks them up later, so both
    // must name the same context.
    static const char* const names[] = {QT_TRANSLATE_NOOP("ProgressScreen", "SETUP"),
                                        QT_TRANSLATE_NOOP("ProgressScreen", "PLAYABLE"),
                                        QT_TRANSLATE_NOOP("ProgressScreen", "OPTIMAL")};
    stages.reserve(3);
    for (int i = 0; i < 3; ++i) {
        const QString n = QString::number(i + 1);
        stages.emplace_back(Find<QLabel>(screen, QStringLiteral("stage%1Label").arg(n)), n,
                            Translate(names[i]),
                            Find<QLabel>(screen, QStringLiteral("stage%1InfoLabel").arg(n)),
                            Find<QWidget>(screen, QStringLiteral("stage%1Widget").arg(n)));
    }
    progressBar =
        std::make_unique<UpdateUIProgressBar>(bar, Find<QWidget>(screen, QStringLiteral("stage2Arrow")),
                                              Find<QWidget>(screen, QStringLiteral("stage3Arrow")));
    // Also makes the percentage visible, as the two are shown in turn.
    ShowLabels(false);
}

UpdateUI::~UpdateUI() = default;

void UpdateUI::Update(const UpdateProgressData& data) {
    const int current = data.GetCurrentStage();
    for (int i = 0; i < 3; ++i) {
        StageLabels& stage = stages[size_t(i)];
        if (i == current)
            stage.SetActive();
        else
            stage.SetInactive();
        // Stages before the current one count as completed. With current 1, stage 0 is complete,
        // stage 1 active and stage 2 neither.
        stage.SetInfo(data.GetStage(i), i < current);
        stage.Apply();
    }
    UpdateBar(data);
    const QString status = StatusText(data);
    // An empty status means there is nothing to say, and the label keeps its last text.
    if (statusLabel && !status.isEmpty()) statusLabel->setText(status);
}

void UpdateUI::UpdateBar(const UpdateProgressData& data) {
    progressBar->Update(data);
    if (!percentageLabel) return;
    // Truncated, not rounded, so 100 never shows early: 0.9996 gives 999 and reads "99.9%", while
    // 1.0 gives 1000 and reads "100%".
    const int perMille = int(data.GetProgress() * 1000.0);
    const QString figure =
        perMille == 1000 ? QStringLiteral("100") : QString::number(perMille / 10.0, 'f', 1);
    percentageLabel->setText(QCoreApplication::translate("Sizes", "%1%").arg(figure));
}

QString UpdateUI::StatusText(const UpdateProgressData& data) const {
    // The label's own property supplies the attribute text for the span tags, which lets the
    // screen's styling colour the figures.
    const QString spanStyle = statusLabel ? statusLabel->property("spanStyle").toString() : QString();
    const QString updating = Translate("UPDATING FILES");
    for (int j = 0; j < data.GetStageCount(); ++j) {
        // The first stage with bytes left decides that the download line is shown, but the figure
        // is the total over the record, not that stage's share.
        if (data.GetStageRemaining(j) != 0) {
            const uint64_t remaining = Bytes(data.GetTotalRemaining());
            const int unit = GetSizeUnitIndex(remaining);
            QString text = Translate("TOTAL DOWNLOAD REMAINING:") + QStringLiteral(" <span ") + spanStyle +
                           QLatin1Char('>') + FormatByteSize(remaining, unit, false, 3) +
                           QStringLiteral("</span>") + GetSizeUnitName(unit);
            if (const int64_t rate = data.GetDownloadRate(); rate != 0) {
                const int rateUnit = GetSizeUnitIndex(Bytes(rate));
                text += QStringLiteral(" (<span ") + spanStyle + QLatin1Char('>') +
                        FormatByteSize(Bytes(rate), rateUnit, false, 3) + QStringLiteral("</span>") +
                        GetSizeUnitName(rateUnit) + Translate("/s") + QLatin1Char(')');
            }
            return text;
        }
        // Reached only when this stage has nothing left to download. A count of 3 out of 10 reads
        // "UPDATING FILES ( 3 / 10 )".
        if (data.GetStageUpdateCurrent(j) != data.GetStageUpdateTotal(j))
            return updating + QStringLiteral(" ( ") + QString::number(data.GetStageUpdateCurrent(j)) +
                   QStringLiteral(" / ") + QString::number(data.GetStageUpdateTotal(j)) +
                   QStringLiteral(" )");
    }
    return data.GetTotalUpdateTotal() != 0 ? updating : QString();
}

void UpdateUI::RefreshStageTexts() {
    for (StageLabels& stage : stages) {
        if (stage.titleLabel) {
            stage.titleLabel->setText(stage.title);
            RepolishWidget(stage.titleLabel);
        }
        if (stage.infoLabel) {
            stage.infoLabel->setText(stage.info);
            RepolishWidget(stage.infoLabel);
        }
    }
}

void UpdateUI::ShowLabels(bool show) {
    for (StageLabels& stage : stages)
        if (stage.infoLabel) stage.infoLabel->setVisible(show);
    if (percentageLabel) percentageLabel->setVisible(!show);
}

}  // namespace Kestrin
