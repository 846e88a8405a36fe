// Test support of the shell: one Qt application for the process (offscreen, or the display a
// wrapper started), a scripted worker in place of the setup run, a clock the test moves, and a
// launch manager for a test bundle.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Bootstrapper/Setup/Locator.h"
#include "Bootstrapper/Setup/UtilManager.h"
#include "Bootstrapper/SetupWork/LaunchManager.h"
#include "Bootstrapper/SetupWork/UiController.h"
#include "Bootstrapper/Shell/Shell.h"
#include "Platform/AppKit/Application.h"
#include "testdata/SetupTestSupport.h"

namespace ShellTest {

namespace fs = std::filesystem;
using namespace Bootstrapper;

// Set by the wrapper that runs the drawing cases under a virtual display.
inline constexpr const char* kOnDisplay = "VEXMOOR_SHELL_TEST_ON_DISPLAY";

inline bool OnDisplay() {
    const char* value = getenv(kOnDisplay);
    return value != nullptr && *value != '\0';
}

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "bootstrapper-shell-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (OnDisplay())
            unsetenv("QT_QPA_PLATFORM");
        else
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// A picture of what the user saw, kept beside the build.
inline void SaveGrab(QWidget* widget, const std::string& name) {
    const fs::path folder = fs::path(VEXMOOR_BINARY_DIR) / "test-artifacts" / "bootstrapper";
    fs::create_directories(folder);
    widget->grab().save(QString::fromStdString((folder / (name + ".png")).string()), "PNG");
}

// The worker the shell starts: it holds its controller reference like the setup run and, on its
// thread, ends when told to or (unless told to ignore it) once it sees the cancel.
class ScriptedWorker final : public ShellWorker {
public:
    struct Record {
        std::atomic<bool> started{false}, sawCancel{false}, joined{false};
    };
    ScriptedWorker(GuiController* ui, Record& record, bool honoursCancel)
        : ui_(ui), record_(record), honoursCancel_(honoursCancel) {
        ui_->AddRef();
        record_.started = true;
        thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedWorker() override {
        {
            std::lock_guard<std::mutex> hold(lock_);
            // The run is being waited for: a worker that ignored the cancel still ends now.
            release_ = true;
        }
        wake_.notify_all();
        thread_.join();
        record_.joined = true;
    }
    void Finish() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            finish_ = true;
        }
        wake_.notify_all();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> hold(lock_);
        while (!finish_ && !release_) {
            if (honoursCancel_ && ui_->IsCancelled()) break;
            wake_.wait_for(hold, std::chrono::milliseconds(5));
        }
        if (ui_->IsCancelled()) record_.sawCancel = true;
        hold.unlock();
        ui_->SetFinished();
        ui_->Release();
    }

    GuiController* ui_;
    Record& record_;
    bool honoursCancel_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool finish_ = false, release_ = false;
    std::thread thread_;
};

// A delegate over a scripted worker and a clock the test sets; the application launched.
class ShellFixture : public testing::Test {
protected:
    void SetUp() override {
        App();
        record_.started = record_.sawCancel = record_.joined = false;
        bundle_ = scratch_ / "Disc/Tharvex II Setup.app";
        SetupTest::MakeBundle(bundle_, "1.0.0.77", "Tharvex II Setup");
        SetupTest::WriteFile(scratch_ / "Disc/Launcher.db", "enUS");
        auto locator = std::make_unique<Locator>(bundle_);
        locator->SetOrvalisFolder(scratch_ / "Orvalis");
        locator->Resolve();
        launch_ = new LaunchManager(std::move(locator), std::make_unique<UtilManager>());
        application_ = std::make_unique<Vexmoor::Platform::AppKit::Application>();
    }
    void TearDown() override {
        delegate_.reset();
        application_.reset();
        if (ui_ != nullptr) ui_->Release();
        if (launch_ != nullptr) launch_->Release();
    }
    // Makes the delegate and launches the application at time 0.
    void Launch(bool honoursCancel = true) {
        ShellSeams seams;
        seams.clock = [this] { return now_.load(); };
        seams.openUrl = [this](const std::string& url) {
            opened_.push_back(url);
            return true;
        };
        seams.startWorker = [this, honoursCancel](GuiController* ui, LaunchManager*) {
            auto worker = std::make_unique<ScriptedWorker>(ui, record_, honoursCancel);
            worker_ = worker.get();
            return worker;
        };
        delegate_ = std::make_unique<BootstrapperAppDelegate>(std::move(seams));
        application_->SetDelegate(delegate_.get());
        delegate_->AwakeFromNib(launch_);
        application_->FinishLaunching();
        ui_ = delegate_->App()->gui;
        // Read after the application ended, too.
        ui_->AddRef();
        // The timer is the program's; the test ticks the state machine itself.
        delegate_->Timer()->stop();
    }
    // One tick at that time.
    void TickAt(uint32_t milliseconds) {
        now_ = milliseconds;
        delegate_->Process();
    }
    int32_t State() { return ui_->GetWindowState(); }
    bool Ended() const { return application_->HasTerminated(); }
    ShellWindow* Window() { return delegate_->Window(); }
    // Waits for the scripted worker to have ended its run (the finished flag).
    void WaitForWorkerEnd() {
        while (!ui_->IsFinished()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    SetupTest::ScratchFolder scratch_;
    std::string bundle_;
    LaunchManager* launch_ = nullptr;
    std::unique_ptr<Vexmoor::Platform::AppKit::Application> application_;
    std::unique_ptr<BootstrapperAppDelegate> delegate_;
    GuiController* ui_ = nullptr;
    ScriptedWorker* worker_ = nullptr;
    ScriptedWorker::Record record_;
    std::atomic<uint32_t> now_{0};
    std::vector<std::string> opened_;
};

}  // namespace ShellTest
