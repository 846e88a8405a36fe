// One running launcher of a game: the first process to ask for a name holds it, and a later one
// wakes the holder instead of running twice.
#pragma once

namespace Kestrin {

// True when another process holds the name (it has been asked to wake up, or did not answer
// within a second); false when this process now holds the name itself.
bool IsAnotherInstanceRunning(const char* name);
// Makes this process the holder of the name; false when another living process holds it.
bool RegisterInstance(const char* name);
// Gives the name up; nothing when none is held.
void UnregisterInstance();
// Gives the name up and lets the channel go.
void ReleaseSingleInstance();
// Whether an application at that path runs.
bool IsApplicationRunning(const char* path);
// Tests: called on every wake-up the holder answers.
void SetWakeUpObserver(void (*observer)());

}  // namespace Kestrin
