/*
 * Builds a developer dialog and turns its controls into calls on MockEngine, so that a launcher
 * flow can be driven by hand. Form creates the widgets and connects them to the slots by object
 * name. Start Test hands the installation settings to the engine, then emits startTestExecution.
 * With an installed game the groups open in turn: agent update, Kestrin update, progress;
 * otherwise progress is open at once. The progress, download and update sliders share
 * ReportProgress, which may tick the threshold box and rewrite the state field before reporting.
 */
#include "Launcher/TestWindow/TestWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <utility>
#include <vector>

#include "Launcher/Core/Game.h"
#include "Launcher/MockBackend/MockEngine.h"
#include "Launcher/TestWindow/TestWindowConnection.h"

namespace Kestrin {

namespace {

// Reads sliderPosition(), not value(): Qt emits actionTriggered after moving the position but
// before the value follows, so value() would still be the old one inside those slots. Position
// 2500 of 10000 gives 0.25; a maximum of 0 gives 0.0 instead of a division by zero.
double Fraction(const QSlider* slider) {
    return slider->maximum() > 0 ? double(slider->sliderPosition()) / double(slider->maximum()) : 0.0;
}

// Compares integers, so the end of a step does not depend on Fraction() rounding to exactly 1.0.
bool AtMaximum(const QSlider* slider) {
    return slider->sliderPosition() == slider->maximum();
}

// Works for widgets whose constructor takes the parent last. The parent owns the result, and the
// object name is what connectSlotsByName later matches, so a widget with a slot must be given
// exactly the name used in that slot.
template <class Widget, class... Arguments>
Widget* Make(QWidget* parent, const char* name, Arguments&&... arguments) {
    auto* widget = new Widget(std::forward<Arguments>(arguments)..., parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Keeps Qt's default range of 0 to 99, so position 99 is the end and reports 1.0. The agent,
// Kestrin and repair sliders use it as it is.
QSlider* MakeSlider(QWidget* parent, const char* name) {
    return Make<QSlider>(parent, name, Qt::Horizontal);
}

// One unit is a hundredth of a percent: an arrow key moves 0.1 percent and a page step 10 percent.
// The threshold sliders use the same range, which lets ReportProgress compare the two kinds
// directly.
QSlider* MakeProgressSlider(QWidget* parent, const char* name) {
    QSlider* slider = MakeSlider(parent, name);
    slider->setRange(0, 10000);
    slider->setSingleStep(10);
    slider->setPageStep(1000);
    return slider;
}

// The starting value is set while the form is still being built, before any slot is connected, so
// the slots that keep the thresholds in order do not run on half-built sliders.
QSlider* MakeThresholdSlider(QWidget* parent, const char* name, int value) {
    QSlider* slider = MakeSlider(parent, name);
    slider->setRange(0, 10000);
    slider->setSingleStep(100);
    slider->setPageStep(1000);
    slider->setValue(value);
    return slider;
}

// The text must be a decimal number as a whole: an empty field, "12a" or a number too large for 64
// bits all read as 0.
int64_t ReadInteger(const QLineEdit* field) {
    bool ok = false;
    const qlonglong value = field->text().toLongLong(&ok, 10);
    return ok ? int64_t(value) : 0;
}

// Takes the slider's position as its value now: a slider disabled while its position runs ahead
// of its value reports that position once more.
void Settle(QSlider* slider) {
    slider->setValue(slider->sliderPosition());
}

// Used for a step that is over: disabling stops further input, and hiding lets the layout give the
// space to the remaining groups.
void Close(QGroupBox* group) {
    group->setEnabled(false);
    group->hide();
}

}  // namespace

// Plain pointers to the controls the slots need. The widgets belong to their Qt parents, so Form
// deletes nothing; the pointers are null until SetUp() has run.
struct TestWindow::Form {
    QGroupBox* preLaunchGroup;
    QCheckBox* gameInstalledCheckBox;
    QCheckBox* gameUpToDateCheckBox;
    QPushButton* advStartButton;
    QCheckBox* bgdlAvailableCheckBox;
    QCheckBox* bgdlCompleteCheckBox;

    QGroupBox* postLaunchGroup;
    QGroupBox* agentUpdateGroupBox;
    QSlider* agentUpdateSlider;
    QPushButton* agentUpdateButton;
    QGroupBox* kestrinUpdateGroupBox;
    QSlider* kestrinUpdateSlider;
    QPushButton* kestrinUpdateButton;
    QCheckBox* rebaseCheckBox;
    QCheckBox* kestrinUpdateReady;
    QCheckBox* kestrinUpdateCritical;
    QGroupBox* repairGroupBox;
    QSlider* repairSlider;
    QPushButton* repairDoneButton;
    QGroupBox* bgdlProgressGroupBox;
    QPushButton* bgdlFinishedButton;

    QGroupBox* progressGroupBox;
    QGroupBox* thresholdsGroupBox;
    QSlider* progressSlider;
    QSlider* downloadSlider;
    QSlider* updateSlider;
    // Says whether ReportProgress sends thresholds. The tester can tick it, and so do Start Test
    // for an installed game, the rebase box when unticked, and the download slider on reaching
    // red.
    QCheckBox* thresholdCheckBox;
    QSlider* redSlider;
    QSlider* yellowSlider;
    QSlider* greenSlider;
    QCheckBox* gameIsPlayableCheckBox;
    QLineEdit* progressStateLineEdit;
    QLineEdit* progressSizeLineEdit;
    QLineEdit* progressUpdatesLineEdit;
    QPushButton* installCancelButton;
    QLineEdit* errorLineEdit;
    QLineEdit* errorCodeLineEdit;
    QPushButton* reportErrorButton;

    QGroupBox* minSpecGroupBox;
    QCheckBox* minSpecPlayableCheckBox;
    QLineEdit* minSpecOSLineEdit;
    QLineEdit* minSpecMemoryLineEdit;
    QLineEdit* minSpecCPULineEdit;

    QGroupBox* launchingGroupBox;
    QPushButton* gameLaunchedButton;
    QPushButton* gameLaunchFailedButton;
    QPushButton* localePushButton;
    QLineEdit* localeLineEdit;
    QPushButton* downloadInfoButton;

    void SetUp(QDialog* dialog);
};

// Creates each group with its controls from top to bottom, and connects the slots last. Must run
// once, before any slot or other code touches the pointers.
void TestWindow::Form::SetUp(QDialog* dialog) {
    dialog->setObjectName(QStringLiteral("TestWindowClass"));
    dialog->resize(544, 1101);
    dialog->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    dialog->setSizeGripEnabled(true);
    dialog->setWindowTitle(QStringLiteral("Kestrin Tester"));
    // Taller than many screens: the controls scroll inside a window that fits the screen.
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("testWindowScrollArea"));
    // The contents widget follows the width of the window, and scrolls once the window is smaller
    // than the controls need.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The controls keep the focus order they had without it: the scroll area takes no focus of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* contents = new QWidget(scroll);
    contents->setObjectName(QStringLiteral("testWindowContents"));
    auto* verticalLayout_2 = new QVBoxLayout(contents);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));

    // 1. What the launcher will find.
    preLaunchGroup = Make<QGroupBox>(dialog, "preLaunchGroup", QStringLiteral("1. Pre-launch Settings"));
    auto* gridLayout_6 = new QGridLayout(preLaunchGroup);
    gridLayout_6->setObjectName(QStringLiteral("gridLayout_6"));
    gameInstalledCheckBox =
        Make<QCheckBox>(preLaunchGroup, "gameInstalledCheckBox", QStringLiteral("Game already installed"));
    gameUpToDateCheckBox =
        Make<QCheckBox>(preLaunchGroup, "gameUpToDateCheckBox", QStringLiteral("Game is up to date"));
    // Stays disabled until the game is marked as installed; on_gameInstalledCheckBox_clicked
    // enables it.
    gameUpToDateCheckBox->setEnabled(false);
    advStartButton = Make<QPushButton>(preLaunchGroup, "advStartButton", QStringLiteral("Start Test"));
    bgdlAvailableCheckBox =
        Make<QCheckBox>(preLaunchGroup, "bgdlAvailableCheckBox", QStringLiteral("BGDL available"));
    bgdlCompleteCheckBox =
        Make<QCheckBox>(preLaunchGroup, "bgdlCompleteCheckBox", QStringLiteral("BGDL complete"));
    bgdlCompleteCheckBox->setEnabled(false);
    gridLayout_6->addWidget(gameInstalledCheckBox, 0, 0);
    gridLayout_6->addWidget(gameUpToDateCheckBox, 0, 1);
    gridLayout_6->addWidget(advStartButton, 0, 2);
    gridLayout_6->addWidget(bgdlAvailableCheckBox, 1, 0);
    gridLayout_6->addWidget(bgdlCompleteCheckBox, 1, 1);
    verticalLayout_2->addWidget(preLaunchGroup);

    // 2. The Agent's answers, faked one by one.
    postLaunchGroup = Make<QGroupBox>(dialog, "postLaunchGroup", QStringLiteral("2. Post-launch Settings"));
    // Disabled until Start Test. Qt disables the children along with the group, but a child
    // disabled by its own call stays so when the group is enabled again, which is why Start Test
    // enables several of them one by one.
    postLaunchGroup->setEnabled(false);
    auto* verticalLayout_4 = new QVBoxLayout(postLaunchGroup);
    verticalLayout_4->setObjectName(QStringLiteral("verticalLayout_4"));

    agentUpdateGroupBox =
        Make<QGroupBox>(postLaunchGroup, "agentUpdateGroupBox", QStringLiteral("Agent Update"));
    auto* agentRow = new QHBoxLayout(agentUpdateGroupBox);
    agentUpdateSlider = MakeSlider(agentUpdateGroupBox, "agentUpdateSlider");
    agentUpdateButton = Make<QPushButton>(agentUpdateGroupBox, "agentUpdateButton", QStringLiteral("Done!"));
    agentRow->addWidget(agentUpdateSlider);
    agentRow->addWidget(agentUpdateButton);
    verticalLayout_4->addWidget(agentUpdateGroupBox);

    kestrinUpdateGroupBox =
        Make<QGroupBox>(postLaunchGroup, "kestrinUpdateGroupBox", QStringLiteral("Kestrin Update"));
    auto* kestrinGrid = new QGridLayout(kestrinUpdateGroupBox);
    kestrinUpdateSlider = MakeSlider(kestrinUpdateGroupBox, "kestrinUpdateSlider");
    kestrinUpdateButton =
        Make<QPushButton>(kestrinUpdateGroupBox, "kestrinUpdateButton", QStringLiteral("Done!"));
    rebaseCheckBox = Make<QCheckBox>(kestrinUpdateGroupBox, "rebaseCheckBox", QStringLiteral("Rebase to do"));
    kestrinUpdateReady =
        Make<QCheckBox>(kestrinUpdateGroupBox, "kestrinUpdateReady", QStringLiteral("Update Available?"));
    kestrinUpdateCritical =
        Make<QCheckBox>(kestrinUpdateGroupBox, "kestrinUpdateCritical", QStringLiteral("Critical Update?"));
    kestrinGrid->addWidget(kestrinUpdateSlider, 1, 0, 1, 2);
    kestrinGrid->addWidget(kestrinUpdateButton, 1, 2);
    kestrinGrid->addWidget(rebaseCheckBox, 2, 0);
    kestrinGrid->addWidget(kestrinUpdateReady, 2, 1);
    kestrinGrid->addWidget(kestrinUpdateCritical, 2, 2);
    verticalLayout_4->addWidget(kestrinUpdateGroupBox);

    repairGroupBox = Make<QGroupBox>(postLaunchGroup, "repairGroupBox",
                                     QCoreApplication::translate("TestWindowClass", "Repair"));
    auto* repairRow = new QHBoxLayout(repairGroupBox);
    repairSlider = MakeSlider(repairGroupBox, "repairSlider");
    repairDoneButton = Make<QPushButton>(repairGroupBox, "repairDoneButton",
                                         QCoreApplication::translate("TestWindowClass", "Done!"));
    repairRow->addWidget(repairSlider);
    repairRow->addWidget(repairDoneButton);
    verticalLayout_4->addWidget(repairGroupBox);

    bgdlProgressGroupBox =
        Make<QGroupBox>(postLaunchGroup, "bgdlProgressGroupBox", QStringLiteral("BGDL Progress"));
    auto* bgdlRow = new QHBoxLayout(bgdlProgressGroupBox);
    bgdlFinishedButton =
        Make<QPushButton>(bgdlProgressGroupBox, "bgdlFinishedButton", QStringLiteral("BGDL Finished"));
    bgdlRow->addWidget(bgdlFinishedButton);
    verticalLayout_4->addWidget(bgdlProgressGroupBox);

    progressGroupBox = Make<QGroupBox>(postLaunchGroup, "progressGroupBox", QStringLiteral("Progress"));
    auto* progressGrid = new QGridLayout(progressGroupBox);
    thresholdsGroupBox = Make<QGroupBox>(progressGroupBox, "thresholdsGroupBox", QString());
    thresholdsGroupBox->setEnabled(false);
    auto* thresholdsGrid = new QGridLayout(thresholdsGroupBox);
    // Labels are owned by their parent and mostly placed without keeping a pointer, so they have
    // no field in Form.
    auto label = [](QWidget* parent, const char* name, const char* text) {
        return Make<QLabel>(parent, name, QString::fromLatin1(text));
    };
    progressSlider = MakeProgressSlider(thresholdsGroupBox, "progressSlider");
    downloadSlider = MakeProgressSlider(thresholdsGroupBox, "downloadSlider");
    updateSlider = MakeProgressSlider(thresholdsGroupBox, "updateSlider");
    thresholdCheckBox =
        Make<QCheckBox>(thresholdsGroupBox, "thresholdCheckBox", QStringLiteral("Thresholds ready"));
    thresholdCheckBox->setEnabled(false);
    thresholdCheckBox->setTristate(false);
    // Starting thresholds of 0.10, 0.33 and 0.67 of the range, already in the order red, yellow,
    // green that the valueChanged slots maintain.
    redSlider = MakeThresholdSlider(thresholdsGroupBox, "redSlider", 1000);
    yellowSlider = MakeThresholdSlider(thresholdsGroupBox, "yellowSlider", 3300);
    yellowSlider->setEnabled(false);
    greenSlider = MakeThresholdSlider(thresholdsGroupBox, "greenSlider", 6700);
    greenSlider->setEnabled(false);
    thresholdsGrid->addWidget(label(thresholdsGroupBox, "label_10", "Progress"), 0, 0, 2, 1);
    thresholdsGrid->addWidget(progressSlider, 0, 1);
    thresholdsGrid->addWidget(downloadSlider, 1, 1, 2, 1);
    thresholdsGrid->addWidget(label(thresholdsGroupBox, "label_11", "Download"), 2, 0);
    thresholdsGrid->addWidget(label(thresholdsGroupBox, "label_4", "Update"), 4, 0);
    thresholdsGrid->addWidget(updateSlider, 4, 1);
    thresholdsGrid->addWidget(thresholdCheckBox, 5, 0, 1, 2);
    thresholdsGrid->addWidget(label(thresholdsGroupBox, "label_9", "Red"), 6, 0);
    thresholdsGrid->addWidget(redSlider, 6, 1);
    thresholdsGrid->addWidget(label(thresholdsGroupBox, "label_5", "Yellow"), 7, 0);
    thresholdsGrid->addWidget(yellowSlider, 7, 1);
    thresholdsGrid->addWidget(label(thresholdsGroupBox, "label_6", "Green"), 8, 0);
    thresholdsGrid->addWidget(greenSlider, 8, 1);
    progressGrid->addWidget(thresholdsGroupBox, 12, 0, 1, 2);

    gameIsPlayableCheckBox =
        Make<QCheckBox>(progressGroupBox, "gameIsPlayableCheckBox", QStringLiteral("GameIsPlayable"));
    gameIsPlayableCheckBox->setTristate(false);
    // Only a placeholder: Start Test overwrites it with 1002 or 1003 before the progress controls
    // can be used.
    progressStateLineEdit = Make<QLineEdit>(progressGroupBox, "progressStateLineEdit", QStringLiteral("200"));
    progressSizeLineEdit =
        Make<QLineEdit>(progressGroupBox, "progressSizeLineEdit", QStringLiteral("2000000000"));
    progressUpdatesLineEdit =
        Make<QLineEdit>(progressGroupBox, "progressUpdatesLineEdit", QStringLiteral("2000"));
    installCancelButton = Make<QPushButton>(progressGroupBox, "installCancelButton",
                                            QStringLiteral("Install Cancellation Complete"));
    errorLineEdit = Make<QLineEdit>(progressGroupBox, "errorLineEdit", QString());
    errorCodeLineEdit = Make<QLineEdit>(progressGroupBox, "errorCodeLineEdit", QStringLiteral("00"));
    reportErrorButton =
        Make<QPushButton>(progressGroupBox, "reportErrorButton", QStringLiteral("Report Error"));
    progressGrid->addWidget(gameIsPlayableCheckBox, 13, 0, 1, 2);
    progressGrid->addWidget(label(progressGroupBox, "label", "State"), 14, 0);
    progressGrid->addWidget(progressStateLineEdit, 14, 1);
    progressGrid->addWidget(label(progressGroupBox, "label_2", "Size"), 16, 0);
    progressGrid->addWidget(progressSizeLineEdit, 16, 1);
    progressGrid->addWidget(label(progressGroupBox, "label_3", "Updates"), 17, 0);
    progressGrid->addWidget(progressUpdatesLineEdit, 17, 1);
    progressGrid->addWidget(installCancelButton, 20, 0, 1, 2);
    progressGrid->addWidget(label(progressGroupBox, "errorLabel", "Error Message"), 21, 0);
    progressGrid->addWidget(errorLineEdit, 21, 1);
    progressGrid->addWidget(label(progressGroupBox, "label_7", "Error Code"), 22, 0);
    progressGrid->addWidget(errorCodeLineEdit, 22, 1);
    progressGrid->addWidget(reportErrorButton, 23, 1);
    verticalLayout_4->addWidget(progressGroupBox);

    minSpecGroupBox = Make<QGroupBox>(postLaunchGroup, "minSpecGroupBox", QStringLiteral("Min Spec"));
    auto* minSpecGrid = new QGridLayout(minSpecGroupBox);
    minSpecPlayableCheckBox =
        Make<QCheckBox>(minSpecGroupBox, "minSpecPlayableCheckBox", QStringLiteral("Still Playable"));
    minSpecOSLineEdit = Make<QLineEdit>(minSpecGroupBox, "minSpecOSLineEdit", QString());
    minSpecMemoryLineEdit = Make<QLineEdit>(minSpecGroupBox, "minSpecMemoryLineEdit", QString());
    minSpecCPULineEdit = Make<QLineEdit>(minSpecGroupBox, "minSpecCPULineEdit", QString());
    minSpecGrid->addWidget(minSpecPlayableCheckBox, 0, 1);
    minSpecGrid->addWidget(label(minSpecGroupBox, "minSpecOSLabel", "OS"), 1, 0);
    minSpecGrid->addWidget(minSpecOSLineEdit, 1, 1);
    minSpecGrid->addWidget(label(minSpecGroupBox, "minSpecMemoryLabel", "Memory"), 2, 0);
    minSpecGrid->addWidget(minSpecMemoryLineEdit, 2, 1);
    minSpecGrid->addWidget(label(minSpecGroupBox, "minSpecCPULabel", "CPU"), 3, 0);
    minSpecGrid->addWidget(minSpecCPULineEdit, 3, 1);
    verticalLayout_4->addWidget(minSpecGroupBox);

    launchingGroupBox = Make<QGroupBox>(postLaunchGroup, "launchingGroupBox", QStringLiteral("Launching"));
    auto* launchRow = new QHBoxLayout(launchingGroupBox);
    QLabel* gameLaunchLabel = label(launchingGroupBox, "gameLaunchLabel", "Game launched?");
    gameLaunchLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    gameLaunchedButton = Make<QPushButton>(launchingGroupBox, "gameLaunchedButton", QStringLiteral("Yes"));
    gameLaunchFailedButton =
        Make<QPushButton>(launchingGroupBox, "gameLaunchFailedButton", QStringLiteral("No"));
    launchRow->addWidget(gameLaunchLabel);
    launchRow->addWidget(gameLaunchedButton);
    launchRow->addWidget(gameLaunchFailedButton);
    verticalLayout_4->addWidget(launchingGroupBox);

    auto* horizontalLayout_4 = new QHBoxLayout();
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
    localePushButton = Make<QPushButton>(postLaunchGroup, "localePushButton", QStringLiteral("Locale"));
    localeLineEdit = Make<QLineEdit>(postLaunchGroup, "localeLineEdit", QString());
    horizontalLayout_4->addWidget(localePushButton);
    horizontalLayout_4->addWidget(localeLineEdit);
    verticalLayout_4->addLayout(horizontalLayout_4);
    downloadInfoButton =
        Make<QPushButton>(postLaunchGroup, "downloadInfoButton", QStringLiteral("Download Info"));
    verticalLayout_4->addWidget(downloadInfoButton);
    verticalLayout_2->addWidget(postLaunchGroup);

    // Takes up the spare height, so the groups stay at the top when some of them are hidden.
    verticalLayout_2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    scroll->setWidget(contents);
    outer->addWidget(scroll);
    // Looks through the existing descendants of the dialog for the names in the on_name_signal
    // slots, so it has to come after every control is created and named. Renaming a control or a
    // slot alone breaks the link at run time, not at compile time.
    QMetaObject::connectSlotsByName(dialog);
}

// SetUp() comes before fitScreen(), which shrinks the size SetUp() asked for. The connection panel
// is built without a parent, so it is a window of its own, owned by connection_ and not by the
// dialog.
TestWindow::TestWindow(QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Form>()),
      connection_(std::make_unique<test_window_connection>()) {
    // Registered under the names spelt in the signals, so that their arguments can also travel
    // through queued connections, which look types up by name.
    qRegisterMetaType<ApplicationMode>("Kestrin::ApplicationMode");
    qRegisterMetaType<std::string>("std::string");
    ui_->SetUp(this);
    move(10, 10);
    fitScreen();
    // Limits what can be typed to 0 to 2000. A validator does not check setText(), so the states
    // written by the slots do not pass through it.
    ui_->progressStateLineEdit->setValidator(new QIntValidator(0, 2000, this));
}

// Defined here, where Form and test_window_connection are complete types; the unique_ptr members
// could not delete them from the header, which only declares them.
TestWindow::~TestWindow() = default;

// Shrinks and moves the window but never enlarges it. On an available area of 1920 by 1080 the 544
// by 1101 window becomes 544 by 1040, placed 10 to the right of the area's left edge and at its
// very top, since 1080 - 1040 - 40 leaves nothing to spare.
void TestWindow::fitScreen() {
    // screenAt() returns null when the corner lies on no screen, hence the primary screen as a
    // second choice. With no screen at all the size and position stay as they are.
    const QScreen* screen = QGuiApplication::screenAt(geometry().topLeft());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // Room for the window manager's frame around it.
    constexpr int kFrame = 40;
    const QRect area = screen->availableGeometry();
    // The floor of 200 keeps the limit usable, and never negative, on a very small area.
    resize(qMin(width(), qMax(200, area.width() - kFrame)),
           qMin(height(), qMax(200, area.height() - kFrame)));
    // Offsets count from the area's own corner, which is not 0, 0 on a second screen or beside a
    // task bar. The new width() and height() are used, so the resize has to come first.
    move(area.left() + qMin(10, qMax(0, area.width() - width() - kFrame)),
         area.top() + qMin(10, qMax(0, area.height() - height() - kFrame)));
}

// The window keeps ownership; the pointer is valid only as long as the window exists.
test_window_connection* TestWindow::GetConnectionPanel() const {
    return connection_.get();
}

// Ends the event loop explicitly, because the connection panel may still be open as a separate
// window and would otherwise keep the application running.
void TestWindow::closeEvent(QCloseEvent* event) {
    QDialog::closeEvent(event);
    QCoreApplication::exit(0);
}

void TestWindow::reject() {
    QDialog::reject();
    QCoreApplication::exit(0);
}

// Follows clicked, which comes from the user or from click(), but not from setChecked().
void TestWindow::on_gameInstalledCheckBox_clicked(bool checked) {
    ui_->gameUpToDateCheckBox->setEnabled(checked);
}

void TestWindow::on_bgdlAvailableCheckBox_clicked(bool checked) {
    ui_->bgdlCompleteCheckBox->setEnabled(checked);
}

// Runs once per window, because it closes the group that holds its own button. It reads the four
// boxes, opens the controls that fit the chosen case, fills the engine, and only then starts the
// flow.
void TestWindow::on_advStartButton_clicked() {
    Form& f = *ui_;
    Close(f.preLaunchGroup);
    f.postLaunchGroup->setEnabled(true);
    const bool installed = f.gameInstalledCheckBox->isChecked();
    const bool upToDate = f.gameUpToDateCheckBox->isChecked();
    const bool available = f.bgdlAvailableCheckBox->isChecked();
    const bool complete = f.bgdlCompleteCheckBox->isChecked();

    f.thresholdsGroupBox->setEnabled(true);
    f.thresholdCheckBox->setEnabled(true);
    // Without an installed game the state begins at 1002 with the threshold box as it stands;
    // ReportProgress moves it to 1003 when the download reaches red. An installed game begins at
    // 1003 with the box ticked.
    QString state = QStringLiteral("1002");
    if (installed) {
        f.thresholdCheckBox->setChecked(true);
        state = QStringLiteral("1003");
    }
    f.redSlider->setEnabled(true);
    f.yellowSlider->setEnabled(true);
    f.greenSlider->setEnabled(true);
    f.progressStateLineEdit->setText(state);

    f.agentUpdateGroupBox->setVisible(installed);
    f.agentUpdateGroupBox->setEnabled(installed);
    f.kestrinUpdateGroupBox->setVisible(installed);
    // Visible but locked until the agent update reaches its end; that slot enables it, and the
    // Kestrin slot in turn enables the progress group.
    f.kestrinUpdateGroupBox->setEnabled(false);
    f.progressGroupBox->setEnabled(!installed);
    // The button for finishing the background download is shown only if there is one and it is not
    // already complete.
    const bool backgroundRunning = available && !complete;
    f.bgdlProgressGroupBox->setVisible(backgroundRunning);
    f.bgdlProgressGroupBox->setEnabled(backgroundRunning);

    MockEngine* engine = MockEngine::Instance();
    engine->SetGameInstalled(installed);
    engine->SetGameUpToDate(upToDate);
    engine->SetBackgroundDownloadAvailable(available);
    engine->SetBackgroundDownloadComplete(complete);
    // Must stay last: a directly connected receiver runs inside this emit and may question the
    // engine at once, so the engine needs its settings beforehand.
    Q_EMIT startTestExecution(installed ? ApplicationModeLauncher : ApplicationModeInstaller);
}

// Each move is reported, and the one that reaches the maximum also finishes the step. With the
// range 0 to 99, position 33 reports about 0.333 and not done; position 99 reports 1.0 and done,
// then opens the Kestrin group.
void TestWindow::on_agentUpdateSlider_actionTriggered(int) {
    const QSlider* slider = ui_->agentUpdateSlider;
    const bool done = AtMaximum(slider);
    MockEngine::Instance()->ReportAgentUpdateProgress(Fraction(slider), done);
    if (!done) return;
    Settle(ui_->agentUpdateSlider);
    Close(ui_->agentUpdateGroupBox);
    ui_->kestrinUpdateGroupBox->setEnabled(true);
}

// setValue() moves the position as well but does not emit actionTriggered, so the slot is called
// by hand. Without that call nothing would be reported.
void TestWindow::on_agentUpdateButton_clicked() {
    ui_->agentUpdateSlider->setValue(ui_->agentUpdateSlider->maximum());
    on_agentUpdateSlider_actionTriggered(QAbstractSlider::SliderToMaximum);
}

// Reports like the agent step, with two more answers: whether an update is ready and whether it is
// critical. Reaching the end unlocks the progress group.
void TestWindow::on_kestrinUpdateSlider_actionTriggered(int) {
    const QSlider* slider = ui_->kestrinUpdateSlider;
    const bool done = AtMaximum(slider);
    const bool critical = ui_->kestrinUpdateCritical->isChecked();
    const int position = slider->sliderPosition();
    // A critical update, or a position between the ends, implies that an update exists, so the
    // ready box is ticked before it is read below. It is not unticked again. Position 50 therefore
    // reports ready, while a jump from 0 straight to 99 with both boxes clear reports done without
    // an update.
    if (critical || (position != 0 && position != slider->maximum()))
        ui_->kestrinUpdateReady->setChecked(true);
    MockEngine::Instance()->ReportKestrinUpdateProgress(Fraction(slider), done,
                                                        ui_->kestrinUpdateReady->isChecked(), critical);
    if (!done) return;
    Settle(ui_->kestrinUpdateSlider);
    Close(ui_->kestrinUpdateGroupBox);
    ui_->progressGroupBox->setEnabled(true);
}

void TestWindow::on_kestrinUpdateButton_clicked() {
    ui_->kestrinUpdateSlider->setValue(ui_->kestrinUpdateSlider->maximum());
    on_kestrinUpdateSlider_actionTriggered(QAbstractSlider::SliderToMaximum);
}

// A pending rebase withdraws the thresholds, so ReportProgress sends none until the download
// reaches red again. Clearing the box makes them ready at once.
void TestWindow::on_rebaseCheckBox_stateChanged(int state) {
    const bool rebase = state == Qt::Checked;
    MockEngine::Instance()->SetRebaseToDo(rebase);
    ui_->thresholdCheckBox->setChecked(!rebase);
}

// Reaching the end does not close this group, unlike the two update steps, so the slider can be
// moved back and a repair reported again.
void TestWindow::on_repairSlider_actionTriggered(int) {
    MockEngine::Instance()->ReportRepairProgress(Fraction(ui_->repairSlider), AtMaximum(ui_->repairSlider));
}

void TestWindow::on_repairDoneButton_clicked() {
    ui_->repairSlider->setValue(ui_->repairSlider->maximum());
    on_repairSlider_actionTriggered(QAbstractSlider::SliderToMaximum);
}

// The download is marked complete before its progress is requested, so the request already meets
// the finished state.
void TestWindow::on_bgdlFinishedButton_clicked() {
    Close(ui_->bgdlProgressGroupBox);
    MockEngine* engine = MockEngine::Instance();
    engine->SetBackgroundDownloadComplete(true);
    engine->GetBackgroundDownloadProgress(Game(std::string()));
}

// Pulls the other two sliders up to the overall progress but never down. With progress at 5000,
// download at 3000 and update at 6000, download becomes 5000 and update stays. setValue() triggers
// no further report, so each move sends one.
void TestWindow::on_progressSlider_actionTriggered(int) {
    const int progress = ui_->progressSlider->sliderPosition();
    for (QSlider* slider : {ui_->downloadSlider, ui_->updateSlider})
        if (slider->sliderPosition() < progress) slider->setValue(progress);
    ReportProgress();
}

// An update cannot be ahead of the data it needs, so the download is raised to match. Overall
// progress is left alone.
void TestWindow::on_updateSlider_actionTriggered(int) {
    const int update = ui_->updateSlider->sliderPosition();
    if (ui_->downloadSlider->sliderPosition() < update) ui_->downloadSlider->setValue(update);
    ReportProgress();
}

void TestWindow::on_downloadSlider_actionTriggered(int) {
    ReportProgress();
}

// The message and code were already handed to the engine while they were typed; this sends a
// progress report with the present values.
void TestWindow::on_reportErrorButton_clicked() {
    ReportProgress();
}

// Gathers the whole progress group into one report. The state field is rewritten first and read
// back afterwards, so the order of the steps decides which state is sent.
void TestWindow::ReportProgress() {
    Form& f = *ui_;
    const int download = f.downloadSlider->sliderPosition();
    // Both sliders run from 0 to 10000, so raw units compare: with red at 1000, a download of 1200
    // ticks the box and sets 1003. The ticked box then keeps this from repeating, so a state typed
    // later is not overwritten here.
    if (download >= f.redSlider->value() && !f.thresholdCheckBox->isChecked()) {
        f.thresholdCheckBox->setChecked(true);
        f.progressStateLineEdit->setText(QStringLiteral("1003"));
    }
    // Comes after the red check so that full progress wins when both apply. It is repeated on each
    // report at the maximum, replacing whatever was typed.
    if (AtMaximum(f.progressSlider)) f.progressStateLineEdit->setText(QStringLiteral("1004"));
    // Yellow first, then green, as fractions: 3300 and 6700 become 0.33 and 0.67. Red is not sent,
    // as it only decides when the box is ticked. The list is empty while the thresholds are not
    // ready.
    std::vector<double> thresholds;
    if (f.thresholdCheckBox->isChecked()) {
        thresholds.push_back(double(f.yellowSlider->value()) / double(f.yellowSlider->maximum()));
        thresholds.push_back(double(f.greenSlider->value()) / double(f.greenSlider->maximum()));
    }
    MockEngine::Instance()->ReportGameProgress(
        int32_t(ReadInteger(f.progressStateLineEdit)), Fraction(f.progressSlider), Fraction(f.updateSlider),
        Fraction(f.downloadSlider), f.gameIsPlayableCheckBox->isChecked(),
        ReadInteger(f.progressSizeLineEdit), ReadInteger(f.progressUpdatesLineEdit), thresholds);
}

// Together the three valueChanged slots keep red <= yellow <= green by pushing neighbours. Raising
// red to 7000 moves yellow to 7000, whose own slot then moves green from 6700 to 7000. New values
// reach the engine with the next progress report.
void TestWindow::on_redSlider_valueChanged(int value) {
    if (value > ui_->yellowSlider->value()) ui_->yellowSlider->setValue(value);
}

// The middle slider pushes both ways. The strict comparisons end the chain of nested calls,
// because a neighbour that is already equal is not set again.
void TestWindow::on_yellowSlider_valueChanged(int value) {
    if (ui_->greenSlider->value() < value) ui_->greenSlider->setValue(value);
    if (ui_->redSlider->value() > value) ui_->redSlider->setValue(value);
}

// Lowering green to 500 brings yellow to 500, and the yellow slot then brings red down from 1000
// to 500.
void TestWindow::on_greenSlider_valueChanged(int value) {
    if (value < ui_->yellowSlider->value()) ui_->yellowSlider->setValue(value);
}

void TestWindow::on_installCancelButton_clicked() {
    MockEngine::Instance()->CompleteInstallCancel();
}

// Runs on each edit by the user with the full text so far, converted to UTF-8; setText() would not
// trigger it.
void TestWindow::on_errorLineEdit_textEdited(const QString& text) {
    MockEngine::Instance()->SetErrorMessage(text.toStdString());
}

// The field has no validator, so empty text, "12x" or a number outside the range of int is sent as
// 0. "07" is read in base 10 and gives 7.
void TestWindow::on_errorCodeLineEdit_textEdited(const QString& text) {
    bool ok = false;
    const int code = text.toInt(&ok, 10);
    MockEngine::Instance()->SetErrorCode(ok ? code : 0);
}

void TestWindow::on_minSpecPlayableCheckBox_clicked(bool checked) {
    MockEngine::Instance()->SetMinSpecPlayable(checked);
}

// Sent when Enter is pressed or the field loses focus, not per key. The key string tells the
// engine which requirement the text belongs to; the memory and CPU slots differ only in that key.
void TestWindow::on_minSpecOSLineEdit_editingFinished() {
    MockEngine::Instance()->SetMinSpecValue("os", ui_->minSpecOSLineEdit->text().toStdString());
}

void TestWindow::on_minSpecMemoryLineEdit_editingFinished() {
    MockEngine::Instance()->SetMinSpecValue("memory", ui_->minSpecMemoryLineEdit->text().toStdString());
}

void TestWindow::on_minSpecCPULineEdit_editingFinished() {
    MockEngine::Instance()->SetMinSpecValue("cpu", ui_->minSpecCPULineEdit->text().toStdString());
}

// Locks all the post-launch controls before reporting, so no further answers can be faked once the
// launch has an outcome. Nothing in this class unlocks them afterwards; a failed launch does the
// same.
void TestWindow::on_gameLaunchedButton_clicked() {
    ui_->postLaunchGroup->setEnabled(false);
    MockEngine::Instance()->ReportGameLaunched();
}

void TestWindow::on_gameLaunchFailedButton_clicked() {
    ui_->postLaunchGroup->setEnabled(false);
    MockEngine::Instance()->ReportGameLaunchFailed();
}

// Only the locale comes from the window; the signal's asset locale and region are passed as empty
// strings.
void TestWindow::on_localePushButton_clicked() {
    Q_EMIT requestLoadLocalization(ui_->localeLineEdit->text().toStdString(), std::string(), std::string());
}

// Toggles the panel. A window that was never shown counts as hidden, so the first click opens it.
void TestWindow::on_downloadInfoButton_clicked() {
    connection_->setVisible(connection_->isHidden());
}

}  // namespace Kestrin
