// The one-shot event loop a background program runs: here it has no window system to serve, so the
// main thread only lets the given time pass.
#pragma once

namespace Agent {

// Returns once the given number of seconds has passed on the main thread.
void RunDummyApplication(double seconds);

}  // namespace Agent
