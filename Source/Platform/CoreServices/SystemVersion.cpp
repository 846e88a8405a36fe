/*
 * Keeps one process-wide version under a mutex and hands it out by copy, so a later change does
 * not reach versions already returned.
 */
#include "Platform/CoreServices/SystemVersion.h"

#include <mutex>

namespace Vexmoor::Platform::CoreServices {
namespace {

std::mutex g_lock;
SystemVersionNumbers g_numbers;

}  // namespace

SystemVersionNumbers GetSystemVersionNumbers() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_numbers;
}

void SetSystemVersionNumbers(const SystemVersionNumbers* numbers) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_numbers = numbers ? *numbers : SystemVersionNumbers{};
}

}  // namespace Vexmoor::Platform::CoreServices
