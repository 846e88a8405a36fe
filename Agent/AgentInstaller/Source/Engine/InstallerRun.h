// One installer run for the Agent: set-up from the product code, the install
// thread and the wait for it, then the reset and the shutdown that leave the
// engine clean for the next run. The Agent registers it as the engine behind
// RunInstaller (RunInstaller.h).
#pragma once

#include <string>
#include <vector>

// 0 the installation succeeded, 2 it was canceled (or ran non-destructively), 1 it failed or did
// not start. One run at a time: a call while another runs answers 1 at once.
int RunProductInstallation(const std::string& productCode, const std::vector<std::string>& locales);

// Releases what a run made, after every run: the file list, the installer state, streaming storage
// when the run started it, the paths queued for deletion, the temporary folder of the run (queued
// for the next shutdown), the product rules and every symbol table.
void ShutdownInstaller();

// Makes RunProductInstallation the engine behind RunInstaller unless one is registered already.
void RegisterProductInstaller();
