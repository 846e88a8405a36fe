// Change notifications of the machine's power sources: a watcher thread listens to the kernel's
// device events of the "power_supply" subsystem and calls a handler on each one, as the system's
// power-source run-loop source would. Where the kernel's events cannot be received (a private
// network namespace) the watcher still answers to SignalPowerChange.
#pragma once

namespace Vexmoor::Platform::IOKit {

struct PowerNotificationSource;

// Runs on the watcher thread, once per event.
using PowerChangeHandler = void (*)(void* context);

// Starts the watcher; null when no thread can be started.
PowerNotificationSource* CreatePowerNotificationSource(PowerChangeHandler handler, void* context);
// Stops and joins the watcher: no handler runs once this returns. Null does nothing.
void DestroyPowerNotificationSource(PowerNotificationSource* source);
// Wakes every live source as a power-supply event of the kernel does.
void SignalPowerChange();

}  // namespace Vexmoor::Platform::IOKit
