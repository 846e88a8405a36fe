#include "Switcher/DummyApplication.h"

#include <chrono>
#include <thread>

namespace Agent {

void RunDummyApplication(double seconds) {
    // A steady deadline: an interrupted sleep resumes for what is left, never ends early.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(seconds > 0 ? seconds : 0));
    while (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_until(deadline);
}

}  // namespace Agent
