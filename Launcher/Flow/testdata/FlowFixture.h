// A flow controller over a scripted back end, watched by a stand-in user interface, in a process
// with a Qt application and the current game "DRV".
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <memory>

#include "Launcher/Core/CommandLine.h"
#include "Launcher/Core/Game.h"
#include "Launcher/Core/Paths.h"
#include "Launcher/Core/Relaunch.h"
#include "Launcher/Flow/CrashReporting.h"
#include "Launcher/Flow/FlowController.h"
#include "Launcher/Flow/testdata/LogCapture.h"
#include "Launcher/Flow/testdata/ScriptedBackend.h"
#include "Launcher/Flow/testdata/SignalJournal.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"

namespace FlowTesting {

inline QCoreApplication* EnsureApplication() {
    static int argc = 1;
    static char name[] = "LauncherFlow_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return application;
}

inline int g_crashSetUps = 0;

class FlowTest : public testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        // The launcher always has its products' specifics.
        Kestrin::InstallProductSpecificFactory();
        g_crashSetUps = 0;
        Kestrin::SetCrashReportingSeam([] { ++g_crashSetUps; });
        Kestrin::FlowController::ResetGameRunningWaitForTesting();
        Kestrin::SetRelaunchFlag(false);
    }
    void TearDown() override {
        journal_.reset();
        flow_.reset();
        Kestrin::SetCommandLineArgumentsSeam({});
        Kestrin::SetCrashReportingSeam(nullptr);
    }
    // A new flow, the command line being the program and these arguments.
    void Make(const QStringList& arguments = {}) {
        journal_.reset();
        flow_.reset();
        Kestrin::SetCommandLineArgumentsSeam(QStringList{"launcher", "--game=DRV"} + arguments);
        Kestrin::GameRegistry::Instance().SetCurrentProductCode("DRV");
        flow_ = std::make_unique<Kestrin::FlowController>(&backend_);
        journal_ = std::make_unique<SignalJournal>(flow_.get());
    }
    Kestrin::Game* Game() { return Kestrin::GetCurrentGame(); }

    ScriptedBackend backend_;
    std::unique_ptr<Kestrin::FlowController> flow_;
    std::unique_ptr<SignalJournal> journal_;
};

}  // namespace FlowTesting
