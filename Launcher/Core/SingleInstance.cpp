/*
 * Keeps one process per name by asking the channel first and claiming it second. An answer, or a
 * holder that stays silent, ends the check; with no holder the same call goes on to claim the
 * name, so a false result leaves this process holding it. The holder object is made at the first
 * claim and outlives UnregisterInstance; ReleaseSingleInstance destroys it.
 */
#include "Launcher/Core/SingleInstance.h"

#include <atomic>
#include <memory>
#include <string>

#include "Platform/AppKit/InstanceChannel.h"
#include "System/File/File.h"
#include "System/Process/Process.h"

namespace Kestrin {

namespace {

namespace AppKit = Vexmoor::Platform::AppKit;

constexpr int kAnswerMilliseconds = 1000;
constexpr const char* kWakeUp = "wakeUp";

std::unique_ptr<AppKit::ChannelHolder> g_holder;
std::atomic<void (*)()> g_observer{nullptr};

std::string Answer(const std::string& message) {
    // Any other message gets a reply but neither activates the application nor reaches the
    // observer.
    if (message != kWakeUp) return "unknown";
    AppKit::ActivateApplication();
    // One load serves both the test and the call, so a reset to null in between cannot be called.
    if (auto observer = g_observer.load()) observer();
    return "ok";
}

// Launchers under different folder roots keep their instances apart.
std::string Scoped(const std::string& name) {
    return Vexmoor::File::ScopedToFolderRoot(name);
}

}  // namespace

bool IsAnotherInstanceRunning(const char* name) {
    const std::string channel = name ? name : "";
    std::string reply;
    switch (AppKit::AskChannel(Scoped(channel), kWakeUp, kAnswerMilliseconds, &reply)) {
        // The reply text is not looked at: even "unknown" proves a holder.
        case AppKit::AskResult::Answered:
        case AppKit::AskResult::NoAnswer:
            return true;
        case AppKit::AskResult::NoHolder:
            break;
    }
    // Two starts at once: the lock lets one of them hold the name; the other counts it running.
    return !RegisterInstance(channel.c_str());
}

bool RegisterInstance(const char* name) {
    if (!g_holder) g_holder = std::make_unique<AppKit::ChannelHolder>(&Answer);
    return g_holder->Claim(Scoped(name ? name : ""));
}

void UnregisterInstance() {
    if (g_holder) g_holder->Release();
}

void ReleaseSingleInstance() {
    UnregisterInstance();
    g_holder.reset();
}

bool IsApplicationRunning(const char* path) {
    return Vexmoor::Process::IsApplicationRunning(path, false);
}

void SetWakeUpObserver(void (*observer)()) {
    g_observer = observer;
}

}  // namespace Kestrin
