// The developer test window: drives the launcher's user interface without an Agent. Before the
// flow starts the developer says what installation the launcher will find; "Start Test" hands
// that to the offline back end and asks the user-interface controller to run. Afterwards every
// control fakes one of the Agent's answers through the offline back end, which the flow receives
// as it would the Agent's. Closing the window ends the application.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "Launcher/Core/ApplicationMode.h"

namespace Kestrin {

class test_window_connection;

class TestWindow : public QDialog {
    Q_OBJECT

public:
    explicit TestWindow(QWidget* parent = nullptr);
    ~TestWindow() override;

    // Tests: the connection panel, its own top-level window.
    test_window_connection* GetConnectionPanel() const;

Q_SIGNALS:
    void startTestExecution(Kestrin::ApplicationMode mode);
    void requestLoadLocalization(const std::string& locale, const std::string& assetLocale,
                                 const std::string& region);

public Q_SLOTS:
    void on_gameInstalledCheckBox_clicked(bool checked);
    void on_bgdlAvailableCheckBox_clicked(bool checked);
    void on_advStartButton_clicked();
    void on_agentUpdateSlider_actionTriggered(int action);
    void on_agentUpdateButton_clicked();
    void on_kestrinUpdateSlider_actionTriggered(int action);
    void on_kestrinUpdateButton_clicked();
    void on_rebaseCheckBox_stateChanged(int state);
    void on_repairSlider_actionTriggered(int action);
    void on_repairDoneButton_clicked();
    void on_bgdlFinishedButton_clicked();
    void on_progressSlider_actionTriggered(int action);
    void on_updateSlider_actionTriggered(int action);
    void on_downloadSlider_actionTriggered(int action);
    void on_reportErrorButton_clicked();
    void on_redSlider_valueChanged(int value);
    void on_yellowSlider_valueChanged(int value);
    void on_greenSlider_valueChanged(int value);
    void on_installCancelButton_clicked();
    void on_errorLineEdit_textEdited(const QString& text);
    void on_errorCodeLineEdit_textEdited(const QString& text);
    void on_minSpecPlayableCheckBox_clicked(bool checked);
    void on_minSpecOSLineEdit_editingFinished();
    void on_minSpecMemoryLineEdit_editingFinished();
    void on_minSpecCPULineEdit_editingFinished();
    void on_gameLaunchedButton_clicked();
    void on_gameLaunchFailedButton_clicked();
    void on_localePushButton_clicked();
    void on_downloadInfoButton_clicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape closes the window as its close button does, so that no hidden window is left behind
    // with the application still running.
    void reject() override;

private:
    void ReportProgress();
    // No larger than the available area of the screen it opens on; the controls scroll.
    void fitScreen();

    struct Form;
    std::unique_ptr<Form> ui_;
    std::unique_ptr<test_window_connection> connection_;
};

}  // namespace Kestrin
