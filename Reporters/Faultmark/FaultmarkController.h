// Faultmark's window and its flow: the crash log shown with the machine's profile, the user's
// description, and on Send the whole text to the error server, one piece of at most 1024 bytes per
// tick of the stream's timer; the outcome as a sheet on the window. Without a readable log only a
// notice (or the -dialog text) is shown. Everything runs on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Reporters/Faultmark/FMPrintStream.h"
#include "Reporters/Faultmark/FaultmarkOptions.h"

class QLabel;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace Faultmark {

// What the controller takes from its bundle and the machine; the program fills it from the bundle,
// tests with their own.
struct Environment {
    std::string bundlePath;  // string tables "Faultmark" and "FaultmarkGlobal", Info.plist
    std::string serverHost;  // "ErrorServerHost" of Info.plist
    uint16_t serverPort = 8086;
    std::string profilerPath;  // the system profile program
    // Starts the -dialogexe program; true when it started.
    std::function<bool(const std::string& program)> startProgram;
    // Each piece written to the server, as its size (tests).
    std::function<void(size_t bytes)> pieceWritten;
    // Ends the application (queued); QApplication::quit when none is set.
    std::function<void()> quit;
};
// The bundle's environment: its Info.plist's server, the profiler in its resources, programs
// started through the launch services.
Environment BundleEnvironment(const std::string& bundlePath);

class FaultmarkController {
public:
    FaultmarkController(Options options, Environment environment);
    ~FaultmarkController();
    FaultmarkController(const FaultmarkController&) = delete;
    FaultmarkController& operator=(const FaultmarkController&) = delete;

    // The start once the application runs: the window with the log, or the notice, or the
    // -dialog alert.
    void ApplicationDidFinishLaunching();

    void SendAction();
    void CancelAction();
    bool IsSending() const { return sending_; }
    bool SendComplete() const { return sendComplete_; }

    // A localised text of the table "Faultmark" (empty when missing), and "{KEY}" texts replaced.
    std::string Localized(const std::string& key) const;

    QWidget* Window() const { return window_.get(); }
    QPlainTextEdit* LogView() const { return logView_; }
    QPlainTextEdit* ProfileView() const { return profileView_; }
    QPlainTextEdit* DescriptionView() const { return descriptionView_; }
    QPushButton* SendButton() const { return sendButton_; }
    // The main menu: the application menu first, then Edit.
    QMenuBar* MainMenu() const { return mainMenu_; }

    // The bytes that Send would deliver now.
    std::string DataToSend() const;

private:
    void BuildWindow();
    void LocalizeApp();
    void LocalizeApplicationMenuTitle();
    void LocalizeView(QWidget* view);
    void LocalizeMenu(QMenu* menu);
    void GetSystemProfile();
    void HandleEvent(FMPrintStream& stream, int event);
    void NoteInfo(const std::string& text);
    void NoteError(int errorCode);
    void CloseWindow();
    void Quit();

    Options options_;
    Environment environment_;
    std::unique_ptr<QWidget> window_;
    QPlainTextEdit* logView_ = nullptr;
    QPlainTextEdit* profileView_ = nullptr;
    QPlainTextEdit* descriptionView_ = nullptr;
    QPushButton* sendButton_ = nullptr;
    QMenuBar* mainMenu_ = nullptr;
    std::unique_ptr<FMPrintStream> stream_;
    std::string dataToSend_;
    bool sending_ = false;
    bool sendComplete_ = false;
    bool windowShown_ = false;
};

}  // namespace Faultmark
